/*
 * Pins down the number and text conversions: reading a number from the front of a text, rounding,
 * range checks, exact integers, and character-based string functions. Most tests are tables of
 * input and expected result, with the input added to the failure message. Lenient and strict
 * functions are tested on similar inputs, because callers depend on the difference: "12A" reads as
 * 12, is not numeric, and is refused by StrictInt16.
 */
#include "platform/convert.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "platform/error.h"
#include "platform/variant.h"

namespace pindrel::platform {
namespace {

// Blanks, tabs and newlines are skipped even between digits, so " 1 2 3" gives 123. Hex and octal
// values that fit in 16 bits are read as signed 16-bit numbers: &HFFFF is -1, while &O200000 is
// one past that range and stays 65536. Values of 32 bits wrap in the same way. An exponent without
// digits, as in "1e", is left out.
TEST(LeadingNumber, ReadsTheLongestLeadingNumber) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"1abc", 1},
      {" 1 2 3", 123},
      {"-7.5x", -7.5},
      {"+3", 3},
      {"1e3", 1000},
      {"2.5E-1", 0.25},
      {"1e", 1},
      {"&H10", 16},
      {"&hFF", 255},
      {"&HFFFF", -1},
      {"& H 1F", 31},
      {"&O17", 15},
      {"&O177777", -1},
      {"&O100000", -32768},
      {"&O200000", 65536},
      {"&HFFFFFFFF", -1},
      {"&O37777777777", -1},
      {"\t4\n2", 42},
      {".5", 0.5},
      {"12A", 12},
      {"-", 0},
      {"1.2.3", 1.2},
      {"007", 7},
      {"123456789012345", 123456789012345.0},
      {"1234567890123456", 1234567890123456.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.value) << c.text;
}

// Blanks around the number are allowed but not inside it, so "1 2" fails here although
// LeadingNumber reads it as 12.
TEST(IsNumeric, WholeTextMustBeANumber) {
  struct Case {
    const char* text;
    bool numeric;
  } cases[] = {
      {"123", true}, {" 12 ", true}, {"-1.5", true},     {"1e5", true},  {"&H1F", true},
      {"", false},   {"  ", false},  {"12A", false},     {"1 2", false}, {"abc", false},
      {".", false},  {"+", false},   {"00001234", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNumeric(c.text), c.numeric) << c.text;
}

TEST(Rounding, HalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(ToInt16(2.5), 2);
  EXPECT_EQ(ToInt16(3.5), 4);
  EXPECT_EQ(ToInt16(-2.5), -2);
  EXPECT_EQ(ToInt16(7.5), 8);
  EXPECT_EQ(ToInt16(6.5), 6);
  // Rounding comes before the range check: 32767.4 is above the largest int16 but rounds down to
  // it.
  EXPECT_EQ(ToInt16(32767.4), 32767);
  EXPECT_EQ(ToInt32(-2147483648.0), INT32_MIN);
}

TEST(Rounding, OutOfRangeIsOverflowAndBadTextIsTypeMismatch) {
  // Returns 0 when nothing is thrown, so a missing error fails the comparison with the expected
  // number.
  auto number_of = [](auto&& f) {
    try {
      f();
    } catch (const Error& e) {
      return e.Number();
    }
    return 0;
  };
  // The tie goes to the even neighbour 32768, one more than an int16 can hold.
  EXPECT_EQ(number_of([] { ToInt16(32767.5); }), errnum::kOverflow);
  // Rounds to -32769, one below the range; -32768.4 would still round into it.
  EXPECT_EQ(number_of([] { ToInt16(-32768.6); }), errnum::kOverflow);
  EXPECT_EQ(number_of([] { ToInt32(3e9); }), errnum::kOverflow);
  EXPECT_EQ(number_of([] { StrictInt16("12A"); }), errnum::kTypeMismatch);
  EXPECT_EQ(number_of([] { StrictInt16("40000"); }), errnum::kOverflow);
  EXPECT_EQ(StrictInt16(" 40 "), 40);
}

// 9007199254740993 is 2^53 + 1, so going through a double would lose its last digit. Text must be
// plain digits with an optional sign: a leading blank or an exponent gives no value. 9.3e18 is
// whole but above the int64 maximum of about 9.22e18.
TEST(ExactInteger, WholeNumbersStayExactBeyondWhatADoubleHolds) {
  struct Case {
    Variant value;
    std::optional<int64_t> whole;
  } cases[] = {
      {Variant(int64_t{9007199254740993}), 9007199254740993},
      {Variant(INT64_MIN), INT64_MIN},
      {Variant("-9007199254740993"), -9007199254740993},
      {Variant(int16_t{-7}), -7},
      {Variant(3.0), 3},
      {Variant(1e15), 1000000000000000},
      {Variant(2.5), std::nullopt},
      {Variant(9.3e18), std::nullopt},
      {Variant(" 12"), std::nullopt},
      {Variant("1e3"), std::nullopt},
      {Variant("99999999999999999999"), std::nullopt},
      {Variant(true), std::nullopt},
      {Variant::Null(), std::nullopt},
      {Variant(Bytes{1}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.ExactInteger(), c.whole) << c.value.ToTextOrEmpty();
}

// A value is made on purpose: nothing converts to a Variant behind the caller's back, a byte
// pointer does not become a boolean and a character does not become its code.
static_assert(!std::is_convertible_v<std::string, Variant>);
// Being convertible means converting implicitly. An int32_t can still be turned into a Variant,
// but only by naming the type.
static_assert(!std::is_convertible_v<int32_t, Variant>);
static_assert(!std::is_constructible_v<Variant, const uint8_t*>);
static_assert(!std::is_constructible_v<Variant, char>);
static_assert(std::is_constructible_v<Variant, const char*>);

TEST(Values, KeepEachValueAsTheTypeItIsGivenIn) {
  // The plain literal 2 is an int and must arrive as kInt32, while the typed integers around it
  // keep their own widths.
  const std::vector<Variant> values = Values("a", std::string("b"), int16_t{1}, 2, int64_t{3}, 4.5,
                                             true, Bytes{7}, Variant::Null());
  const Variant::Kind kinds[] = {
      Variant::Kind::kText,  Variant::Kind::kText,  Variant::Kind::kInt16,
      Variant::Kind::kInt32, Variant::Kind::kInt64, Variant::Kind::kDouble,
      Variant::Kind::kBool,  Variant::Kind::kBytes, Variant::Kind::kNull};
  // Stops the test on a mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(values.size(), std::size(kinds));
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i].GetKind(), kinds[i]) << i;
}

TEST(NumberText, WritesNumbersWithoutBlanksOrExponent) {
  EXPECT_EQ(NumberText(100000000), "100000000");
  EXPECT_EQ(NumberText(1235), "1235");
  EXPECT_EQ(NumberText(-3), "-3");
  EXPECT_EQ(NumberText(1.5), "1.5");
  EXPECT_EQ(NumberText(0), "0");
  // Fifteen digits are written out in full, where a default stream format for doubles would switch
  // to an exponent.
  EXPECT_EQ(NumberText(999999999999999), "999999999999999");
}

TEST(Text, CountsCharactersNotBytes) {
  const std::string chinese = "中心密钥";  // four characters, twelve bytes
  EXPECT_EQ(CharCount(chinese), 4u);
  EXPECT_EQ(LeftChars(chinese, 2), "中心");
  EXPECT_EQ(RightChars(chinese, 1), "钥");
  EXPECT_EQ(RightChars("abc", 9), "abc");
  // Positions count from 1, so 2 is the middle character although it starts at byte 1 and takes
  // three bytes.
  EXPECT_EQ(MidChars("a中b", 2, 1), "中");
  EXPECT_EQ(MidChars("abcdef", 5), "ef");
  // A start beyond the end gives an empty text and no error. Without a length, as in the line
  // above, the rest of the text is taken.
  EXPECT_EQ(MidChars("abc", 9, 2), "");
}

TEST(Text, TrimAndUpperCase) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("\ta\t"), "\ta\t");  // only spaces are blanks here
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(UpperCase("select 'abc' from gs"), "SELECT 'ABC' FROM GS");
  EXPECT_EQ(UpperCase("户名：x1"), "户名：X1");
  EXPECT_EQ(UpperCase("ｚé"), "ＺÉ");
  EXPECT_EQ(UpperCase("ab户名cd"), "AB户名CD");
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Seal.Ini", "SEAL.INI", true},
      {"seal.ini", "seal.inx", false},
      {"seal", "seal.ini", false},
      {"", "", true},
      {"账户a", "账户A", true},
      {"账户a", "帐户a", false},
      {"é", "É", true},
      {"xé", "XÉ", true},
      {"ab", "abé", false},
  };
  // Each pair is compared in both orders, which catches a comparison that stops at the end of the
  // shorter text, as with "ab" and "abé".
  for (const Case& c : cases) {
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(EqualsNoCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace pindrel::platform

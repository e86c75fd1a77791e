/*
 * Checks the conversions between UTF-8 and the ANSI code page, and to and from a named charset.
 * The tests separate three ways to treat what cannot be converted: replace it, refuse it with an
 * offset, or write it as a numeric character reference.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/error.h"

namespace pindrel::platform {
namespace {

TEST(CodePage, ChineseRoundTripsThroughGbk) {
  const std::string utf8 = "普通银行";
  const std::string gbk = ToAnsi(utf8);
  EXPECT_EQ(gbk, "\xC6\xD5\xCD\xA8\xD2\xF8\xD0\xD0");
  EXPECT_EQ(FromAnsi(gbk), utf8);
}

TEST(CodePage, UnmappableAndInvalidInputIsReplaced) {
  // One emoji is four UTF-8 bytes but yields a single "?". The literals are split before "b"
  // because b is a hex digit and would otherwise join the escape in front of it.
  EXPECT_EQ(ToAnsi("a\xF0\x9F\x98\x80"
                   "b"),
            "a?b");  // an emoji has no GBK form
  // The invalid byte becomes U+FFFD, which is EF BF BD in UTF-8, and the text after it survives.
  EXPECT_EQ(FromAnsi("a\xFF"
                     "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(ToAnsi("plain"), "plain");
}

TEST(CodePage, ToUtf8FromRefusesInvalidBytesAndSaysWhere) {
  struct Case {
    std::string encoding, bytes;
    std::optional<std::string> utf8;  // unset: refused at `bad_offset`
    size_t bad_offset;
  };
  // A refusal names the offset of the byte that starts the bad sequence. In "ab\x81\x20cd" the
  // lead byte at 2 is reported, not the wrong trail byte at 3. Where `utf8` is set, the offset is
  // not looked at.
  const Case cases[] = {
      {"CP936", "ab\xD5\xC5\xC8\xFD", "ab张三", 0},
      {"GB2312", "\x80", "€", 0},  // read as code page 936, which has the euro sign at 0x80
      {"CP936",
       "ab\x81\x20"
       "cd",
       std::nullopt, 2},
      {"CP936", "abc\xD5", std::nullopt, 3},  // cut short
      {"GB18030", "\x81\x30\x81\x30", "\xC2\x80", 0},
      {"GB18030", "x\x80", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding + " " + c.bytes);
    if (c.utf8) {
      EXPECT_EQ(ToUtf8From(c.bytes, c.encoding), *c.utf8);
    } else {
      try {
        ToUtf8From(c.bytes, c.encoding);
        // This records a failure without throwing an Error, so the handler below does not run for
        // it.
        ADD_FAILURE() << "not refused";
      } catch (const Error& e) {
        EXPECT_EQ(e.Number(), errnum::kInvalidArgument);
        EXPECT_NE(e.Description().find("at offset " + std::to_string(c.bad_offset)),
                  std::string::npos)
            << e.Description();
      }
    }
  }
}

TEST(CodePage, EncodeWithReferencesKeepsEveryCharacter) {
  EXPECT_EQ(EncodeWithReferences("张三", "CP936"), "\xD5\xC5\xC8\xFD");
  // The emoji is U+1F600, which is 128512 in decimal. Only that character becomes a reference; the
  // one after it still has a two-byte form.
  EXPECT_EQ(EncodeWithReferences("a\xF0\x9F\x98\x80张", "CP936"), "a&#128512;\xD5\xC5");
  // GB18030 holds every character.
  EXPECT_EQ(EncodeWithReferences("\xF0\x9F\x98\x80", "GB18030"), "\x94\x39\xFC\x36");
}

TEST(CodePage, UnknownCharsetRaises) {
  EXPECT_THROW(ToUtf8From("x", "NO-SUCH-CHARSET"), Error);
  EXPECT_THROW(EncodeWithReferences("x", "NO-SUCH-CHARSET"), Error);
}

}  // namespace
}  // namespace pindrel::platform

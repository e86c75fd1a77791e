/*
 * Drives the component "Ciphercom.Cipher" through its three calls and compares the code it returns
 * with one worked out here from HMAC-SHA256. Code runs that sequence on an object, and
 * DocumentedCode computes the expected digits from the same inputs. The first test checks that the
 * two agree and that a reused object gives the same code again; the second checks that small
 * changes of the inputs give another code.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "components/hmac.h"
#include "platform/components.h"

namespace pindrel::platform {
namespace {
using pindrel::testing::HmacSha256;
using pindrel::testing::LengthPrefixed;

using Inputs = std::vector<std::string>;

// Account number, cheque number, cheque type, loss-report count, four key pieces.
const Inputs kInputs = {"6222020200112233", "00012345",       "1", "0", "0123456789ABCDEF",
                        "FEDCBA9876543210", "中心密钥第三段", ""};

std::string Code(ComponentObject& cipher, const Inputs& inputs) {
  cipher.Call("initzhongzhi");
  for (const std::string& input : inputs) cipher.Call("addzhongzhi", platform::Values(input));
  return cipher.Call("getmima").Text();
}

// The code as include/pindrel/component_cipher.h documents it.
std::string DocumentedCode(const Inputs& inputs) {
  // The last four inputs form the key, and all inputs, those four included, form the message. With
  // eight inputs the key loop starts at index 4. With fewer than four the unsigned subtraction
  // wraps, the loop never runs and the key stays empty.
  std::string key, message;
  for (size_t i = inputs.size() - 4; i < inputs.size(); ++i) key += LengthPrefixed(inputs[i]);
  for (const std::string& input : inputs) message += LengthPrefixed(input);
  const std::string mac = HmacSha256(key, message);
  std::string code;
  for (size_t half = 0; half < 2; ++half) {
    uint64_t v = 0;
    // Bytes 0-7 and then 8-15 of the hash are read as big-endian numbers. The cast to unsigned
    // char keeps a byte of 0x80 or more from being sign-extended over the bytes already gathered.
    for (size_t i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(mac[half * 8 + i]);
    char digits[11];
    // Zero padding keeps each half at ten digits, so a remainder of 42 gives 0000000042 and the
    // code is 20 characters long. The buffer's eleventh byte is the terminator.
    std::snprintf(digits, sizeof digits, "%010llu",
                  static_cast<unsigned long long>(v % 10000000000ULL));
    code += digits;
  }
  return code;
}

TEST(Cipher, EightInputsGiveTheDocumentedCodeEveryTime) {
  auto cipher = CreateObject("Ciphercom.Cipher");
  const std::string code = Code(*cipher, kInputs);
  EXPECT_EQ(code, DocumentedCode(kInputs));
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
  // initzhongzhi starts afresh on a used object, and a new object computes the same.
  EXPECT_EQ(Code(*cipher, {"other"}).size(), 20u);
  EXPECT_EQ(Code(*cipher, kInputs), code);
  EXPECT_EQ(Code(*CreateObject("Ciphercom.Cipher"), kInputs), code);
}

TEST(Cipher, AnyChangeOfTheInputsChangesTheCode) {
  auto cipher = CreateObject("Ciphercom.Cipher");
  const std::string base = Code(*cipher, kInputs);
  auto with = [](size_t i, std::string value) {
    Inputs changed = kInputs;
    changed[i] = std::move(value);
    return changed;
  };
  Inputs swapped = kInputs;
  std::swap(swapped[0], swapped[1]);
  Inputs moved_boundary = kInputs;  // same concatenation, pieces split elsewhere
  // The lengths go from 16 and 16 to 17 and 15 while the joined text stays the same, so only the
  // length prefixes tell the two apart.
  moved_boundary[4] = "0123456789ABCDEFF";
  moved_boundary[5] = "EDCBA9876543210";
  // The input dropped is the empty one, which adds nothing but its length prefix; without it the
  // last four inputs, and so the key, also begin one place earlier.
  Inputs shorter(kInputs.begin(), kInputs.end() - 1);
  struct Case {
    const char* name;
    Inputs inputs;
  } const cases[] = {
      {"account and cheque swapped", swapped},
      {"account changed", with(0, "6222020200112234")},
      {"loss-report count", with(3, "1")},
      {"key piece changed", with(6, "中心密钥第三段x")},
      {"key piece boundary moved", moved_boundary},
      {"one input fewer", shorter},
  };
  for (const Case& c : cases) {
    EXPECT_NE(Code(*cipher, c.inputs), base) << c.name;
  }
}

}  // namespace
}  // namespace pindrel::platform

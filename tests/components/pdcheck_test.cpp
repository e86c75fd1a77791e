/*
 * Makes records with CallMakePD and has CallCheckPD judge them, where 0 means refused and any
 * other value accepted. Both calls take their key from a file found through environment variables,
 * so the fixture writes a key into a temporary folder before each test and clears the variables
 * afterwards. The tests cover the record's layout, the refusal of altered data, the default place
 * of the key file and the error raised when there is no key.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "components/hmac.h"
#include "platform/components.h"
#include "platform/error.h"

namespace pindrel::platform {
namespace {
namespace fs = std::filesystem;
using pindrel::testing::HmacSha256;
using pindrel::testing::LengthPrefixed;

const std::string kDate = "2019-03-05";
const std::string kCheque = "1234567890";
const Bytes kCode = {'8', '3', '1', '0', '2', '7'};

class PdCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    dir_ = fs::temp_directory_path() / ("pindrel-pdcheck-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // The line end is not part of the key: the hash recomputed in the first test uses the text
    // without it.
    UseKey("old-code key of the centre\n");
  }
  void TearDown() override {
    unsetenv("PINDREL_PDCHECK_KEY_FILE");
    unsetenv("PINDREL_WINDIR");
    fs::remove_all(dir_);
  }
  void UseKey(const std::string& content, const std::string& file = "pd.key") {
    // The temporary stream closes at the end of this statement, so the key is written out before a
    // component call can read it.
    std::ofstream(dir_ / file, std::ios::binary) << content;
    setenv("PINDREL_PDCHECK_KEY_FILE", (dir_ / file).c_str(), 1);
  }
  // CheckPD called as the service calls it: 37- and 9-byte buffers, lengths 30 and 6.
  static int16_t Check(const std::string& date, const std::string& cheque, Bytes record,
                       Bytes code) {
    // Both buffers are copies, so padding them leaves the caller's record at its 30 bytes.
    record.resize(37);
    code.resize(9);
    return CallCheckPD(date, cheque, record, 30, code, 6);
  }

  fs::path dir_;
};

TEST_F(PdCheckTest, AcceptsTheRecordsMakePDMakes) {
  const Bytes record = CallMakePD(kDate, kCheque, kCode);
  ASSERT_EQ(record.size(), 30u);
  EXPECT_NE(Check(kDate, kCheque, record, kCode), 0);
  // The documented layout: version 1, 7 salt bytes, 22 bytes of the keyed hash.
  EXPECT_EQ(record[0], 1);
  const std::string salt(record.begin() + 1, record.begin() + 8);
  // The salt has a fixed size and goes in without a length, unlike the date, the cheque number and
  // the code. The sizes add up as 1 + 7 + 22 = 30.
  const std::string mac =
      HmacSha256("old-code key of the centre",
                 LengthPrefixed(kDate) + LengthPrefixed(kCheque) + salt + LengthPrefixed("831027"));
  EXPECT_EQ(std::string(record.begin() + 8, record.end()), mac.substr(0, 22));
  // A fresh salt per record: two records of one code differ and both pass.
  const Bytes again = CallMakePD(kDate, kCheque, kCode);
  EXPECT_NE(again, record);
  EXPECT_NE(Check(kDate, kCheque, again, kCode), 0);
}

TEST_F(PdCheckTest, RefusesAnyChange) {
  const Bytes record = CallMakePD(kDate, kCheque, kCode);
  Bytes other_code = kCode;
  other_code[5] = '8';
  EXPECT_EQ(Check(kDate, kCheque, record, other_code), 0) << "code";
  EXPECT_EQ(Check("2019-03-06", kCheque, record, kCode), 0) << "date";
  EXPECT_EQ(Check(kDate, "1234567891", record, kCode), 0) << "cheque";
  for (size_t i = 0; i < record.size(); ++i) {
    Bytes changed = record;
    // Flipping the lowest bit of one byte at a time covers the version (1 becomes 0), the salt and
    // the hash.
    changed[i] ^= 0x01;
    EXPECT_EQ(Check(kDate, kCheque, changed, kCode), 0) << "record byte " << i;
  }
  UseKey("another key");
  EXPECT_EQ(Check(kDate, kCheque, record, kCode), 0) << "key";
}

TEST_F(PdCheckTest, KeyComesFromTheWindowsFolderByDefault) {
  UseKey("k1", "pdcheck.key");
  // UseKey has just set this variable; it must go, or the default place would not be tried.
  unsetenv("PINDREL_PDCHECK_KEY_FILE");
  setenv("PINDREL_WINDIR", dir_.c_str(), 1);
  const Bytes record = CallMakePD(kDate, kCheque, kCode);
  EXPECT_NE(Check(kDate, kCheque, record, kCode), 0);
}

TEST_F(PdCheckTest, WithoutAKeyItRaisesInsteadOfRefusing) {
  // The record is made while the key from SetUp still exists, since making one needs the key too.
  const Bytes record = CallMakePD(kDate, kCheque, kCode);
  struct Case {
    const char* name;
    const char* key;  // nullptr: no file
  } const cases[] = {{"no key file", nullptr}, {"empty key file", "\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "pd.key");
    if (c.key) UseKey(c.key);
    // The unary plus turns each lambda into a plain function pointer, giving the list one element
    // type.
    for (auto call : {+[](const Bytes& r) { Check(kDate, kCheque, r, kCode); },
                      +[](const Bytes&) { CallMakePD(kDate, kCheque, kCode); }}) {
      try {
        call(record);
        ADD_FAILURE() << "no error raised";
      } catch (const Error& e) {
        EXPECT_EQ(e.Number(), errnum::kAutomationError);
        EXPECT_NE(e.Description().find((dir_ / "pd.key").string()), std::string::npos)
            << e.Description();
      }
    }
  }
}

}  // namespace
}  // namespace pindrel::platform

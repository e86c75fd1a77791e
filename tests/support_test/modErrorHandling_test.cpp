/*
 * Checks how application errors are raised and how entries are appended to the error log. The
 * raising tests catch platform::Error and compare its fields. The log tests write through
 * WriteErrorLog into the folders that IniFolder supplies as drives, read the file back as UTF-8
 * and take it apart with kEntry. That pattern is the one description of the entry format here, so
 * a change of format must be made there too.
 */
#include "support/modErrorHandling.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/error.h"
#include "helpers/ini_folder.h"

namespace pindrel {
namespace {
namespace fs = std::filesystem;
using pindrel::testing::IniFolder;

// The row for 0 shows the base itself, -2147221504. Adding 9999 gives -2147211505, and -262144
// lands exactly on the smallest int32_t.
TEST(RaiseAppErrorTest, AddsTheApplicationBaseAndTheResourceText) {
  struct Case {
    int32_t number;
    int32_t raised;
  } cases[] = {
      {9999, -2147211505},  // 8004270F, what the locality checks raise
      {0, -2147221504},
      {262143, -2146959361},
      {-262144, std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(modErrorHandling::GetResourceText(c.number), "An unknown error has occurred!");
    try {
      modErrorHandling::RaiseAppError(c.number, "CAccControl:IsLocal Method");
      ADD_FAILURE() << "returned normally";
    } catch (const platform::Error& e) {
      EXPECT_EQ(e.Number(), c.raised);
      EXPECT_EQ(e.Source(), "CAccControl:IsLocal Method");
      EXPECT_EQ(e.Description(), "An unknown error has occurred!");
    }
  }
}

// One below the last row above: the sum would be -2147483649, which no int32_t holds, so overflow
// is raised in place of a wrapped number.
TEST(RaiseAppErrorTest, ANumberThatCannotTakeTheBaseRaisesOverflow) {
  try {
    modErrorHandling::RaiseAppError(-262145, "src");
    ADD_FAILURE() << "returned normally";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.Number(), platform::errnum::kOverflow);
  }
}

// Matches one log entry and captures where, number, description, date, hour.
const std::regex kEntry(
    R"(([^\r\n]*?)  (-?\d+)  ([\s\S]*?)  (\d{4}-\d{2}-\d{2})  (\d{2}):\d{2}:\d{2}\r\n)");

std::string LocalDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

class WriteErrorLogTest : public ::testing::Test {
 protected:
  WriteErrorLogTest() {
    // Only the drives are made. The errorpath folder is left out, so that the tests show it being
    // created.
    fs::create_directories(folder_.drive('c'));
    fs::create_directories(folder_.drive('d'));
  }
  // The log as UTF-8 text.
  static std::string Read(const fs::path& file) {
    return platform::FromAnsi(IniFolder::ReadBytes(file));
  }
  fs::path DefaultLog() const { return folder_.drive('c') / "errorpath" / "error.txt"; }

  IniFolder folder_;
};

TEST_F(WriteErrorLogTest, AppendsEntriesInOrderToTheDefaultFolder) {
  ASSERT_FALSE(fs::exists(DefaultLog().parent_path()));
  modErrorHandling::WriteErrorLog("CFileMan.CopyFileBlock", 53, "File not found");
  modErrorHandling::WriteErrorLog("查询", -2147211505, "无此账号\r\n第二行");

  const std::string log = Read(DefaultLog());
  std::smatch m;
  // match_continuous ties the match to the first character, so stray text before the entry fails,
  // while the second entry may follow.
  ASSERT_TRUE(std::regex_search(log, m, kEntry, std::regex_constants::match_continuous)) << log;
  EXPECT_EQ(m[1], "CFileMan.CopyFileBlock");
  EXPECT_EQ(m[2], "53");
  EXPECT_EQ(m[3], "File not found");
  EXPECT_EQ(m[4], LocalDate());
  // Copied to a string first, because the next match overwrites m. The full match on it then
  // proves that nothing follows the second entry.
  const std::string second = m.suffix();
  ASSERT_TRUE(std::regex_match(second, m, kEntry)) << second;
  EXPECT_EQ(m[1], "查询");
  EXPECT_EQ(m[2], "-2147211505");
  EXPECT_EQ(m[3], "无此账号\r\n第二行");  // written unchanged
  // The file is in the ANSI code page.
  EXPECT_NE(IniFolder::ReadBytes(DefaultLog()).find(platform::ToAnsi("无此账号")),
            std::string::npos);
}

TEST_F(WriteErrorLogTest, UsesTheConfiguredFolderAndFailsWhenItsParentIsMissing) {
  fs::create_directories(folder_.drive('d') / "logs");
  // The setting has spaces round its value and LOGS in capitals, yet must find the existing logs
  // folder. Only the last folder, pindrel, is created.
  IniFolder::Write(folder_.module() / "seal.ini", "[ERROR]\nERRORFILE = D:\\LOGS\\pindrel \n");
  modErrorHandling::WriteErrorLog("here", 1, "one");
  EXPECT_TRUE(std::regex_match(Read(folder_.drive('d') / "logs/pindrel/error.txt"), kEntry));
  EXPECT_FALSE(fs::exists(DefaultLog()));

  // The new setting applies to the very next write, with no reload call between.
  IniFolder::Write(folder_.module() / "seal.ini", "[ERROR]\nERRORFILE=D:\\nosuch\\deeper\n");
  try {
    modErrorHandling::WriteErrorLog("here", 2, "two");
    ADD_FAILURE() << "wrote into a folder whose parent is missing";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.Number(), platform::errnum::kPathNotFound);
  }
  EXPECT_FALSE(fs::exists(folder_.drive('d') / "nosuch"));
}

TEST_F(WriteErrorLogTest, TimesAfterNoonUseTheTwentyFourHourClock) {
  // A time zone in which it is now 15 o'clock.
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // Adding 24 keeps the remainder from going negative: at 20 UTC the result is 19, and 20 + 19 =
  // 39 is 15 o'clock the next day.
  const int east = (15 - utc.tm_hour + 24) % 24;
  // In a POSIX TZ value a minus sign means east of UTC, hence the sign before the offset.
  setenv("TZ", ("LOG-" + std::to_string(east)).c_str(), 1);
  tzset();
  modErrorHandling::WriteErrorLog("afternoon", 0, "x");
  // TZ belongs to the whole process, so it is removed again before other tests use local time.
  unsetenv("TZ");
  tzset();
  std::smatch m;
  const std::string log = Read(DefaultLog());
  ASSERT_TRUE(std::regex_match(log, m, kEntry)) << log;
  // A twelve-hour clock would have written 03 here.
  const int hour = std::stoi(m[5]);
  EXPECT_TRUE(hour == 15 || hour == 16) << log;  // 16 only if the hour turned meanwhile
}

TEST_F(WriteErrorLogTest, ConcurrentWritersKeepEveryEntryWhole) {
  constexpr int kThreads = 8, kEntries = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEntries; ++i) {
        // The number encodes the writer: thread 3, entry 7 gives 3007. With fewer than 1000
        // entries for each thread, no two numbers meet.
        modErrorHandling::WriteErrorLog("thread" + std::to_string(t), t * 1000 + i, "entry");
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const std::string log = Read(DefaultLog());
  std::set<std::string> numbers;
  std::smatch m;
  // Each match must begin where the last one ended, so bytes mixed in from another thread stop the
  // walk.
  for (auto it = log.cbegin(); it != log.cend(); it = m.suffix().first) {
    ASSERT_TRUE(
        std::regex_search(it, log.cend(), m, kEntry, std::regex_constants::match_continuous))
        << std::string(it, log.cend());
    // Name and number must come from the same write: 3007 / 1000 is 3, so the place must be
    // thread3.
    EXPECT_EQ(m[1], "thread" + std::to_string(std::stoi(m[2]) / 1000));
    numbers.insert(m[2]);
  }
  // A lost entry would leave fewer than 200 distinct numbers.
  EXPECT_EQ(numbers.size(), static_cast<size_t>(kThreads * kEntries));
}

}  // namespace
}  // namespace pindrel

/*
 * Checks how repeated failures are held back, how secrets are cut from text, and what a caller and
 * the log get to see of a failure. The filter runs on made-up times, and the text functions are
 * called directly. The file tests read back error.txt from the drive folder of an IniFolder.
 * Reference links the parts: the tests compute it again from place, number and description and
 * look for it in answers, stderr and log. BeginOperation comes before each answer check, because a
 * failure reported earlier can decide a later answer.
 */
#include "support/failure_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/CSysCfg.h"
#include "helpers/ini_folder.h"
#include "platform/codepage.h"
#include "platform/db/errors.h"
#include "support/modErrorHandling.h"

namespace pindrel::failure_log {
namespace {
namespace fs = std::filesystem;
using pindrel::testing::IniFolder;
using Clock = RepeatFilter::Clock;

TEST(RepeatFilterTest, IdenticalFailuresWithinAMinuteAreCountedAndReportedWithTheNextOne) {
  RepeatFilter filter;
  const RepeatFilter::Line line{"here", 1, "down", "here  1  down"};
  // Times are offsets from a fixed point, so the 59 and 60 second edges are tested exactly and
  // without waiting.
  const Clock::time_point t0{};
  struct Step {
    const char* key;
    int seconds;
    bool write;
    int64_t held;
  } const steps[] = {
      {"a", 0, true, 0},    // the first is written
      {"a", 1, false, 0},   // counted
      {"b", 2, true, 0},    // another failure has a window of its own
      {"a", 59, false, 0},  // still within the minute of the first
      {"a", 60, true, 2},   // the next one after the minute says how many were held
      {"a", 61, false, 0}, {"b", 62, true, 0},  // nothing held for b
  };
  // The steps share one filter, so their order matters. The failures of a at 1 and 59 give the 2
  // held at 60. That write opens a new window, in which 61 is counted. For b, 62 is exactly 60
  // seconds after its first at 2, so it is written.
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.key) + " at " + std::to_string(s.seconds));
    const auto verdict = filter.Admit(s.key, line, t0 + std::chrono::seconds(s.seconds));
    EXPECT_EQ(verdict.write, s.write);
    EXPECT_EQ(verdict.held, s.held);
  }
  // Only keys with a held count are returned, so b is absent. Draining also clears the counts,
  // which the second call shows.
  const auto held = filter.Drain();  // at exit: a's one held failure
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].second, 1);
  EXPECT_TRUE(filter.Drain().empty());
}

TEST(FailureLogTest, SecretsAreRemovedAndReferencesFollowTheFailure) {
  struct Case {
    const char* text;
    const char* expected;
  } const cases[] = {
      {"DRIVER={x};UID=u;PWD=s3cret;PORT=1", "DRIVER={x};UID=u;PWD=***;PORT=1"},
      {"pwd={a;b}c} failed", "pwd=***c} failed"},
      {"Password=hunter2", "Password=***"},
      {"XPWD=keep and PWD=drop", "XPWD=keep and PWD=***"},
      {"nothing to hide", "nothing to hide"},
  };
  // A value ends at the semicolon or at the end of the text. One in braces runs to the first
  // closing brace, so the semicolon in {a;b} belongs to it and "c} failed" stays. The key matches
  // in either case but must stand alone: XPWD is kept.
  for (const Case& c : cases) EXPECT_EQ(WithoutSecrets(c.text), c.expected) << c.text;

  // The reference is "ref " and eight more characters. It depends on its arguments alone, so the
  // same failure can be found again by it, while another place or number gives another one.
  const std::string ref = Reference("CSealConnection.COpen", -1, "refused");
  EXPECT_TRUE(ref.starts_with("ref ") && ref.size() == 12) << ref;
  EXPECT_EQ(ref, Reference("CSealConnection.COpen", -1, "refused"));
  EXPECT_NE(ref, Reference("CSealConnection.COpen", -2, "refused"));
  EXPECT_NE(ref, Reference("CSealRecordset.COpen", -1, "refused"));
}

TEST(FailureLogTest, AnswersGiveAShortCauseAndOnlyForFailuresOfTheEnvironment) {
  using platform::NativeCause;
  namespace dberr = platform::db::dberr;
  // Four rows share dberr::kStatement yet expect different answers, so the error number alone
  // cannot choose the cause.
  struct Case {
    platform::ErrorInfo error;
    const char* answer;  // nullptr: the description itself
  } const cases[] = {
      {{dberr::kOpenFailed, "", "The SQLite database file \"/srv/x.db\" could not be opened", {}},
       "the database cannot be opened or reached"},
      {{dberr::kStatement, "", "[57014] canceling", NativeCause::Odbc("57014", 1)},
       "the database did not answer within the time-out"},
      {{dberr::kStatement, "", "database is locked", NativeCause::Sqlite(5)},
       "the database is locked by other work"},
      {{dberr::kConstraint, "", "CHECK constraint failed", NativeCause::Sqlite(275)},
       "the database refused the write"},
      {{dberr::kStatement, "", "database or disk is full", NativeCause::Sqlite(13)},
       "the database's disk is full"},
      {{dberr::kStatement, "", "no such table: ZPGL", NativeCause::Sqlite(1)},
       "a database operation failed"},
      {{429, "", "can't create object: File not found: /opt/x.so", {}},
       "a component could not be loaded"},
      {{440, "", "cipher said no", {}}, "a component call failed"},
      {{13, "", "Type mismatch", {}}, nullptr},
      {{2006, "", "起始支票号和结束支票号有误。", {}}, nullptr},
  };
  IniFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.description);
    BeginOperation();
    ::testing::internal::CaptureStderr();
    const std::string answer = AnswerFor("test", c.error);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // An error that is not of the environment goes back word for word, with no reference, since
    // there is no report to look up.
    if (c.answer == nullptr) {
      EXPECT_EQ(answer, c.error.description);
      EXPECT_EQ(printed, "");  // not reported
    } else {
      // The reference can be computed from the raw description here because none of these texts
      // holds a secret.
      const std::string ref = Reference("test", c.error.number, c.error.description);
      EXPECT_EQ(answer, std::string(c.answer) + " (" + ref + ")");
      EXPECT_NE(printed.find(c.error.description), std::string::npos) << printed;
      EXPECT_NE(printed.find(ref), std::string::npos) << printed;
    }
  }
  // An error raised on from a failure reported where it was captured is answered with the
  // cause and the reference of that failure.
  BeginOperation();
  ::testing::internal::CaptureStderr();
  const platform::ErrorInfo open{dberr::kOpenFailed, "", "server down", {}};
  const std::string ref = Report("CSealConnection.COpen", open);
  const std::string answer =
      AnswerFor("test", {dberr::kObjectClosed, "", "Operation is not allowed", {}});
  ::testing::internal::GetCapturedStderr();
  // No BeginOperation came between the two errors, so the closed object is answered as a result of
  // the failed open, and its own description is not shown.
  EXPECT_EQ(answer, "the database cannot be opened or reached (" + ref + ")");
}

class FailureLogFileTest : public ::testing::Test {
 protected:
  // The file holds ANSI bytes, which are converted to UTF-8 before they are compared with
  // literals.
  std::string Log() const {
    return platform::FromAnsi(IniFolder::ReadBytes(folder_.drive('c') / "errorpath/error.txt"));
  }
  IniFolder folder_;
};

// The default log folder lies on drive c, whose folder nobody made: it is made on demand.
TEST_F(FailureLogFileTest, IdenticalFailuresAreWrittenOnceAndCountedAtExit) {
  ASSERT_FALSE(fs::exists(folder_.drive('c')));
  const platform::ErrorInfo e{-2147467259, "", "DRIVER={x};PWD=s3cret; refused",
                              platform::NativeCause::Odbc("08001", 101)};
  // The statement runs in a child process, so std::exit triggers the exit-time count there and the
  // parent reads the file afterwards. Of five reports the first is written and four are held.
  EXPECT_EXIT(
      {
        for (int i = 0; i < 5; ++i) Report("CSealConnection.COpen", e);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "4 identical failures after it were not written");
  const std::string log = Log();
  // The reference is built from the cleaned description, so the password has no part in it.
  const std::string ref =
      Reference("CSealConnection.COpen", e.number, WithoutSecrets(e.description));
  const std::string first =
      "CSealConnection.COpen  -2147467259  DRIVER={x};PWD=***; refused "
      "[SQLSTATE 08001, native error 101] (" +
      ref + ")  ";
  EXPECT_TRUE(log.starts_with(first)) << log;
  const size_t second = log.find("\r\n") + 2;
  // The last two characters of first are the spaces before the date. They are left out because in
  // the second entry the count follows the reference.
  EXPECT_EQ(log.compare(second, first.size() - 2, first, 0, first.size() - 2), 0) << log;
  EXPECT_NE(log.find("(4 identical failures after it were not written)  ", second),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

// A failed settings load is logged with its file and key, and logging it does not load the
// settings again (which would meet the same failure).
TEST_F(FailureLogFileTest, ASettingsLoadThatStopsIsLoggedOnceWithFileAndKey) {
  IniFolder::Write(folder_.module() / "seal.ini", "[BANKPARAM]\nTOTALACCNO=abc\n");
  CSysCfg config;
  ::testing::internal::CaptureStderr();
  // The value abc is no number, so loading stops with a type mismatch, returned as 0 and not
  // thrown.
  EXPECT_EQ(LoadSettings(config), 0);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // A second load started by the logging would meet abc again and print another line.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;  // the notice
  const std::string log = Log();
  EXPECT_NE(log.find("CSysCfg.GetParameter  13  " + (folder_.module() / "seal.ini").string() +
                     " [BANKPARAM] TOTALACCNO=abc: Type mismatch"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace pindrel::failure_log

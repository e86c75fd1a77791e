// What an instance tells its host after each Reply, and the process's counters: the function,
// result value and refusal reason as the service decided them, the settings load's outcome,
// database failures told apart from refusals, and the pool's sizes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "helpers/call_message.h"
#include "helpers/ini_folder.h"
#include "pindrel/clsCheckMa.h"
#include "service/service_db.h"

namespace pindrel {
namespace {

using testing::CallMessage;

class OutcomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSettings("[MIMASYSTEM]\r\nKEYPATH=" + (folder_.root() / "keys").string() + "\r\n");
  }
  void WriteSettings(const std::string& ini) {
    testing::IniFolder::Write(folder_.module() / "seal.ini", ini);
  }
  void WriteKey(const std::vector<std::string>& lines) {
    testing::IniFolder::WriteLines(folder_.root() / "keys" / "vrk.dat", lines);
  }

  testing::IniFolder folder_;
};

TEST_F(OutcomeTest, EachReplyTellsWhatItServedAndWhy) {
  const std::string no_message =
      "<REQUEST><FILELIST/><CALLFUNC><COM NAME=\"x\" FUNCTION=\"GETKEY\"><PARAMLIST/></COM>"
      "<RETURN><VALUE/><ERROR/></RETURN></CALLFUNC></REQUEST>";
  const struct {
    const char* name;
    std::vector<std::string> key;  // the key file's lines; none: no file
    std::string request;
    ServedFunction function;
    bool answered;
    int32_t value;
    Refusal refusal;
  } cases[] = {
      {"GETKEY served",
       {"K"},
       CallMessage("getkey", {}),
       ServedFunction::kGetKey,
       true,
       1,
       Refusal::kNone},
      {"GETKEY without a key",
       {},
       CallMessage("GETKEY", {}),
       ServedFunction::kGetKey,
       true,
       0,
       Refusal::kKeyMissing},
      {"an unknown function",
       {"K"},
       CallMessage("CHECK", {}),
       ServedFunction::kUnknown,
       true,
       0,
       Refusal::kUnknownFunction},
      {"UpdateZPGL in other letter case is a call message",
       {"K"},
       CallMessage("updatezpgl", {}),
       ServedFunction::kUnknown,
       true,
       0,
       Refusal::kUnknownFunction},
      {"text that is no XML",
       {"K"},
       "not xml <",
       ServedFunction::kIllFormed,
       true,
       0,
       Refusal::kIllFormedRequest},
      {"no result fields to write into",
       {"K"},
       no_message,
       ServedFunction::kGetKey,
       false,
       0,
       Refusal::kRequestError},
      {"ISEXISTZPID without parameters",
       {"K"},
       CallMessage("ISEXISTZPID", {}),
       ServedFunction::kIsExistZPID,
       true,
       0,
       Refusal::kRequestError},
      {"CHECKMA without parameters",
       {"K"},
       CallMessage("CHECKMA", {}),
       ServedFunction::kCheckMa,
       true,
       0,
       Refusal::kRequestError},
  };
  // One instance for all: each Reply's outcome replaces the one before.
  clsCheckMa service;
  EXPECT_EQ(service.LastOutcome().function, ServedFunction::kNone);
  EXPECT_FALSE(service.LastOutcome().answered);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder_.root() / "keys" / "vrk.dat");
    if (!c.key.empty()) WriteKey(c.key);
    std::string text = c.request;
    service.Reply(text);
    const ReplyOutcome& outcome = service.LastOutcome();
    EXPECT_EQ(FunctionLabel(outcome.function), std::string(FunctionLabel(c.function)));
    EXPECT_EQ(outcome.answered, c.answered);
    EXPECT_EQ(outcome.answered, text != c.request);
    EXPECT_EQ(outcome.value, c.value);
    EXPECT_EQ(RefusalLabel(outcome.refusal), std::string(RefusalLabel(c.refusal)));
    const bool raised = c.refusal == Refusal::kRequestError;
    EXPECT_EQ(outcome.error_number != 0, raised) << outcome.error_number;
  }
}

TEST_F(OutcomeTest, ABrokenSettingsFileIsReportedAndTheInstanceStillAnswers) {
  WriteKey({"K"});
  WriteSettings("[MIMASYSTEM]\r\nKEYPATH=" + (folder_.root() / "keys").string() +
                "\r\n[BANKPARAM]\r\nWDHLEN=40000\r\n");
  const uint64_t failures_before = ReadProcessCounters().settings_load_failures;
  ::testing::internal::CaptureStderr();
  clsCheckMa service;
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("初始化系统参数错误！Overflow"),
            std::string::npos);
  EXPECT_FALSE(service.LastSettingsLoad().loaded);
  EXPECT_EQ(service.LastSettingsLoad().failure, "Overflow");
  EXPECT_GT(ReadProcessCounters().settings_load_failures, failures_before);

  std::string request = CallMessage("GETKEY", {});
  service.Reply(request);
  EXPECT_EQ(testing::ResultOf(request), std::make_pair(std::string("1"), std::string("K")));
  EXPECT_EQ(service.LastOutcome().refusal, Refusal::kNone);

  WriteSettings("[MIMASYSTEM]\r\nKEYPATH=x\r\n");
  clsCheckMa repaired;
  EXPECT_TRUE(repaired.LastSettingsLoad().loaded);
  EXPECT_EQ(repaired.LastSettingsLoad().failure, "");
}

TEST(OutcomeLabelTest, EveryValueHasItsOwnLabel) {
  std::set<std::string> functions, refusals;
  for (int32_t v = 0; v <= static_cast<int32_t>(ServedFunction::kIllFormed); ++v) {
    functions.insert(FunctionLabel(static_cast<ServedFunction>(v)));
  }
  for (int32_t v = 0; v <= static_cast<int32_t>(Refusal::kUnknownFunction); ++v) {
    refusals.insert(RefusalLabel(static_cast<Refusal>(v)));
  }
  EXPECT_EQ(functions.size(), 7u);
  EXPECT_EQ(refusals.size(), 13u);
  EXPECT_EQ(functions.count("invalid") + refusals.count("invalid"), 0u);
  EXPECT_STREQ(FunctionLabel(static_cast<ServedFunction>(99)), "invalid");
  EXPECT_STREQ(RefusalLabel(static_cast<Refusal>(-1)), "invalid");
}

// Over a real database: failures of the database are told apart from refusals and counted.
class DatabaseOutcomeTest : public testing::ServiceDbTest {
 protected:
  void SetUp() override {
    ServiceDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("INSERT INTO ZL (ZHDM, ACCNO, ACCNAME) VALUES (1001, '201000000001', 'A')");
  }
  static std::vector<std::pair<std::string, std::string>> Cheque() {
    return {{"ZH", "201000000001"},
            {"ZHDM", "1001"},
            {"ZPH", "00000001"},
            {"ZPLX", "3"},
            {"ZPMA", "000000"}};
  }
};

TEST_P(DatabaseOutcomeTest, DatabaseFailuresAreToldApartFromRefusals) {
  Call("CHECKMA", Cheque());
  EXPECT_EQ(last_outcome_.refusal, Refusal::kWrongCode);
  // Every session went back to the pool: what is alive is at least what is idle.
  const ProcessCounters after_use = ReadProcessCounters();
  EXPECT_GE(after_use.pool_idle_sessions, 1u);
  EXPECT_GE(after_use.live_sessions, after_use.pool_idle_sessions);

  // The loss table is gone: the loss check raises the database's error.
  Exec("DROP TABLE GS");
  const uint64_t before = ReadProcessCounters().database_failures;
  EXPECT_EQ(Call("CHECKMA", Cheque()).first, "0");
  EXPECT_EQ(last_outcome_.refusal, Refusal::kDatabaseFailure);
  EXPECT_LT(last_outcome_.error_number, 0);
  EXPECT_EQ(ReadProcessCounters().database_failures, before + 1);

  // The account table is gone: the lookup reports its failure as a value, and the answer
  // says the accounts differ, but the host is told the database failed.
  Exec("DROP TABLE ZL");
  EXPECT_EQ(Call("CHECKMA", Cheque()).second, "中心与网点账号数据库不一致！");
  EXPECT_EQ(last_outcome_.refusal, Refusal::kDatabaseFailure);
  EXPECT_EQ(ReadProcessCounters().database_failures, before + 2);
}

TEST_P(DatabaseOutcomeTest, AConnectionThatCannotOpenIsCounted) {
  // SQLite: a file in a folder that does not exist; PostgreSQL: a database the server lacks.
  const std::string missing = GetParam() == testing::Backend::kSqlite
                                  ? (dir_ / "no such folder" / "seal.db").string()
                                  : "pindrel_no_such_database";
  WriteSealIni({{"MIMASYSTEM", {{"KEYPATH", key_dir_.string()}}}}, missing);
  const uint64_t before = ReadProcessCounters().connection_failures;
  Call("ISEXISTZPID", {{"CheckNoBegin", "1"}, {"CheckNoEnd", "2"}});
  EXPECT_EQ(last_outcome_.refusal, Refusal::kDatabaseFailure);
  EXPECT_GT(ReadProcessCounters().connection_failures, before);
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseOutcomeTest,
                         ::testing::Values(testing::Backend::kSqlite, testing::Backend::kPostgres),
                         testing::BackendName);

}  // namespace
}  // namespace pindrel

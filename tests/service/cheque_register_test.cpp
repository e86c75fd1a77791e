// The cheque register over a real seal database, on every backend: UpdateZPGL runs through
// Reply, ISEXISTZPID's text-ordered range test, and overlapping runs from several branches.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "helpers/call_message.h"
#include "messages/CCltRequst.h"
#include "pindrel/clsCheckMa.h"
#include "service/service_db.h"

namespace pindrel::testing {
namespace {

// Drives the service with cheque register messages and then reads the ZPGL table directly, so the
// answer and the stored rows are both checked. A ChequeRun becomes request XML in RegisterRequest,
// Register sends it through Ask and Parse turns the reply into an Answer, while Numbers and
// TableRows show what reached the database. After a call through the fixture, last_outcome_ holds
// what the service reported about it, so it has to be read before the next call. Two tests, the
// direct calls and the overlapping branches, create their own clsCheckMa and pass the message to
// Reply, which replaces the text with the answer.
constexpr char kAccount[] = "201000000001";

// The bounds are kept as text so that a test can send unpadded, empty or non-numeric ones
// unchanged. Giving only the two bounds in braces leaves the other fields at their defaults, and
// the default type and account are the ones Numbers looks for.
struct ChequeRun {
  std::string first, last;
  std::string pztype = "3";
  std::string accno = kAccount;
  std::string opcode = "0001";
};

struct Answer {
  std::string value;
  std::string message;  // empty when the answer carries no ERROR
  int32_t number = 0;
};

class ChequeRegisterTest : public ServiceDbTest {
 public:
  // The branch code, date and time are fixed here and reappear in the full-row comparison of the
  // keyed and unkeyed tables, so changing them means changing that expected text too.
  static std::string RegisterRequest(const ChequeRun& run) {
    CCltRequst request;
    request.MakeRequestTemplate();
    request.SetServerComName("branch");
    request.SetServerMethodName("UpdateZPGL");
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"Accno", run.accno},
                                                          {"CheckNoF", run.first},
                                                          {"CheckNoL", run.last},
                                                          {"PzTypeNo", run.pztype},
                                                          {"OpCode", run.opcode},
                                                          {"SHHY", "01"},
                                                          {"OpDate", "2026-12-22"},
                                                          {"OpTime", "09:30:00"}}) {
      request.SetParam(name, value);
    }
    return request.GetRequestString();
  }

  // Expects the answer to have no parameters left, as a completed registration drops them. An
  // empty <ERROR/> does not match the opening tag searched for, so message stays empty and number
  // stays 0 unless the service wrote an error.
  static Answer Parse(const std::string& text) {
    CCltRequst answer;
    EXPECT_TRUE(answer.LoadResponesInfo(text)) << text;
    EXPECT_EQ(answer.GetParamCount(), 0);
    Answer a;
    answer.GetReturnValue(a.value);
    if (text.find("<ERROR>") != std::string::npos) answer.GetServerErrorMsg(a.number, a.message);
    return a;
  }

  Answer Register(const ChequeRun& run) { return Parse(Ask(RegisterRequest(run))); }

  // Sees only rows of kAccount, so blocking rows that tests insert for 'other' never show up. The
  // order is that of text, not of value: "00001236" comes before "1234".
  std::vector<std::string> Numbers(const std::string& pztype = "3") {
    return Column("SELECT ZPID FROM ZPGL WHERE ACCNO = ? AND PZTYPE = ? ORDER BY ZPID",
                  platform::Values(std::string(kAccount), pztype));
  }

  // The table as one text per row, in key order: what a run leaves behind.
  std::vector<std::string> TableRows() {
    // Joining with || gives NULL as soon as one column is NULL, so this suits only rows whose
    // every column a run has filled.
    return Column(
        "SELECT ACCNO || '|' || ZPID || '|' || PZTYPE || '|' || OPCODE || '|' || SHHY || '|' || "
        "OPDATE || '|' || OPTIME FROM ZPGL ORDER BY ACCNO, ZPID, PZTYPE");
  }
};

TEST_P(ChequeRegisterTest, RunsRegisterAsTheNextNumberRuleSays) {
  // The first number is stored as sent; later ones are counted up and brought to eight digits. So
  // 1234 to 1236 stores "1234", "00001235" and "00001236", and the number after 99999999,
  // 100000000, keeps its last eight digits and becomes "00000000".
  const struct {
    const char* name;
    ChequeRun run;
    std::vector<std::string> numbers;
  } cases[] = {
      {"padded first number", {"00001234", "00001236"}, {"00001234", "00001235", "00001236"}},
      {"the first number as sent, the rest padded",
       {"1234", "1236"},
       {"00001235", "00001236", "1234"}},
      {"last below first registers the first only", {"00001240", "00001236"}, {"00001240"}},
      {"a single number", {"00000007", "00000007"}, {"00000007"}},
      {"the ninth digit is cut off", {"99999999", "100000000"}, {"00000000", "99999999"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is emptied for each case because Numbers reads all rows of the account, and those
    // of the previous case would be counted as well.
    Exec("DELETE FROM ZPGL");
    const Answer answer = Register(c.run);
    EXPECT_EQ(answer.value, "0");
    EXPECT_EQ(answer.message, "");
    EXPECT_EQ(Numbers(), c.numbers);
    EXPECT_EQ(last_outcome_.function, ServedFunction::kUpdateZPGL);
    EXPECT_TRUE(last_outcome_.answered);
    EXPECT_EQ(last_outcome_.value, 0);
    EXPECT_EQ(last_outcome_.refusal, Refusal::kNone);
  }
}

// The answer to a stored run is the request with the GB2312 declaration in front: well-formed
// whatever came before the root and whatever the root carries.
TEST_P(ChequeRegisterTest, AStoredRunIsAnsweredInWellFormedXml) {
  const std::string request = RegisterRequest({"00000001", "00000002"});
  // The 9 is the length of "<REQUEST>": what remains starts just behind the root tag, so each
  // start below can bring its own declaration and root.
  const std::string markup = request.substr(request.find("<REQUEST>") + 9);
  for (const std::string& start :
       {std::string("<REQUEST version=\"1.0\">"), std::string("<?app version=\"1.0\"?><REQUEST>"),
        std::string("<?xml version=\"1.1\"?><REQUEST>"),
        std::string("<?xml version='1.0'?>\n<REQUEST>")}) {
    SCOPED_TRACE(start);
    // Without this, the rows of the previous start would satisfy the check even if this one stored
    // nothing.
    Exec("DELETE FROM ZPGL");
    const Answer answer = Parse(Ask(start + markup));
    EXPECT_EQ(answer.value, "0");
    EXPECT_EQ(Numbers(), (std::vector<std::string>{"00000001", "00000002"}));
  }
}

TEST_P(ChequeRegisterTest, ExistingRowsAreUpdatedAndOtherTypesAdded) {
  Exec("INSERT INTO ZPGL (ACCNO, ZPID, PZTYPE, OPCODE) VALUES (?, '00001235', '3', 'old')",
       platform::Values(std::string(kAccount)));
  Exec("INSERT INTO ZPGL (ACCNO, ZPID, PZTYPE, OPCODE) VALUES (?, '00001235', '4', 'old')",
       platform::Values(std::string(kAccount)));
  ChequeRun run{"00001234", "00001236"};
  run.opcode = "new";
  EXPECT_EQ(Register(run).value, "0");
  EXPECT_EQ(Numbers("3"), (std::vector<std::string>{"00001234", "00001235", "00001236"}));
  // The type is part of what identifies a row: sorted by PZTYPE, the type 3 row comes first with
  // the new code and the type 4 row keeps the old one.
  EXPECT_EQ(Column("SELECT OPCODE FROM ZPGL WHERE ZPID = '00001235' ORDER BY PZTYPE"),
            (std::vector<std::string>{"new", "old"}));
  // The inserted row had no SHHY, so "01" shows that the update fills in more than the operator
  // code.
  EXPECT_EQ(Column("SELECT SHHY FROM ZPGL WHERE ZPID = '00001235' AND PZTYPE = '3'"),
            std::vector<std::string>{"01"});
}

// The account is sent as "acc1" but stored as 'ACC1'. Exactly two rows, both marked "again", show
// that the second run matched the stored form instead of adding rows or failing on the key.
TEST_P(ChequeRegisterTest, AnAccountWithLettersIsFoundAgainOnTheNextRun) {
  ChequeRun run{"00000001", "00000002"};
  run.accno = "acc1";
  EXPECT_EQ(Register(run).value, "0");
  run.opcode = "again";
  EXPECT_EQ(Register(run).value, "0");
  EXPECT_EQ(Column("SELECT OPCODE FROM ZPGL WHERE ACCNO = 'ACC1' ORDER BY ZPID"),
            (std::vector<std::string>{"again", "again"}));
}

TEST_P(ChequeRegisterTest, ABadRunIsRefusedAndLeavesTheTableAsItWas) {
  Exec("INSERT INTO ZPGL (ACCNO, ZPID, PZTYPE) VALUES ('other', '00009999', '3')");
  // A unique index on ZPID alone makes the tenth insert of the third run fail.
  Exec("CREATE UNIQUE INDEX ZPGL_ZPID_ONCE ON ZPGL (ZPID)");
  // An empty message marks a text that comes from the database and differs between backends, so it
  // is only required not to be empty. The table is not cleared between cases, as none of them may
  // store anything.
  const struct {
    const char* name;
    ChequeRun run;
    std::string message;
    Refusal refusal;
  } cases[] = {
      {"a first number that is no number",
       {"12A", "00001236"},
       "起始支票号和结束支票号有误。",
       Refusal::kRegisterFailure},
      {"an empty last number",
       {"00001234", ""},
       "起始支票号和结束支票号有误。",
       Refusal::kRegisterFailure},
      {"a span beyond 32767", {"1", "40000"}, "Overflow", Refusal::kRegisterFailure},
      {"a failure at the tenth number", {"00009990", "00009999"}, "", Refusal::kDatabaseFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = Register(c.run);
    EXPECT_EQ(answer.value, "-1");
    EXPECT_EQ(answer.number, 2006);
    EXPECT_EQ(last_outcome_.value, -1);
    EXPECT_EQ(last_outcome_.refusal, c.refusal);
    EXPECT_NE(last_outcome_.error_number, 0);
    if (!c.message.empty()) {
      EXPECT_EQ(answer.message, c.message);
    } else {
      EXPECT_FALSE(answer.message.empty());
    }
    // In the last case 00009990 to 00009998 come before the refused 00009999, so an empty result
    // means those nine were undone as well.
    EXPECT_TRUE(Numbers().empty());
  }
}

// A bank's own ZPGL may lack the primary key: its rows are then written number by number. Both
// ways must leave the same rows for the same runs, repeats and existing rows included.
TEST_P(ChequeRegisterTest, TablesWithAndWithoutTheKeyEndTheSame) {
  // Sets cheque numbers to one digit, which is what makes the run below wrap around.
  WriteSettings({{"BANKPARAM", {{"CHEQUENOLENGTH", "1"}}}});
  std::vector<std::string> outcome[2];
  for (const bool keyed : {true, false}) {
    SCOPED_TRACE(keyed ? "primary key" : "no primary key");
    Exec("DROP TABLE ZPGL");
    Exec(std::string("CREATE TABLE ZPGL (AccNo VARCHAR(40) NOT NULL, ZPID VARCHAR(20) NOT NULL, "
                     "PZType VARCHAR(10) NOT NULL, OpTime VARCHAR(32), OpCode VARCHAR(32), "
                     "SHHY VARCHAR(64), OpDate VARCHAR(32)") +
         (keyed ? ", PRIMARY KEY (AccNo, ZPID, PZType))" : ")"));
    Exec("INSERT INTO ZPGL (ACCNO, ZPID, PZTYPE, OPCODE) VALUES (?, '7', '3', 'old')",
         platform::Values(std::string(kAccount)));
    // With one digit the run 5..16 wraps after 9: 5, 6 .. 9, 0, 1 .. 6 registers 5 and 6 twice.
    ChequeRun run{"5", "16"};
    run.opcode = "wrap";
    EXPECT_EQ(Register(run).value, "0");
    // The twelve steps of the run fall on ten different digits. Each appearing once shows that the
    // repeated 5 and 6 and the existing 7 were updated, not doubled, even where no key forbids it.
    EXPECT_EQ(Numbers(),
              (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    outcome[keyed ? 0 : 1] = TableRows();
  }
  EXPECT_EQ(outcome[0], outcome[1]);
  // Rows are sorted by number and the digits 0 to 9 are all present, so index 7 is the row that
  // existed before, now with every column overwritten.
  EXPECT_EQ(outcome[0][7], std::string(kAccount) + "|7|3|wrap|01|2026-12-22|09:30:00");
}

TEST_P(ChequeRegisterTest, ALongRunThatFailsInItsLastNumbersLeavesNothing) {
  // More numbers than one statement writes, the unique index refusing one near the end.
  Exec("INSERT INTO ZPGL (ACCNO, ZPID, PZTYPE) VALUES ('other', '00010590', '3')");
  Exec("CREATE UNIQUE INDEX ZPGL_ZPID_ONCE ON ZPGL (ZPID)");
  // The run has 600 numbers and the taken one, 00010590, is the 591st, so hundreds of rows precede
  // the failure and must all disappear.
  const Answer failed = Register({"00010000", "00010599"});
  EXPECT_EQ(failed.value, "-1");
  EXPECT_EQ(failed.number, 2006);
  EXPECT_FALSE(failed.message.empty());
  EXPECT_TRUE(Numbers().empty());

  // The same run now succeeds in full. The 'other' row is still there but belongs to a different
  // account, so the count is 10599 - 10000 + 1 = 600.
  Exec("DROP INDEX ZPGL_ZPID_ONCE");
  EXPECT_EQ(Register({"00010000", "00010599"}).value, "0");
  EXPECT_EQ(Numbers().size(), 600u);
}

TEST_P(ChequeRegisterTest, DirectCallsWorkOnWhatTheLastReplyLoaded) {
  clsCheckMa service;
  std::string request = RegisterRequest({"00000001", "00000002"});
  service.Reply(request);
  EXPECT_EQ(Parse(request).value, "0");
  // The completed request has no parameters left: a direct call fails on the run's bounds,
  // and leaves the outcome of the Reply as it was.
  EXPECT_EQ(service.UpdateZPGL(), -1);
  EXPECT_EQ(service.LastOutcome().function, ServedFunction::kUpdateZPGL);
  EXPECT_EQ(service.LastOutcome().refusal, Refusal::kNone);
  std::string call =
      CallMessage("ISEXISTZPID", {{"CheckNoBegin", "00000002"}, {"CheckNoEnd", "00000003"}});
  service.Reply(call);
  std::string error;
  // Here the range is still readable after Reply: 00000002 was registered above, so the direct
  // call returns 0 with the text for a taken number, not the one for a missing range.
  EXPECT_EQ(service.IsExistZPID(error), 0);
  EXPECT_EQ(error, "输入的支票号已经存在，请重新输入!");
}

TEST_P(ChequeRegisterTest, IsExistZpidComparesAsText) {
  Exec("INSERT INTO ZPGL (ACCNO, ZPID, PZTYPE) VALUES ('another account', '00001235', '9')");
  Exec("INSERT INTO ZPGL (ACCNO, ZPID, PZTYPE) VALUES ('another account', '1235', '9')");
  // "1" means that no number in the range is taken. "0" stands both for a taken number and for a
  // missing bound, so the message and the refusal are needed to tell them apart. Account and type
  // play no part: the rows belong to another account and type 9 and are still found.
  const struct {
    const char* begin;
    const char* end;
    std::string value;
    std::string message;
    Refusal refusal = Refusal::kNone;
  } cases[] = {
      {"00001234", "00001236", "0", "输入的支票号已经存在，请重新输入!",
       Refusal::kAlreadyRegistered},
      {" 00001235 ", "00001235", "0", "输入的支票号已经存在，请重新输入!",
       Refusal::kAlreadyRegistered},
      {"00001240", "00001250", "1", ""},
      {"00001236", "00001234", "1", ""},  // begin after end in text order
      {"1000", "2000", "0", "输入的支票号已经存在，请重新输入!",
       Refusal::kAlreadyRegistered},      // matches "1235" only
      {"00002000", "00009999", "1", ""},  // "1235" lies above "00009999" as text
      {"", "00001236", "0", "获取网点数据失败，请重试!", Refusal::kMissingRange},
      {"00001234", "   ", "0", "获取网点数据失败，请重试!", Refusal::kMissingRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.begin) + ".." + c.end);
    EXPECT_EQ(Call("ISEXISTZPID", {{"CheckNoBegin", c.begin}, {"CheckNoEnd", c.end}}),
              std::make_pair(c.value, c.message));
    EXPECT_EQ(last_outcome_.function, ServedFunction::kIsExistZPID);
    EXPECT_EQ(last_outcome_.refusal, c.refusal);
  }
  // A parameter that is absent altogether is answered differently from an empty one: the message
  // names it.
  auto [value, message] = Call("ISEXISTZPID", {{"CheckNoBegin", "1"}});
  EXPECT_EQ(value, "0");
  EXPECT_NE(message.find("CheckNoEnd"), std::string::npos) << message;
}

TEST_P(ChequeRegisterTest, OverlappingRunsFromSeveralBranchesStayWhole) {
  constexpr int kBranches = 6;
  constexpr int kRunLength = 10;
  // Sized before the threads start, so each branch writes its own element without a lock and
  // nothing is reallocated.
  std::vector<Answer> answers(kBranches);
  std::vector<std::thread> branches;
  for (int i = 0; i < kBranches; ++i) {
    branches.emplace_back([&, i] {
      // Each branch has its own service instance; neighbouring runs share five numbers.
      ChequeRun run{std::to_string(100000 + 5 * i),
                    std::to_string(100000 + 5 * i + kRunLength - 1)};
      run.opcode = "branch" + std::to_string(i);
      clsCheckMa service;
      std::string request = RegisterRequest(run);
      service.Reply(request);
      answers[i] = Parse(request);
    });
  }
  for (std::thread& t : branches) t.join();

  EXPECT_TRUE(
      Column("SELECT ZPID FROM ZPGL GROUP BY ACCNO, ZPID, PZTYPE HAVING COUNT(*) > 1").empty());
  const std::vector<std::string> registered = Numbers();
  const std::set<std::string> present(registered.begin(), registered.end());
  int succeeded = 0;
  for (int i = 0; i < kBranches; ++i) {
    SCOPED_TRACE("branch " + std::to_string(i) + ": " + answers[i].message);
    if (answers[i].value == "0") {
      ++succeeded;
      for (int k = 0; k < kRunLength; ++k) {
        // The first number is stored as sent, with six digits, the others padded to eight. Branch
        // 1 therefore expects "100005" and then "00100006", and its "100005" is a separate row
        // from the "00100005" of branch 0.
        const std::string number =
            k == 0 ? std::to_string(100000 + 5 * i) : "00" + std::to_string(100000 + 5 * i + k);
        // Only presence is checked, not OPCODE, because a neighbour that ran later may have
        // overwritten the code on a shared number.
        EXPECT_TRUE(present.count(number)) << number;
      }
    } else {
      EXPECT_EQ(answers[i].value, "-1");
      // Each branch writes its own operator code, so a single row with the code of a refused
      // branch would reveal a partly stored run.
      EXPECT_TRUE(Column("SELECT ZPID FROM ZPGL WHERE OPCODE = ?",
                         platform::Values("branch" + std::to_string(i)))
                      .empty());
    }
  }
  // If every branch were refused, the loop above would pass with an empty table, so at least one
  // run has to succeed.
  EXPECT_GT(succeeded, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, ChequeRegisterTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace pindrel::testing

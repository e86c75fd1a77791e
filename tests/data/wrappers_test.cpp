// The connection, recordset and command wrappers on every backend (SealDbTest).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <thread>

#include "data/CSealCommand.h"
#include "data/CSealConnection.h"
#include "data/CSealRecordset.h"
#include "data/seal_backend.h"
#include "platform/convert.h"
#include "platform/db/errors.h"
#include "platform/db/recordset.h"
#include "platform/db/session_pool.h"

namespace pindrel {
namespace {

using platform::Bytes;
using platform::Variant;
using testing::Backend;
using testing::ErrorOf;
using testing::SealDbTest;
namespace dberr = platform::db::dberr;

// Tests seed and check data through Exec and Column, which run on connections of their own, so a
// Column expectation sees only what the connection under test has committed. The wrappers report
// failure in two ways: some calls capture it in ErrorNum and ErrorMsg and return, others raise a
// platform::Error, which is caught here with ErrorOf. Moving a call from one group to the other
// breaks callers that check just one of them.
class WrappersTest : public SealDbTest {
 protected:
  // A recordset opened as the service opens its lookups.
  std::shared_ptr<CSealRecordset> Query(const std::shared_ptr<CSealConnection>& connection,
                                        std::string sql, std::vector<Variant> params = {},
                                        int32_t lock = 3) {
    auto rs = std::make_shared<CSealRecordset>();
    // COpen rewrites its source string in place, which is why `sql` is taken by value and handed
    // over as a named variable. The default lock of 3 lets AddNew and edits through;
    // ReadOnlyRecordsetRefusesWrites passes 1 to have them refused.
    rs->COpen(sql, connection, db::rs::kOpenStatic, lock, db::cmd::kText, 1, std::move(params));
    // An ASSERT cannot stand in a function that returns a value, so after a failed open the test
    // goes on with a closed recordset.
    EXPECT_EQ(rs->ErrorNum(), 0) << rs->ErrorMsg();
    return rs;
  }
};

TEST_P(WrappersTest, LoginSlotComesFromDbuserWhateverTheCallerPasses) {
  const char* real_user = getenv("PINDREL_DB_USER_0");
  const char* real_password = getenv("PINDREL_DB_PASSWORD_0");
  // Slot 2 gets the working login and slot 0 is then spoiled, while the arguments to COpen are
  // wrong as well. On PostgreSQL the open can therefore succeed only if DBUSER=2 picks the login.
  setenv("PINDREL_DB_USER_2", real_user, 1);
  setenv("PINDREL_DB_PASSWORD_2", real_password, 1);
  setenv("PINDREL_DB_USER_0", "nobody", 1);
  setenv("PINDREL_DB_PASSWORD_0", "wrong", 1);
  SetLoginSlot("2");
  CSealConnection good;
  good.ProviderName(mode_);
  good.COpen(connection_string_, "nobody", "wrong", db::option::kUnspecified);
  EXPECT_EQ(good.ErrorNum(), 0) << good.ErrorMsg();
  EXPECT_EQ(good.GetState(), 1);

  // The reverse case: the arguments are right and the selected slot is wrong. SQLite is left out
  // because opening a database file involves no login to refuse.
  if (GetParam() == Backend::kPostgres) {
    SetLoginSlot("0");
    CSealConnection refused;
    refused.ProviderName(mode_);
    refused.COpen(connection_string_, real_user, real_password, db::option::kUnspecified);
    EXPECT_NE(refused.ErrorNum(), 0);
    EXPECT_EQ(refused.GetState(), 0);
    // "wrong" is slot 0's password here, and the message of a refused login must not repeat it.
    EXPECT_EQ(refused.ErrorMsg().find("wrong"), std::string::npos) << refused.ErrorMsg();
  }

  // The two values fall on either side of the accepted slots. They are refused on SQLite too, so
  // the slot is checked even where no login takes place, and the connection stays closed.
  for (const char* slot : {"5", "-1"}) {
    SetLoginSlot(slot);
    CSealConnection out_of_range;
    out_of_range.ProviderName(mode_);
    out_of_range.COpen(connection_string_, "", "", db::option::kUnspecified);
    EXPECT_EQ(out_of_range.ErrorNum(), platform::errnum::kSubscriptOutOfRange) << slot;
    EXPECT_EQ(out_of_range.GetState(), 0);
  }
}

TEST_P(WrappersTest, RecordsetReadsTrimmedValuesNullsAndReopens) {
  // Both rows share one ACCNO, so a single bound value selects the two of them. Row 7 carries
  // padded text and an explicit Null, row 8 leaves its other columns unset.
  Exec("INSERT INTO ZL (ZHDM, ACCNO, ACCNAME, XHSJ) VALUES (?, ?, ?, ?)",
       {Variant(int32_t{7}), Variant("201000000001"), Variant("  张三  "), Variant::Null()});
  Exec("INSERT INTO ZL (ZHDM, ACCNO) VALUES (8, '201000000001')");
  auto connection = Open();
  auto rs = Query(connection, "select ZHDM, ACCNAME, XHSJ from ZL where ACCNO = ? order by ZHDM",
                  {Variant("201000000001")});
  ASSERT_EQ(rs->RecordCount(), 2);
  EXPECT_FALSE(rs->IsBof());
  EXPECT_EQ(rs->GetFieldValue("ZHDM"), "7");
  EXPECT_EQ(rs->GetFieldValue("accname"), "张三");  // any letter case; spaces trimmed
  EXPECT_EQ(rs->GetFieldValue("XHSJ"), "");
  // An unknown field name is captured rather than raised: the read still returns, and just the
  // error number tells the caller that the column does not exist.
  EXPECT_EQ(rs->GetFieldValue("NOSUCH"), "");
  EXPECT_NE(rs->ErrorNum(), 0);
  EXPECT_EQ(rs->GetFieldValueByIndex(0), "7");
  EXPECT_EQ(rs->ErrorNum(), dberr::kItemNotFound);  // the by-index read does not capture
  // A successful read by name resets the error number, so a failure must be checked before the
  // next such read wipes it out.
  EXPECT_EQ(rs->GetFieldValue("ZHDM"), "7");
  EXPECT_EQ(rs->ErrorNum(), 0);
  EXPECT_EQ(rs->Fieldcount(), 3);
  EXPECT_EQ(platform::UpperCase(rs->GetFieldName(1)), "ACCNAME");
  EXPECT_EQ(rs->GetFieldType(0), static_cast<int32_t>(platform::db::DataType::kInteger));
  rs->MoveNext();
  EXPECT_EQ(rs->GetFieldValue("ZHDM"), "8");
  EXPECT_EQ(rs->GetFieldValue("ACCNAME"), "");
  rs->MoveNext();
  EXPECT_TRUE(rs->IsEof());

  // The same wrapper runs a second query: the first result is closed first.
  std::string again = "select ZHDM from ZL where 1 = 0";
  rs->COpen(again, connection, db::rs::kOpenStatic, db::rs::kLockReadOnly, db::cmd::kText, 1);
  EXPECT_EQ(rs->ErrorNum(), 0) << rs->ErrorMsg();
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_TRUE(rs->IsBof() && rs->IsEof());
  rs->CClose();
  rs->CClose();
  EXPECT_EQ(rs->ErrorNum(), 0);
  rs->MoveFirst();  // ignored on a closed recordset
  EXPECT_EQ(rs->ErrorNum(), 0);
  // Closing twice and moving on a closed recordset pass quietly, but asking for its position
  // raises. Code that may hold a closed recordset cannot use IsEof to find that out.
  EXPECT_EQ(ErrorOf([&] { rs->IsEof(); }).Number(), dberr::kObjectClosed);
}

TEST_P(WrappersTest, SourceAndBoundTextAreUpperCased) {
  Exec("INSERT INTO ZL (ZHDM, ACCNO, ACCNAME) VALUES (1, 'ABC1', 'X')");
  auto connection = Open();
  auto rs = std::make_shared<CSealRecordset>();
  std::string sql = "select accname from zl where accno = 'abc1' or accno = ?";
  rs->COpen(sql, connection, db::rs::kOpenStatic, db::rs::kLockReadOnly, db::cmd::kText, 1,
            {Variant("abc1")});
  // The upper-cased text is written back into the caller's string, literals included, so a caller
  // that needs the original spelling must keep a copy.
  EXPECT_EQ(sql, "SELECT ACCNAME FROM ZL WHERE ACCNO = 'ABC1' OR ACCNO = ?");
  EXPECT_EQ(rs->RecordCount(), 1);
  // The first query would find its row through the literal alone. This one has just the bound
  // "abc1", which matches the stored ABC1 only if the parameter is upper-cased as well.
  std::string only_bound = "select accname from zl where accno = ?";
  rs->COpen(only_bound, connection, db::rs::kOpenStatic, db::rs::kLockReadOnly, db::cmd::kText, 1,
            {Variant("abc1")});
  EXPECT_EQ(rs->RecordCount(), 1);
}

TEST_P(WrappersTest, FailedOpenIsCapturedAndLaterReadsRaise) {
  auto connection = Open();
  auto rs = std::make_shared<CSealRecordset>();
  std::string bad = "select * from NO_SUCH_TABLE";
  rs->COpen(bad, connection, db::rs::kOpenStatic, db::rs::kLockReadOnly, db::cmd::kText, 1);
  EXPECT_EQ(rs->ErrorNum(), dberr::kStatement);
  // The message is upper-cased before the search because the backends may name the table in
  // different letter case.
  EXPECT_NE(platform::UpperCase(rs->ErrorMsg()).find("NO_SUCH_TABLE"), std::string::npos)
      << rs->ErrorMsg();
  // A failed open leaves the recordset closed, so a caller that skips ErrorNum meets the failure
  // at its first read, as a raised error.
  EXPECT_EQ(ErrorOf([&] { rs->RecordCount(); }).Number(), dberr::kObjectClosed);

  CSealRecordset fresh;
  std::string no_connection = "select * from ZL";
  // A null connection is captured like a failed statement; it does not raise.
  fresh.COpen(no_connection, nullptr, db::rs::kOpenStatic, db::rs::kLockReadOnly, db::cmd::kText,
              1);
  EXPECT_EQ(fresh.ErrorNum(), dberr::kNoConnection);
}

TEST_P(WrappersTest, BlobsOfThreeAndZeroBytes) {
  auto connection = Open();
  // The zero byte in the middle of the first value would show up a length taken by the rules of C
  // strings. The other two cases have different stored values but the same expected result, -1.
  struct Case {
    const char* check_no;
    Variant value;
    int32_t expected;
  } cases[] = {
      {"1", Variant(Bytes{1, 0, 255}), 3}, {"2", Variant(Bytes{}), -1}, {"3", Variant::Null(), -1}};
  for (const Case& c : cases) {
    // A condition that is never true yields the column layout without rows, which is all that
    // AddNew needs to build a new row.
    auto rs = Query(connection, "select * from MERROWAYOLDMIMA where 1 = 0");
    rs->AddNew();
    rs->SetFieldValue("CheckNo", Variant(c.check_no));
    rs->AppendBlobData("CheckPD", c.value);
    rs->Update();
    ASSERT_EQ(rs->ErrorNum(), 0) << rs->ErrorMsg();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.check_no);
    auto rs = Query(connection, "select CheckPD from MERROWAYOLDMIMA where CheckNo = ?",
                    {Variant(c.check_no)});
    // The buffer starts with four bytes, more than any case stores, so equality with the
    // three-byte value shows that old content is replaced and not appended to or left at the tail.
    Bytes blob{9, 9, 9, 9};
    EXPECT_EQ(rs->GetBlobData("CheckPD", blob), c.expected);
    if (c.expected > 0) {
      EXPECT_EQ(blob, c.value.GetBytes());
      EXPECT_EQ(rs->ErrorNum(), 0);
    } else {
      // GetBlobData answers an empty value and Null alike, with -1 and an error number. Telling
      // them apart takes the raw field value, read below through MyRecordset.
      EXPECT_NE(rs->ErrorNum(), 0);
    }
  }
  // The stored 0-byte value is an empty byte array, not Null.
  auto rs = Query(connection, "select CheckPD from MERROWAYOLDMIMA where CheckNo = '2'");
  EXPECT_EQ(rs->MyRecordset()->Fields("CheckPD").Value(), Variant(Bytes{}));
}

TEST_P(WrappersTest, InsertAndEditThroughTheRecordset) {
  auto connection = Open();
  auto rs = Query(connection, "select * from ZPGL where 1=0 ");
  rs->AddNew();
  // The first element names std::pair so that the list's element type can be deduced; the plain
  // braces after it take on that type.
  for (auto [name, value] : {std::pair{"AccNo", "201000000001"},
                             {"ZPID", "00001234"},
                             {"PZType", "1"},
                             {"OpTime", "0930"},
                             {"OpCode", "007"}}) {
    rs->SetFieldValue(name, Variant(value));
  }
  rs->Update();
  ASSERT_EQ(rs->ErrorNum(), 0) << rs->ErrorMsg();
  // A second identical key is refused by the unique key and stays pending.
  rs->AddNew();
  for (auto [name, value] :
       {std::pair{"AccNo", "201000000001"}, {"ZPID", "00001234"}, {"PZType", "1"}}) {
    rs->SetFieldValue(name, Variant(value));
  }
  rs->Update();
  EXPECT_EQ(rs->ErrorNum(), dberr::kConstraint) << rs->ErrorMsg();
  // CancelUpdate drops the refused row and clears the captured error.
  rs->CancelUpdate();
  EXPECT_EQ(rs->ErrorNum(), 0);

  auto edit = Query(connection, "select * from ZPGL where AccNo = ? and ZPID = ? and PZType = ?",
                    {Variant("201000000001"), Variant("00001234"), Variant("1")});
  ASSERT_EQ(edit->RecordCount(), 1);
  edit->Edit();
  edit->Update();  // Edit alone changes nothing
  EXPECT_EQ(Column("SELECT OpCode FROM ZPGL"), std::vector<std::string>{"007"});
  edit->Edit();
  // Both assignments stay in the recordset until the one Update below writes them together.
  edit->SetFieldValue("OpCode", Variant("008"));
  edit->SetFieldValue("OpDate", Variant("20240102"));
  edit->Update();
  EXPECT_EQ(edit->ErrorNum(), 0) << edit->ErrorMsg();
  EXPECT_EQ(Column("SELECT OpCode FROM ZPGL"), std::vector<std::string>{"008"});
  EXPECT_EQ(Column("SELECT OpDate FROM ZPGL"), std::vector<std::string>{"20240102"});

  // A table without a key (ZL) is edited by all original values; the identity of a new GS row
  // is filled in, so the row can be edited right after its insert.
  auto gs = Query(connection, "select * from GS where 1 = 0");
  gs->AddNew();
  gs->SetFieldValue("GSZHDM", Variant(int32_t{5}));
  gs->SetFieldValue("GsCzlx", Variant("1"));
  gs->Update();
  // GSID is never assigned here, so the value read back comes from the insert. The next Update
  // depends on it to find the row it has to change.
  EXPECT_FALSE(gs->GetFieldValue("gsid").empty());
  gs->SetFieldValue("GsCzlx", Variant("0"));
  gs->Update();
  EXPECT_EQ(gs->ErrorNum(), 0) << gs->ErrorMsg();
  EXPECT_EQ(Column("SELECT GsCzlx FROM GS"), std::vector<std::string>{"0"});
  // GSTIMES was not assigned either. An explicit Null would have overridden the column default, so
  // an insert has to leave unassigned columns out.
  EXPECT_EQ(Column("SELECT GSTIMES FROM GS"), std::vector<std::string>{"0"});  // default

  // The two rows share ACCNO 'A' and differ in ZHDM. A match on ACCNO alone would turn both into
  // 'B'; the expected A, B shows that the original ZHDM takes part in finding the row.
  Exec("INSERT INTO ZL (ZHDM, ACCNO) VALUES (1, 'A'), (2, 'A')");
  auto zl = Query(connection, "select * from ZL where ZHDM = 2");
  zl->SetFieldValue("ACCNO", Variant("B"));
  zl->Update();
  EXPECT_EQ(Column("SELECT ACCNO FROM ZL ORDER BY ZHDM"), (std::vector<std::string>{"A", "B"}));

  // A value that the column does not take is refused at the assignment.
  EXPECT_EQ(ErrorOf([&] { zl->SetFieldValue("ZHDM", Variant("abc")); }).Number(),
            dberr::kMultipleStep);
}

TEST_P(WrappersTest, ReadOnlyRecordsetRefusesWrites) {
  Exec("INSERT INTO ZL (ZHDM, ACCNO) VALUES (1, 'A')");
  auto connection = Open();
  auto rs = Query(connection, "select * from ZL", {}, /*lock=*/1);
  // The refusals differ in form: AddNew and Delete capture kNotSupported, while SetFieldValue
  // raises it.
  rs->AddNew();
  EXPECT_EQ(rs->ErrorNum(), dberr::kNotSupported);
  EXPECT_EQ(ErrorOf([&] { rs->SetFieldValue("ACCNO", Variant("B")); }).Number(),
            dberr::kNotSupported);
  rs->Delete(1);
  EXPECT_EQ(rs->ErrorNum(), dberr::kNotSupported);
  EXPECT_EQ(Column("SELECT ACCNO FROM ZL"), std::vector<std::string>{"A"});
}

TEST_P(WrappersTest, TransactionsCommitAndRollBack) {
  auto connection = Open();
  // BeginTrans returns the nesting level it has reached, or 0 when it fails.
  EXPECT_EQ(connection->BeginTrans(), 1);
  connection->MyConnection()->Execute("INSERT INTO ZL (ZHDM) VALUES (1)", {});
  // SQLite accepts a second level, and rolling it back removes row 2 alone. PostgreSQL refuses the
  // second BeginTrans but must leave the first transaction usable. Either way exactly one level is
  // open afterwards, so the single CommitTrans below closes it and keeps row 1.
  if (GetParam() == Backend::kSqlite) {
    EXPECT_EQ(connection->BeginTrans(), 2);
    connection->MyConnection()->Execute("INSERT INTO ZL (ZHDM) VALUES (2)", {});
    connection->RollbackTrans();  // only the inner level
  } else {
    EXPECT_EQ(connection->BeginTrans(), 0);
    EXPECT_EQ(connection->ErrorNum(), dberr::kTransactionActive);
  }
  connection->CommitTrans();
  EXPECT_EQ(connection->ErrorNum(), 0) << connection->ErrorMsg();
  EXPECT_EQ(Column("SELECT ZHDM FROM ZL"), std::vector<std::string>{"1"});

  EXPECT_EQ(connection->BeginTrans(), 1);
  // The recordset writes through the connection's open transaction, so row 3 disappears with the
  // rollback although its Update had already gone through.
  auto rs = Query(connection, "select * from ZL where 1 = 0");
  rs->AddNew();
  rs->SetFieldValue("ZHDM", Variant(int32_t{3}));
  rs->Update();
  connection->RollbackTrans();
  EXPECT_EQ(connection->ErrorNum(), 0) << connection->ErrorMsg();
  EXPECT_EQ(Column("SELECT ZHDM FROM ZL"), std::vector<std::string>{"1"});

  connection->CommitTrans();  // none open
  EXPECT_EQ(connection->ErrorNum(), dberr::kNoTransaction);
  connection->CClose();
  EXPECT_EQ(connection->ErrorNum(), 0);
  EXPECT_EQ(connection->GetState(), 0);
  // On a closed connection BeginTrans does not raise: it returns 0 and captures kObjectClosed.
  EXPECT_EQ(connection->BeginTrans(), 0);
  EXPECT_EQ(connection->ErrorNum(), dberr::kObjectClosed);
}

TEST_P(WrappersTest, FailedCommitLeavesTheLevelAsTheSessionIs) {
  Exec("CREATE TABLE DEFER_P (ID INTEGER PRIMARY KEY)");
  // A deferred constraint is checked at the commit and not at the insert, which is what makes a
  // commit fail on demand.
  Exec("CREATE TABLE DEFER_C (PID INTEGER REFERENCES DEFER_P (ID) DEFERRABLE INITIALLY DEFERRED)");
  auto connection = Open();
  platform::db::Connection& db = *connection->MyConnection();
  if (GetParam() == Backend::kSqlite) db.Execute("PRAGMA foreign_keys = ON", {});
  ASSERT_EQ(connection->BeginTrans(), 1);
  db.Execute("INSERT INTO DEFER_C VALUES (7)", {});  // no parent row: refused at the commit
  connection->CommitTrans();
  EXPECT_NE(connection->ErrorNum(), 0);
  connection->RollbackTrans();
  if (GetParam() == Backend::kSqlite) {
    // SQLite keeps the transaction open after a failed commit, for the caller to roll back.
    EXPECT_EQ(connection->ErrorNum(), 0) << connection->ErrorMsg();
  } else {
    // The server has ended it: no level is left to roll back.
    EXPECT_EQ(connection->ErrorNum(), dberr::kNoTransaction) << connection->ErrorMsg();
  }
  // The answer must be 1 on both backends. A level left over from the failed commit would make it
  // 2 on SQLite and a refusal on PostgreSQL.
  EXPECT_EQ(connection->BeginTrans(), 1) << connection->ErrorMsg();
  // With the parent row in place the same child row commits. The single 7 found at the end also
  // shows that the child row of the failed attempt was undone.
  db.Execute("INSERT INTO DEFER_P VALUES (7)", {});
  db.Execute("INSERT INTO DEFER_C VALUES (7)", {});
  connection->CommitTrans();
  EXPECT_EQ(connection->ErrorNum(), 0) << connection->ErrorMsg();
  EXPECT_EQ(Column("SELECT PID FROM DEFER_C"), std::vector<std::string>{"7"});
}

TEST_P(WrappersTest, PooledSessionsComeBackClean) {
  // The pool is emptied first so that no session left by earlier work can be handed out in place
  // of the one closed below.
  platform::db::SessionPool::Instance().Clear();
  {
    auto connection = Open();
    connection->BeginTrans();
    connection->MyConnection()->Execute("INSERT INTO ZL (ZHDM) VALUES (1)", {});
    connection->CClose();  // with the transaction still open
  }
  auto again = Open();
  EXPECT_EQ(again->BeginTrans(), 1);  // a fresh level: no transaction survived
  again->RollbackTrans();
  // Closing with a transaction open discards its work; nothing is committed on the caller's
  // behalf.
  EXPECT_TRUE(Column("SELECT ZHDM FROM ZL").empty());
}

TEST_P(WrappersTest, TransactionOpenedBySqlTextEndsWhenTheSessionGoesBack) {
  platform::db::SessionPool::Instance().Clear();
  {
    auto connection = Open();
    // BEGIN goes in as plain SQL, past BeginTrans, so a cleanup that relied on the levels opened
    // through the wrapper would miss this transaction.
    connection->MyConnection()->Execute("BEGIN", {});
    connection->MyConnection()->Execute("INSERT INTO ZL (ZHDM) VALUES (1)", {});
    connection->CClose();
  }
  auto again = Open();  // the same session, back from the pool
  std::vector<platform::db::ResultSet> count =
      again->MyConnection()->Execute("SELECT COUNT(*) FROM ZL", {});
  // The count has to run on the returned session itself: it would still see its own uncommitted
  // row, whereas any other session would read 0 whether or not the insert had been rolled back.
  EXPECT_EQ(count.at(0).rows.at(0).at(0).ToText(), "0");
  // No lock of the insert is left: another session takes the table for itself at once.
  auto other = Open();
  ASSERT_EQ(other->BeginTrans(), 1) << other->ErrorMsg();
  if (GetParam() == Backend::kPostgres) {
    // NOWAIT turns a lock left behind into an immediate error instead of a wait. SQLite needs no
    // counterpart, because the insert that follows must obtain the database's write lock anyway.
    other->MyConnection()->Execute("LOCK TABLE ZL IN EXCLUSIVE MODE NOWAIT", {});
  }
  other->MyConnection()->Execute("INSERT INTO ZL (ZHDM) VALUES (2)", {});
  other->CommitTrans();
  EXPECT_EQ(other->ErrorNum(), 0) << other->ErrorMsg();
  EXPECT_EQ(Column("SELECT ZHDM FROM ZL"), std::vector<std::string>{"2"});
}

TEST_P(WrappersTest, CommandsWithInputAndOutputParameters) {
  Exec("INSERT INTO ZL (ZHDM, ACCNO, ACCNAME) VALUES (1, 'A1', 'first'), (2, 'A2', 'second')");
  auto connection = Open();
  CSealCommand command;
  command.ActiveConnection(connection);
  command.CommandText("SELECT ACCNAME, CAST(? AS INTEGER) + ZHDM AS TOTAL FROM ZL WHERE ACCNO = ?");
  command.CommandType(db::cmd::kText);
  command.CommandTimeout(17);
  EXPECT_EQ(command.CommandTimeout(), 17);
  command.CreateParameter("base", 3, db::param::kInput, 0, Variant(int32_t{10}));
  command.CreateParameter("acc", 200, db::param::kInput, 10, Variant("A2"));
  // TOTAL has no placeholder of its own: the text holds two and three parameters are created. The
  // output parameter takes its value from the result column of the same name. Row A2 has ZHDM 2,
  // so with the base of 10 the value is 12.
  command.CreateParameter("TOTAL", 3, db::param::kOutput, 0, Variant());
  ASSERT_EQ(command.ErrorNum(), 0) << command.ErrorMsg();
  int32_t affected = 0;
  auto rs = command.ExecuteCmd(affected, {}, db::cmd::kText);
  ASSERT_EQ(command.ErrorNum(), 0) << command.ErrorMsg();
  EXPECT_EQ(rs->GetFieldValue("ACCNAME"), "second");
  EXPECT_EQ(command.GetParamValue("TOTAL").ToDouble(), 12);

  // A longer value is set and then replaced by a shorter one. "A1" finds its row only if nothing
  // of "ABCDE" remains in the parameter.
  command.SetParamValue("acc", 200, Variant("ABCDE"));
  command.SetParamValue("acc", 200, Variant("A1"));
  auto second = command.ExecuteCmd(affected, {}, db::cmd::kText);
  // Each run hands out a recordset of its own, so a result already given to a caller is not
  // overwritten by the next run.
  EXPECT_NE(second, rs);
  EXPECT_EQ(second->GetFieldValue("ACCNAME"), "first");
  // -1 is "unspecified", not every option at once: the rows come back. 128 drops them.
  auto unspecified = command.ExecuteCmd(affected, {}, db::option::kUnspecified);
  EXPECT_EQ(unspecified->GetFieldValue("ACCNAME"), "first");
  auto no_records = command.ExecuteCmd(affected, {}, db::option::kExecuteNoRecords);
  EXPECT_EQ(command.ErrorNum(), 0) << command.ErrorMsg();
  EXPECT_EQ(ErrorOf([&] { no_records->IsEof(); }).Number(), dberr::kObjectClosed);

  // A variable-length type without a size is refused by the append.
  command.CreateParameter("nosize", 200, db::param::kInput, 0, Variant("x"));
  EXPECT_EQ(command.ErrorNum(), dberr::kBadParameter);
  // The refused parameter was not added, so looking it up by name raises.
  EXPECT_EQ(ErrorOf([&] { command.GetParamValue("nosize"); }).Number(), dberr::kItemNotFound);
  EXPECT_EQ(ErrorOf([&] { command.SetParamValue("acc", 200, Variant::Null()); }).Number(),
            platform::errnum::kInvalidUseOfNull);

  CSealCommand writer;
  writer.ActiveConnection(connection);
  writer.CommandText("UPDATE ZL SET ACCNAME = ? WHERE ZHDM > ?");
  writer.CreateParameter("name", 200, 1, 20, Variant("x"));
  writer.CreateParameter("min", 3, 1, 0, Variant(int32_t{0}));
  auto none = writer.ExecuteCmd(affected, {}, 1);
  EXPECT_EQ(writer.ErrorNum(), 0) << writer.ErrorMsg();
  // The condition ZHDM > 0 matches both rows, hence 2. A statement without rows still yields a
  // recordset object, but a closed one.
  EXPECT_EQ(affected, 2);
  EXPECT_EQ(ErrorOf([&] { none->IsEof(); }).Number(), dberr::kObjectClosed);

  CSealCommand failing;
  failing.ActiveConnection(connection);
  failing.CommandText("SELECT * FROM NO_SUCH_TABLE");
  auto failed = failing.ExecuteCmd(affected, {}, 1);
  // Even a failed run returns a non-null recordset, so callers must test ErrorNum and not the
  // pointer.
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failing.ErrorNum(), dberr::kStatement);
  EXPECT_EQ(ErrorOf([&] { failed->IsEof(); }).Number(), dberr::kObjectClosed);
}

TEST_P(WrappersTest, BigIntegersStayExactThroughFieldsAndParameters) {
  // 2^53 + 1 and + 3: no double holds them, a trip through one lands on a neighbour.
  Exec("CREATE TABLE BIGNUM (ID INTEGER PRIMARY KEY, N BIGINT)");
  auto connection = Open();
  auto rs = Query(connection, "select ID, N from BIGNUM where 1 = 0");
  // One value enters as a 64-bit integer and the other as text, so neither path may go through a
  // double. If one did, the first would end in 992 and the second in 996.
  const Variant values[] = {Variant(int64_t{9007199254740993}), Variant("9007199254740995")};
  for (int32_t id = 1; id <= 2; ++id) {
    rs->AddNew();
    rs->SetFieldValue("ID", Variant(id));
    rs->SetFieldValue("N", values[id - 1]);
    rs->Update();
    ASSERT_EQ(rs->ErrorNum(), 0) << rs->ErrorMsg();
  }
  EXPECT_EQ(Column("SELECT N FROM BIGNUM ORDER BY ID"),
            (std::vector<std::string>{"9007199254740993", "9007199254740995"}));

  CSealCommand command;
  command.ActiveConnection(connection);
  command.CommandText("SELECT ID FROM BIGNUM WHERE N = ?");
  command.CreateParameter("n", 20, 1, 0, values[0]);
  int32_t affected = 0;
  EXPECT_EQ(command.ExecuteCmd(affected, {}, 1)->GetFieldValue("ID"), "1");
  // The same command runs again with the value given as text, which must reach the comparison as
  // exactly as the integer did.
  command.SetParamValue("n", 20, values[1]);
  EXPECT_EQ(command.ExecuteCmd(affected, {}, 1)->GetFieldValue("ID"), "2");
  ASSERT_EQ(command.ErrorNum(), 0) << command.ErrorMsg();
}

TEST_P(WrappersTest, CachedSelectSeesColumnsAddedSinceItWasPrepared) {
  Exec("CREATE TABLE GROWS (A INTEGER)");
  Exec("INSERT INTO GROWS (A) VALUES (1)");
  auto connection = Open();
  // The column names of SELECT *, upper-cased (PostgreSQL reports them in lower case), with
  // one value read for each.
  auto columns = [&] {
    std::vector<platform::db::ResultSet> results =
        connection->MyConnection()->Execute("SELECT * FROM GROWS", {});
    std::vector<std::string> names;
    for (const auto& c : results.at(0).columns) names.push_back(platform::UpperCase(c.name));
    // A statement prepared before the table grew could pair new column names with rows of the old
    // width; comparing the two sizes catches that.
    EXPECT_EQ(results.at(0).rows.at(0).size(), names.size());
    return names;
  };
  // The first run prepares the statement that the later calls must not reuse blindly.
  EXPECT_EQ(columns(), std::vector<std::string>{"A"});
  Exec("ALTER TABLE GROWS ADD COLUMN B INTEGER");  // on another session
  EXPECT_EQ(columns(), (std::vector<std::string>{"A", "B"}));
  connection->MyConnection()->Execute("ALTER TABLE GROWS ADD COLUMN C INTEGER", {});
  EXPECT_EQ(columns(), (std::vector<std::string>{"A", "B", "C"}));
  connection->CClose();
  // The lambda holds `connection` by reference, so from here on it queries through the newly
  // opened one.
  connection = Open();  // the same session, back from the pool
  Exec("ALTER TABLE GROWS ADD COLUMN D INTEGER");
  EXPECT_EQ(columns(), (std::vector<std::string>{"A", "B", "C", "D"}));
  ASSERT_EQ(connection->BeginTrans(), 1);  // the statement is prepared again inside one too
  // PostgreSQL aborts a whole transaction when a statement in it fails. This row is the work at
  // stake if the SELECT prepared earlier is refused after the ALTER; finding 1 and 2 at the end
  // shows that it survived.
  connection->MyConnection()->Execute("INSERT INTO GROWS (A) VALUES (2)", {});
  connection->MyConnection()->Execute("ALTER TABLE GROWS ADD COLUMN E INTEGER", {});
  EXPECT_EQ(columns(), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  connection->CommitTrans();
  EXPECT_EQ(connection->ErrorNum(), 0) << connection->ErrorMsg();
  // The refused statement cost the transaction none of its work: a commit that succeeds
  // keeps everything the transaction did before it.
  EXPECT_EQ(Column("SELECT A FROM GROWS ORDER BY A"), (std::vector<std::string>{"1", "2"}));
}

TEST_P(WrappersTest, FindFilterSortPagesAndSave) {
  Exec(
      "INSERT INTO ZL (ZHDM, ACCNO, ACCNAME) VALUES (1, 'A1', 'bob'), (2, 'A2', 'alice'), "
      "(3, 'B3', 'carol'), (4, 'B4', 'dave'), (5, 'C5', 'eve')");
  auto connection = Open();
  auto rs = Query(connection, "select ZHDM, ACCNO, ACCNAME from ZL order by ZHDM");
  // Find compares text without regard to letter case: 'b3' stops at the stored B3.
  EXPECT_TRUE(rs->Find("ACCNO = 'b3'", 0, 1, 1));
  EXPECT_EQ(rs->GetFieldValue("ZHDM"), "3");
  EXPECT_TRUE(rs->Find("ZHDM > 3", 1, 1, 0));  // skip the current row
  EXPECT_EQ(rs->GetFieldValue("ZHDM"), "4");
  // A direction of -1 searches backwards from the current row 4, passing dave and carol to reach
  // alice in row 2. The wildcard is an asterisk, not the percent sign of SQL.
  EXPECT_TRUE(rs->Find("ACCNAME LIKE 'a*'", 0, -1, 0));
  EXPECT_EQ(rs->GetFieldValue("ZHDM"), "2");
  // A search without a match returns false, sets the wrapper's own error 1 and leaves the cursor
  // past the end, so the caller has to reposition before reading.
  EXPECT_FALSE(rs->Find("ACCNO = 'none'", 0, 1, 1));
  EXPECT_EQ(rs->ErrorNum(), 1);
  EXPECT_EQ(rs->ErrorMsg(), "Can't Find it");
  EXPECT_TRUE(rs->IsEof());

  struct FilterCase {
    const char* filter;
    int32_t count;
  } filters[] = {{"ACCNO LIKE 'B*'", 2},
                 {"ZHDM >= 2 AND ZHDM <= 4", 3},
                 {"ZHDM = 1 OR ACCNAME = 'EVE'", 2},
                 {"(ZHDM < 3 OR ZHDM > 4) AND ACCNO <> 'A1'", 2},
                 {"", 5}};
  for (const FilterCase& f : filters) {
    // Each filter replaces the one before it. The second matches rows 2, 3 and 4, where stacking
    // it on the first would leave 2. In the fourth the bracket admits rows 1, 2 and 5, and the
    // second condition takes away row 1.
    rs->QryFilter(f.filter);
    EXPECT_EQ(rs->RecordCount(), f.count) << f.filter;
  }
  EXPECT_EQ(ErrorOf([&] { rs->QryFilter("NOSUCH = 1"); }).Number(), dberr::kItemNotFound);

  rs->QrySort("ACCNAME DESC");
  EXPECT_EQ(rs->GetFieldValue("ACCNAME"), "eve");
  rs->QrySort("");
  // Five rows in pages of two make three pages, the last holding row 5 alone. Position 2 lies on
  // page 1, and moving two rows on from there gives position 4.
  rs->Pagesize(2);
  EXPECT_EQ(rs->TotalPage(), 3);
  rs->AbsPage(3);
  EXPECT_EQ(rs->GetFieldValue("ZHDM"), "5");
  rs->AbsPosition(2);
  EXPECT_EQ(rs->AbsPage(), 1);
  rs->Move(2, 0);
  EXPECT_EQ(rs->AbsPosition(), 4);
  rs->MoveLast();
  rs->MoveNext();
  EXPECT_EQ(rs->AbsPosition(), platform::db::rs::kPosEOF);
  // The step from the last row to the end is legal; one more step from the end is captured as an
  // error.
  rs->MoveNext();
  EXPECT_EQ(rs->ErrorNum(), dberr::kNoCurrentRecord);

  std::string file = (dir_ / "rows.xml").string();
  rs->Save(file, 1);
  rs->Save(file, 1);  // an existing file is replaced
  EXPECT_EQ(rs->ErrorNum(), 0) << rs->ErrorMsg();
  std::ifstream in(file);
  std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // PostgreSQL reports column names in lower case, so the text is upper-cased before the search.
  EXPECT_NE(platform::UpperCase(xml).find("ACCNAME=\"CAROL\""), std::string::npos) << xml;
  // The file replaced is the one of that name in any letter case; no second file appears.
  std::filesystem::rename(file, dir_ / "ROWS.XML");
  rs->Save(file, 1);
  EXPECT_EQ(rs->ErrorNum(), 0) << rs->ErrorMsg();
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ROWS.XML"));
  // Format 0 is refused and captured; the XML saves above pass 1.
  rs->Save((dir_ / "rows.adtg").string(), 0);
  EXPECT_EQ(rs->ErrorNum(), dberr::kNotSupported);
}

TEST_P(WrappersTest, DeleteRemovesTheCurrentRow) {
  Exec("INSERT INTO ZPGL (AccNo, ZPID, PZType) VALUES ('A', '1', '1'), ('A', '2', '1')");
  auto connection = Open();
  auto rs = Query(connection, "select * from ZPGL order by ZPID");
  rs->Delete(1);
  EXPECT_EQ(rs->ErrorNum(), 0) << rs->ErrorMsg();
  EXPECT_EQ(rs->GetFieldValue("ZPID"), "");  // the current row is gone
  // Delete leaves the cursor on the removed row. A loop that deletes must still call MoveNext once
  // per row, and doing so does not skip the following one.
  rs->MoveNext();
  EXPECT_EQ(rs->GetFieldValue("ZPID"), "2");
  EXPECT_EQ(Column("SELECT ZPID FROM ZPGL"), std::vector<std::string>{"2"});
}

TEST_P(WrappersTest, NextRecordsetWalksTheResultsOfAMultiStatementSource) {
  if (GetParam() == Backend::kPostgres) GTEST_SKIP() << "psqlODBC prepares one statement per text";
  Exec("INSERT INTO ZL (ZHDM) VALUES (1)");
  auto connection = Open();
  auto rs = Query(connection, "select ZHDM from ZL; update ZL set ZHDM = 2; select ZHDM from ZL");
  EXPECT_EQ(rs->GetFieldValue("ZHDM"), "1");
  int32_t affected = 0;
  // The call steps through the results but does not switch the wrapper over to them. The last
  // SELECT would give 2, yet the wrapper still reads 1 from the first result.
  rs->NextRecordset(affected);
  EXPECT_EQ(affected, 1);
  rs->NextRecordset(affected);
  EXPECT_EQ(affected, -1);  // a row-returning result
  EXPECT_EQ(rs->ErrorNum(), 0);
  EXPECT_EQ(rs->GetFieldValue("ZHDM"), "1");  // the wrapper keeps its own result
}

TEST_P(WrappersTest, RequeryRunsTheSourceAgain) {
  auto connection = Open();
  auto rs = Query(connection, "select ZHDM from ZL where ZHDM > ?", {Variant(int32_t{0})});
  EXPECT_EQ(rs->RecordCount(), 0);
  Exec("INSERT INTO ZL (ZHDM) VALUES (1)");
  // Requery takes no arguments, so the bound 0 has to be kept from the open for the source to run
  // again.
  rs->Requery();
  EXPECT_EQ(rs->RecordCount(), 1);
}

TEST_P(WrappersTest, FirstRowOnlyForTheDialect) {
  // Both rows match the query and differ in GsCzlx. Ordered by descending gsid, the one inserted
  // last comes first, so the limit must apply after the sort to give '0'.
  Exec("INSERT INTO GS (GSZHDM, GSZPH, PZLX, GsCzlx) VALUES (1, 'A', 1, '1'), (1, 'A', 1, '0')");
  auto connection = Open();
  std::string sql = connection->MyConnection()->FirstRowOnly(
      "select GsCzlx from GS where GSZHDM = ? and PZLX = ? and GSZPH = ? order by gsid desc");
  auto rs = std::make_shared<CSealRecordset>();
  rs->COpen(sql, connection, db::rs::kOpenDynamic, db::rs::kLockOptimistic, db::cmd::kText, 1,
            {Variant(int32_t{1}), Variant(int16_t{1}), Variant("a")});
  ASSERT_EQ(rs->ErrorNum(), 0) << rs->ErrorMsg();
  EXPECT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->GetFieldValue("GsCzlx"), "0");
}

TEST_P(WrappersTest, TwoThreadsWriteTheSameDatabase) {
  constexpr int kRows = 40;
  auto writer = [&](int base, std::string& error) {
    for (int i = 0; i < kRows; ++i) {
      // Each row uses its own connection and transaction, so both threads keep taking sessions and
      // giving them back. The number ranges, 0 to 39 and 1000 to 1039, do not overlap, so no
      // failure can come from equal values.
      auto connection = Open();
      connection->BeginTrans();
      auto rs = std::make_shared<CSealRecordset>();
      std::string sql = "select * from ZL where 1 = 0";
      rs->COpen(sql, connection, db::rs::kOpenKeyset, db::rs::kLockOptimistic, db::cmd::kNone, 1);
      rs->AddNew();
      rs->SetFieldValue("ZHDM", Variant(int32_t{base + i}));
      rs->Update();
      connection->CommitTrans();
      // The thread records its first error and stops; the main thread checks the texts after both
      // joins, when nothing writes to them any more.
      if (rs->ErrorNum() != 0 || connection->ErrorNum() != 0) {
        error = rs->ErrorMsg() + connection->ErrorMsg();
        return;
      }
    }
  };
  std::string error1, error2;
  // std::thread copies its arguments, so std::ref is needed for the error text to reach the
  // variable here.
  std::thread t1(writer, 0, std::ref(error1));
  std::thread t2(writer, 1000, std::ref(error2));
  t1.join();
  t2.join();
  EXPECT_EQ(error1, "");
  EXPECT_EQ(error2, "");
  EXPECT_EQ(Column("SELECT COUNT(*) FROM ZL"), std::vector<std::string>{std::to_string(2 * kRows)});
}

TEST_P(WrappersTest, CursorLocationFollowsTheMode) {
  auto connection = Open();
  struct Case {
    const char* mode;
    int16_t blob;
    int32_t location;
  } cases[] = {{"SQLSERVER", 1, 3}, {"", 0, 3},    {"SQLOLEDB", 0, 3}, {"DB2", 0, 2},
               {"DB2", 1, 3},       {"Db2", 1, 2}, {"ACCESS", 1, 2}};
  for (const Case& c : cases) {
    // The mode is changed on a connection that is already open: the backend stays the same, and
    // only the cursor choice made by the next COpen follows it. Letter case counts, since with a
    // blob flag of 1 "DB2" gives location 3 but "Db2" gives 2. For "DB2" the flag decides: 0 gives
    // 2 and 1 gives 3.
    connection->m_DbMode = c.mode;
    CSealRecordset rs;
    std::string sql = "select * from ZL";
    rs.COpen(sql, connection, db::rs::kOpenStatic, db::rs::kLockReadOnly, db::cmd::kText, c.blob);
    EXPECT_EQ(rs.MyRecordset()->CursorLocation(), c.location) << c.mode << " " << c.blob;
  }
}

// Each backend has an instantiation of its own, so its prefix can be used in a test filter to run
// one backend alone.
INSTANTIATE_TEST_SUITE_P(Sqlite, WrappersTest, ::testing::Values(Backend::kSqlite),
                         testing::BackendName);
INSTANTIATE_TEST_SUITE_P(Postgres, WrappersTest, ::testing::Values(Backend::kPostgres),
                         testing::BackendName);

}  // namespace
}  // namespace pindrel

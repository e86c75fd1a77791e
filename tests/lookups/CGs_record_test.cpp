// The loss-report record of CGs (column list, values by name, the insert) and the locality
// checks, over a real seal database on every backend; the pattern check without one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/CSysCfg.h"
#include "data/CSealRecordset.h"
#include "data/seal_backend.h"
#include "helpers/ini_folder.h"
#include "lookups/CGs.h"
#include "platform/convert.h"
#include "platform/error.h"

namespace pindrel::testing {
namespace {

using Texts = std::vector<std::string>;

// The application-error base is -2147221504 (hex 80040000), and adding 9999 gives -2147211505.
constexpr int32_t kLocalityError = -2147211505;  // 9999 + the application-error base
constexpr char kUnknownError[] = "An unknown error has occurred!";

// Runs each test once per backend, on a database that holds the small table T52 beside the seal
// tables. T52 is shaped for the record: A comes first and is not written, GSTIMES has a default
// that shows when a write leaves it out, and the CHECK on C gives a simple way to make an insert
// fail.
class CGsRecordTest : public SealDbTest {
 protected:
  void SetUp() override {
    SealDbTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function, so it has to be
    // tested here before Exec uses a database that may not have been opened.
    if (IsSkipped() || HasFatalFailure()) return;
    WriteSealIni();
    // GSTIMES and CRC between the columns the record writes; C must not be left empty.
    Exec(
        "CREATE TABLE T52 (A INTEGER, B VARCHAR(20), GSTIMES INTEGER DEFAULT 7, "
        "CRC VARCHAR(20), C VARCHAR(20) CHECK (C <> ''))");
  }

  // Sets each name (lower case) to its value; checks the result and the upper-cased name.
  static void Fill(CGs& gs, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
      // SetFieldValue upper-cases the name it is given in place, so it needs a modifiable copy of
      // the const entry.
      std::string field = name;
      EXPECT_TRUE(gs.SetFieldValue(field, value)) << name;
      EXPECT_EQ(field, platform::UpperCase(name));
    }
  }
};

// The two lists have one entry more than the table has columns: T52 has five columns, so six
// entries. The three kept names move to the front without gaps and the rest stay empty, so
// m_FieldCount, not the list size, says how many entries are in use.
TEST_P(CGsRecordTest, ColumnListLeavesOutGstimesAndCrc) {
  CGs gs;
  gs.GsIni("T52");
  EXPECT_EQ(gs.m_FieldCount, 3);
  EXPECT_EQ(gs.m_FieldNames, (Texts{"A", "B", "C", "", "", ""}));
  EXPECT_EQ(gs.m_FieldValues, Texts(6, ""));
  gs.GsIni("gs");  // a second GsIni replaces the record
  EXPECT_EQ(gs.m_FieldCount, 5);
  EXPECT_EQ(gs.m_FieldNames, (Texts{"GSID", "GSZHDM", "GSZPH", "PZLX", "GSCZLX", "", ""}));
}

// Some of these texts would still form a valid query if they were pasted behind FROM, such as "T52
// WHERE 1 = 1 OR 1". They have to give the same result as a table that does not exist: a count of
// 0 and lists with a single empty entry. The final count shows that the refused writes added no
// row.
TEST_P(CGsRecordTest, TableNameThatIsNoPlainNameGivesAnEmptyRecord) {
  for (const char* name : {"NOSUCH", "T52 --", "T52 WHERE 1 = 1 OR 1", "\"T52\"", "T52;", ""}) {
    CGs gs;
    gs.GsIni(name);
    EXPECT_EQ(gs.m_FieldCount, 0) << name;
    EXPECT_EQ(gs.m_FieldNames, Texts{""}) << name;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(gs.WriteFieldValueToDatabase(0)) << name;  // the record has no recordset
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "") << name;
  }
  EXPECT_EQ(Column("SELECT COUNT(*) FROM T52"), Texts{"0"});
}

// The first column is skipped even when it was given a value: A is set to "1" here, yet both rows
// hold null in it. The argument goes to GSTIMES only when it is not 0, so the first write stores 5
// and the second leaves the column to its default of 7.
TEST_P(CGsRecordTest, WriteSetsTheColumnsAfterTheFirstAndGstimesWhenNotZero) {
  CGs gs;
  gs.GsIni("T52");
  Fill(gs, {{"a", "1"}, {"b", "bee"}, {"c", "sea"}});
  EXPECT_EQ(gs.m_FieldValues, (Texts{"1", "bee", "sea", "", "", ""}));
  EXPECT_TRUE(gs.WriteFieldValueToDatabase(5));
  // The values stay in the record after a write, so a second call inserts a second row without
  // filling it again.
  EXPECT_TRUE(gs.WriteFieldValueToDatabase(0));  // the same values again, GSTIMES by default
  EXPECT_EQ(Column("SELECT GSTIMES FROM T52 ORDER BY GSTIMES"), (Texts{"5", "7"}));
  EXPECT_EQ(Column("SELECT B || '/' || C FROM T52"), (Texts{"bee/sea", "bee/sea"}));
  EXPECT_EQ(Column("SELECT COUNT(*) FROM T52 WHERE A IS NULL AND CRC IS NULL"), Texts{"2"});
}

// The name is upper-cased even when the call returns false for want of lists. Once GsIni has run,
// the call returns true for a name outside the record as well, so true does not prove that a value
// was stored; the unchanged m_FieldValues shows that none was.
TEST_P(CGsRecordTest, SetFieldValueStoresOnlyForColumnsOfTheRecord) {
  CGs gs;
  std::string before = "gstimes";
  EXPECT_FALSE(gs.SetFieldValue(before, "1"));  // no lists before GsIni
  EXPECT_EQ(before, "GSTIMES");
  gs.GsIni("T52");
  Fill(gs, {{"GSTIMES", "9"}, {"crc", "x"}, {"nosuch", "y"}});
  EXPECT_EQ(gs.m_FieldValues, Texts(6, ""));
}

TEST_P(CGsRecordTest, FailedWriteIsReportedToTheOperator) {
  CGs gs;
  ::testing::internal::CaptureStderr();
  // With no recordset the write neither throws nor stays silent: it returns false and prints one
  // line, made of the method's name and the standard text for an object that is not set.
  EXPECT_FALSE(gs.WriteFieldValueToDatabase(3));  // no GsIni
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "CGs.WriteFieldValueToDatabase: Object variable or With block variable not set\n");

  gs.GsIni("T52");
  // A null would pass the CHECK on C, so the refusal also shows that an unset value is sent as an
  // empty string.
  Fill(gs, {{"b", "bee"}});  // C is left empty: the database refuses the row
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(gs.WriteFieldValueToDatabase(0));
  // The failed write is logged with its real cause, then the notice keeps its own text.
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // Two messages share the captured text, so its start and its end are checked apart. The cause in
  // between comes from the database and differs by backend.
  EXPECT_TRUE(printed.starts_with("pindrel: CSealRecordset.Update ")) << printed;
  EXPECT_TRUE(printed.ends_with("\nCGs.WriteFieldValueToDatabase: " +
                                platform::StandardDescription(gs.m_GsRs->ErrorNum()) + "\n"))
      << printed;
  // The recordset keeps its error number after the failed write, which is what lets the notice
  // above be rebuilt from it.
  EXPECT_NE(gs.m_GsRs->ErrorNum(), 0);
  EXPECT_EQ(Column("SELECT COUNT(*) FROM T52"), Texts{"0"});
}

// GSID is the first column of GS, so the record never sets it, and two distinct values show that
// the rows still get their own. The rows carry GSTIMES 4 and 0, and getGsTimes finds 4 for the
// same account code, number and type.
TEST_P(CGsRecordTest, LossReportWrittenThroughTheRecordCounts) {
  CGs gs;
  gs.GsIni("GS");
  Fill(gs, {{"gszhdm", "1001"}, {"gszph", "00001234"}, {"pzlx", "3"}, {"gsczlx", "0"}});
  EXPECT_TRUE(gs.WriteFieldValueToDatabase(4));
  EXPECT_TRUE(gs.WriteFieldValueToDatabase(0));
  EXPECT_EQ(Column("SELECT GSTIMES FROM GS ORDER BY GSTIMES"), (Texts{"0", "4"}));
  EXPECT_EQ(Column("SELECT COUNT(DISTINCT GSID) FROM GS"), Texts{"2"});
  EXPECT_EQ(gs.getGsTimes(1001, "00001234", 3), 4);
}

// With IsLocalByWdh set to 1, IsLocal takes the branch route too, so both calls fail without the
// recordset that GsIni sets up. The errors carry CAccControl as their source although they are
// raised through a CGs, and callers that compare the source depend on that text.
TEST_P(CGsRecordTest, LocalityChecksWithoutGsIniRaise) {
  WriteSealIni({{"BANKPARAM", {{"IsLocalByWdh", "1"}}}});
  CGs gs;
  gs.m_SysCfg->GetParameter();
  platform::Error by_wdh = ErrorOf([&] { gs.IsLocalByWdh("201000000001", {}); });
  EXPECT_EQ(by_wdh.Number(), kLocalityError);
  EXPECT_EQ(by_wdh.Source(), "CAccControl:IsLocalByWdh Method");
  EXPECT_EQ(by_wdh.Description(), kUnknownError);
  platform::Error local = ErrorOf([&] { gs.IsLocal("201000000001", {}); });
  EXPECT_EQ(local.Number(), kLocalityError);
  EXPECT_EQ(local.Source(), "CAccControl:IsLocal Method");
  EXPECT_EQ(local.Description(), kUnknownError);
}

// Account 201000000001 has rows for branches 01 and 02, and the first one decides, so it is local.
// A null branch and an account without a row both give false. Account 301000000001 is local
// through its branch alone, which shows that the pattern is not consulted in this mode.
TEST_P(CGsRecordTest, LocalByBranchComparesTheFirstRowsBranchWithDepartId) {
  WriteSealIni({{"BANKPARAM", {{"IsLocalByWdh", "1"}, {"DEPARTID", "01"}}}});
  const char* zl = "INSERT INTO ZL (ZHDM, ACCNO, wdh) VALUES (?, ?, ?)";
  Exec(zl, platform::Values(1, "201000000001", "01"));
  Exec(zl, platform::Values(2, "201000000001", "02"));
  Exec(zl, platform::Values(3, "201000000002", "02"));
  Exec(zl, platform::Values(4, "201000000003", platform::Variant::Null()));
  Exec(zl, platform::Values(5, "301000000001", "01"));  // not matching the default pattern
  const struct {
    const char* accno;
    bool local;
  } cases[] = {{"201000000001", true},
               {"201000000002", false},
               {"201000000003", false},
               {"999", false},
               {"301000000001", true}};
  CGs gs;
  gs.GsIni("GS");
  for (const auto& c : cases) {
    EXPECT_EQ(gs.IsLocalByWdh(c.accno, {}), c.local) << c.accno;
    EXPECT_EQ(gs.IsLocal(c.accno, {}), c.local) << c.accno;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, CGsRecordTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

// IsLocalByWdh is not set in these files, so IsLocal decides by pattern and needs neither GsIni
// nor a database. The default accepts twelve characters that start with 201: 201123456789 passes,
// while the same start with eleven or thirteen digits does not.
TEST(CGsLocalTest, LocalByPatternsMatchesTheWholeAccountNumber) {
  IniFolder folder;
  const struct {
    std::vector<std::string> patterns;  // ACCNOTYPE(0), (1), ...; none: the default
    const char* accno;
    bool local;
  } cases[] = {
      {{}, "201123456789", true},
      {{}, "20112345678", false},
      {{}, "2011234567890", false},
      {{}, "301123456789", false},
      {{"301#####", "4[0-3]*"}, "30112345", true},
      {{"301#####", "4[0-3]*"}, "3011234X", false},
      {{"301#####", "4[0-3]*"}, "42", true},
      {{"301#####", "4[0-3]*"}, "44", false},
      {{"[!0-9]*"}, "a1", true},
      {{"[!0-9]*"}, "A1", true},
      {{"[!0-9]*"}, "11", false},
      {{"ab*"}, "AB1", false},  // letter case counts
  };
  for (const auto& c : cases) {
    // TOTALACCNO is written as at least 1. For the cases without patterns the file therefore
    // announces one pattern but has no ACCNOTYPE(0), which brings in the default.
    std::map<std::string, std::string> bank = {
        {"TOTALACCNO", std::to_string(std::max<size_t>(c.patterns.size(), 1))}};
    for (size_t i = 0; i < c.patterns.size(); ++i) {
      bank["ACCNOTYPE(" + std::to_string(i) + ")"] = c.patterns[i];
    }
    IniFolder::WriteIni(folder.module() / "seal.ini", {{"BANKPARAM", bank}});
    CGs gs;
    EXPECT_FALSE(gs.IsLocal(c.accno, {}));  // an unloaded configuration has no pattern
    // The file is already on disk at this point, but its settings take effect only once
    // GetParameter has read them.
    gs.m_SysCfg->GetParameter();
    EXPECT_EQ(gs.IsLocal(c.accno, {}), c.local) << c.accno;
  }
  // The second pattern has an unclosed bracket. Loading it raises nothing; the error comes when an
  // account is compared with it.
  IniFolder::WriteIni(
      folder.module() / "seal.ini",
      {{"BANKPARAM", {{"TOTALACCNO", "2"}, {"ACCNOTYPE(0)", "9*"}, {"ACCNOTYPE(1)", "[12"}}}});
  CGs gs;
  gs.m_SysCfg->GetParameter();
  EXPECT_TRUE(gs.IsLocal("90", {}));  // the first pattern decides before the faulty one
  // "10" does not match 9*, so the comparison goes on to the faulty pattern and raises.
  platform::Error e = ErrorOf([&] { gs.IsLocal("10", {}); });
  EXPECT_EQ(e.Number(), kLocalityError);
  EXPECT_EQ(e.Source(), "CAccControl:IsLocal Method");
}

}  // namespace
}  // namespace pindrel::testing

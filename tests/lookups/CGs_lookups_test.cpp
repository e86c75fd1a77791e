// The seven account and loss-report lookups over a real seal database, on every backend:
// what each finds, what it gives when nothing is found, and its failure value.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/CSysCfg.h"
#include "data/seal_backend.h"
#include "lookups/CGs.h"

namespace pindrel::testing {
namespace {

// Fills a seal database with rows that nearly match one another, then runs a single table of
// lookups against it, once with working settings and once with settings naming a database that
// cannot be opened. Each entry renders its result as text, so numbers, strings and in/out
// arguments are compared alike. The table tests give every entry a fresh CGs, so no settings carry
// over from one lookup to the next. The whole suite runs once per backend.
class CGsLookupsTest : public SealDbTest {
 protected:
  void SetUp() override {
    SealDbTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it must be
    // checked here before the database is used.
    if (IsSkipped() || HasFatalFailure()) return;
    WriteSealIni();
    const char* zl =
        "INSERT INTO ZL (ZHDM, ACCNO, ACCNAME, YJKNUMBER, XHSJ) VALUES (?, ?, ?, ?, ?)";
    // XHSJ marks a cancelled account, and both Null here and the empty text of 1003 count as not
    // cancelled. Of the three K1 accounts, only 1004 is left out of the names.
    Exec(zl, platform::Values(1001, "201000000001", "甲公司", "K1", platform::Variant::Null()));
    Exec(zl, platform::Values(1002, "201000000001", "甲公司二部", "K9",
                              ""));  // the same account number again
    Exec(zl, platform::Values(1003, "201000000003", "丙公司", "K1", ""));
    Exec(zl, platform::Values(1004, "201000000004", "丁公司", "K1", "20200101"));  // cancelled
    // The row is found but its code is Null, which gives -2, the failure value, and not the -1 of
    // no row.
    Exec(zl, platform::Values(platform::Variant::Null(), "201000000009", "无代码", "K6", ""));
    const char* yjzh = "INSERT INTO YJZH (YJZHDM, ZHDM, YJKNUMBER) VALUES (?, ?, ?)";
    Exec(yjzh, platform::Values(501, 1001, "K1"));
    Exec(yjzh, platform::Values(502, 1001, "K2"));
    Exec(yjzh, platform::Values(503, 1001, ""));  // a link without a card does not count
    Exec(yjzh, platform::Values(504, 1003, "K3"));
    Exec(yjzh, platform::Values(platform::Variant::Null(), 1004, "K7"));
    const char* gs = "INSERT INTO GS (GSZHDM, GSZPH, PZLX, GSTIMES) VALUES (?, ?, ?, ?)";
    // The highest count, 3, goes in between the others, so taking the first or last row would be
    // wrong. The rows for another type, account and cheque hold 7, 9 and 8, so dropping any one
    // condition from the query changes the answer.
    Exec(gs, platform::Values(1001, "00001234", 3, 1));
    Exec(gs, platform::Values(1001, "00001234", 3, 3));
    Exec(gs, platform::Values(1001, "00001234", 3, 2));
    Exec(gs, platform::Values(1001, "00001234", 4, 7));  // another voucher type
    Exec(gs, platform::Values(1002, "00001234", 3, 9));  // another account
    Exec(gs, platform::Values(1001, "00001235", 3, 8));  // another cheque
    Exec(gs, platform::Values(1001, "00001236", 3, platform::Variant::Null()));
    Exec(gs,
         platform::Values(1001, "00001237", 3, 4));  // a missing count beside numbers sorts last
    Exec(gs, platform::Values(1001, "00001237", 3, platform::Variant::Null()));
  }
};

// A lookup with its result as text; in/out arguments follow the result after "|".
struct Case {
  const char* name;
  std::function<std::string(CGs&)> lookup;
  std::string found;        // with the data of the fixture
  // This is -2 for every lookup but getGsTimes, which gives -1. The in/out arguments must come
  // back unchanged.
  std::string unreachable;  // when the database cannot be opened
};

// The texts are taken by value, so the lookup changes local copies that are then shown beside its
// result.
std::string ZhdmLinks(CGs& gs, int32_t zhdm, std::string codes, std::string cards) {
  const int32_t result = gs.getYJZHDMfromZHDM(zhdm, codes, cards);
  return std::to_string(result) + "|" + codes + "|" + cards;
}

// Links are appended as "504#" and "K3#" directly to what the caller passed, then the final # is
// cut: "X#" becomes "X#504" and "Y" becomes "YK3". When nothing is found, "X#" keeps its #. In the
// like pattern "%0_3", % stands for any run and _ for one character, which only 201000000003 fits.
const Case kCases[] = {
    {"zhdm of an account", [](CGs& g) { return std::to_string(g.getzhdmfromzh("201000000003")); },
     "1003", "-2"},
    {"zhdm of the first of two rows",
     [](CGs& g) { return std::to_string(g.getzhdmfromzh("201000000001")); }, "1001", "-2"},
    {"zhdm of no account", [](CGs& g) { return std::to_string(g.getzhdmfromzh("999")); }, "-1",
     "-2"},
    {"zhdm that is Null", [](CGs& g) { return std::to_string(g.getzhdmfromzh("201000000009")); },
     "-2", "-2"},

    {"links of an account", [](CGs& g) { return ZhdmLinks(g, 1001, "", ""); }, "1|501#502|K1#K2",
     "-2||"},
    {"links appended, only the final # cut", [](CGs& g) { return ZhdmLinks(g, 1003, "X#", "Y"); },
     "1|X#504|YK3", "-2|X#|Y"},
    {"links of an account without any", [](CGs& g) { return ZhdmLinks(g, 1002, "X#", "Y#"); },
     "-1|X#|Y#", "-2|X#|Y#"},

    {"names of a card, cancelled left out", [](CGs& g) { return g.getYJZHDMfromYJKH_KVRT("k1"); },
     "户名：\r\n甲公司\r\n丙公司\r\n", "-2"},
    {"names of a card without accounts", [](CGs& g) { return g.getYJZHDMfromYJKH_KVRT("K5"); },
     "-1", "-2"},
    {"names through the links", [](CGs& g) { return g.getACCNAMEfromYJKH("K2"); },
     "户名：\r\n甲公司\r\n", "-2"},
    {"names through the links, no link", [](CGs& g) { return g.getACCNAMEfromYJKH("K5"); }, "-1",
     "-2"},

    {"name of an account number", [](CGs& g) { return g.getACCNAMEfromACCNO("201000000003"); },
     "丙公司", "-2"},
    {"name by a like pattern", [](CGs& g) { return g.getACCNAMEfromACCNO("%0_3"); }, "丙公司",
     "-2"},
    {"name of no account", [](CGs& g) { return g.getACCNAMEfromACCNO("3%"); }, "-1", "-2"},

    {"link of a card", [](CGs& g) { return std::to_string(g.getYJZHDMfromYJKH("K2")); }, "502",
     "-2"},
    {"link of no card", [](CGs& g) { return std::to_string(g.getYJZHDMfromYJKH("K5")); }, "-1",
     "-2"},
    {"link code that is Null", [](CGs& g) { return std::to_string(g.getYJZHDMfromYJKH("K7")); },
     "-2", "-2"},

    {"highest loss-report count",
     [](CGs& g) { return std::to_string(g.getGsTimes(1001, "00001234", 3)); }, "3", "-1"},
    {"count under the other voucher type",
     [](CGs& g) { return std::to_string(g.getGsTimes(1001, "00001234", 4)); }, "7", "-1"},
    {"cheque without loss report",
     [](CGs& g) { return std::to_string(g.getGsTimes(1003, "00001234", 3)); }, "0", "-1"},
    {"count that is Null", [](CGs& g) { return std::to_string(g.getGsTimes(1001, "00001236", 3)); },
     "-1", "-1"},
    {"a Null count beside a number",
     [](CGs& g) { return std::to_string(g.getGsTimes(1001, "00001237", 3)); }, "4", "-1"},
};

TEST_P(CGsLookupsTest, AnswersFromTheSealDatabase) {
  for (const Case& c : kCases) {
    CGs gs;
    EXPECT_EQ(c.lookup(gs), c.found) << c.name;
  }
}

TEST_P(CGsLookupsTest, UnreachableDatabaseGivesTheFailureValues) {
  // The rows are still in place; only the database name in the settings changes, and each new CGs
  // below picks it up.
  WriteSealIni({}, "NOSUCHDB");
  for (const Case& c : kCases) {
    CGs gs;
    EXPECT_EQ(c.lookup(gs), c.unreachable) << c.name;
  }
}

TEST_P(CGsLookupsTest, LookupsReloadTheSettingsExceptTheLossReportCount) {
  CGs gs;
  const auto unloaded = gs.m_SysCfg;
  // getGsTimes has to come first: getzhdmfromzh replaces the settings object, which would hide a
  // reload made here. The comparisons are about which object is held, not its contents.
  EXPECT_EQ(gs.getGsTimes(1001, "00001234", 3), 3);
  EXPECT_EQ(gs.m_SysCfg, unloaded);
  EXPECT_EQ(gs.getzhdmfromzh("201000000003"), 1003);
  EXPECT_NE(gs.m_SysCfg, unloaded);
  EXPECT_EQ(gs.m_SysCfg->BaseMode, mode_);
}

INSTANTIATE_TEST_SUITE_P(Backends, CGsLookupsTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace pindrel::testing

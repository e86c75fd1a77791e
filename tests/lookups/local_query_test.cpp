// The local-account condition of the settings, placed in a query over ZL with its values
// bound, selects the accounts that match the account-number patterns, on every backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/CSysCfg.h"
#include "data/CSealRecordset.h"
#include "data/seal_backend.h"

namespace pindrel::testing {
namespace {

using Texts = std::vector<std::string>;

// Fills ZL once per test with accounts that nearly match as well as ones that do, then lets a test
// change seal.ini and ask again which accounts are local.
class LocalQueryTest : public SealDbTest {
 protected:
  void SetUp() override {
    SealDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WriteSealIni();
    // The near misses check that a pattern covers the whole number: 20100000001 has eleven digits,
    // 2010000000011 has thirteen, and 13010 contains 301 but does not start with it.
    for (const char* accno : {"201000000001", "201000000002", "20100000001", "2010000000011", "301",
                              "3019999", "401000000001", "13010"}) {
      Exec("INSERT INTO ZL (ACCNO) VALUES (?)", platform::Values(accno));
    }
  }

  // The ZL accounts that the condition of the current settings selects, in order.
  Texts LocalAccounts() {
    // A new configuration object is made on each call, so the seal.ini written just before is the
    // one in force.
    CSysCfg config;
    // GetParameter reports success as -1.
    EXPECT_EQ(config.GetParameter(), -1);
    const LocalQuery query = config.GetLocalQueryString();
    std::string sql = "SELECT ACCNO FROM ZL WHERE " + query.condition + " ORDER BY ACCNO";
    // The condition holds only placeholders, so the values must be bound in the order in which the
    // query lists them.
    std::vector<platform::Variant> params(query.values.begin(), query.values.end());
    auto connection = Open();
    CSealRecordset rs;
    rs.COpen(sql, connection, db::rs::kOpenStatic, db::rs::kLockReadOnly, db::cmd::kText, 1,
             std::move(params));
    EXPECT_EQ(rs.ErrorNum(), 0) << rs.ErrorMsg();
    Texts accounts;
    for (; !rs.IsEof(); rs.MoveNext()) accounts.push_back(rs.GetFieldValue("ACCNO"));
    return accounts;
  }
};

TEST_P(LocalQueryTest, SelectsTheAccountsMatchingAPattern) {
  const struct {
    const char* name;
    Texts bankparam;  // lines of [BANKPARAM]
    Texts local;
  } cases[] = {
      {"the default pattern", {}, {"201000000001", "201000000002"}},
      {"two patterns, the first written with spaces around it",
       {"TOTALACCNO=2", "ACCNOTYPE(0)=  301*  ", "ACCNOTYPE(1)=201?????????"},
       {"201000000001", "201000000002", "301", "3019999"}},
      {"a pattern with a single-character wildcard inside",
       {"TOTALACCNO=1", "ACCNOTYPE(0)=4?1*"},
       {"401000000001"}},
      {"a pattern no account matches", {"TOTALACCNO=1", "ACCNOTYPE(0)=9*"}, {}},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> bankparam;
    for (const std::string& line : c.bankparam) {
      // The line is split at its first equals sign and the rest is kept as it is, so the spaces
      // around a pattern reach the file.
      bankparam[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
    WriteSealIni({{"BANKPARAM", bankparam}});
    EXPECT_EQ(LocalAccounts(), c.local) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, LocalQueryTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace pindrel::testing

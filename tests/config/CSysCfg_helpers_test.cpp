/*
 * Writes a "seal.ini" for each case, loads it into a CSysCfg with GetParameter, and checks the
 * getters that derive an answer from the loaded values: reads by index, quotas by cheque type and
 * the account query. Some cases use an object that was never loaded, to fix what the getters do
 * before a load.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/CSysCfg.h"
#include "platform/error.h"
#include "helpers/ini_folder.h"

namespace pindrel {
namespace {
using pindrel::testing::IniFolder;

class HelpersTest : public ::testing::Test {
 protected:
  CSysCfg Load(std::string_view ini) {
    IniFolder::Write(folder_.module() / "seal.ini", ini);
    CSysCfg cfg;
    // A load that succeeds returns -1. EXPECT is used because the ASSERT macros cannot return from
    // a function that has a result.
    EXPECT_EQ(cfg.GetParameter(), -1);
    return cfg;
  }
  IniFolder folder_;
};

TEST_F(HelpersTest, ByIndexReadsStopAtTheirCounts) {
  CSysCfg cfg = Load("[BANKPARAM]\nTOTALACCNO=2\nACCNOTYPE(1)=3*\n");
  EXPECT_EQ(cfg.GetAccNo(1), "3*");
  // TOTALACCNO=2 allows indexes 0 and 1, so 2 is the first one past the end: the pattern reads as
  // empty and its length as -1.
  EXPECT_EQ(cfg.GetAccNo(2), "");
  EXPECT_EQ(cfg.GetAccNoLen(2), -1);
  EXPECT_EQ(cfg.GetAccUse(0), "");
  EXPECT_EQ(cfg.GetAccState(0), "");

  // A negative index raises an error, while one past the count gives an empty value.
  const std::function<void()> negative[] = {
      [&] { cfg.GetAccNo(-1); },
      [&] { cfg.GetAccNoLen(-1); },
      [&] { cfg.GetBankAccNo(-1); },
      [&] { cfg.GetAccType(-1); },
      [&] { cfg.GetAccUse(-1); },
      [&] { cfg.GetAccState(-1); },
      [&] { cfg.GetCheckUsefulLifeKinds(-1); },
  };
  for (size_t i = 0; i < std::size(negative); ++i) {
    SCOPED_TRACE(i);
    try {
      negative[i]();
      ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
      EXPECT_EQ(e.Number(), platform::errnum::kSubscriptOutOfRange);
    }
  }
}

TEST_F(HelpersTest, TheAccountPatternListIsACopy) {
  CSysCfg cfg = Load("[BANKPARAM]\nTOTALACCNO=3\n");
  std::vector<std::string> copy = cfg.GetAccNoType();
  ASSERT_EQ(copy.size(), 3u);
  copy[0] = "changed";
  // The file names no patterns, so entry 0 holds the default one, untouched by the change to the
  // copy.
  EXPECT_EQ(cfg.GetAccNo(0), "201?????????");
  IniFolder::Write(folder_.module() / "seal.ini", "[BANKPARAM]\nTOTALACCNO=1\n");
  ASSERT_EQ(cfg.GetParameter(), -1);
  // A second load replaces the list: three entries become one, not four.
  EXPECT_EQ(cfg.GetAccNoType().size(), 1u);
}

TEST_F(HelpersTest, DoubleSealQuotaByChequeType) {
  CSysCfg before;
  EXPECT_EQ(before.GetDoubleSealQuotaByPztype(3), 0);
  CSysCfg cfg = Load(
      "[SBMK]\nDoubleSealQuota=1\nTotalSpecialDoubleSealQuota=3\n"
      "SpecialDoubleSealPztype(0)=3\nSpecialDoubleSealQuota(0)=2\n"
      "SpecialDoubleSealPztype(1)=5\nSpecialDoubleSealQuota(1)=4.5\n"
      "SpecialDoubleSealPztype(2)=3\nSpecialDoubleSealQuota(2)=9\n");
  // Type 3 is listed twice, with quotas 2 and 9, and the first entry wins. Type 7 is not listed
  // and gets the general DoubleSealQuota of 1.
  EXPECT_EQ(cfg.GetDoubleSealQuotaByPztype(3), 2);
  EXPECT_EQ(cfg.GetDoubleSealQuotaByPztype(5), 4.5);
  EXPECT_EQ(cfg.GetDoubleSealQuotaByPztype(7), 1);
  // A missing type key reads as 0, so type 0 finds that entry's quota.
  cfg = Load(
      "[SBMK]\nDoubleSealQuota=1\nTotalSpecialDoubleSealQuota=1\nSpecialDoubleSealQuota(0)=6\n");
  EXPECT_EQ(cfg.GetDoubleSealQuotaByPztype(0), 6);
}

TEST_F(HelpersTest, LocalQueryBindsEachPattern) {
  CSysCfg unloaded;
  try {
    // Without a load there is no pattern to build a condition from, and the call raises instead of
    // returning an empty condition.
    unloaded.GetLocalQueryString();
    ADD_FAILURE() << "no error";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.Number(), platform::errnum::kInvalidArgument);
  }
  LocalQuery one = Load("").GetLocalQueryString();
  EXPECT_EQ(one.condition, "(ACCNO LIKE ?)");
  EXPECT_EQ(one.values, std::vector<std::string>{"201_________"});
  LocalQuery two = Load("[BANKPARAM]\nTOTALACCNO=2\nACCNOTYPE(0)=  3*  \nACCNOTYPE(1)=20?1*\n")
                       .GetLocalQueryString();
  EXPECT_EQ(two.condition, "(ACCNO LIKE ? OR ACCNO LIKE ?)");
  // Surrounding blanks are dropped, * becomes % and ? becomes _, so "20?1*" turns into "20_1%".
  // The patterns travel as bound values, with one placeholder each in the condition.
  EXPECT_EQ(two.values, (std::vector<std::string>{"3%", "20_1%"}));
}

}  // namespace
}  // namespace pindrel

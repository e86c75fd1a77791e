#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace pindrel::platform {
namespace {

TEST(CodePage, ChineseRoundTripsThroughGbk) {
  const std::string utf8 = "普通银行";
  const std::string gbk = ToAnsi(utf8);
  EXPECT_EQ(gbk, "\xC6\xD5\xCD\xA8\xD2\xF8\xD0\xD0");
  EXPECT_EQ(FromAnsi(gbk), utf8);
}

TEST(CodePage, UnmappableAndInvalidInputIsReplaced) {
  EXPECT_EQ(ToAnsi("a\xF0\x9F\x98\x80"
                   "b"),
            "a?b");  // an emoji has no GBK form
  EXPECT_EQ(FromAnsi("a\xFF"
                     "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(ToAnsi("plain"), "plain");
}

}  // namespace
}  // namespace pindrel::platform

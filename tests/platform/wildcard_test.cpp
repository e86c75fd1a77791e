#include "platform/wildcard.h"

#include <gtest/gtest.h>

namespace pindrel::platform {
namespace {

TEST(WildcardTest, MatchesAsTheWindowsFileSystemDoes) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"a.txt", "*.TXT", true},
      {"A.Txt", "a.txt", true},
      {"a.txtx", "*.txt", false},
      {"readme", "*.*", true},

      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"中文.txt", "??.txt", true},
      {"中文.txt", "?.txt", false},
      {"aXbXc", "a*b*c", true},
      {"abcb", "a*b", true},
      {"abcd", "a*b", false},
      {"", "*", true},
      {"x", "", false},
      {"Ärger.doc", "ä*.DOC", true},
      {"log1.bak", "log?.*", true},
      {"log12.bak", "log?.*", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
  }
  EXPECT_TRUE(HasWildcards("c:\\dir\\*.txt"));
  EXPECT_TRUE(HasWildcards("file?.dat"));
  EXPECT_FALSE(HasWildcards("c:\\dir\\file.txt"));
}

}  // namespace
}  // namespace pindrel::platform

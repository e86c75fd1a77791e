/*
 * Checks two pattern languages that share '*' and '?' but differ in the rest. MatchesWildcard is
 * for file names: it ignores letter case, and "*.*" also takes names without a dot.
 * MatchesLikePattern is for texts: letter case counts, '#' stands for a digit, lists in brackets
 * are allowed, and an invalid pattern raises an Error. Both count characters and not bytes, so 中文
 * needs two question marks.
 */
#include "platform/wildcard.h"

#include <gtest/gtest.h>

#include "platform/error.h"

namespace pindrel::platform {
namespace {

TEST(WildcardTest, MatchesAsTheWindowsFileSystemDoes) {
  // A '?' takes exactly one character, which is why log12.bak fails "log?.*". The Ärger row shows
  // that case folding goes beyond ASCII.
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

TEST(WildcardTest, MatchesLikePatterns) {
  // The whole text must match: "201" and nine question marks take 12 characters, not 11 or 13.
  // Inside brackets '*', '?' and '#' stand for themselves, '-' does so at either end, and '!' does
  // so when it is alone.
  struct Case {
    const char* text;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"201123456789", "201?????????", true},
      {"20112345678", "201?????????", false},
      {"2011234567890", "201?????????", false},
      {"301123456789", "201?????????", false},
      {"abc", "ABC", false},  // letter case counts
      {"abc", "abc", true},
      {"", "*", true},
      {"", "", true},
      {"x", "", false},
      {"2019", "20*9", true},
      {"20", "20*", true},
      {"a1b", "a#b", true},
      {"aXb", "a#b", false},
      {"a5", "a[0-9]", true},
      {"aZ", "a[0-9]", false},
      {"aZ", "a[!0-9]", true},
      {"a5", "a[!0-9]", false},
      {"b", "[abc]", true},
      {"d", "[abc]", false},
      {"-", "[a-]", true},
      {"-", "[-a]", true},
      {"*", "[*]", true},
      {"x", "[*]", false},
      {"?", "[?]", true},
      {"#", "[#]", true},
      {"!", "[!]", true},
      {"ab", "a[]b", true},  // an empty list takes no character
      {"a]", "a]", true},
      {"中文", "??", true},
      {"中文", "?", false},
      {"中", "[一-龥]", true},
      {"A", "[一-龥]", false},
      {"aXbXc", "a*b*c", true},
      {"abcd", "a*b", false},
      {"aaab", "*a?b", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesLikePattern(c.text, c.pattern), c.matches) << c.text << " ~ " << c.pattern;
  }
  // The text "a" is used up before "a[" reaches its bracket, so an unclosed list must be reported
  // even where matching could already have stopped.
  for (const char* invalid : {"[abc", "a[", "[z-a]"}) {
    try {
      MatchesLikePattern("a", invalid);
      ADD_FAILURE() << invalid << " was accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), errnum::kInvalidPatternString) << invalid;
    }
  }
}

}  // namespace
}  // namespace pindrel::platform

/*
 * Checks that CallReverseKey reverses a string by characters of the ANSI code page, not by bytes,
 * and keeps its length.
 */
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/components.h"

namespace pindrel::platform {
namespace {

TEST(KeyDll, ReverseKeyReversesCharactersKeepingMultiByteOnesWhole) {
  // A lead byte without a valid trail byte, such as C6 before 7F, moves as a character of its own.
  // Literals are split after a hex escape because a following a or b would be read as part of it.
  struct Case {
    const char* name;
    std::string in, out;
  } const cases[] = {
      {"empty", "", ""},
      {"ascii key", "0123456789ABCDEF", "FEDCBA9876543210"},
      {"gbk", ToAnsi("中a文b"), ToAnsi("b文a中")},
      {"gb18030 four bytes", "a\x81\x30\x81\x30z",
       "z\x81\x30\x81\x30"
       "a"},
      {"lead byte at the end", "ab\xC6",
       "\xC6"
       "ba"},
      {"lead byte before a non-trail",
       "\xC6\x7F"
       "a",
       "a\x7F\xC6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = CallReverseKey(c.in);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(out.size(), c.in.size());
  }
}

}  // namespace
}  // namespace pindrel::platform

// The reference KeyDll: ReverseKey reverses the order of the characters of an ANSI text,
// keeping GBK and GB18030 multi-byte characters whole (include/pindrel/component_keydll.h).
#include <algorithm>
#include <cstring>

#include "pindrel/component_keydll.h"

namespace {

bool InRange(unsigned char b, unsigned char low, unsigned char high) {
  return b >= low && b <= high;
}

// The byte length of the character that starts at text[i] of a text of n bytes.
size_t CharLength(const unsigned char* text, size_t n, size_t i) {
  if (!InRange(text[i], 0x81, 0xFE) || i + 1 >= n) return 1;
  const unsigned char second = text[i + 1];
  if (InRange(second, 0x40, 0xFE) && second != 0x7F) return 2;
  if (InRange(second, 0x30, 0x39) && i + 3 < n && InRange(text[i + 2], 0x81, 0xFE) &&
      InRange(text[i + 3], 0x30, 0x39)) {
    return 4;
  }
  return 1;
}

}  // namespace

uint32_t KeyDllAbiVersion(void) { return PINDREL_KEYDLL_ABI_VERSION; }

void ReverseKey(char* ansi_text) {
  if (!ansi_text) return;
  auto* text = reinterpret_cast<unsigned char*>(ansi_text);
  const size_t n = std::strlen(ansi_text);
  // Reversing each character's bytes and then the whole text reverses the character order
  // and leaves every character's bytes as they were.
  for (size_t i = 0; i < n;) {
    const size_t len = CharLength(text, n, i);
    std::reverse(text + i, text + i + len);
    i += len;
  }
  std::reverse(text, text + n);
}

#include "platform/wildcard.h"

#include <string>

#include "platform/convert.h"

namespace pindrel::platform {
namespace {

// Byte length of the UTF-8 character starting at `i`: its lead byte and continuation bytes.
size_t CharLength(std::string_view s, size_t i) {
  size_t end = i + 1;
  while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
  return end - i;
}

}  // namespace

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool MatchesWildcard(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*") pattern = "*";
  const std::string n = UpperCase(name);
  const std::string p = UpperCase(pattern);
  // Greedy match with backtracking to the last star: linear in practice, never exponential.
  size_t ni = 0, pi = 0;
  size_t star = std::string::npos, resume = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      resume = ni;
    } else if (pi < p.size() && p[pi] == '?') {
      ni += CharLength(n, ni);
      ++pi;
    } else if (pi < p.size() && p[pi] == n[ni]) {
      ++ni;
      ++pi;
    } else if (star != std::string::npos) {
      pi = star + 1;
      resume += CharLength(n, resume);
      ni = resume;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace pindrel::platform

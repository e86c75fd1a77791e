#include "platform/wildcard.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/convert.h"
#include "platform/error.h"

namespace pindrel::platform {
namespace {

// Byte length of the UTF-8 character starting at `i`: its lead byte and continuation bytes.
size_t CharLength(std::string_view s, size_t i) {
  size_t end = i + 1;
  while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
  return end - i;
}

// The characters of a UTF-8 text, each as the bytes it is made of. Comparing two such
// views orders them as their code points, which is what the ranges of a list rely on.
std::vector<std::string_view> Characters(std::string_view s) {
  std::vector<std::string_view> chars;
  for (size_t i = 0; i < s.size();) {
    const size_t n = CharLength(s, i);
    chars.push_back(s.substr(i, n));
    i += n;
  }
  return chars;
}

// One element of a compiled pattern: a run of any characters (kRun), or exactly one
// character that the element accepts.
struct Element {
  enum Kind { kRun, kAny, kDigit, kSame, kList } kind;
  std::string_view same;                                            // kSame
  std::vector<std::pair<std::string_view, std::string_view>> list;  // kList: inclusive ranges
  bool negated = false;                                             // kList
};

bool Accepts(const Element& e, std::string_view c) {
  switch (e.kind) {
    case Element::kRun:
    case Element::kAny:
      return true;
    case Element::kDigit:
      return c.size() == 1 && c[0] >= '0' && c[0] <= '9';
    case Element::kSame:
      return c == e.same;
    case Element::kList:
      for (const auto& [low, high] : e.list) {
        if (low <= c && c <= high) return !e.negated;
      }
      return e.negated;
  }
  return false;
}

// Whether all of `text` matches `pattern`. Greedy, going back to the last run only: every
// other element takes exactly one character, so this is linear in practice, never exponential.
bool Match(const std::vector<std::string_view>& text, const std::vector<Element>& pattern) {
  size_t t = 0, p = 0;
  size_t run = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p].kind == Element::kRun) {
      run = p++;
      resume = t;
    } else if (p < pattern.size() && Accepts(pattern[p], text[t])) {
      ++t;
      ++p;
    } else if (run != std::string::npos) {
      p = run + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p].kind == Element::kRun) ++p;
  return p == pattern.size();
}

[[noreturn]] void InvalidPattern() {
  RaiseStandard(errnum::kInvalidPatternString, "MatchesLikePattern");
}

// The list that starts after the "[" at chars[i]; i is left on its "]". Nothing for "[]".
std::optional<Element> CompileList(const std::vector<std::string_view>& chars, size_t& i) {
  size_t end = i + 1;
  while (end < chars.size() && chars[end] != "]") ++end;
  if (end == chars.size()) InvalidPattern();
  Element e{Element::kList, {}, {}, false};
  size_t k = i + 1;
  if (end - k > 1 && chars[k] == "!") {
    e.negated = true;
    ++k;
  }
  if (k == end) {
    i = end;
    return std::nullopt;
  }
  for (; k < end; ++k) {
    if (k + 2 < end && chars[k + 1] == "-") {
      if (chars[k + 2] < chars[k]) InvalidPattern();
      e.list.emplace_back(chars[k], chars[k + 2]);
      k += 2;
    } else {
      e.list.emplace_back(chars[k], chars[k]);
    }
  }
  i = end;
  return e;
}

std::vector<Element> CompileLike(const std::vector<std::string_view>& chars) {
  std::vector<Element> pattern;
  for (size_t i = 0; i < chars.size(); ++i) {
    const std::string_view c = chars[i];
    if (c == "*") {
      pattern.push_back({Element::kRun, {}, {}, false});
    } else if (c == "?") {
      pattern.push_back({Element::kAny, {}, {}, false});
    } else if (c == "#") {
      pattern.push_back({Element::kDigit, {}, {}, false});
    } else if (c == "[") {
      if (std::optional<Element> list = CompileList(chars, i)) pattern.push_back(std::move(*list));
    } else {
      pattern.push_back({Element::kSame, c, {}, false});
    }
  }
  return pattern;
}

std::vector<Element> CompileFileName(const std::vector<std::string_view>& chars) {
  std::vector<Element> pattern;
  for (const std::string_view c : chars) {
    Element::Kind kind = c == "*" ? Element::kRun : c == "?" ? Element::kAny : Element::kSame;
    pattern.push_back({kind, c, {}, false});
  }
  return pattern;
}

}  // namespace

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool MatchesWildcard(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*") pattern = "*";
  const std::string n = UpperCase(name);
  const std::string p = UpperCase(pattern);
  return Match(Characters(n), CompileFileName(Characters(p)));
}

bool MatchesLikePattern(std::string_view text, std::string_view pattern) {
  return Match(Characters(text), CompileLike(Characters(pattern)));
}

}  // namespace pindrel::platform

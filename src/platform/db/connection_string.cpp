/*
 * Splits a connection string into key and value pairs in one pass from left to right, looks up
 * single keys in the result, and writes values in a form the same parser reads back. Duplicate
 * keys are all kept by the parser; the lookup returns the first.
 */
#include "platform/db/connection_string.h"

#include "platform/convert.h"

namespace pindrel::platform::db {

namespace {

// Reads the value enclosed by `open` at s[pos] up to its `close`, a doubled `close` standing
// for itself; `pos` is left after the closing character (or at the end when there is none).
std::string Enclosed(std::string_view s, size_t& pos, char close) {
  std::string value;
  // Starts by stepping over the opening character. "{a}}b}" gives "a}b"; without a closing
  // character the rest of the text is the value.
  for (++pos; pos < s.size(); ++pos) {
    if (s[pos] != close) {
      value += s[pos];
    } else if (pos + 1 < s.size() && s[pos + 1] == close) {
      value += close;
      ++pos;
    } else {
      ++pos;
      break;
    }
  }
  return value;
}

}  // namespace

std::vector<ConnectionAttribute> ParseConnectionString(std::string_view s) {
  std::vector<ConnectionAttribute> attributes;
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t eq = s.find('=', pos);
    const size_t semi = s.find(';', pos);
    // The next ";" comes before any "=", so this part has no value and is skipped: in
    // "abc;Server=S" the scan resumes at "Server".
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      if (semi == std::string_view::npos) break;
      pos = semi + 1;
      continue;
    }
    ConnectionAttribute a{std::string(TrimBlanks(s.substr(pos, eq - pos))), {}};
    size_t v = eq + 1;
    while (v < s.size() && IsSpaceOrTab(s[v])) ++v;
    size_t end;
    if (v < s.size() && (s[v] == '{' || s[v] == '"' || s[v] == '\'')) {
      a.value = Enclosed(s, v, s[v] == '{' ? '}' : s[v]);
      // Searched anew from behind the closing character, because `semi` may lie inside the value,
      // as in "{a;b}".
      end = s.find(';', v);
    } else {
      end = semi;
      a.value = TrimBlanks(s.substr(eq + 1, end == std::string_view::npos ? end : end - eq - 1));
    }
    // Checked only after the value is read, so that a part with an empty key is still passed over
    // whole.
    if (!a.key.empty()) attributes.push_back(std::move(a));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return attributes;
}

std::optional<std::string> ConnectionStringPart(std::string_view connection_string,
                                                std::string_view key) {
  for (ConnectionAttribute& a : ParseConnectionString(connection_string)) {
    if (EqualsNoCase(a.key, key)) return std::move(a.value);
  }
  return std::nullopt;
}

std::string ConnectionStringValue(std::string_view value) {
  const bool needs_braces =
      value.find_first_of(";{}=") != std::string_view::npos ||
      (!value.empty() && (value.front() == '"' || value.front() == '\'' ||
                          IsSpaceOrTab(value.front()) || IsSpaceOrTab(value.back())));
  if (!needs_braces) return std::string(value);
  // Only the closing brace is doubled: "a}b;c" becomes "{a}}b;c}".
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

}  // namespace pindrel::platform::db

#include "platform/profile_document.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/convert.h"

namespace pindrel::platform {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// True for a text wrapped in one pair of matching quotes ("..." or '...').
bool IsQuoted(std::string_view s) {
  return s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
}

std::string_view Unquoted(std::string_view s) {
  return IsQuoted(s) ? s.substr(1, s.size() - 2) : s;
}

// The form in which `value` is written so that a read gives it back: in double quotes when a
// read would otherwise trim its blanks or take its own quotes off.
std::string WrittenForm(std::string_view value) {
  const bool needs_quotes =
      IsQuoted(value) ||
      (!value.empty() && (IsSpaceOrTab(value.front()) || IsSpaceOrTab(value.back())));
  return needs_quotes ? "\"" + std::string(value) + "\"" : std::string(value);
}

// How a section or key name is matched: without blanks at its ends, ignoring letter case.
std::string MatchForm(std::string_view name) { return UpperCase(TrimBlanks(name)); }

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

ProfileDocument::ProfileDocument(std::string ansi) : bytes_(std::move(ansi)) {
  // A line ends at CR LF, LF or CR. ANSI code pages never use these bytes inside a character.
  for (size_t pos = 0; pos < bytes_.size();) {
    size_t end = bytes_.find_first_of("\r\n", pos);
    if (end == std::string::npos) {
      lines_.push_back({pos, bytes_.size(), bytes_.size()});
      break;
    }
    size_t next = end + (bytes_.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    lines_.push_back({pos, end, next});
    pos = next;
  }
  size_t current = kNone;
  for (size_t i = 0; i < lines_.size(); ++i) ParseLine(i, current);
}

void ProfileDocument::ParseLine(size_t line_index, size_t& current) {
  const Line& line = lines_[line_index];
  std::string_view raw(bytes_.data() + line.begin, line.end - line.begin);
  if (TrimBlanks(raw).empty()) return;
  // ANSI code pages agree with ASCII on its range, so only lines with other bytes need iconv.
  std::string converted;
  std::string_view content = TrimBlanks(IsAscii(raw) ? raw : (converted = FromAnsi(raw)));
  if (content.front() == '[') {
    size_t close = content.rfind(']');
    std::string_view name = content.substr(1, close == std::string_view::npos ? close : close - 1);
    std::string upper = MatchForm(name);
    if (section_index_.contains(upper)) {
      current = kNone;  // a repeated section is never searched
    } else {
      current = sections_.size();
      section_index_.emplace(std::move(upper), current);
      sections_.push_back({line_index, line_index, {}});
    }
    return;
  }
  if (current == kNone) return;
  Section& section = sections_[current];
  section.last_line = line_index;
  size_t eq = content.find('=');
  std::string_view name = TrimBlanks(content.substr(0, eq));
  std::string_view value = eq == std::string_view::npos
                               ? std::string_view()
                               : Unquoted(TrimBlanks(content.substr(eq + 1)));
  // "=", quotes, spaces and tabs are never part of a double-byte character, so the value's
  // ANSI bytes are found in the raw line the same way.
  size_t raw_eq = raw.find('=');
  size_t ansi_size =
      raw_eq == std::string_view::npos ? 0 : Unquoted(TrimBlanks(raw.substr(raw_eq + 1))).size();
  section.keys.try_emplace(MatchForm(name), Key{{std::string(value), ansi_size}, line_index});
}

const ProfileDocument::Value* ProfileDocument::Find(std::string_view section,
                                                    std::string_view key) const {
  auto s = section_index_.find(MatchForm(section));
  if (s == section_index_.end()) return nullptr;
  const auto& keys = sections_[s->second].keys;
  auto k = keys.find(MatchForm(key));
  return k == keys.end() ? nullptr : &k->second.value;
}

std::string ProfileDocument::LineEnd() const {
  for (const Line& line : lines_) {
    if (line.next > line.end) return bytes_.substr(line.end, line.next - line.end);
  }
  return "\r\n";
}

std::string ProfileDocument::WithValue(std::string_view section, std::string_view key,
                                       std::string_view value) const {
  const std::string eol = LineEnd();
  const std::string ansi_value = ToAnsi(WrittenForm(value));
  auto s = section_index_.find(MatchForm(section));
  if (s == section_index_.end()) {
    std::string out = bytes_;
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += eol;
    out += "[" + ToAnsi(section) + "]" + eol + ToAnsi(key) + "=" + ansi_value + eol;
    return out;
  }
  const Section& sec = sections_[s->second];
  auto k = sec.keys.find(MatchForm(key));
  if (k != sec.keys.end()) {
    // Keep the line's own spelling of the key and everything before "=": "=" (0x3D) is
    // never part of a double-byte character, so it can be found in the ANSI bytes.
    const Line& line = lines_[k->second.line];
    std::string_view raw(bytes_.data() + line.begin, line.end - line.begin);
    size_t eq = raw.find('=');
    std::string head(eq == std::string_view::npos ? TrimBlanks(raw) : raw.substr(0, eq));
    return bytes_.substr(0, line.begin) + head + "=" + ansi_value + bytes_.substr(line.end);
  }
  const Line& after = lines_[sec.last_line];
  std::string out = bytes_.substr(0, after.next);
  if (after.next == after.end) out += eol;  // the section ended the file without a line end
  out += ToAnsi(key) + "=" + ansi_value + eol;
  out += bytes_.substr(after.next);
  return out;
}

}  // namespace pindrel::platform

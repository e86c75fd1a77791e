// One profile (INI) file, parsed with the rules of the Windows profile functions: lines end
// at CR LF, LF or CR; a line whose first non-blank character is "[" opens a section (the name
// runs to the last "]"); any other non-blank line is a key, its name before the first "=" and
// its value after it, without one pair of matching quotes ("..." or '...') around it.
// Section and key names match ignoring letter case and blanks at their ends; the first
// matching section and the first matching key in it win. The bytes are in the ANSI code page;
// names and values are handed out as UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pindrel::platform {

class ProfileDocument {
 public:
  // A found value: UTF-8 text with blanks (spaces, tabs) at both ends removed, then one pair
  // of matching quotes, and the length in bytes of its ANSI form.
  struct Value {
    std::string text;
    size_t ansi_size = 0;
  };

  // Parses `ansi`, the whole content of a file in the ANSI code page. Never fails: lines
  // that are neither a section header nor a key are kept and ignored.
  explicit ProfileDocument(std::string ansi);

  // The value of `key` in `section`; nullptr when the section or the key is missing.
  // A key written without "=" or with nothing after it gives an empty value.
  const Value* Find(std::string_view section, std::string_view key) const;

  // The file's bytes with `key` of `section` set to `value` (UTF-8): an existing key's line
  // is rewritten in place, a missing key is added after the last line of its section, a
  // missing section is appended at the end. Every other line stays byte for byte; new
  // lines end as the file's lines do (CRLF for a file without line ends). A value that a read
  // would not give back as it is (blanks at an end, or wrapped in matching quotes) is written
  // in double quotes.
  std::string WithValue(std::string_view section, std::string_view key,
                        std::string_view value) const;

  // The bytes the document was parsed from.
  const std::string& Bytes() const { return bytes_; }

 private:
  struct Line {
    size_t begin;  // content is bytes_[begin, end)
    size_t end;
    size_t next;  // the line end (CRLF, LF, CR or nothing) is bytes_[end, next)
  };
  struct Key {
    Value value;
    size_t line;
  };
  struct Section {
    size_t header_line;
    size_t last_line;  // the section's last non-blank line
    std::unordered_map<std::string, Key> keys;
  };

  // Files the line into the index; `current` is the section being read (npos: none, or a
  // repeated section whose keys are never found).
  void ParseLine(size_t line_index, size_t& current);
  std::string LineEnd() const;

  std::string bytes_;
  std::vector<Line> lines_;
  std::vector<Section> sections_;
  std::unordered_map<std::string, size_t> section_index_;  // upper-cased name -> first one
};

}  // namespace pindrel::platform

/*
 * Reads numbers from text, writes them back as text, and cuts, trims and compares UTF-8 text.
 * Number reading has a lenient form, LeadingNumber, which takes what it can from the start of a
 * text, and a strict one, which asks IsNumeric first and raises when the whole text is not a
 * number. Both share the scanners ReadRadix and ScanDecimal and differ in whether blanks inside a
 * number are skipped. The strict integer functions then round and range-check the result. Text
 * positions count code points, not bytes, and are turned into byte offsets before a cut.
 */
#include "platform/convert.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>

#include "platform/error.h"
#include "platform/utf8.h"

namespace pindrel::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads &H / &O notation starting at `text` (which begins with '&'); `pos` is left after
// the digits. Returns false when it is not such a number.
bool ReadRadix(std::string_view text, size_t& pos, double& value, bool skip_blanks) {
  if (pos >= text.size() || text[pos] != '&') return false;
  size_t k = pos + 1;
  while (skip_blanks && k < text.size() && IsBlank(text[k])) ++k;
  if (k >= text.size()) return false;
  // Clearing bit 0x20 turns a lower-case letter into its capital: 'h' (0x68) becomes 'H' (0x48).
  char kind = static_cast<char>(text[k] & ~0x20);
  int base = kind == 'H' ? 16 : kind == 'O' ? 8 : 0;
  if (base == 0) return false;
  size_t p = k + 1;
  uint64_t acc = 0;
  bool any = false;
  for (; p < text.size(); ++p) {
    char c = text[p];
    if (skip_blanks && IsBlank(c)) continue;
    // 99 is above both bases, so a character that is no digit ends the number just as a digit too
    // large for the base does. "&O18" reads the 1 and stops at the 8.
    int d = IsDigit(c)               ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : 99;
    if (d >= base) break;
    acc = acc * base + d;
    any = true;
  }
  if (!any) return false;
  // &H and &O values are 16-bit when they fit 16 bits and 32-bit otherwise, two's complement.
  if (acc <= 0xFFFF) {
    // The size of the value decides, not the number of digits written: "&HFFFF" and "&H0000FFFF"
    // both give -1, while "&H10000" gives 65536.
    value = static_cast<int16_t>(static_cast<uint16_t>(acc));
  } else if (acc <= 0xFFFFFFFFull) {
    value = static_cast<int32_t>(static_cast<uint32_t>(acc));
  } else {
    value = static_cast<double>(acc);
  }
  pos = p;
  return true;
}

// Scans a decimal number (sign, digits, point, exponent) at `pos`; copies the characters
// it accepts into `out`. Blanks are skipped when `skip_blanks`. Returns true when at least
// one mantissa digit was read.
bool ScanDecimal(std::string_view text, size_t& pos, std::string& out, bool skip_blanks) {
  // Works on a copy of the position, so `pos` does not move on failure. `out` may by then hold a
  // sign or a point, so its content counts only when the result is true.
  size_t p = pos;
  auto skip = [&] {
    while (skip_blanks && p < text.size() && IsBlank(text[p])) ++p;
  };
  skip();
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) out += text[p++];
  bool digits = false;
  for (skip(); p < text.size() && IsDigit(text[p]); ++p, skip()) out += text[p], digits = true;
  // Digits may stand on either side of the point: "5." and ".5" are numbers, "." alone is not.
  if (p < text.size() && text[p] == '.') {
    out += text[p++];
    for (skip(); p < text.size() && IsDigit(text[p]); ++p, skip()) out += text[p], digits = true;
  }
  if (!digits) return false;
  // "D" is accepted as an exponent letter too and is written to `out` as "e", the form strtod
  // reads: "1D3" gives 1000.
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E' || text[p] == 'd' || text[p] == 'D')) {
    size_t q = p + 1;
    std::string exp = "e";
    while (skip_blanks && q < text.size() && IsBlank(text[q])) ++q;
    if (q < text.size() && (text[q] == '+' || text[q] == '-')) exp += text[q++];
    bool exp_digits = false;
    while (q < text.size() && (IsDigit(text[q]) || (skip_blanks && IsBlank(text[q])))) {
      if (IsDigit(text[q])) exp += text[q], exp_digits = true;
      ++q;
    }
    // An exponent letter without digits is left unread. For "5e" the position stops at the "e", so
    // LeadingNumber gives 5 while IsNumeric says no.
    if (exp_digits) {
      out += exp;
      p = q;
    }
  }
  pos = p;
  return true;
}

// A number too large for a double, such as "1e999", comes back as infinity. RoundTo later turns
// that into an overflow error.
double ParseScanned(const std::string& s) {
  return std::strtod(s.c_str(), nullptr);  // the scanned text is well-formed
}

template <class Int>
Int RoundTo(double value) {
  if (!std::isfinite(value)) RaiseStandard(errnum::kOverflow);
  // The range is tested after rounding and before the cast, since casting an out-of-range double
  // is undefined. 2.5 gives 2 and 3.5 gives 4; for 16 bits 32767.4 fits, but 32767.5 rounds to
  // 32768 and overflows. The limits must be exact as doubles, which holds for the 16-bit and
  // 32-bit types used here but not for the upper limit of a 64-bit one.
  double r = std::nearbyint(value);  // default rounding mode: halves to even
  if (r < static_cast<double>(std::numeric_limits<Int>::min()) ||
      r > static_cast<double>(std::numeric_limits<Int>::max())) {
    RaiseStandard(errnum::kOverflow);
  }
  return static_cast<Int>(r);
}

// Maps one code point by fixed distances within a few alphabets; anything outside them is returned
// unchanged. The gaps matter: 0xF7 is the division sign, 0xFF has its capital outside Latin-1, and
// 0x3C2 is the final sigma, with no capital 32 places below.
char32_t UpperCodePoint(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;   // Latin-1
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;  // Greek
  if (c >= 0x430 && c <= 0x44F) return c - 32;                // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 32;  // full-width Latin
  return c;
}

// Byte offset of character index `chars` (0-based) in `s`, or s.size().
size_t ByteOffset(std::string_view s, size_t chars) {
  size_t i = 0;
  while (chars > 0 && i < s.size()) {
    NextCodePoint(s, i);
    --chars;
  }
  return i;
}

}  // namespace

namespace {

// The value of a text of 1 to 15 decimal digits and nothing else (exact in a double, as the
// general scan would read it); nullopt for any other text.
std::optional<double> PlainDigits(std::string_view text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return static_cast<double>(value);
}

}  // namespace

// Text without a number at its start gives 0 and no error. Blanks are skipped even between digits:
// "12abc" gives 12 and " 1 2" also gives 12.
double LeadingNumber(std::string_view text) {
  if (const auto plain = PlainDigits(text)) return *plain;
  size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  double value = 0;
  if (ReadRadix(text, pos, value, true)) return value;
  std::string scanned;
  if (!ScanDecimal(text, pos, scanned, true)) return 0;
  return ParseScanned(scanned);
}

bool IsNumeric(std::string_view text) {
  // This tests whether there is a value, not the value itself, so "0" counts as numeric.
  if (PlainDigits(text)) return true;
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  std::string_view core = text.substr(b, e - b);
  if (core.empty()) return false;
  size_t pos = 0;
  double ignored = 0;
  // Once a radix number has been read its end decides, without a second try as a decimal: "&H1G"
  // stops at the G and is not numeric.
  if (ReadRadix(core, pos, ignored, false)) return pos == core.size();
  std::string scanned;
  pos = 0;
  return ScanDecimal(core, pos, scanned, false) && pos == core.size();
}

double StrictNumber(std::string_view text) {
  // The check has to come first because LeadingNumber would accept a mere beginning: "1 2" raises
  // here, though LeadingNumber alone would read 12.
  if (!IsNumeric(text)) RaiseStandard(errnum::kTypeMismatch);
  return LeadingNumber(text);
}

int16_t ToInt16(double value) { return RoundTo<int16_t>(value); }
int32_t ToInt32(double value) { return RoundTo<int32_t>(value); }
int16_t StrictInt16(std::string_view text) { return ToInt16(StrictNumber(text)); }
int32_t StrictInt32(std::string_view text) { return ToInt32(StrictNumber(text)); }

std::optional<int64_t> WholeNumber(std::string_view text) {
  int64_t whole = 0;
  const char* end = text.data() + text.size();
  // from_chars takes a minus sign but neither a plus sign nor leading blanks, so "-5" is read and
  // "+5" is not. Empty text and values beyond 64 bits set an error code and give nullopt.
  const auto [ptr, ec] = std::from_chars(text.data(), end, whole);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return whole;
}

std::string NumberText(double value) {
  if (value == 0) return "0";
  char buf[64];
  // The limit also keeps infinity and NaN away from the integer cast, since both fail the
  // comparison.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
    // A whole number below 10^15 is exact as a 64-bit integer: its digits, as "%.0f" writes them.
    const auto end = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(value)).ptr;
    return std::string(buf, end);
  }
  // Fifteen significant digits hide the noise of binary fractions: 0.1 + 0.2 is written as "0.3".
  // From 10^15 on the exponent form appears, as in "1E+15".
  std::snprintf(buf, sizeof buf, "%.15G", value);
  std::string s = buf;
  size_t e = s.find('E');
  std::string mant = s.substr(0, e), exp = e == std::string::npos ? "" : s.substr(e);
  if (mant.find('.') != std::string::npos) {
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant.pop_back();
  }
  return mant + exp;
}

size_t CharCount(std::string_view text) {
  size_t n = 0;
  // NextCodePoint moves `i` itself, so the loop header advances only the count.
  for (size_t i = 0; i < text.size(); ++n) NextCodePoint(text, i);
  return n;
}

std::string LeftChars(std::string_view text, size_t count) {
  return std::string(text.substr(0, ByteOffset(text, count)));
}

std::string RightChars(std::string_view text, size_t count) {
  size_t total = CharCount(text);
  // Besides saving the cut, this keeps the unsigned `total - count` below from wrapping. For
  // "abcde" and 2, three characters are skipped and "de" remains.
  if (count >= total) return std::string(text);
  return std::string(text.substr(ByteOffset(text, total - count)));
}

std::string MidChars(std::string_view text, size_t start, size_t count) {
  if (start < 1) RaiseStandard(errnum::kInvalidArgument);
  // `start` counts from 1, so 0 raises. A start beyond the end gives the text's size as offset and
  // thus an empty result. "abcde" from 2 for 3 gives "bcd".
  size_t from = ByteOffset(text, start - 1);
  std::string_view rest = text.substr(from);
  if (count == std::string_view::npos) return std::string(rest);
  return std::string(rest.substr(0, ByteOffset(rest, count)));
}

// Takes off spaces alone and returns a copy; tabs stay, unlike in TrimBlanks.
std::string Trim(std::string_view text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(' ');
  return std::string(text.substr(b, e - b + 1));
}

LocalStamp LocalNow() {
  // Date and time come from one clock reading, so they cannot fall on different sides of midnight.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16], time[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  return {date, time};
}

// The result is a view into `text`, usable only while the text it came from exists.
std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

}  // namespace

std::string UpperCase(std::string_view text) {
  // The ASCII run at the start (usually all of it) is written in one pass.
  size_t ascii = 0;
  while (ascii < text.size() && IsAscii(text[ascii])) ++ascii;
  std::string out(text.substr(0, ascii));
  for (char& c : out) c = AsciiUpper(c);
  for (size_t i = ascii; i < text.size();) {
    unsigned char c = text[i];
    if (c < 0x80) {
      out += AsciiUpper(static_cast<char>(c));
      ++i;
      continue;
    }
    size_t start = i;
    char32_t cp = NextCodePoint(text, i);
    char32_t up = UpperCodePoint(cp);
    if (up == cp) {
      // A character without a mapped capital keeps its original bytes and is not encoded again.
      out.append(text.substr(start, i - start));
    } else {
      AppendUtf8(out, up);
    }
  }
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // ASCII letters compare one by one; only texts with other characters need the
  // upper-cased copies.
  for (size_t i = 0;; ++i) {
    // When one text ends first, the full comparison below gives the answer, as it does once a
    // non-ASCII byte turns up.
    if (i == a.size() || i == b.size()) {
      if (i == a.size() && i == b.size()) return true;
      break;
    }
    if (!IsAscii(a[i]) || !IsAscii(b[i])) break;
    // A difference between ASCII letters can be final here: each upper-cases to a single byte, so
    // the full copies would differ too.
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return UpperCase(a) == UpperCase(b);
}

}  // namespace pindrel::platform

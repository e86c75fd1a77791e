// Number reads, rounding conversions and character-counting text helpers.
// Texts are UTF-8; every length, position and count here is in characters (code points).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pindrel::platform {

// The leading-number read: blanks, tabs and line feeds are ignored wherever they stand;
// then an optional sign, digits, an optional decimal point with digits and an optional
// exponent, or &H / &O followed by hexadecimal / octal digits. Reading stops at the first
// character that does not fit; a text without a number at its start gives 0. Never fails.
double LeadingNumber(std::string_view text);

// True when the whole text, surrounding blanks aside, is a number: an optional sign,
// digits with an optional decimal point, an optional exponent; or &H / &O notation.
bool IsNumeric(std::string_view text);

// The text's value when IsNumeric(text); otherwise raises type mismatch (13).
double StrictNumber(std::string_view text);

// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
// Raises overflow (6) outside the target range or for a value that is not finite.
int16_t ToInt16(double value);
int32_t ToInt32(double value);

// The value of a text that is exactly an optional minus sign and decimal digits and fits in
// 64 bits; nullopt for anything else (blanks, a fraction, an exponent, a plus sign).
std::optional<int64_t> WholeNumber(std::string_view text);

// StrictNumber then ToInt16 / ToInt32: 13 for a text that is no number, 6 out of range.
int16_t StrictInt16(std::string_view text);
int32_t StrictInt32(std::string_view text);

// Decimal text of a double as the system writes numbers: up to 15 significant digits,
// no exponent below 1E15, no trailing zeros ("100000000", "1.5", "-3").
std::string NumberText(double value);

// Number of characters of a UTF-8 text.
size_t CharCount(std::string_view text);
// The first / last `count` characters (the whole text when it is shorter).
std::string LeftChars(std::string_view text, size_t count);
std::string RightChars(std::string_view text, size_t count);
// `count` characters from character position `start` (1-based); to the end when npos.
std::string MidChars(std::string_view text, size_t start, size_t count = std::string_view::npos);

// Removes spaces (only U+0020) at both ends.
std::string Trim(std::string_view text);
// The local date and time of day now, as the service writes them.
struct LocalStamp {
  std::string date;  // yyyy-mm-dd
  std::string time;  // hh:mm:ss, 24-hour clock
};
LocalStamp LocalNow();

// A space or a tab: the blanks the profile and connection-string readers trim.
constexpr bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
// Removes spaces and tabs at both ends, as the profile and connection-string readers do.
std::string_view TrimBlanks(std::string_view text);

// The system's upper-case conversion: letters change, digits, punctuation and
// Chinese characters stay.
std::string UpperCase(std::string_view text);
// Letter-case-insensitive equality under the same conversion.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace pindrel::platform

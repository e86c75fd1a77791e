// The number reads on any text. Oracles: the strict check and the strict read agree (a text
// is read exactly when it is accepted, and then to the value a plain decimal parse gives);
// the rounding conversions round halves to even and refuse what does not fit; and the number
// text the system writes for a value is itself a number that reads back as that value.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/convert.h"
#include "platform/error.h"

namespace {

using pindrel::fuzz::Broken;
namespace platform = pindrel::platform;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text without surrounding blanks, when it is a plain decimal number for strtod (the
// exponent letter D written as E); empty for &H / &O notation.
std::string DecimalCore(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  std::string core(text.substr(b, e - b));
  if (core.empty() || core[0] == '&') return {};
  for (char& c : core) {
    if (c == 'd' || c == 'D') c = 'e';
  }
  return core;
}

// Calls `read`; true when it raised error `number`, false when it returned. Any other error
// breaks the oracle.
template <class Read>
bool Raises(Read read, int32_t number, const char* name, std::string_view input) {
  try {
    read();
    return false;
  } catch (const platform::Error& e) {
    if (e.Number() != number) {
      Broken(std::string(name) + " raised " + std::to_string(e.Number()) + " (" + e.Description() +
                 ") instead of " + std::to_string(number),
             input);
    }
    return true;
  }
}

template <class Int>
void CheckRounding(double value, Int (*convert)(double), const char* name, std::string_view input) {
  const double nearest = std::nearbyint(value);  // halves to even
  const bool fits = std::isfinite(value) &&
                    nearest >= static_cast<double>(std::numeric_limits<Int>::min()) &&
                    nearest <= static_cast<double>(std::numeric_limits<Int>::max());
  Int result = 0;
  const bool overflow =
      Raises([&] { result = convert(value); }, platform::errnum::kOverflow, name, input);
  if (overflow == fits) Broken(std::string(name) + " disagrees with the range", input);
  if (fits && static_cast<double>(result) != nearest) {
    Broken(std::string(name) + " rounded to the wrong whole number", input);
  }
}

// The text NumberText writes for `value` is a number, reads back as a value that writes the
// same text, and reads back exactly when the value has at most 15 significant digits.
void CheckWrittenText(double value, std::string_view input) {
  if (!std::isfinite(value)) return;
  const std::string text = platform::NumberText(value);
  if (!platform::IsNumeric(text)) Broken("NumberText wrote \"" + text + "\", no number", input);
  const double back = platform::StrictNumber(text);
  if (platform::NumberText(back) != text) {
    Broken("NumberText(\"" + text + "\" read back) differs", input);
  }
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.15g", value);
  const double short_value = std::strtod(digits, nullptr);
  if (!std::isfinite(short_value)) return;
  const std::string short_text = platform::NumberText(short_value);
  if (platform::StrictNumber(short_text) != short_value) {
    Broken("\"" + short_text + "\" does not read back as " + digits, input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)platform::LeadingNumber(text);  // never fails, whatever the text

  const bool numeric = platform::IsNumeric(text);
  double value = 0;
  const bool refused = Raises([&] { value = platform::StrictNumber(text); },
                              platform::errnum::kTypeMismatch, "StrictNumber", text);
  if (refused == numeric) Broken("IsNumeric and StrictNumber disagree", text);
  if (!numeric) {
    if (!Raises([&] { platform::StrictInt32(text); }, platform::errnum::kTypeMismatch,
                "StrictInt32", text)) {
      Broken("StrictInt32 read a text that is no number", text);
    }
    return 0;
  }

  if (platform::LeadingNumber(text) != value) {
    Broken("the leading-number read and the strict read differ", text);
  }
  if (const std::string core = DecimalCore(text); !core.empty()) {
    const double expected = std::strtod(core.c_str(), nullptr);
    if (value != expected && !(std::isnan(value) && std::isnan(expected))) {
      Broken("StrictNumber differs from the decimal parse of the text", text);
    }
  }
  if (const auto whole = platform::WholeNumber(text); whole && *whole > -(int64_t{1} << 53) &&
                                                      *whole < (int64_t{1} << 53) &&
                                                      static_cast<double>(*whole) != value) {
    Broken("WholeNumber and StrictNumber differ", text);
  }

  CheckRounding<int16_t>(value, platform::ToInt16, "ToInt16", text);
  CheckRounding<int32_t>(value, platform::ToInt32, "ToInt32", text);
  CheckWrittenText(value, text);
  return 0;
}

/*
 * Converts between UTF-8 bytes and code points. DecodeUtf8 takes the sequence length from the lead
 * byte, gathers six bits from each continuation byte, then refuses values that the length or
 * Unicode does not allow. NextCodePoint builds on it and turns a refusal into a replacement
 * character, while AppendUtf8 goes the other way.
 */
#include "platform/utf8.h"

namespace pindrel::platform {

bool DecodeUtf8(std::string_view text, size_t& pos, char32_t& cp) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  if (pos >= text.size()) return false;
  const unsigned char lead = byte(pos);
  const size_t length = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
  if (length == 0 || pos + length > text.size()) return false;
  // The shift leaves just the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07
  // for four. E2 82 AC starts as 2, then grows to 0x82 and 0x20AC.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return false;
    value = (value << 6) | (byte(pos + i) & 0x3F);
  }
  // Indexed by length: the smallest value that needs that many bytes. C0 80 decodes to 0, which is
  // below 0x80, so it is refused as overlong.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return false;
  }
  cp = value;
  pos += length;
  return true;
}

char32_t NextCodePoint(std::string_view text, size_t& pos) {
  char32_t cp = 0;
  if (DecodeUtf8(text, pos, cp)) return cp;
  ++pos;
  return kReplacementCharacter;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace pindrel::platform

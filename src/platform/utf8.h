// UTF-8 code points: the one decoder and encoder of the library.
#pragma once

#include <string>
#include <string_view>

namespace pindrel::platform {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the well-formed sequence at `pos` into `cp` and advances `pos` past it; false
// (nothing changed) for a malformed, overlong, truncated or surrogate sequence.
bool DecodeUtf8(std::string_view text, size_t& pos, char32_t& cp);

// The code point at `pos`, advancing past it; a malformed sequence yields U+FFFD and
// consumes one byte, so decoding always makes progress.
char32_t NextCodePoint(std::string_view text, size_t& pos);

// Appends the UTF-8 form of `cp`.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace pindrel::platform

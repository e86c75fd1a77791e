// Conversion between UTF-8 (inside the library) and the machine's ANSI code page
// (INI files, the key file, numbered files, the external routines), and between UTF-8 and
// a named charset (texts on the wire).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pindrel::platform {

// The ANSI code page's iconv name: PINDREL_CODEPAGE ("GBK" when unset; a bare number
// such as 936 means "CP936"). Read once per process.
const std::string& AnsiCodePage();

// UTF-8 -> ANSI. A character the code page lacks becomes '?', as the Windows
// conversion does with its default character.
std::string ToAnsi(std::string_view utf8);
// ANSI -> UTF-8. A byte sequence that is not valid in the code page becomes U+FFFD.
std::string FromAnsi(std::string_view ansi);

// `text` in the iconv charset `charset` -> UTF-8, refusing rather than replacing: nullopt
// when a byte sequence is invalid or cut short in the charset, with `bad_offset` set to its
// offset in `text`. Raises invalid argument (5) for a charset iconv does not know.
std::optional<std::string> DecodeExactly(std::string_view text, const std::string& charset,
                                         size_t& bad_offset);
// UTF-8 -> the iconv charset `charset`. A character the charset cannot hold is written as an
// XML numeric character reference ("&#8364;"), so the text keeps every character. Raises as
// DecodeExactly does.
std::string EncodeWithReferences(std::string_view utf8, const std::string& charset);

}  // namespace pindrel::platform

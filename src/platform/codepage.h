// Conversion between UTF-8 (inside the library) and the machine's ANSI code page
// (INI files, the key file, numbered files, the external routines), and between UTF-8 and
// a named encoding (declared texts, texts on the wire).
#pragma once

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

// `text`, in the encoding named `encoding` (an iconv name; "GB2312" means code page 936, as
// on Windows), as UTF-8. Raises error 5 for an encoding iconv lacks or a byte sequence that
// is not valid in it.
std::string ToUtf8From(std::string_view text, std::string_view encoding);
// UTF-8 -> the encoding named `encoding` (an iconv name). A character the encoding cannot
// hold is written as an XML numeric character reference ("&#8364;"), so the text keeps every
// character. Raises error 5 for an encoding iconv lacks.
std::string EncodeWithReferences(std::string_view utf8, const std::string& encoding);

}  // namespace pindrel::platform

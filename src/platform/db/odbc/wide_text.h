// UTF-8 (inside the library) <-> UTF-16 (the drivers' SQLWCHAR).
#pragma once

#include <string>
#include <string_view>

namespace pindrel::platform::db::odbc {

// UTF-8 -> UTF-16. A byte sequence that is not valid UTF-8 becomes U+FFFD.
std::u16string ToWide(std::string_view utf8);
// UTF-16 -> UTF-8. An unpaired surrogate becomes U+FFFD.
std::string FromWide(std::u16string_view wide);

}  // namespace pindrel::platform::db::odbc

// Reading and writing connection strings ("Server=S;Database=D;..."), one grammar for every
// backend: the ODBC one, in which a value may be braced, and the quoted values of ADO strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pindrel::platform::db {

struct ConnectionAttribute {
  std::string key;
  std::string value;
};

// The attributes of a "key=value;key=value" string, in order. Keys lose the blanks at their
// ends, and so do plain values. A value may be braced ("{a;b}", "}}" standing for "}") or
// quoted ("..." or '...', a doubled quote standing for itself) to hold ";" and blanks; what
// follows its closing brace or quote up to the next ";" is ignored. A part without "=" or with
// an empty key carries no attribute.
std::vector<ConnectionAttribute> ParseConnectionString(std::string_view connection_string);

// The value of the first attribute `key` (compared ignoring letter case); nullopt when there
// is none.
std::optional<std::string> ConnectionStringPart(std::string_view connection_string,
                                                std::string_view key);

// `value` written so that ParseConnectionString (and an ODBC driver) reads it back: as it is,
// or in braces with "}" doubled when it holds ";", "{", "}" or "=", begins with a quote or has
// a blank at either end.
std::string ConnectionStringValue(std::string_view value);

}  // namespace pindrel::platform::db

// Reading the parts of a connection string ("Server=S;Database=D;...").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pindrel::platform::db {

// The value of `key` (compared ignoring letter case, surrounding blanks ignored) in a
// "key=value;key=value" string; a value may be wrapped in braces to hold ';'. The first
// occurrence wins; nullopt when the key is absent.
std::optional<std::string> ConnectionStringPart(std::string_view connection_string,
                                                std::string_view key);

}  // namespace pindrel::platform::db

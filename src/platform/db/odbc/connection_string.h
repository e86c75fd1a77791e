// Building ODBC connection strings: credentials. Values are written with
// ConnectionStringValue (platform/db/connection_string.h).
#pragma once

#include <string>
#include <string_view>

namespace pindrel::platform::db::odbc {

// `connection_string` with ";" appended when missing, then "UID=user;" and "PWD=password;"
// for those that are not empty.
std::string WithCredentials(std::string_view connection_string, std::string_view user,
                            std::string_view password);

}  // namespace pindrel::platform::db::odbc

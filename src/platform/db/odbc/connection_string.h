// Building ODBC connection strings: attribute values and credentials.
#pragma once

#include <string>
#include <string_view>

namespace pindrel::platform::db::odbc {

// `value` as an ODBC attribute value: as it is, or in braces with "}" doubled when it holds
// ";", "{", "}", "=" or starts or ends with a space.
std::string AttributeValue(std::string_view value);

// `connection_string` with ";" appended when missing, then "UID=user;" and "PWD=password;"
// for those that are not empty.
std::string WithCredentials(std::string_view connection_string, std::string_view user,
                            std::string_view password);

}  // namespace pindrel::platform::db::odbc

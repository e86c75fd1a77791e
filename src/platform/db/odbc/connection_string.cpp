/*
 * Assembles ODBC connection strings, either by appending a login to an existing string or by
 * translating an ADO-style one. The translation sorts the parsed attributes into server, database
 * and others, drops the provider and login, and writes the result in a fixed order with the
 * configured options last.
 */
#include "platform/db/odbc/connection_string.h"

#include "platform/convert.h"
#include "platform/db/connection_string.h"
#include "platform/db/odbc/odbc.h"
#include "platform/environment.h"

namespace pindrel::platform::db::odbc {
namespace {

bool IsAnyOf(std::string_view key, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (EqualsNoCase(key, n)) return true;
  }
  return false;
}

}  // namespace

std::string WithCredentials(std::string_view connection_string, std::string_view user,
                            std::string_view password) {
  std::string out(connection_string);
  // The separator keeps UID from running into the last attribute: "DSN=x" with user "u" becomes
  // "DSN=x;UID=u;".
  if (!out.empty() && out.back() != ';') out += ';';
  if (!user.empty()) out += "UID=" + ConnectionStringValue(user) + ";";
  if (!password.empty()) out += "PWD=" + ConnectionStringValue(password) + ";";
  return out;
}

std::string SqlServerModeConnectionString(std::string_view ado_string) {
  std::string driver = env::Text("PINDREL_ODBC_DRIVER");
  // Braces around the configured name are removed because they are added again below. The size
  // test keeps a lone "{" from being taken for a pair.
  if (driver.size() >= 2 && driver.front() == '{' && driver.back() == '}') {
    driver = driver.substr(1, driver.size() - 2);
  }
  std::string server;
  std::string database;
  std::string others;
  bool has_server = false;
  bool has_database = false;
  // If several keys name the server or the database, the last one wins. The has_ flags record that
  // a key was present, so one given with an empty value is still written out.
  for (ConnectionAttribute& a : ParseConnectionString(ado_string)) {
    if (IsAnyOf(a.key, {"Server", "Data Source", "Address", "Addr", "Network Address"})) {
      server = std::move(a.value);
      has_server = true;
    } else if (IsAnyOf(a.key, {"Database", "Initial Catalog"})) {
      database = std::move(a.value);
      has_database = true;
    } else if (!IsAnyOf(a.key, {"Provider", "User ID", "UID", "Password", "PWD"})) {
      others += a.key + "=" + ConnectionStringValue(a.value) + ";";
    }
  }
  std::string out = "DRIVER={" + driver + "};";
  if (has_server) out += "SERVER=" + ConnectionStringValue(server) + ";";
  if (has_database) out += "DATABASE=" + ConnectionStringValue(database) + ";";
  return out + others + env::Text("PINDREL_ODBC_OPTIONS");
}

}  // namespace pindrel::platform::db::odbc

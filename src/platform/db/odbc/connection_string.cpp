#include "platform/db/odbc/connection_string.h"

#include <vector>

#include "platform/convert.h"
#include "platform/db/odbc/odbc.h"
#include "platform/environment.h"

namespace pindrel::platform::db::odbc {
namespace {

struct Attribute {
  std::string key;
  std::string value;
};

std::string TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// Splits an ADO-style connection string into its attributes. A value may be quoted with
// " or ' (a doubled quote stands for itself), which lets it hold ";".
std::vector<Attribute> ParseAdoString(std::string_view s) {
  std::vector<Attribute> attributes;
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t eq = s.find('=', pos);
    const size_t semi = s.find(';', pos);
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      // A part without "=" carries no attribute.
      if (semi == std::string_view::npos) break;
      pos = semi + 1;
      continue;
    }
    Attribute a{TrimBlanks(s.substr(pos, eq - pos)), {}};
    size_t v = s.find_first_not_of(" \t", eq + 1);
    if (v != std::string_view::npos && (s[v] == '"' || s[v] == '\'')) {
      const char quote = s[v];
      size_t i = v + 1;
      for (; i < s.size(); ++i) {
        if (s[i] != quote) {
          a.value += s[i];
        } else if (i + 1 < s.size() && s[i + 1] == quote) {
          a.value += quote;
          ++i;
        } else {
          break;
        }
      }
      const size_t next = s.find(';', i);
      pos = next == std::string_view::npos ? s.size() : next + 1;
    } else {
      const size_t end = semi == std::string_view::npos ? s.size() : semi;
      a.value = TrimBlanks(s.substr(eq + 1, end - eq - 1));
      pos = end + 1;
    }
    if (!a.key.empty()) attributes.push_back(std::move(a));
  }
  return attributes;
}

bool IsAnyOf(std::string_view key, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (EqualsNoCase(key, n)) return true;
  }
  return false;
}

}  // namespace

std::string AttributeValue(std::string_view value) {
  const bool needs_braces = value.find_first_of(";{}=") != std::string_view::npos ||
                            (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!needs_braces) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

std::string WithCredentials(std::string_view connection_string, std::string_view user,
                            std::string_view password) {
  std::string out(connection_string);
  if (!out.empty() && out.back() != ';') out += ';';
  if (!user.empty()) out += "UID=" + AttributeValue(user) + ";";
  if (!password.empty()) out += "PWD=" + AttributeValue(password) + ";";
  return out;
}

std::string SqlServerModeConnectionString(std::string_view ado_string) {
  std::string driver = env::Text("PINDREL_ODBC_DRIVER");
  if (driver.size() >= 2 && driver.front() == '{' && driver.back() == '}') {
    driver = driver.substr(1, driver.size() - 2);
  }
  std::string server;
  std::string database;
  std::string others;
  bool has_server = false;
  bool has_database = false;
  for (Attribute& a : ParseAdoString(ado_string)) {
    if (IsAnyOf(a.key, {"Server", "Data Source", "Address", "Addr", "Network Address"})) {
      server = std::move(a.value);
      has_server = true;
    } else if (IsAnyOf(a.key, {"Database", "Initial Catalog"})) {
      database = std::move(a.value);
      has_database = true;
    } else if (!IsAnyOf(a.key, {"Provider", "User ID", "UID", "Password", "PWD"})) {
      others += a.key + "=" + AttributeValue(a.value) + ";";
    }
  }
  std::string out = "DRIVER={" + driver + "};";
  if (has_server) out += "SERVER=" + AttributeValue(server) + ";";
  if (has_database) out += "DATABASE=" + AttributeValue(database) + ";";
  return out + others + env::Text("PINDREL_ODBC_OPTIONS");
}

}  // namespace pindrel::platform::db::odbc

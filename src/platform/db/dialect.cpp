/*
 * Builds dialect-specific SQL by editing text, without parsing the statement. The two functions
 * are independent and keep no state.
 */
#include "platform/db/dialect.h"

#include <cctype>

#include "platform/convert.h"
#include "platform/db/errors.h"

namespace pindrel::platform::db {

std::string FirstRowOnly(std::string_view select, Dialect dialect) {
  size_t start = select.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || !EqualsNoCase(select.substr(start, 6), "SELECT")) {
    RaiseDb(dberr::kBadArguments, "Only a SELECT statement can be limited to its first row");
  }
  std::string text(select);
  // A trailing semicolon would cut off the appended clause: "SELECT A FROM T; " becomes "SELECT A
  // FROM T LIMIT 1". Trimming only the end keeps `start` valid.
  while (!text.empty() &&
         (std::isspace(static_cast<unsigned char>(text.back())) || text.back() == ';')) {
    text.pop_back();
  }
  switch (dialect) {
    case Dialect::kSqlServer:
      return text.substr(0, start + 6) + " TOP 1" + text.substr(start + 6);
    case Dialect::kSqlite:
      return text + " LIMIT 1";
    case Dialect::kPostgres:
    case Dialect::kOther:
      return text + " FETCH FIRST 1 ROWS ONLY";
  }
  return text;
}

std::string Identifier(std::string_view name, Dialect dialect) {
  // An empty name is not plain and gets quoted.
  bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
  for (char c : name) {
    plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  }
  if (plain) return std::string(name);
  char open = dialect == Dialect::kSqlServer ? '[' : '"';
  char close = dialect == Dialect::kSqlServer ? ']' : '"';
  std::string quoted(1, open);
  for (char c : name) {
    quoted += c;
    // Doubling the closing character keeps it from ending the identifier early: a]b becomes [a]]b]
    // for SQL Server.
    if (c == close) quoted += c;
  }
  quoted += close;
  return quoted;
}

}  // namespace pindrel::platform::db

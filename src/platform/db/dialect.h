// SQL that differs between the dialects the backends speak.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/session.h"

namespace pindrel::platform::db {

// `select` limited to its first row: SELECT TOP 1 ... (SQL Server), ... LIMIT 1 (SQLite),
// ... FETCH FIRST 1 ROWS ONLY (PostgreSQL and other servers). `select` must start with
// SELECT and end with its ORDER BY, if any.
std::string FirstRowOnly(std::string_view select, Dialect dialect);

// `name` as it may stand in generated SQL: unchanged when it is a plain identifier (letters,
// digits, '_', not starting with a digit), since identifiers created unquoted must stay
// unquoted; otherwise quoted for the dialect.
std::string Identifier(std::string_view name, Dialect dialect);

}  // namespace pindrel::platform::db

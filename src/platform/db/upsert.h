// Writing many rows of one table at once: each row is inserted or, where the table already
// holds a row with its key, that row's other columns are updated. The statements are the
// dialect's own multi-row upsert, with every value bound.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/db/connection.h"

namespace pindrel::platform::db {

// Rows written by one statement: well inside SQLite's limit of bound values and
// PostgreSQL's, while large enough that a statement's round trip is a small share.
inline constexpr size_t kUpsertBatchRows = 512;

// True when Upsert can write `table` on the open `connection`: its dialect has a native
// upsert (SQLite, PostgreSQL) and the table's primary key is exactly the columns `key`
// (in any order, names compared without regard to case). Raises what the key look-up raises.
bool CanUpsert(Connection& connection, const std::string& table,
               const std::vector<std::string>& key);

// Writes `rows` (each one value per entry of `columns`) to `table`, whose primary key is the
// first `key_columns` entries of `columns`: a row whose key is new is inserted, otherwise the
// existing row gets the other columns' values. A key that appears more than once ends as its
// last occurrence leaves it, as writing the rows one after the other would. Raises the
// backend's error of the first statement that fails; run it inside a transaction to keep
// all or nothing.
void Upsert(Connection& connection, const std::string& table,
            const std::vector<std::string>& columns, size_t key_columns,
            const std::vector<std::vector<Variant>>& rows);

}  // namespace pindrel::platform::db

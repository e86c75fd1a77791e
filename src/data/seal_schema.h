// The tables of the seal database (ZPGL, GS, ZL, YJZH, MERROWAYOLDMIMA) and their indexes,
// written once for SQLite, PostgreSQL and SQL Server. Names are created unquoted, so every
// query may spell them in any letter case.
#pragma once

#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/session.h"

namespace pindrel {

struct SchemaTable {
  std::string name;
  std::vector<std::string> statements;  // CREATE TABLE, then its indexes; each idempotent
};

// The statements for `dialect`. Raises invalid argument (5) for a dialect other than
// SQLite, PostgreSQL and SQL Server.
std::vector<SchemaTable> SealSchema(platform::db::Dialect dialect);

struct SchemaOutcome {
  std::string table;
  bool created = false;  // false: it was there already
};

// Creates on the open `connection` whatever of the schema is missing, in one transaction,
// and tells per table what it did. Raises the backend's error (nothing is then created).
std::vector<SchemaOutcome> CreateSealSchema(platform::db::Connection& connection);

}  // namespace pindrel

// The SQLite backend: a Session over one database file.
#pragma once

#include <memory>
#include <string>

#include "platform/db/session.h"

namespace pindrel::platform::db::sqlite {

// Opens the database file at `path` (created only when `create` is true) in WAL mode with a
// busy timeout of PINDREL_DB_COMMAND_TIMEOUT (its CommandTimeout). Raises dberr::kOpenFailed naming
// the file when it cannot be opened or is no database.
std::unique_ptr<Session> OpenSession(const std::string& path, bool create = false);

}  // namespace pindrel::platform::db::sqlite

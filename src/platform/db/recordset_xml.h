// The XML form of a recordset (Save format 1): the schema of the columns, then one z:row
// element per row with the non-Null values as attributes (byte arrays in base64).
#pragma once

#include <filesystem>
#include <vector>

#include "platform/db/session.h"

namespace pindrel::platform::db {

// Writes the columns and rows to `path`, replacing nothing: raises when the file exists or
// cannot be written.
void WriteRecordsetXml(const std::filesystem::path& path, const std::vector<ColumnInfo>& columns,
                       const std::vector<const std::vector<Variant>*>& rows);

}  // namespace pindrel::platform::db

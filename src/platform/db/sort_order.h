// The Sort text of a recordset: "COL [ASC|DESC], ...".
#pragma once

#include <string_view>
#include <vector>

#include "platform/db/session.h"
#include "platform/variant.h"

namespace pindrel::platform::db {

class SortOrder {
 public:
  // Parses `text` against the recordset's columns (names ignoring letter case). Raises
  // dberr::kItemNotFound for an unknown column, dberr::kBadArguments for a bad direction.
  static SortOrder Parse(std::string_view text, const std::vector<ColumnInfo>& columns);

  // Whether row `a` sorts before row `b` (values ordered as CompareValues does).
  bool Before(const std::vector<Variant>& a, const std::vector<Variant>& b) const;

  bool Empty() const { return keys_.empty(); }

 private:
  struct Key {
    size_t column;
    bool descending;
  };
  std::vector<Key> keys_;
};

}  // namespace pindrel::platform::db

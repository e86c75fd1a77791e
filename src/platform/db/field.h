// One field of a recordset's current row: a handle that stays valid while the recordset
// lives and always refers to whatever row is current.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/db/session.h"
#include "platform/variant.h"

namespace pindrel::platform::db {

class Recordset;

class Field {
 public:
  Field(Recordset& recordset, size_t index) : recordset_(&recordset), index_(index) {}

  // The column's name as the backend reports it, its type code and declared size.
  const std::string& Name() const;
  DataType Type() const;
  int32_t DefinedSize() const;

  // The value in the current row: Null for an empty column, Bytes for binary data.
  // Raises dberr::kNoCurrentRecord at BOF or EOF or on a deleted row.
  const Variant& Value() const;
  // Assigns a value converted to the column's type; raises dberr::kMultipleStep for a value
  // the column does not take, dberr::kNotSupported on a read-only recordset.
  void Value(Variant value);
  // The value as read from the database, before pending changes.
  const Variant& OriginalValue() const;
  // Size of the current value: bytes of binary data, characters of text, the storage size
  // of a number, 0 for Null.
  int32_t ActualSize() const;

 private:
  Recordset* recordset_;
  size_t index_;
};

}  // namespace pindrel::platform::db

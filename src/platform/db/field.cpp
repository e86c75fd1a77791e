/*
 * Forwards each access to the recordset with the stored column index, so a field holds no value
 * itself and the recordset must outlive it.
 */
#include "platform/db/field.h"

#include "platform/convert.h"
#include "platform/db/recordset.h"

namespace pindrel::platform::db {

const std::string& Field::Name() const { return recordset_->Column(index_).name; }
DataType Field::Type() const { return recordset_->Column(index_).type; }
int32_t Field::DefinedSize() const { return recordset_->Column(index_).defined_size; }
const Variant& Field::Value() const { return recordset_->Value(index_); }
void Field::Value(Variant value) { recordset_->SetValue(index_, std::move(value)); }
const Variant& Field::OriginalValue() const { return recordset_->OriginalValue(index_); }

// Goes through Value(), so the failures of reading the current row apply here too.
int32_t Field::ActualSize() const {
  const Variant& v = Value();
  switch (v.GetKind()) {
    case Variant::Kind::kEmpty:
    case Variant::Kind::kNull:
      return 0;
    case Variant::Kind::kBool:
    case Variant::Kind::kInt16:
      return 2;
    case Variant::Kind::kInt32:
      return 4;
    case Variant::Kind::kInt64:
    case Variant::Kind::kDouble:
      return 8;
    case Variant::Kind::kText:
      // Text is measured by CharCount, binary data by its byte count, so the two sizes are not
      // interchangeable.
      return static_cast<int32_t>(CharCount(v.Text()));
    case Variant::Kind::kBytes:
      return static_cast<int32_t>(v.GetBytes().size());
  }
  return 0;
}

}  // namespace pindrel::platform::db

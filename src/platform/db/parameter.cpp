/*
 * Holds one command parameter, checks its settings as they are made and converts its value when it
 * is to be bound. The constructor goes through the same setters as later changes, so both obey the
 * same rules. The value is stored as given and BoundValue converts it on each call, so type and
 * value may be set in either order.
 */
#include "platform/db/parameter.h"

#include <cmath>

#include "platform/convert.h"
#include "platform/db/errors.h"
#include "platform/error.h"

namespace pindrel::platform::db {

namespace {

bool IsKnownType(int32_t code) {
  switch (static_cast<DataType>(code)) {
    case DataType::kEmpty:
    case DataType::kSmallInt:
    case DataType::kInteger:
    case DataType::kSingle:
    case DataType::kDouble:
    case DataType::kCurrency:
    case DataType::kDate:
    case DataType::kBoolean:
    case DataType::kDecimal:
    case DataType::kTinyInt:
    case DataType::kBigInt:
    case DataType::kBinary:
    case DataType::kChar:
    case DataType::kWChar:
    case DataType::kNumeric:
    case DataType::kDBDate:
    case DataType::kDBTime:
    case DataType::kDBTimeStamp:
    case DataType::kVarChar:
    case DataType::kLongVarChar:
    case DataType::kVarWChar:
    case DataType::kLongVarWChar:
    case DataType::kVarBinary:
    case DataType::kLongVarBinary:
      return true;
  }
  return false;
}

}  // namespace

Parameter::Parameter(std::string name, int32_t type, int32_t direction, int32_t size, Variant value)
    : name_(std::move(name)), value_(std::move(value)) {
  Type(type);
  Direction(direction);
  Size(size);
}

// Checked before it is stored, so a refused code leaves the former type in place.
void Parameter::Type(int32_t type) {
  if (!IsKnownType(type)) {
    RaiseDb(dberr::kBadArguments, "The parameter type " + std::to_string(type) + " is unknown");
  }
  type_ = static_cast<DataType>(type);
}

void Parameter::Direction(int32_t direction) {
  if (direction < param::kInput || direction > param::kReturnValue) {
    RaiseDb(dberr::kBadArguments, "The parameter direction must lie in 1 to 4");
  }
  direction_ = direction;
}

void Parameter::Size(int32_t size) {
  if (size < 0) RaiseDb(dberr::kBadArguments, "The parameter size must not be negative");
  size_ = size;
}

bool Parameter::IsInput() const {
  return direction_ == param::kInput || direction_ == param::kInputOutput;
}

// Everything but plain input is read back, so an input/output parameter answers true here and in
// IsInput.
bool Parameter::IsOutput() const { return direction_ != param::kInput; }

// The long text and binary types are left out, as are the fixed-size ones.
bool Parameter::NeedsSize() const {
  switch (type_) {
    case DataType::kChar:
    case DataType::kWChar:
    case DataType::kVarChar:
    case DataType::kVarWChar:
    case DataType::kBinary:
    case DataType::kVarBinary:
      return true;
    default:
      return false;
  }
}

// An Empty value is bound as Null whatever the type, so the cases below see real values only.
Variant Parameter::BoundValue() const {
  if (value_.IsNull() || value_.IsEmpty()) return Variant::Null();
  switch (type_) {
    case DataType::kSmallInt:
    case DataType::kTinyInt:
      return Variant(ToInt16(value_.ToDouble()));
    case DataType::kInteger:
      return Variant(ToInt32(value_.ToDouble()));
    // A double has 53 bits of precision: 9007199254740993 passed through one would become
    // 9007199254740992. A fraction rounds to the nearest whole number, with ties going to the even
    // one in the default rounding mode, so 2.5 gives 2.
    case DataType::kBigInt:
      // A whole number stays exact; only a fraction is rounded through a double.
      if (std::optional<int64_t> whole = value_.ExactInteger()) return Variant(*whole);
      return Variant(static_cast<int64_t>(std::nearbyint(value_.ToDouble())));
    case DataType::kBoolean:
      // Anything other than zero is true, 0.5 and -1 included.
      return Variant(value_.ToDouble() != 0);
    case DataType::kSingle:
    case DataType::kDouble:
      return Variant(value_.ToDouble());
    case DataType::kBinary:
    case DataType::kVarBinary:
    case DataType::kLongVarBinary:
      return Variant(value_.ToBytes());
    case DataType::kCurrency:
    case DataType::kDecimal:
    case DataType::kNumeric:
      if (value_.IsText()) {
        // The result is dropped; the call is there to refuse text that is no number. The text
        // itself is bound, because a double cannot hold a decimal such as 0.10 exactly.
        StrictNumber(value_.Text());
        return value_;  // numeric text stays exact
      }
      return Variant(value_.ToDouble());
    case DataType::kEmpty:
      return value_;
    default:
      // Text types and the date and time types end here and are bound as text; bytes are refused
      // rather than read as characters.
      if (value_.IsBytes()) RaiseStandard(errnum::kTypeMismatch);
      return Variant(value_.ToText());
  }
}

}  // namespace pindrel::platform::db

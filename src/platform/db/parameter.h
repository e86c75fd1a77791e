// One parameter of a command: a name, a type code, a direction, a size and a value.
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/enums.h"
#include "platform/db/session.h"
#include "platform/variant.h"

namespace pindrel::platform::db {

class Parameter {
 public:
  // Raises dberr::kBadArguments for a type code that is no DataType, a direction outside 1
  // to 4, or a negative size.
  Parameter(std::string name, int32_t type, int32_t direction, int32_t size, Variant value);

  const std::string& Name() const { return name_; }
  void Name(std::string name) { name_ = std::move(name); }
  DataType Type() const { return type_; }
  void Type(int32_t type);
  int32_t Direction() const { return direction_; }
  void Direction(int32_t direction);
  int32_t Size() const { return size_; }
  void Size(int32_t size);
  const Variant& Value() const { return value_; }
  void Value(Variant value) { value_ = std::move(value); }

  // Whether the value goes to the statement (input and input/output parameters) and whether
  // it is read back from the result (output, input/output and return value).
  bool IsInput() const;
  bool IsOutput() const;
  // True for the variable-length types, which need a size before they can be appended.
  bool NeedsSize() const;

  // The value converted to the parameter's type, as it is bound: numbers for the numeric
  // types, text for the text types, bytes for the binary ones; Null stays Null. Raises
  // type mismatch (13) for a value that does not convert.
  Variant BoundValue() const;

 private:
  std::string name_;
  DataType type_ = DataType::kEmpty;
  int32_t direction_ = param::kInput;
  int32_t size_ = 0;
  Variant value_;
};

}  // namespace pindrel::platform::db

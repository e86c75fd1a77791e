// The parameter list of a command, in the order of the statement's ? placeholders.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/db/parameter.h"

namespace pindrel::platform::db {

class Parameters {
 public:
  // Appends `parameter`. Raises dberr::kBadParameter for a variable-length type without a
  // size, leaving the list unchanged.
  void Append(std::shared_ptr<Parameter> parameter);
  // The parameter at `index` (0 = first) or named `name` (ignoring letter case); raises
  // dberr::kItemNotFound when there is none.
  Parameter& Item(size_t index) const;
  Parameter& Item(std::string_view name) const;
  size_t Count() const { return list_.size(); }

 private:
  std::vector<std::shared_ptr<Parameter>> list_;
};

}  // namespace pindrel::platform::db

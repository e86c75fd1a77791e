/*
 * Keeps a command's parameter objects in a vector, checks each one as it is appended, and finds
 * them again by position or by a linear search on the name.
 */
#include "platform/db/parameters.h"

#include "platform/convert.h"
#include "platform/db/errors.h"

namespace pindrel::platform::db {

void Parameters::Append(std::shared_ptr<Parameter> parameter) {
  if (!parameter) RaiseDb(dberr::kBadArguments, "No parameter object was given to Append");
  if (parameter->NeedsSize() && parameter->Size() == 0) {
    RaiseDb(dberr::kBadParameter,
            "The parameter " + parameter->Name() + " is improperly defined: its type needs a size");
  }
  list_.push_back(std::move(parameter));
}

Parameter& Parameters::Item(size_t index) const {
  if (index >= list_.size()) {
    RaiseDb(dberr::kItemNotFound, "No parameter at position " + std::to_string(index));
  }
  return *list_[index];
}

Parameter& Parameters::Item(std::string_view name) const {
  for (const auto& p : list_) {
    // Append does not refuse duplicate names, so the first match in list order wins.
    if (EqualsNoCase(p->Name(), name)) return *p;
  }
  RaiseDb(dberr::kItemNotFound, "No parameter named " + std::string(name));
}

}  // namespace pindrel::platform::db

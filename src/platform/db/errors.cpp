#include "platform/db/errors.h"

#include "platform/error.h"

namespace pindrel::platform::db {

void RaiseDb(int32_t number, std::string description) {
  Raise(number, "pindrel.db", std::move(description));
}

}  // namespace pindrel::platform::db

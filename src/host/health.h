// The host's health: whether the settings load and the configured seal database answers.
#pragma once

#include <string>

namespace pindrel::host {

struct DatabaseHealth {
  bool ok = false;
  std::string reason;  // "ok", or what failed; never a password
};

// Loads the settings as the service does, opens the seal database they point at through the
// service's data layer and reads the first row of its cheque register (ZPGL).
DatabaseHealth CheckHealth();

}  // namespace pindrel::host

// The host's health: whether the settings load and the configured seal database answers.
#pragma once

#include <string>

namespace pindrel::host {

struct Health {
  bool ok = false;
  std::string reason;  // "ok", or what failed; never a password
};

// Loads the settings as the service does, opens the seal database they point at through the
// service's data layer and runs a trivial query on it.
Health CheckHealth();

}  // namespace pindrel::host

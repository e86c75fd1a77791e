// Room for the connections the host may hold: the process's open-file limit.
#pragma once

#include <string>

namespace pindrel::host {

struct FileLimit {
  unsigned connections = 0;  // the connections that fit under the limit now in force
  std::string message;       // why fewer than asked fit; empty when all do
};

// Raises the open-file limit (soft, and hard when allowed) so that `connections` sockets fit
// beside `reserve` other descriptors (database files, the worker pool's sessions, the server's
// own). When it cannot, says how many connections fit.
FileLimit FitFileLimit(unsigned connections, unsigned reserve);

}  // namespace pindrel::host

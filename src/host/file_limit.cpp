#include "host/file_limit.h"

#include <sys/resource.h>

#include <algorithm>

namespace pindrel::host {

FileLimit FitFileLimit(unsigned connections, unsigned reserve) {
  // Widened before adding, so the sum is not formed in unsigned, where it could wrap.
  const rlim_t need = static_cast<rlim_t>(connections) + reserve;
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < need) {
    rlimit raised{need, std::max(need, limit.rlim_max)};
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      // Raising the hard limit takes privilege; without it the soft limit can still go up to the
      // present hard one.
      raised = rlimit{limit.rlim_max, limit.rlim_max};
      setrlimit(RLIMIT_NOFILE, &raised);
    }
    // Read back, since either attempt may have failed.
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur >= need) return FileLimit{connections, {}};
  // The comparison keeps the unsigned subtraction from wrapping: limit 1024 with reserve 128 gives
  // 896, limit 100 gives 1.
  const unsigned fit =
      limit.rlim_cur > reserve ? static_cast<unsigned>(limit.rlim_cur - reserve) : 1;
  return FileLimit{fit, "the open-file limit is " + std::to_string(limit.rlim_cur) +
                            " and cannot be raised to " + std::to_string(need) +
                            "; serving at most " + std::to_string(fit) +
                            " connections instead of " + std::to_string(connections)};
}

}  // namespace pindrel::host

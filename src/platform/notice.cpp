#include "platform/notice.h"

#include <unistd.h>

#include <string>

namespace pindrel::platform {

void ShowNotice(std::string_view title, std::string_view text) noexcept {
  try {
    std::string line;
    line.reserve(title.size() + text.size() + 3);
    line.append(title).append(": ").append(text).append("\n");
    // One write call keeps the line whole; a short or failed write of a notice is not retried.
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    static_cast<void>(ignored);
  } catch (...) {
    // Out of memory while building a notice: nothing sensible is left to show.
  }
}

}  // namespace pindrel::platform

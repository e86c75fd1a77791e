#include "platform/notice.h"

#include <sys/uio.h>
#include <unistd.h>

#include <string>

namespace pindrel::platform {

void WriteStderrLine(std::string_view line) noexcept {
  // One writev keeps the line and its newline together without copying the line.
  char newline = '\n';
  iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {&newline, 1}};
  ssize_t ignored = ::writev(STDERR_FILENO, parts, 2);
  static_cast<void>(ignored);
}

void ShowNotice(std::string_view title, std::string_view text) noexcept {
  try {
    std::string line;
    line.reserve(title.size() + text.size() + 2);
    line.append(title).append(": ").append(text);
    WriteStderrLine(line);
  } catch (...) {
    // Out of memory while building a notice: nothing sensible is left to show.
  }
}

}  // namespace pindrel::platform

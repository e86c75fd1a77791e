#include "platform/notice.h"

#include <unistd.h>

#include <string>

namespace pindrel::platform {

void WriteStderrLine(std::string_view line) noexcept {
  try {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line).push_back('\n');
    ssize_t ignored = ::write(STDERR_FILENO, whole.data(), whole.size());
    static_cast<void>(ignored);
  } catch (...) {
    // Out of memory while building a line: nothing sensible is left to write.
  }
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

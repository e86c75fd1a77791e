// Operator notices, the stand-in for a modal message box: the service has no desktop, so a
// notice goes to standard error (under systemd it reaches the journal).
#pragma once

#include <string_view>

namespace pindrel::platform {

// Writes `line` and a newline to standard error in a single write, so that lines written by
// several threads (notices, access log, failure reports, the host's own messages) never
// interleave. A short or failed write is not retried. Never fails.
void WriteStderrLine(std::string_view line) noexcept;

// Writes "<title>: <text>" as one line to standard error, as `WriteStderrLine` does.
void ShowNotice(std::string_view title, std::string_view text) noexcept;

}  // namespace pindrel::platform

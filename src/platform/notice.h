// Operator notices, the stand-in for a modal message box: the service has no desktop, so a
// notice goes to standard error (under systemd it reaches the journal).
#pragma once

#include <string_view>

namespace pindrel::platform {

// Writes "<title>: <text>" as one line to standard error, in a single write so that notices
// of several threads never interleave. Never fails.
void ShowNotice(std::string_view title, std::string_view text) noexcept;

}  // namespace pindrel::platform

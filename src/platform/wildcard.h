// Wildcard patterns of file names, matched as the Windows file system matches them.
#pragma once

#include <string_view>

namespace pindrel::platform {

// True when `text` holds a wildcard character (* or ?).
bool HasWildcards(std::string_view text);

// Whether the file name `name` matches `pattern`: * stands for any run of characters
// (none included), ? for exactly one character, everything else for itself with letter
// case ignored. "*.*" matches every name, with or without an extension.
bool MatchesWildcard(std::string_view name, std::string_view pattern);

}  // namespace pindrel::platform

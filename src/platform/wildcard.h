// Wildcard patterns: file names as the Windows file system matches them, and the like-patterns
// that the account-number settings are written in.
#pragma once

#include <string_view>

namespace pindrel::platform {

// True when `text` holds a wildcard character (* or ?).
bool HasWildcards(std::string_view text);

// Whether the file name `name` matches `pattern`: * stands for any run of characters
// (none included), ? for exactly one character, everything else for itself with letter
// case ignored. "*.*" matches every name, with or without an extension.
bool MatchesWildcard(std::string_view name, std::string_view pattern);

// Whether the whole of `text` matches the like-pattern `pattern`, letter case included:
// ? is any one character, * any run of characters (none included), # one digit 0-9,
// [list] one character of the list and [!list] one character not in it (a list holds
// characters and ascending ranges such as 0-9; a - first or last is itself; [] matches no
// character at all); every other character stands for itself. Raises invalid pattern
// string (93) for a [ without its ] or a descending range.
bool MatchesLikePattern(std::string_view text, std::string_view pattern);

}  // namespace pindrel::platform

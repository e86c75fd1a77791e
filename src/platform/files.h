// Text-file reading as the scripting file-system object offers it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pindrel::platform {

// True when `path` names an existing regular file (or a link to one).
bool FileExists(const std::filesystem::path& path);

// The first line of an ANSI text file, converted to UTF-8; the line break (CR, LF or
// CR LF) is not part of it. Raises 53 when the file cannot be found, 70 when it cannot be
// opened, and 62 (input past end of file) when it holds no line at all (zero length).
std::string ReadFirstLine(const std::filesystem::path& path);

// ReadFirstLine for a file that opens and is a regular file; nullopt, with nothing raised,
// when `path` cannot be opened or is no regular file. One system call fewer than a
// FileExists test followed by ReadFirstLine.
std::optional<std::string> ReadFirstLineIfRegular(const std::filesystem::path& path);

}  // namespace pindrel::platform

// How Windows-style paths of the settings map onto this file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pindrel::platform {

// The folder that stands for the Windows folder: PINDREL_WINDIR, default /etc/pindrel.
std::filesystem::path WindowsFolder();

// The folder under which drive letters live: PINDREL_DRIVES, default
// /var/lib/pindrel/drives. Drive X: is the subfolder "x" of it.
std::filesystem::path DriveRoot();

// A configured path in local form: "\" becomes "/", a drive prefix "X:" becomes
// DriveRoot()/x, and runs of separators collapse into one ("c:\" + "\vrk.dat" works). The
// folder of a drive that is named is created when it is missing, as a drive always exists.
std::filesystem::path LocalPath(std::string_view configured);

// LocalPath, with the letter case of existing components matched as a case-insensitive
// file system would: each component that does not exist as written is replaced by the
// one entry of its folder whose name equals it ignoring case, when there is one.
std::filesystem::path ResolvePath(std::string_view configured);

// The regular file that ResolvePath(configured) names, or nullopt when it names none. One
// stat when the configured spelling names the file as written.
std::optional<std::filesystem::path> ResolveFile(std::string_view configured);

// A profile-function file name: a bare name (no separator) is looked up in
// WindowsFolder(); any other name is ResolvePath(name).
std::filesystem::path ResolveProfileFile(std::string_view name);

// The file a profile-function name means when its letter case needs no matching, as text:
// the Windows folder joined with a bare name, else LocalPath(name). ResolveProfileFile(name)
// gives this path whenever something exists there.
std::string ProfileFileAsWritten(std::string_view name);

// The library's own folder, where a seal.ini wins over all others and the bundled components
// live in components/. It is the folder of the library's file (libpindrel.so, or the
// executable it is linked into), except in the installed layout, where that folder holds a
// folder "pindrel" (lib/libpindrel.so beside lib/pindrel/): then it is that folder.
// PINDREL_MODULE_DIR, when set, stands for it.
std::filesystem::path ModuleFolder();

// Makes ModuleFolder() that of the loaded file (shared library or executable) holding `code`
// instead of the file holding this code. A program that carries the library's code linked in
// calls it with an address in the libpindrel.so it links, so that it reads the same files as
// every host of that library. Takes effect only before the first call of ModuleFolder().
void AnchorModuleFolder(const void* code);

}  // namespace pindrel::platform

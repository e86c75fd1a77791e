// Which shared library provides a component: the registry of programmatic names and library
// names. Bundled defaults live in ComponentFolder(); the registry file "components.ini" in the
// Windows folder overrides them:
//   [PROGID]     programmatic name = library path   e.g. Ciphercom.Cipher=/opt/bank/cipher.so
//   [LIBRARIES]  library name = library path        e.g. KeyDll=/opt/bank/keydll.so
// The file is read with the profile rules (platform/profile.h): section and key names ignore
// letter case, and a library name is found with or without a ".dll" ending. A relative path
// is taken from the registry file's folder; "\" and drive prefixes map as in LocalPath.
#pragma once

#include <filesystem>
#include <string_view>

namespace pindrel::platform {

// The folder of the bundled component libraries: PINDREL_COMPONENT_DIR when set, else
// ModuleFolder()/components.
std::filesystem::path ComponentFolder();

// The registry file: "components.ini" in WindowsFolder() (its name matched ignoring case).
std::filesystem::path ComponentRegistryFile();

// The library file that provides the programmatic name `progid`. Raises "ActiveX component
// can't create object" (429) when neither the registry file nor the bundled set knows it.
std::filesystem::path ProgIdLibrary(std::string_view progid);

// The library file registered under the library name `name` ("KeyDll", "pdcheck.dll").
// Raises file not found (53) when neither the registry file nor the bundled set knows it.
std::filesystem::path NamedLibrary(std::string_view name);

}  // namespace pindrel::platform

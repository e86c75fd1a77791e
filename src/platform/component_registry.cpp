/*
 * Turns a component's name into the path of the library that provides it. A lookup goes first to
 * the registry file and then to the table of bundled libraries compiled in here, so an entry in
 * the file overrides a bundled one of the same name. When both come up empty, the error text names
 * the two places where a library can be put. The result is a path and no more: the library file is
 * neither opened nor tested for existence here.
 */
#include "platform/component_registry.h"

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "platform/convert.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/file_view.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace pindrel::platform {
namespace fs = std::filesystem;
namespace {

struct Bundled {
  std::string_view name;
  std::string_view file;  // the OUTPUT_NAME + ".so" of the target in components/CMakeLists.txt
};
constexpr Bundled kBundledProgIds[] = {{"Ciphercom.Cipher", "ciphercom.so"}};
constexpr Bundled kBundledLibraries[] = {{"KeyDll", "keydll.so"}, {"pdcheck", "pdcheck.so"}};

constexpr std::string_view kProgIdSection = "PROGID";
constexpr std::string_view kLibrarySection = "LIBRARIES";
constexpr size_t kMaxPath = 4096;  // PATH_MAX: the profile read's buffer for a path

// A library name without a ".dll" ending, which the Windows loader would have added.
std::string_view LibraryStem(std::string_view name) {
  constexpr std::string_view kDll = ".dll";
  // The strict size test leaves a name that is just ".dll" whole instead of cutting it to nothing.
  // "pdcheck.DLL" has 11 characters and loses 4, giving "pdcheck".
  if (name.size() > kDll.size() && EqualsNoCase(name.substr(name.size() - kDll.size()), kDll)) {
    name.remove_suffix(kDll.size());
  }
  return name;
}

// The path that [section] of the registry file gives for the first of `keys` it has.
std::optional<fs::path> RegisteredPath(std::string_view section,
                                       std::initializer_list<std::string_view> keys) {
  const fs::path registry = ComponentRegistryFile();
  if (!PathExists(registry.string())) return std::nullopt;  // the usual case: one look, no reads
  std::string value;
  for (std::string_view key : keys) {
    // A result of 0 counts as no entry, so the search moves on to the next key instead of
    // returning an empty path.
    if (ReadProfileString(section, key, kMaxPath, value, registry.string()) == 0) continue;
    fs::path path = LocalPath(value);
    // The entry "lib/x.so" in /w/components.ini gives /w/lib/x.so, whatever the current directory
    // is.
    return path.is_relative() ? registry.parent_path() / path : path;
  }
  return std::nullopt;
}

// The bundled library for `name` (letter case ignored) among `bundled`.
std::optional<fs::path> BundledPath(std::string_view name, std::span<const Bundled> bundled) {
  for (const Bundled& entry : bundled) {
    if (EqualsNoCase(entry.name, name)) return ComponentFolder() / entry.file;
  }
  return std::nullopt;
}

std::string NotRegistered(std::string_view what, std::string_view name, std::string_view section) {
  return "no component library is registered under the " + std::string(what) + " \"" +
         std::string(name) + "\" (bundled ones are in " + ComponentFolder().string() +
         "; others go to [" + std::string(section) + "] of " + ComponentRegistryFile().string() +
         ")";
}

}  // namespace

fs::path ComponentFolder() {
  if (auto dir = env::Value("PINDREL_COMPONENT_DIR")) return fs::path(*dir);
  return ModuleFolder() / "components";
}

fs::path ComponentRegistryFile() { return ResolveProfileFile("components.ini"); }

fs::path ProgIdLibrary(std::string_view progid) {
  if (auto path = RegisteredPath(kProgIdSection, {progid})) return *path;
  if (auto path = BundledPath(progid, kBundledProgIds)) return *path;
  Raise(errnum::kCannotCreateObject, std::string(progid),
        StandardDescription(errnum::kCannotCreateObject) + ": " +
            NotRegistered("programmatic name", progid, kProgIdSection));
}

fs::path NamedLibrary(std::string_view name) {
  const std::string_view stem = LibraryStem(name);
  // Both spellings are tried, the bare one first, so if the file has both entries the bare one
  // wins. "PDCHECK.DLL" is looked up as "PDCHECK" and then as "PDCHECK.dll".
  if (auto path = RegisteredPath(kLibrarySection, {stem, std::string(stem) + ".dll"})) {
    return *path;
  }
  if (auto path = BundledPath(stem, kBundledLibraries)) return *path;
  // The error carries the name as the caller wrote it, ending included, not the stem that was
  // searched for.
  Raise(errnum::kFileNotFound, std::string(name),
        StandardDescription(errnum::kFileNotFound) + ": " +
            NotRegistered("library name", name, kLibrarySection));
}

}  // namespace pindrel::platform

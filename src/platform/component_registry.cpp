#include "platform/component_registry.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/codepage.h"
#include "platform/convert.h"
#include "platform/error.h"
#include "platform/paths.h"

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

std::string_view TrimBlanks(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// A library name without a ".dll" ending, which the Windows loader would have added.
std::string_view LibraryStem(std::string_view name) {
  name = TrimBlanks(name);
  constexpr std::string_view kDll = ".dll";
  if (name.size() > kDll.size() && EqualsNoCase(name.substr(name.size() - kDll.size()), kDll)) {
    name.remove_suffix(kDll.size());
  }
  return name;
}

bool SameLibrary(std::string_view a, std::string_view b) {
  return EqualsNoCase(LibraryStem(a), LibraryStem(b));
}

bool SameProgId(std::string_view a, std::string_view b) {
  return EqualsNoCase(TrimBlanks(a), TrimBlanks(b));
}

// The value of the first key of [section] for which `matches(key)` holds, read with the
// profile rules: section and key names ignore letter case, blanks around names and values
// go, one pair of double quotes around a value goes, and the file is in the ANSI code page.
template <class Matches>
std::optional<std::string> RegistryValue(const fs::path& file, std::string_view section,
                                         Matches matches) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  bool in_section = false;
  std::string raw;
  while (std::getline(in, raw)) {
    const std::string line = FromAnsi(raw);
    std::string_view text = TrimBlanks(line);
    if (text.empty() || text.front() == ';') continue;
    if (text.front() == '[') {
      const size_t close = text.find(']');
      in_section = close != std::string_view::npos &&
                   EqualsNoCase(TrimBlanks(text.substr(1, close - 1)), section);
      continue;
    }
    const size_t eq = text.find('=');
    if (!in_section || eq == std::string_view::npos || !matches(text.substr(0, eq))) continue;
    std::string_view value = TrimBlanks(text.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::nullopt;
}

// The library for `name`: the registry file's entry, else the bundled one, else nullopt.
template <class Same>
std::optional<fs::path> Lookup(std::string_view section, std::string_view name, const auto& bundled,
                               Same same) {
  const fs::path registry = ComponentRegistryFile();
  if (auto value =
          RegistryValue(registry, section, [&](std::string_view key) { return same(key, name); })) {
    fs::path path = LocalPath(*value);
    return path.is_relative() ? registry.parent_path() / path : path;
  }
  for (const Bundled& entry : bundled) {
    if (same(entry.name, name)) return ComponentFolder() / entry.file;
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
  if (const char* dir = std::getenv("PINDREL_COMPONENT_DIR"); dir && *dir) return fs::path(dir);
  return ModuleFolder() / "components";
}

fs::path ComponentRegistryFile() { return ResolveProfileFile("components.ini"); }

fs::path ProgIdLibrary(std::string_view progid) {
  if (auto path = Lookup(kProgIdSection, progid, kBundledProgIds, SameProgId)) return *path;
  Raise(errnum::kCannotCreateObject, std::string(progid),
        StandardDescription(errnum::kCannotCreateObject) + ": " +
            NotRegistered("programmatic name", progid, kProgIdSection));
}

fs::path NamedLibrary(std::string_view name) {
  if (auto path = Lookup(kLibrarySection, name, kBundledLibraries, SameLibrary)) return *path;
  Raise(errnum::kFileNotFound, std::string(name),
        StandardDescription(errnum::kFileNotFound) + ": " +
            NotRegistered("library name", name, kLibrarySection));
}

}  // namespace pindrel::platform

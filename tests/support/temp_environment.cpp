/*
 * Creates a private folder tree, points environment variables at it and undoes both at the end.
 * The constructor changes variables through Set, which first notes the old value in saved_; the
 * destructor works back through that list and then removes the tree. The file writers convert
 * lines to the ANSI code page.
 */
#include "support/temp_environment.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "platform/codepage.h"
#include "platform/paths.h"

namespace pindrel::testing {
namespace fs = std::filesystem;

TempEnvironment::TempEnvironment() {
  static std::atomic<int> sequence{0};
  // The process id separates test programs running at once, and the counter separates instances
  // within one.
  root_ = fs::temp_directory_path() /
          ("pindrel-test-" + std::to_string(::getpid()) + "-" + std::to_string(sequence++));
  fs::remove_all(root_);
  for (const fs::path& dir : {WinDir(), ModuleDir(), DataDir(), root_ / "drives"}) {
    fs::create_directories(dir);
  }
  // The bundled components live beside the test programs; keep finding them there once
  // the module folder is moved into the private folder.
  if (!std::getenv("PINDREL_COMPONENT_DIR")) {
    Set("PINDREL_COMPONENT_DIR", (platform::ModuleFolder() / "components").string());
  }
  Set("PINDREL_WINDIR", WinDir().string());
  Set("PINDREL_MODULE_DIR", ModuleDir().string());
  Set("PINDREL_DATADIR", DataDir().string());
  Set("PINDREL_DRIVES", (root_ / "drives").string());
}

TempEnvironment::~TempEnvironment() {
  // Goes backwards so that a variable set twice ends with its oldest value.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second == std::string(1, '\0')) {
      unsetenv(it->first.c_str());
    } else {
      setenv(it->first.c_str(), it->second.c_str(), 1);
    }
  }
  // With an error code remove_all reports failure without throwing, which would end the program in
  // a destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void TempEnvironment::Set(const char* name, const std::string& value) {
  const char* old = std::getenv(name);
  // An environment value cannot contain a NUL character, so this mark differs from a variable set
  // to an empty text.
  saved_.emplace_back(name, old ? std::string(old) : std::string(1, '\0'));
  setenv(name, value.c_str(), 1);
}

void TempEnvironment::WriteAnsiFile(const fs::path& path, const std::vector<std::string>& lines) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << platform::ToAnsi(line) << "\r\n";
}

void TempEnvironment::WriteSealIni(
    const std::map<std::string, std::map<std::string, std::string>>& sections) const {
  std::vector<std::string> lines;
  for (const auto& [section, keys] : sections) {
    lines.push_back("[" + section + "]");
    for (const auto& [key, value] : keys) lines.push_back(key + "=" + value);
  }
  WriteAnsiFile(ModuleDir() / "seal.ini", lines);
}

}  // namespace pindrel::testing

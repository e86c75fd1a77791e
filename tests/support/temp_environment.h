// A private folder per test process with the environment variables that point the
// library at it: the Windows-folder stand-in, the module folder (seal.ini beside the
// library), the drive root and the data folder. Removed, and the variables restored, at
// destruction.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pindrel::testing {

class TempEnvironment {
 public:
  TempEnvironment();
  ~TempEnvironment();
  TempEnvironment(const TempEnvironment&) = delete;
  TempEnvironment& operator=(const TempEnvironment&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path WinDir() const { return root_ / "windir"; }
  std::filesystem::path ModuleDir() const { return root_ / "module"; }
  std::filesystem::path DataDir() const { return root_ / "data"; }

  // Writes `lines` (UTF-8) as a CRLF text file in the ANSI code page.
  static void WriteAnsiFile(const std::filesystem::path& path, const std::vector<std::string>& lines);

  // Writes seal.ini beside the module from section -> (key -> value), in the ANSI code page.
  void WriteSealIni(const std::map<std::string, std::map<std::string, std::string>>& sections) const;

 private:
  void Set(const char* name, const std::string& value);

  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::string>> saved_;  // name, previous value ("\0" = unset)
};

}  // namespace pindrel::testing

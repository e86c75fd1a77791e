// A per-test temporary folder, unique per process and test (or per benchmark run), with the Windows
// folder, the drive root, the library's folder and the data folder pointed into it. The bundled
// components stay where the test programs find them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/paths.h"

namespace pindrel::testing {

class IniFolder {
 public:
  IniFolder() {
    // Named after the running test; a program outside a test (a benchmark) gets "run".
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        info ? std::string(info->test_suite_name()) + "-" + info->name() : std::string("run");
    for (char& c : name) c = c == '/' ? '_' : c;  // parameterised tests are named "Suite/0"
    root_ = std::filesystem::temp_directory_path() /
            ("pindrel-ini-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(root_);
    for (const char* sub : {"win", "module", "drives", "data"}) {
      std::filesystem::create_directories(root_ / sub);
    }
    // Moving the module folder would move the components folder with it.
    setenv("PINDREL_COMPONENT_DIR", (platform::ModuleFolder() / "components").c_str(), 0);
    setenv("PINDREL_WINDIR", (root_ / "win").c_str(), 1);
    setenv("PINDREL_MODULE_DIR", (root_ / "module").c_str(), 1);
    setenv("PINDREL_DRIVES", (root_ / "drives").c_str(), 1);
    setenv("PINDREL_DATADIR", (root_ / "data").c_str(), 1);
  }
  IniFolder(const IniFolder&) = delete;
  IniFolder& operator=(const IniFolder&) = delete;
  ~IniFolder() {
    unsetenv("PINDREL_WINDIR");
    unsetenv("PINDREL_MODULE_DIR");
    unsetenv("PINDREL_DRIVES");
    unsetenv("PINDREL_DATADIR");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path win() const { return root_ / "win"; }
  std::filesystem::path module() const { return root_ / "module"; }
  std::filesystem::path data() const { return root_ / "data"; }
  std::filesystem::path drive(char letter) const {
    return root_ / "drives" / std::string(1, letter);
  }

  // Writes `utf8` converted to the ANSI code page to `file` (folders created), replacing it.
  static void Write(const std::filesystem::path& file, std::string_view utf8) {
    WriteBytes(file, platform::ToAnsi(utf8));
  }
  // Writes `lines` as CRLF lines in the ANSI code page.
  static void WriteLines(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    Write(file, text);
  }
  // Writes an INI file from section -> (key -> value), as WriteLines does.
  static void WriteIni(const std::filesystem::path& file,
                       const std::map<std::string, std::map<std::string, std::string>>& sections) {
    std::vector<std::string> lines;
    for (const auto& [section, keys] : sections) {
      lines.push_back("[" + section + "]");
      for (const auto& [key, value] : keys) lines.push_back(key + "=" + value);
    }
    WriteLines(file, lines);
  }
  static void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  static std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path root_;
};

}  // namespace pindrel::testing

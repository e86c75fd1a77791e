/*
 * Prepares settings, a key file and component lookup around a seal database, and sends requests
 * through Reply. SetUp lets the base fixture finish before it writes seal.ini and the key. Call
 * builds a message, hands it to Ask and extracts the result from the answer.
 */
#include "service/service_db.h"

#include <stdlib.h>

#include <fstream>

#include "pindrel/clsCheckMa.h"
#include "platform/paths.h"
#include "helpers/call_message.h"
#include "helpers/ini_folder.h"

namespace pindrel::testing {

void ServiceDbTest::SetUp() {
  component_dir_ = (platform::ModuleFolder() / "components").string();
  SealDbTest::SetUp();
  // A skip or fatal failure in the base SetUp only returns from that function, so it must be
  // checked here before anything uses dir_.
  if (IsSkipped() || HasFatalFailure()) return;
  setenv("PINDREL_COMPONENT_DIR", component_dir_.c_str(), 1);
  key_dir_ = dir_ / "keys";
  WriteSettings();
  WriteKey({kCentreKey});
}

void ServiceDbTest::WriteSettings(
    const std::map<std::string, std::map<std::string, std::string>>& extra) {
  std::map<std::string, std::map<std::string, std::string>> sections = {
      {"MIMASYSTEM", {{"KEYPATH", key_dir_.string()}, {"MIMA", "0"}}},
      {"BANKPARAM", {{"CHEQUENOLENGTH", "8"}}},
  };
  // Merges key by key: an extra MIMA replaces "0" but leaves KEYPATH as it is.
  for (const auto& [section, keys] : extra) {
    for (const auto& [key, value] : keys) sections[section][key] = value;
  }
  WriteSealIni(sections);
}

void ServiceDbTest::WriteKey(const std::vector<std::string>& lines) {
  IniFolder::WriteLines(key_dir_ / "vrk.dat", lines);
}

void ServiceDbTest::RemoveKey() { std::filesystem::remove(key_dir_ / "vrk.dat"); }

void ServiceDbTest::UseCipherLibrary(const std::string& path) {
  std::ofstream(dir_ / "components.ini") << "[PROGID]\r\nCiphercom.Cipher=" << path << "\r\n";
}

std::string ServiceDbTest::Ask(std::string request) {
  clsCheckMa service;
  EXPECT_EQ(service.Reply(request), 0);
  last_outcome_ = service.LastOutcome();
  return request;
}

std::pair<std::string, std::string> ServiceDbTest::Call(
    const std::string& function, const std::vector<std::pair<std::string, std::string>>& params) {
  return ResultOf(Ask(CallMessage(function, params)));
}

}  // namespace pindrel::testing

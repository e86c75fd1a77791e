// A service over a real seal database: the backend fixture's database, a seal.ini beside the
// module that points the service at it, a centre key file, and the bundled components.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/seal_backend.h"
#include "pindrel/outcome.h"

namespace pindrel::testing {

class ServiceDbTest : public SealDbTest {
 public:
  // 64 characters once transformed: what CHECKMA needs of a centre key.
  static constexpr char kCentreKey[] =
      "0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef";

  void SetUp() override;

  // Rewrites seal.ini: the database settings, KEYPATH, CHEQUENOLENGTH 8, plus `extra`.
  void WriteSettings(const std::map<std::string, std::map<std::string, std::string>>& extra = {});
  void WriteKey(const std::vector<std::string>& lines);
  void RemoveKey();
  // Points "Ciphercom.Cipher" at another library through components.ini.
  void UseCipherLibrary(const std::string& path);

  // Reply on a fresh service instance; its outcome is kept in last_outcome_.
  std::string Ask(std::string request);
  // Reply to a call message; RETURN/VALUE as a number and RETURN/ERROR/MESSAGE.
  std::pair<std::string, std::string> Call(
      const std::string& function, const std::vector<std::pair<std::string, std::string>>& params);

  std::filesystem::path key_dir_;
  ReplyOutcome last_outcome_;
  std::string component_dir_;
};

}  // namespace pindrel::testing

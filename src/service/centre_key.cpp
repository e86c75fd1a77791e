// The centre key: read from the key file for every GETKEY and CHECKMA, never cached.
#include "service/centre_key.h"

#include "config/CSysCfg.h"
#include "pindrel/clsCheckMa.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace pindrel {

std::string ReadCentreKeyFile(CSysCfg& config) {
  const std::string folder = config.GetINIData("MIMASYSTEM", "KEYPATH", "c:\\", "seal.ini");
  const auto path = platform::ResolveFile(folder + "\\vrk.dat");
  if (!path) return {};
  return platform::ReadFirstLine(*path);
}

std::string clsCheckMa::ReadCentreKey() { return ReadCentreKeyFile(*m_objSysCfg); }

int16_t clsCheckMa::GetKey(std::string& message) {
  const std::string key = ReadCentreKey();
  if (key.empty()) {
    message = "中心密钥文件丢失!";
    return 0;
  }
  message = key;
  return 1;
}

}  // namespace pindrel

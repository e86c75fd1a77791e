// The centre key: read from the key file for every GETKEY and CHECKMA, never cached.
#include "service/centre_key.h"

#include "config/CSysCfg.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "service/service_core.h"

namespace pindrel {

std::string CentreKeyFile(CSysCfg& config) {
  return config.GetINIData("MIMASYSTEM", "KEYPATH", "c:\\", "seal.ini") + "\\vrk.dat";
}

std::string ReadCentreKeyFile(CSysCfg& config) {
  const std::string configured = CentreKeyFile(config);
  // The usual case: the file opens as configured. Anything else takes the long way, which
  // matches letter case and tells a missing file from an unreadable one.
  if (auto key = platform::ReadFirstLineIfRegular(platform::LocalPath(configured))) return *key;
  const auto path = platform::ResolveFile(configured);
  if (!path) return {};
  return platform::ReadFirstLine(*path);
}

std::string ServiceCore::ReadCentreKey() { return ReadCentreKeyFile(*m_objSysCfg); }

int16_t ServiceCore::GetKey(std::string& message) {
  const std::string key = ReadCentreKey();
  if (key.empty()) {
    message = kCentreKeyMissing;
    Refuse(Refusal::kKeyMissing);
    return 0;
  }
  message = key;
  return 1;
}

}  // namespace pindrel

// Reading the centre key file.
#pragma once

#include <string>

namespace pindrel {

class CSysCfg;

// The answer of GETKEY and CHECKMA when there is no centre key file.
inline constexpr char kCentreKeyMissing[] = "中心密钥文件丢失!";

// The centre key file as configured: vrk.dat in the folder [MIMASYSTEM] KEYPATH (default
// "c:\"), a Windows-style path.
std::string CentreKeyFile(CSysCfg& config);

// The first line of the centre key file vrk.dat in the folder [MIMASYSTEM] KEYPATH
// (default "c:\"), as stored; an empty text when the file does not exist. Raises when the
// file exists but cannot be read or holds no line.
std::string ReadCentreKeyFile(CSysCfg& config);

}  // namespace pindrel

// The five database login slots (user name and password), kept out of the settings files:
// in a credentials file that only its owner may read, or in environment variables. Their
// values are never logged and never put into an error text.
#pragma once

#include <array>
#include <filesystem>
#include <string>

namespace pindrel::platform::db {

struct Login {
  std::string user;
  std::string password;
};

inline constexpr size_t kLoginSlots = 5;
using LoginSlots = std::array<Login, kLoginSlots>;

// The credentials file: PINDREL_CREDENTIALS, default WindowsFolder()/credentials.ini. Raises
// 5 naming the variable when it is set to a folder or to no existing file.
std::filesystem::path CredentialsFile();

// Slot n from the file's section [SLOTn] (keys USER and PASSWORD, read by the profile
// functions), each value replaced by
// PINDREL_DB_USER_n / PINDREL_DB_PASSWORD_n when that variable is set. A missing file gives
// empty slots. Raises permission denied (70) naming the file and the fix when group or others
// have any access to it, or when it cannot be read.
LoginSlots LoadLoginSlots();

}  // namespace pindrel::platform::db

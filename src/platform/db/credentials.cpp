#include "platform/db/credentials.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace pindrel::platform::db {

namespace {

constexpr const char* kSource = "pindrel.credentials";
constexpr size_t kMaxValueBytes = 1024;

void Override(std::string& value, const std::string& variable) {
  if (const char* v = std::getenv(variable.c_str())) value = v;
}

}  // namespace

std::filesystem::path CredentialsFile() {
  const char* file = std::getenv("PINDREL_CREDENTIALS");
  return file && *file ? std::filesystem::path(file) : WindowsFolder() / "credentials.ini";
}

LoginSlots LoadLoginSlots() {
  LoginSlots slots;
  std::filesystem::path file = CredentialsFile();
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
      Raise(errnum::kPermissionDenied, kSource,
            "The credentials file " + file.string() +
                " may be read by other users; make it readable by its owner only (chmod 600 " +
                file.string() + ")");
    }
    if (::access(file.c_str(), R_OK) != 0) {
      Raise(errnum::kPermissionDenied, kSource,
            "The credentials file " + file.string() + " cannot be read");
    }
    for (size_t n = 0; n < kLoginSlots; ++n) {
      std::string section = "SLOT" + std::to_string(n);
      ReadProfileString(section, "USER", kMaxValueBytes, slots[n].user, file.string());
      ReadProfileString(section, "PASSWORD", kMaxValueBytes, slots[n].password, file.string());
    }
  }
  for (size_t n = 0; n < kLoginSlots; ++n) {
    Override(slots[n].user, "PINDREL_DB_USER_" + std::to_string(n));
    Override(slots[n].password, "PINDREL_DB_PASSWORD_" + std::to_string(n));
  }
  return slots;
}

}  // namespace pindrel::platform::db

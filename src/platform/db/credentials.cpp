#include "platform/db/credentials.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace pindrel::platform::db {

namespace {

constexpr const char* kSource = "pindrel.credentials";
constexpr size_t kMaxValueBytes = 1024;

// Replaces slot values by PINDREL_DB_USER_n / PINDREL_DB_PASSWORD_n, in one pass over the
// environment instead of ten getenv scans; as with getenv, a name's first entry counts.
void OverrideFromEnvironment(LoginSlots& slots) {
  constexpr std::string_view kUser = "PINDREL_DB_USER_";
  constexpr std::string_view kPassword = "PINDREL_DB_PASSWORD_";
  std::array<bool, 2 * kLoginSlots> seen{};
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with("PINDREL_DB_")) continue;
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, eq);
    const bool user = name.starts_with(kUser);
    if (!user && !name.starts_with(kPassword)) continue;
    const std::string_view number = name.substr(user ? kUser.size() : kPassword.size());
    if (number.size() != 1 || number[0] < '0' || number[0] >= '0' + int{kLoginSlots}) continue;
    const size_t slot = static_cast<size_t>(number[0] - '0');
    if (std::exchange(seen[user ? slot : kLoginSlots + slot], true)) continue;
    (user ? slots[slot].user : slots[slot].password) = std::string(text.substr(eq + 1));
  }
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
    const ProfileSnapshot credentials(file.string());  // one consistent read for all slots
    for (size_t n = 0; n < kLoginSlots; ++n) {
      std::string section = "SLOT" + std::to_string(n);
      credentials.Read(section, "USER", kMaxValueBytes, slots[n].user);
      credentials.Read(section, "PASSWORD", kMaxValueBytes, slots[n].password);
    }
  }
  OverrideFromEnvironment(slots);
  return slots;
}

}  // namespace pindrel::platform::db

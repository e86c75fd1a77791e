/*
 * Collects a user and password for each login slot, first from an optional credentials file and
 * then from environment variables, which win. The file is refused with an error when its
 * permissions are too open or it cannot be read. The result is memoized separately for each
 * thread.
 */
#include "platform/db/credentials.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/environment.h"
#include "platform/error.h"
#include "platform/file_view.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace pindrel::platform::db {

namespace {

constexpr const char* kSource = "pindrel.credentials";
constexpr size_t kMaxValueBytes = 1024;

// Replaces slot values by PINDREL_DB_USER_n / PINDREL_DB_PASSWORD_n where they are set.
void OverrideFromEnvironment(LoginSlots& slots) {
  const auto users = env::Slots("PINDREL_DB_USER_");
  const auto passwords = env::Slots("PINDREL_DB_PASSWORD_");
  for (size_t n = 0; n < kLoginSlots; ++n) {
    // User and password are replaced independently, so a slot may take its user from the
    // environment and its password from the file.
    if (users[n]) slots[n].user = *users[n];
    if (passwords[n]) slots[n].password = *passwords[n];
  }
}

}  // namespace

std::filesystem::path CredentialsFile() {
  if (auto file = env::Value("PINDREL_CREDENTIALS")) return std::filesystem::path(*file);
  return WindowsFolder() / "credentials.ini";
}

namespace {

LoginSlots ReadLoginSlots() {
  LoginSlots slots;
  std::filesystem::path file = CredentialsFile();
  struct stat st {};
  // Without a file the slots keep their initial values and only the environment fills them.
  if (StatPath(file.string(), st)) {
    // Any group or other permission bit is enough to refuse the file: mode 0640 fails, 0600
    // passes. This holds even when the environment would override every slot.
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
  // Must come after the file is read, or the file's values would replace those from the
  // environment.
  OverrideFromEnvironment(slots);
  return slots;
}

}  // namespace

LoginSlots LoadLoginSlots() {
  // Every connection of a request reads the same slots: they are read once per view.
  thread_local ViewMemo<LoginSlots> slots;
  return slots.Get({}, ReadLoginSlots);
}

}  // namespace pindrel::platform::db

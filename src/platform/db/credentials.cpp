#include "platform/db/credentials.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/convert.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace pindrel::platform::db {

namespace {

constexpr const char* kSource = "pindrel.credentials";

// Fills the slots from the INI text of the file: [SLOTn] sections with USER and PASSWORD;
// names compare ignoring letter case, values lose surrounding blanks, ';' starts a comment line.
void ReadFile(std::istream& in, LoginSlots& slots) {
  Login* current = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string text = Trim(line);
    if (text.empty() || text[0] == ';') continue;
    if (text.front() == '[') {
      current = nullptr;
      std::string name = UpperCase(Trim(text.substr(1, text.find(']') - 1)));
      if (name.size() == 5 && name.compare(0, 4, "SLOT") == 0 && name[4] >= '0' &&
          name[4] < static_cast<char>('0' + kLoginSlots)) {
        current = &slots[static_cast<size_t>(name[4] - '0')];
      }
      continue;
    }
    size_t eq = text.find('=');
    if (!current || eq == std::string::npos) continue;
    std::string key = UpperCase(Trim(text.substr(0, eq)));
    std::string value = Trim(text.substr(eq + 1));
    if (key == "USER") current->user = value;
    if (key == "PASSWORD") current->password = value;
  }
}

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
    std::ifstream in(file);
    if (!in) {
      Raise(errnum::kPermissionDenied, kSource, "The credentials file " + file.string() +
                                                    " cannot be read");
    }
    ReadFile(in, slots);
  }
  for (size_t n = 0; n < kLoginSlots; ++n) {
    Override(slots[n].user, "PINDREL_DB_USER_" + std::to_string(n));
    Override(slots[n].password, "PINDREL_DB_PASSWORD_" + std::to_string(n));
  }
  return slots;
}

}  // namespace pindrel::platform::db

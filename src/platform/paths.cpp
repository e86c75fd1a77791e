#include "platform/paths.h"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>

#include "platform/convert.h"

namespace pindrel::platform {
namespace fs = std::filesystem;
namespace {

fs::path FromEnvironment(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return fs::path(v && *v ? v : fallback);
}

// Replaces `name` by the entry of `dir` equal to it ignoring case, when there is one.
fs::path MatchEntry(const fs::path& dir, const fs::path& name) {
  std::error_code ec;
  if (fs::exists(dir / name, ec)) return dir / name;
  const std::string wanted = name.string();
  for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    fs::path entry = it->path().filename();
    if (EqualsNoCase(entry.string(), wanted)) return dir / entry;
  }
  return dir / name;
}

}  // namespace

fs::path WindowsFolder() { return FromEnvironment("PINDREL_WINDIR", "/etc/pindrel"); }

fs::path DriveRoot() { return FromEnvironment("PINDREL_DRIVES", "/var/lib/pindrel/drives"); }

fs::path LocalPath(std::string_view configured) {
  std::string s(configured);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  std::string prefix;
  if (s.size() >= 2 && s[1] == ':' &&
      ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
    char drive = static_cast<char>(s[0] | 0x20);
    prefix = (DriveRoot() / std::string(1, drive)).string();
    s = "/" + s.substr(2);
  }
  std::string out = prefix;
  for (char c : s) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return fs::path(out);
}

fs::path ResolvePath(std::string_view configured) {
  fs::path local = LocalPath(configured);
  std::error_code ec;
  if (fs::exists(local, ec)) return local;
  fs::path result;
  for (const fs::path& part : local) {
    if (result.empty()) {
      result = part;
    } else if (part == "/" || part == "." || part == "..") {
      result /= part;
    } else {
      result = MatchEntry(result, part);
    }
  }
  return result;
}

fs::path ResolveProfileFile(std::string_view name) {
  if (name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
      name.find(':') == std::string_view::npos) {
    return MatchEntry(WindowsFolder(), fs::path(std::string(name)));
  }
  return ResolvePath(name);
}

fs::path ModuleFolder() {
  if (const char* dir = std::getenv("PINDREL_MODULE_DIR"); dir && *dir) return fs::path(dir);
  // Where this code was loaded from does not change while the process runs.
  static const fs::path located = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) != 0 && info.dli_fname) {
      std::error_code ec;
      fs::path file = fs::canonical(info.dli_fname, ec);
      if (!ec) return file.parent_path();
    }
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
  }();
  return located;
}

}  // namespace pindrel::platform

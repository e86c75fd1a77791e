#include "platform/paths.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_map>

#include "platform/convert.h"
#include "platform/environment.h"
#include "platform/file_view.h"

namespace pindrel::platform {
namespace fs = std::filesystem;
namespace {

// The module folder of an installed library, beside it: lib/pindrel beside lib/libpindrel.so
// (cmake/PindrelInstall.cmake installs the components into it).
constexpr const char* kInstalledModuleFolder = "pindrel";

// `folder` / `name` as std::filesystem::path joins them, for a relative `name`.
std::string Join(std::string folder, std::string_view name) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  folder += name;
  return folder;
}

// Makes the folder of a drive when it is missing: a drive's root always exists, as on
// Windows, so that "c:\errorpath" can be created at its last level. Each folder is looked at
// once per thread, without a lock on this path of every lookup; a failure is left to whoever
// then uses the path.
void EnsureDriveFolder(const std::string& folder) {
  thread_local std::set<std::string> made;
  if (made.count(folder)) return;
  std::error_code ec;
  // What the thread's view of the file system knew of the folder is out of date now.
  if (fs::create_directories(folder, ec)) FileSystemChanged();
  if (!ec && made.size() < 64) made.insert(folder);
}

// LocalPath as text.
std::string LocalPathText(std::string_view configured) {
  std::string s(configured);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  std::string prefix;
  if (s.size() >= 2 && s[1] == ':' &&
      ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
    char drive = static_cast<char>(s[0] | 0x20);
    prefix = Join(env::Text("PINDREL_DRIVES"), std::string(1, drive));
    EnsureDriveFolder(prefix);
    s = "/" + s.substr(2);
  }
  std::string out = prefix;
  for (char c : s) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

// The entries of one folder by upper-cased name, as last listed. A listing is reused only
// while the folder's modification time and inode are those it was taken with, and only when
// it was taken well after that modification time: file times come from a coarse clock, so a
// change made in the same tick as the listing would otherwise go unseen.
class FolderIndex {
 public:
  static FolderIndex& Instance() {
    static FolderIndex index;
    return index;
  }

  // The entry of `dir` equal to `name` ignoring case (the exact name when it exists), or
  // `name` itself when the folder holds none.
  std::string Match(const fs::path& dir, const std::string& name) {
    const std::string folder = dir.empty() ? std::string(".") : dir.string();
    struct stat st {};
    if (!StatPath(folder, st)) return name;
    std::lock_guard<std::mutex> lock(mutex_);
    // Bounded: the folders looked up are few, but callers may pass any path.
    if (listings_.size() >= kMaxFolders && !listings_.count(folder)) listings_.clear();
    Listing& listing = listings_[folder];
    if (!listing.Valid(st)) listing.Take(folder, st);
    auto range = listing.names.equal_range(UpperCase(name));
    if (range.first == range.second) return name;
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == name) return name;
    }
    return range.first->second;
  }

 private:
  static constexpr int64_t kSettleNanos = 50'000'000;  // well above the file-time clock's tick
  static constexpr size_t kMaxFolders = 1024;

  static int64_t Nanos(const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; }

  struct Listing {
    bool taken = false;
    ino_t inode = 0;
    int64_t mtime = 0;
    bool settled = false;  // taken at least kSettleNanos after mtime
    std::multimap<std::string, std::string> names;

    bool Valid(const struct stat& st) const {
      return taken && settled && st.st_ino == inode && Nanos(st.st_mtim) == mtime;
    }
    void Take(const std::string& folder, const struct stat& st) {
      timespec now{};
      ::clock_gettime(CLOCK_REALTIME, &now);
      names.clear();
      std::error_code ec;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        names.emplace(UpperCase(entry), std::move(entry));
      }
      taken = true;
      inode = st.st_ino;
      mtime = Nanos(st.st_mtim);
      settled = Nanos(now) - mtime > kSettleNanos;
    }
  };

  std::mutex mutex_;
  std::unordered_map<std::string, Listing> listings_;
};

// Replaces `name` by the entry of `dir` equal to it ignoring case, when there is one.
fs::path MatchEntry(const fs::path& dir, const fs::path& name) {
  return dir / FolderIndex::Instance().Match(dir, name.string());
}

}  // namespace

fs::path WindowsFolder() { return fs::path(env::Text("PINDREL_WINDIR")); }

fs::path DriveRoot() { return fs::path(env::Text("PINDREL_DRIVES")); }

fs::path LocalPath(std::string_view configured) { return fs::path(LocalPathText(configured)); }

fs::path ResolvePath(std::string_view configured) {
  fs::path local = LocalPath(configured);
  if (PathExists(local.string())) return local;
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

std::optional<fs::path> ResolveFile(std::string_view configured) {
  fs::path local = LocalPath(configured);
  if (IsRegularFile(local.string())) return local;
  fs::path resolved = ResolvePath(configured);
  if (IsRegularFile(resolved.string())) return resolved;
  return std::nullopt;
}

namespace {
bool IsBareName(std::string_view name) {
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
         name.find(':') == std::string_view::npos;
}
}  // namespace

fs::path ResolveProfileFile(std::string_view name) {
  if (IsBareName(name)) return MatchEntry(WindowsFolder(), fs::path(std::string(name)));
  return ResolvePath(name);
}

std::string ProfileFileAsWritten(std::string_view name) {
  return IsBareName(name) ? Join(env::Text("PINDREL_WINDIR"), name) : LocalPathText(name);
}

namespace {

std::atomic<const void*> module_anchor{nullptr};

// The module folder of the loaded file holding `code`.
fs::path ModuleFolderOf(const void* code) {
  fs::path folder;
  Dl_info info{};
  std::error_code ec;
  if (dladdr(code, &info) != 0 && info.dli_fname) {
    fs::path file = fs::canonical(info.dli_fname, ec);
    if (!ec) folder = file.parent_path();
  }
  if (folder.empty()) folder = fs::read_symlink("/proc/self/exe", ec).parent_path();
  fs::path installed = folder / kInstalledModuleFolder;
  return fs::is_directory(installed, ec) ? installed : folder;
}

}  // namespace

void AnchorModuleFolder(const void* code) { module_anchor.store(code); }

fs::path ModuleFolder() {
  if (auto dir = env::Value("PINDREL_MODULE_DIR")) return fs::path(*dir);
  // Where the code was loaded from does not change while the process runs.
  static const fs::path located = [] {
    const void* anchor = module_anchor.load();
    return ModuleFolderOf(anchor ? anchor : reinterpret_cast<const void*>(&ModuleFolder));
  }();
  return located;
}

}  // namespace pindrel::platform

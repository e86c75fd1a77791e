#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/codepage.h"
#include "platform/file_view.h"
#include "platform/paths.h"
#include "platform/profile_document.h"
#include "platform/unique_fd.h"

namespace pindrel::platform {
namespace {
namespace fs = std::filesystem;

// How long a file must have been unchanged before a stat alone vouches for a cached copy;
// well above the granularity of file-system timestamps.
constexpr int64_t kSettleNs = 2'000'000'000;

int64_t Nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

int64_t Now() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return Nanoseconds(t);
}

bool ReadAll(int fd, std::string& bytes) {
  bytes.clear();
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// What a stat says about a file's identity and content.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t mtime = 0;
  int64_t ctime = 0;

  explicit Stamp(const struct stat& st)
      : device(st.st_dev),
        inode(st.st_ino),
        size(st.st_size),
        mtime(Nanoseconds(st.st_mtim)),
        ctime(Nanoseconds(st.st_ctim)) {}
  bool operator==(const Stamp&) const = default;
};

// The parsed files of this process; see the header for why a hit is never stale.
class ProfileCache {
 public:
  static ProfileCache& Instance() {
    static ProfileCache cache;
    return cache;
  }

  // The parsed content of the file at `path`; nullptr when it is missing or unreadable.
  std::shared_ptr<const ProfileDocument> Get(const std::string& path) {
    struct stat st {};
    if (!StatPath(path, st) || !S_ISREG(st.st_mode)) return nullptr;
    std::shared_ptr<const ProfileDocument> previous;
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(path);
      if (it != entries_.end()) {
        const Entry& e = it->second;
        if (e.stamp == Stamp(st) && e.stamp.ctime + kSettleNs < e.read_at) return e.document;
        previous = e.document;
      }
    }
    // Take the time before the bytes, and the stamp before reading them: a change that
    // comes during the read then shows as a different or an unsettled stamp.
    const int64_t read_at = Now();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string bytes;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !ReadAll(fd.get(), bytes)) return nullptr;
    std::shared_ptr<const ProfileDocument> document =
        previous && previous->Bytes() == bytes
            ? previous
            : std::make_shared<const ProfileDocument>(std::move(bytes));
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(path, Entry{Stamp(st), read_at, document});
    return document;
  }

  void Forget(const std::string& path) {
    std::lock_guard lock(mutex_);
    entries_.erase(path);
  }

 private:
  struct Entry {
    Stamp stamp;
    int64_t read_at;
    std::shared_ptr<const ProfileDocument> document;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// The first bytes of `text` whose ANSI form fits `limit` bytes, whole characters only.
size_t CutToAnsiBytes(std::string_view text, size_t limit, std::string& out) {
  size_t used = 0;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    len = std::min(len, text.size() - i);
    size_t ansi = c < 0x80 ? 1 : ToAnsi(text.substr(i, len)).size();
    if (used + ansi > limit) break;
    used += ansi;
    i += len;
  }
  out.assign(text.substr(0, i));
  return used;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// True for a key whose line would open a section.
bool ReadsAsSection(std::string_view key) {
  const size_t first = key.find_first_not_of(" \t");
  return first != std::string_view::npos && key[first] == '[';
}

// True when the ANSI code page holds every character of `s`, so that it reads back as written.
bool InCodePage(std::string_view s) { return FromAnsi(ToAnsi(s)) == s; }

// Writes `bytes` to a new file beside `target` and renames it over `target`; `previous` is
// the stat of the file being replaced (nullptr for a new file), whose mode and owner the
// new file takes.
bool ReplaceFile(const fs::path& target, std::string_view bytes, const struct stat* previous) {
  static std::atomic<unsigned> counter{0};
  fs::path temp = target.parent_path() /
                  ("." + target.filename().string() + ".tmp" + std::to_string(::getpid()) + "-" +
                   std::to_string(counter.fetch_add(1)));
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return false;
  bool ok = true;
  if (previous) {
    ok = ::fchmod(fd.get(), previous->st_mode & 07777) == 0;
    // Only a privileged process can hand the file to another owner; otherwise it stays ours.
    if (ok && ::fchown(fd.get(), previous->st_uid, previous->st_gid) != 0) {
    }
  }
  ok = ok && WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  ok = fd.Close() && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::mutex& WriteMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

ProfileSnapshot::ProfileSnapshot(std::string_view file) {
  // The name as written is the file in the usual case, and its stat is the one the cache
  // needs; the letter-case matching runs only when nothing readable is there.
  ProfileCache& cache = ProfileCache::Instance();
  const std::string as_written = ProfileFileAsWritten(file);
  document_ = cache.Get(as_written);
  if (document_) return;
  const std::string resolved = ResolveProfileFile(file).string();
  if (resolved != as_written) document_ = cache.Get(resolved);
}

size_t ProfileSnapshot::Read(std::string_view section, std::string_view key, size_t size,
                             std::string& value) const {
  value.clear();
  if (size == 0 || !document_) return 0;
  const ProfileDocument::Value* found = document_->Find(section, key);
  if (!found || found->text.empty()) return 0;
  if (found->ansi_size <= size - 1) {
    value = found->text;
    return found->ansi_size;
  }
  return CutToAnsiBytes(found->text, size - 1, value);
}

size_t ReadProfileString(std::string_view section, std::string_view key, size_t size,
                         std::string& value, std::string_view file) {
  return ProfileSnapshot(file).Read(section, key, size, value);
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view file) {
  if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) ||
      HasLineBreak(value) || key.find('=') != std::string_view::npos || ReadsAsSection(key) ||
      !InCodePage(section) || !InCodePage(key) || !InCodePage(value)) {
    return false;
  }
  const fs::path path = ResolveProfileFile(file);
  // Writers of this process take turns, so two of them never lose each other's key.
  std::lock_guard lock(WriteMutex());
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  fs::path target = path;
  std::string bytes;
  if (exists) {
    std::error_code ec;
    target = fs::canonical(path, ec);  // write through a symbolic link, not over it
    // A file without write bits is read-only also to a privileged process.
    if (ec || !S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 ||
        ::access(target.c_str(), W_OK) != 0) {
      return false;
    }
    UniqueFd fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || !ReadAll(fd.get(), bytes)) return false;
  }
  const std::string updated = ProfileDocument(std::move(bytes)).WithValue(section, key, value);
  const bool written = ReplaceFile(target, updated, exists ? &st : nullptr);
  FileSystemChanged();
  ProfileCache::Instance().Forget(path.string());
  return written;
}

}  // namespace pindrel::platform

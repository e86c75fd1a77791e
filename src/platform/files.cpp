/*
 * Reads the first line of a small text file through raw descriptors and hands it back as UTF-8.
 * Both readers open the file themselves and share one helper for reading, cutting and converting;
 * they differ in whether a failed open raises or yields nullopt.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/unique_fd.h"

namespace pindrel::platform {
namespace {

// The first line of the open file `fd`, converted to UTF-8; a read error ends the text, as
// the end of the file does. Raises 62 when there is no text at all.
std::string FirstLine(int fd, const std::filesystem::path& path) {
  std::string bytes;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    if (bytes.find_first_of("\r\n") != std::string::npos) break;
  }
  if (bytes.empty()) {
    Raise(errnum::kInputPastEnd, "ReadFirstLine",
          StandardDescription(errnum::kInputPastEnd) + ": " + path.string());
  }
  // Without a line break the search gives npos, which erase would reject, so min turns it into the
  // size and nothing is cut. "ab\r\ncd" is cut at 2 to "ab"; a file starting with a break gives an
  // empty line, not an error.
  bytes.erase(std::min(bytes.find_first_of("\r\n"), bytes.size()));
  return FromAnsi(bytes);
}

}  // namespace

bool FileExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string ReadFirstLine(const std::filesystem::path& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    // Saved at once, because building the message may change errno.
    int err = errno;
    int32_t number = err == ENOENT ? errnum::kFileNotFound : errnum::kPermissionDenied;
    Raise(number, "ReadFirstLine",
          StandardDescription(number) + ": " + path.string() + " (" + std::strerror(err) + ")",
          NativeCause::Errno(err));
  }
  return FirstLine(file.get(), path);
}

std::optional<std::string> ReadFirstLineIfRegular(const std::filesystem::path& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  // Checking the descriptor rather than the path ensures that the file tested is the file read.
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return FirstLine(file.get(), path);
}

}  // namespace pindrel::platform

#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/codepage.h"
#include "platform/error.h"

namespace pindrel::platform {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

}  // namespace

bool FileExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string ReadFirstLine(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    int err = errno;
    int32_t number = err == ENOENT ? errnum::kFileNotFound : errnum::kPermissionDenied;
    Raise(number, "ReadFirstLine",
          StandardDescription(number) + ": " + path.string() + " (" + std::strerror(err) + ")");
  }
  std::string line;
  int c = std::fgetc(file.get());
  if (c == EOF) {
    Raise(errnum::kInputPastEnd, "ReadFirstLine",
          StandardDescription(errnum::kInputPastEnd) + ": " + path.string());
  }
  for (; c != EOF && c != '\n' && c != '\r'; c = std::fgetc(file.get()))
    line += static_cast<char>(c);
  return FromAnsi(line);
}

}  // namespace pindrel::platform

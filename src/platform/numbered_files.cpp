/*
 * Keeps a process-wide table from small numbers to open files and does positioned I/O on them. An
 * operation fetches its file from the table under the table's lock, releases that lock, and then,
 * where it uses the position or flag, locks the file itself, so slow I/O on one file does not hold
 * up the others. Binary transfers turn a 1-based position into an offset and leave the new offset
 * behind for the next call. The integer and text functions are conversions around the byte
 * functions and take no locks of their own.
 */
#include "platform/numbered_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_view.h"
#include "platform/unique_fd.h"

namespace pindrel::platform {
namespace fs = std::filesystem;
namespace {

// State of one open file, shared by the table and the calls in progress. Everything above the
// mutex is set at opening and only read afterwards, so it may be read without locking.
struct OpenFile {
  OpenFile(UniqueFd fd, fs::path path, FileMode mode, FileAccess access, dev_t device, ino_t inode)
      : fd(std::move(fd)),
        path(std::move(path)),
        mode(mode),
        access(access),
        device(device),
        inode(inode) {}

  UniqueFd fd;
  fs::path path;
  FileMode mode;
  FileAccess access;
  // Device and inode identify the file itself, so Open recognises it even when it is reached
  // through a link or another spelling of the path.
  dev_t device;
  ino_t inode;
  std::mutex mutex;    // guards the position, the flag and the I/O that moves them
  int64_t offset = 0;  // bytes before the current position
  bool past_end = false;
};

// An `err` of 0 means that no system call failed: the text then carries no system message and the
// native cause stays empty.
[[noreturn]] void Fail(int32_t number, const char* operation, const std::string& what,
                       int err = 0) {
  std::string text = StandardDescription(number) + ": " + what;
  if (err != 0) text += std::string(" (") + std::strerror(err) + ")";
  Raise(number, std::string("NumberedFiles.") + operation, std::move(text),
        err != 0 ? NativeCause::Errno(err) : NativeCause{});
}

// ENOENT does not tell a missing file from a missing folder, so the parent is tested. For
// "x/y.txt" the result is path not found when x is missing and file not found when x exists; a
// bare name is tested against the current folder.
[[noreturn]] void FailOpen(int err, const fs::path& path) {
  std::error_code ec;
  fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  int32_t number = errnum::kPathFileAccess;
  if (err == ENOENT) {
    number = fs::is_directory(folder, ec) ? errnum::kFileNotFound : errnum::kPathNotFound;
  } else if (err == ENOTDIR) {
    number = errnum::kPathNotFound;
  } else if (err == EMFILE || err == ENFILE) {
    number = errnum::kTooManyFiles;
  }
  Fail(number, "Open", path.string(), err);
}

[[noreturn]] void FailIo(int err, const char* operation, const OpenFile& file) {
  Fail(err == ENOSPC ? errnum::kDiskFull : errnum::kDeviceIoError, operation, file.path.string(),
       err);
}

int OpenFlags(FileMode mode, FileAccess access) {
  switch (mode) {
    case FileMode::kInput:
      return O_RDONLY;
    case FileMode::kOutput:
      // O_TRUNC is left out because Open empties the file itself, after its check for other users.
      return O_WRONLY | O_CREAT;
    case FileMode::kAppend:
      return O_WRONLY | O_CREAT | O_APPEND;
    case FileMode::kBinary:
      // Read access omits O_CREAT, so a missing file fails instead of being created.
      return access == FileAccess::kRead ? O_RDONLY : O_RDWR | O_CREAT;
  }
  return O_RDONLY;
}

class FileTable {
 public:
  // The number is not reserved: another thread may open a file under it before the caller does.
  // Open therefore picks its own number and returns it.
  int16_t Free() {
    std::lock_guard lock(mutex_);
    return LowestFree();
  }

  int16_t Open(const fs::path& path, FileMode mode, FileAccess access) {
    // Held to the end, so that the number stays free and no other Open can slip in between the
    // check for the same file and the emptying.
    std::lock_guard lock(mutex_);
    int16_t number = LowestFree();
    UniqueFd fd(::open(path.c_str(), OpenFlags(mode, access) | O_CLOEXEC, 0666));
    if (fd.get() < 0) FailOpen(errno, path);
    if (OpenFlags(mode, access) & O_CREAT) FileSystemChanged();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) FailOpen(errno, path);
    // Opening a folder read-only succeeds on POSIX systems, so it has to be refused here.
    if (S_ISDIR(st.st_mode)) FailOpen(EISDIR, path);
    if (mode == FileMode::kOutput) {
      // Emptied only after the check, so a refused open leaves the other number's data.
      for (const auto& open : files_) {
        if (open && open->device == st.st_dev && open->inode == st.st_ino) {
          Fail(errnum::kFileAlreadyOpen, "Open", path.string());
        }
      }
      if (::ftruncate(fd.get(), 0) != 0) FailOpen(errno, path);
    }
    auto file = std::make_shared<OpenFile>(std::move(fd), path, mode, access, st.st_dev, st.st_ino);
    // Appending starts after the existing content: a file of 120 bytes starts with location 120.
    if (mode == FileMode::kAppend) file->offset = st.st_size;
    files_[number] = std::move(file);
    return number;
  }

  void Close(int16_t number) {
    std::lock_guard lock(mutex_);
    Slot(number).reset();  // the descriptor closes when the last user lets go
  }

  // The open file of `number`, kept alive for the caller even if another thread closes it.
  std::shared_ptr<OpenFile> Get(int16_t number) {
    std::lock_guard lock(mutex_);
    return Slot(number);
  }

 private:
  int16_t LowestFree() const {
    for (int16_t n = 1; n <= kLastFileNumber; ++n) {
      if (!files_[n]) return n;
    }
    Fail(errnum::kTooManyFiles, "FreeFile", "all file numbers are in use");
  }

  // The caller must hold mutex_, since the reference points into the table and Close resets the
  // entry through it. The range is tested before the array is indexed.
  std::shared_ptr<OpenFile>& Slot(int16_t number) {
    if (number < 1 || number > kLastFileNumber || !files_[number]) {
      Fail(errnum::kBadFileNameOrNumber, "Get", "#" + std::to_string(number) + " is not open");
    }
    return files_[number];
  }

  std::mutex mutex_;
  std::array<std::shared_ptr<OpenFile>, kLastFileNumber + 1> files_;  // [0] stays empty
};

FileTable& Table() {
  static FileTable table;
  return table;
}

void RequireBinary(const OpenFile& file, const char* operation) {
  if (file.mode != FileMode::kBinary) Fail(errnum::kBadFileMode, operation, file.path.string());
}

// Offset of the byte at `position` (1-based, 0 = current).
int64_t StartOffset(const OpenFile& file, int64_t position, const char* operation) {
  if (position < 0) {
    Fail(errnum::kBadRecordNumber, operation, "position " + std::to_string(position));
  }
  // Position 5 is offset 4; position 0 continues where the last operation stopped.
  return position == 0 ? file.offset : position - 1;
}

// Writes all of `data` at `offset`, or, in append mode, at the end in one write call.
void WriteAll(OpenFile& file, int64_t offset, std::string_view data, const char* operation) {
  size_t done = 0;
  // A write may accept only part of the data, so the loop continues with the rest. If it raises,
  // the stored offset stays as it was, although some bytes may already be in the file.
  while (done < data.size()) {
    ssize_t n = file.mode == FileMode::kAppend
                    ? ::write(file.fd.get(), data.data() + done, data.size() - done)
                    : ::pwrite(file.fd.get(), data.data() + done, data.size() - done,
                               static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A write that accepts nothing counts as an I/O error; otherwise the loop might never end.
    if (n <= 0) FailIo(n < 0 ? errno : EIO, operation, file);
    done += static_cast<size_t>(n);
  }
  // Other writers may have lengthened the file, so in append mode the kernel is asked where the
  // write ended.
  file.offset = file.mode == FileMode::kAppend ? ::lseek(file.fd.get(), 0, SEEK_CUR)
                                               : offset + static_cast<int64_t>(done);
}

int64_t LengthOf(const OpenFile& file) {
  struct stat st {};
  if (::fstat(file.fd.get(), &st) != 0) FailIo(errno, "Length", file);
  return st.st_size;
}

}  // namespace

int16_t FreeFileNumber() { return Table().Free(); }

int16_t OpenNumberedFile(const fs::path& path, FileMode mode, FileAccess access) {
  return Table().Open(path, mode, access);
}

void CloseNumberedFile(int16_t number) { Table().Close(number); }

void GetBytes(int16_t number, int64_t position, std::span<uint8_t> buffer) {
  std::shared_ptr<OpenFile> file = Table().Get(number);
  std::lock_guard lock(file->mutex);
  RequireBinary(*file, "Get");
  const int64_t offset = StartOffset(*file, position, "Get");
  size_t got = 0;
  while (got < buffer.size()) {
    ssize_t n = ::pread(file->fd.get(), buffer.data() + got, buffer.size() - got,
                        static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailIo(errno, "Get", *file);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // With 10 bytes in the file, reading 4 at position 9 gets 2 bytes and zeroes the other 2. The
  // flag is set and the offset becomes 12, past the end, because it moves by the size requested. A
  // read ending exactly at the last byte leaves the flag clear.
  std::fill(buffer.begin() + got, buffer.end(), uint8_t{0});
  file->past_end = got < buffer.size();
  file->offset = offset + static_cast<int64_t>(buffer.size());
}

void PutBytes(int16_t number, int64_t position, std::span<const uint8_t> bytes) {
  std::shared_ptr<OpenFile> file = Table().Get(number);
  std::lock_guard lock(file->mutex);
  RequireBinary(*file, "Put");
  if (file->access == FileAccess::kRead) {
    Fail(errnum::kPathFileAccess, "Put", file->path.string() + " is open for reading only");
  }
  const int64_t offset = StartOffset(*file, position, "Put");
  WriteAll(*file, offset,
           std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "Put");
  // A completed write clears the flag left by an earlier short read.
  file->past_end = false;
}

int16_t GetInt16(int16_t number, int64_t position) {
  std::array<uint8_t, 2> b{};
  GetBytes(number, position, b);
  // Combined as unsigned first, then reinterpreted: bytes FE FF give 0xFFFE, which is -2.
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
}

int32_t GetInt32(int16_t number, int64_t position) {
  std::array<uint8_t, 4> b{};
  GetBytes(number, position, b);
  uint32_t v = 0;
  // Starts with the most significant byte, which is stored last: 01 02 00 00 gives 0x0201, or 513.
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[i];
  return static_cast<int32_t>(v);
}

void PutInt16(int16_t number, int64_t position, int16_t value) {
  auto v = static_cast<uint16_t>(value);
  const std::array<uint8_t, 2> b{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  PutBytes(number, position, b);
}

void PutInt32(int16_t number, int64_t position, int32_t value) {
  // Unsigned, so that the shifts below bring in zeros for negative values too.
  auto v = static_cast<uint32_t>(value);
  std::array<uint8_t, 4> b{};
  for (uint8_t& byte : b) {
    byte = static_cast<uint8_t>(v);
    v >>= 8;
  }
  PutBytes(number, position, b);
}

std::string GetText(int16_t number, int64_t position, size_t byte_count) {
  std::vector<uint8_t> bytes(byte_count);
  GetBytes(number, position, bytes);
  // The full count is converted, so bytes missing beyond the end of the file are passed on as NUL
  // characters.
  return FromAnsi(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void PutText(int16_t number, int64_t position, std::string_view text) {
  const std::string ansi = ToAnsi(text);
  // The position advances by the ANSI length, which can differ from the length of the UTF-8 text.
  PutBytes(number, position, std::span(reinterpret_cast<const uint8_t*>(ansi.data()), ansi.size()));
}

void PrintLine(int16_t number, std::string_view text) {
  std::shared_ptr<OpenFile> file = Table().Get(number);
  std::lock_guard lock(file->mutex);
  if (file->mode != FileMode::kOutput && file->mode != FileMode::kAppend) {
    Fail(errnum::kBadFileMode, "Print", file->path.string());
  }
  // Text and line break are joined beforehand so that they go out in one write call; "AB" moves an
  // output file's offset by 4.
  WriteAll(*file, file->offset, ToAnsi(text) + "\r\n", "Print");
}

int64_t OpenFileLength(int16_t number) {
  std::shared_ptr<OpenFile> file = Table().Get(number);
  // Needs no file lock: only the descriptor is used, and the shared pointer keeps it open.
  return LengthOf(*file);
}

bool EndOfFile(int16_t number) {
  std::shared_ptr<OpenFile> file = Table().Get(number);
  std::lock_guard lock(file->mutex);
  if (file->mode == FileMode::kBinary) return file->past_end;
  // The length is taken afresh on each call, so growth through another writer can turn the answer
  // back to false.
  return file->offset >= LengthOf(*file);
}

int64_t CurrentLocation(int16_t number) {
  std::shared_ptr<OpenFile> file = Table().Get(number);
  std::lock_guard lock(file->mutex);
  // After a binary read past the end this can exceed the file's length.
  return file->offset;
}

}  // namespace pindrel::platform

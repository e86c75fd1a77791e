// Numbered files: open files named by the numbers 1 to 255 in one table for the whole
// process, shared by all threads. Positions are byte positions counted from 1; position 0
// means the current position. Text goes to and from the files in the ANSI code page.
// Every operation on a number that is not open raises 52 (bad file name or number).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace pindrel::platform {

enum class FileMode {
  kInput,   // read only; the file must exist
  kOutput,  // text written from the start; created when missing, emptied when present
  kAppend,  // text written at the end; created when missing
  kBinary,  // byte-addressed reads and writes; created when missing
};

enum class FileAccess { kReadWrite, kRead };  // kRead: a binary file that must exist

inline constexpr int16_t kLastFileNumber = 255;

// The lowest number no open file uses; raises 67 (too many files) when all are in use.
int16_t FreeFileNumber();

// Opens `path` under the lowest free number and returns the number. Raises 53 when an
// input (or kRead) file is missing, 76 when its folder is missing, 75 when it may not be
// opened so, 67 when no number is free, and 55 when `mode` is kOutput and the file is
// already open under another number (emptying it would cut the data from under that one).
// Other modes may open a file that is open already; each number keeps its own position.
int16_t OpenNumberedFile(const std::filesystem::path& path, FileMode mode,
                         FileAccess access = FileAccess::kReadWrite);

// Closes the file; its number becomes free.
void CloseNumberedFile(int16_t number);

// Binary reads and writes at `position` (1-based, 0 = current); the current position moves
// past the bytes handled. Raise 54 (bad file mode) unless the file is binary, 63 for a
// negative position, 75 for a write to a kRead file. A read beyond the end of the file
// gives 0 for every missing byte and sets the end-of-file flag.
void GetBytes(int16_t number, int64_t position, std::span<uint8_t> buffer);
void PutBytes(int16_t number, int64_t position, std::span<const uint8_t> bytes);

// The typed layouts over GetBytes/PutBytes: INT is 2 bytes, LONG 4 bytes, both least
// significant byte first; text is its ANSI bytes with no length and no terminator.
int16_t GetInt16(int16_t number, int64_t position);
int32_t GetInt32(int16_t number, int64_t position);
void PutInt16(int16_t number, int64_t position, int16_t value);
void PutInt32(int16_t number, int64_t position, int32_t value);
// Reads `byte_count` bytes as ANSI text and returns them in UTF-8.
std::string GetText(int16_t number, int64_t position, size_t byte_count);
// Writes the ANSI bytes of the UTF-8 `text`.
void PutText(int16_t number, int64_t position, std::string_view text);

// Writes `text` (UTF-8, converted to ANSI) and CR LF as one line at the end of what was
// written so far; in append mode at the file's end in a single write, so lines of several
// writers never interleave. Raises 54 unless the file is open for output or append.
void PrintLine(int16_t number, std::string_view text);

// Length in bytes of the open file.
int64_t OpenFileLength(int16_t number);
// The end-of-file flag: binary files after a read that ran past the end; other files when
// the current position is at (or past) the end.
bool EndOfFile(int16_t number);
// The current position: the number of bytes before it (0 before any read or write; after
// a read or write, the position of the last byte handled).
int64_t CurrentLocation(int16_t number);

}  // namespace pindrel::platform

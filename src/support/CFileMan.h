// The file utility class: folder and file queries, folder creation, copying, deleting, and
// numbered-file input and output with typed binary reads and writes and block copies.
//
// Paths are texts as the settings write them ("\" separators, drive prefixes). File numbers
// come from one table for the whole process: a number opened through one instance may be
// used and closed through another, and destroying an instance closes nothing.
//
// Error handling, per operation: "captures" sets ErrorNum 0 and ErrorMsg "" on success and
// on failure stores the error's number and description there and returns the stated
// failure value; "propagates" lets the platform::Error reach the caller, error fields
// untouched; "ignores" swallows every failure without recording it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/variant.h"

namespace pindrel {

class CFileMan {
 public:
  int32_t ErrorNum() const { return error_num_; }
  std::string ErrorMsg() const { return error_msg_; }

  // Propagates. Name (with extension) of the file at 0-based `index` of the collection
  // taken at SetActiveDir; "" when there are not that many. Counting past position 32767
  // raises overflow (6); before SetActiveDir raises 91.
  std::string FilesInDir(int32_t index) const;
  // Propagates. Name of the subfolder at `index` of the active folder, read afresh; "" when
  // there are not that many.
  std::string SubfoldersInDir(int32_t index) const;
  // Propagates. Number of files / subfolders of the active folder, read afresh.
  int32_t TotalFilesInDir() const;
  int32_t TotalSubFoldersInDir() const;

  // Propagates. The last path component of the value's text, without its extension.
  std::string GetFileBaseName(const platform::Variant& szFileFullName) const;

  // Propagates. Makes the folder at `szActDir` active and takes its file collection;
  // raises 76 when the folder does not exist.
  void SetActiveDir(std::string_view szActDir);

  // Propagates. Creates the folder when missing (its last level only: a missing parent
  // raises 76), then clears the error fields and returns true.
  bool CreateDir(std::string_view szDirName);

  bool FolderExist(std::string_view Folderspec) const;
  bool FileExist(std::string_view Filespec) const;

  // Captures; false. Copies the file or files (wildcards in the last component) to
  // `szDes`, replacing existing files only when `bOverWrite` is true.
  bool CopyFiles(std::string_view szSrcFiles, std::string_view szDes, bool bOverWrite);

  // Copies the first `lFileSize` bytes of the named file to the current position of the
  // open binary file `hDesFile`, in blocks of 4096 bytes. On failure (overflow 6 from
  // 128 MiB on, a missing source, a read or write error) writes an error-log entry, closes
  // the source and raises the error again with source "CFileMan.CopyFileBlock".
  void CopyFileBlock(std::string_view szFileToCopy, int32_t lFileSize, int32_t hDesFile);

  // Propagates, logs nothing. Copies `lFileSize` bytes from the current position of
  // `hSFile` to the current position of `hDFile`, as CopyFileBlock does; both stay open.
  void CopyFileToBlockEx(int32_t hSFile, int32_t hDFile, int32_t lFileSize);

  // Captures; 0. Opens the file under the lowest free number and returns it. `iMode`:
  // 0 input, 1 output, 2 append, 3 binary. For any other mode nothing is opened and the
  // free number is returned. `bCreate` plays no part: creation follows the mode.
  int16_t OpenFile(std::string_view szFileName, int16_t iMode, bool bCreate);
  // Captures; false. Closes the file.
  bool CloseFile(int32_t hFile);

  // Captures; 0. Typed reads and writes of binary files at byte position `lPos` (1-based;
  // 0 = the current position). INT is 2 bytes, LONG 4, least significant first. They
  // return the number of bytes handled (2 or 4). A read beyond the end gives 0 bytes for
  // what is missing. On failure a read leaves `Buffer` unchanged.
  int32_t INT_ReadFile(int32_t hFile, int16_t& Buffer, int32_t lPos);
  int32_t LONG_ReadFile(int32_t hFile, int32_t& Buffer, int32_t lPos);
  int32_t INT_WriteFile(int32_t hFile, int16_t vBuffer, int32_t lPos);
  int32_t LONG_WriteFile(int32_t hFile, int32_t vBuffer, int32_t lPos);

  // Captures; 0. Reads as many bytes as `Buffer` has characters on entry, as ANSI text,
  // into `Buffer`; returns Buffer's length in characters after the read.
  int32_t FIXSTR_ReadFile(int32_t hFile, std::string& Buffer, int32_t lPos);

  // Captures; 0. `iwmode` 0: writes the text and CR LF as one line (output or append
  // files); 1: writes the text's ANSI bytes at `lPos` (binary files); any other: nothing.
  // Returns the text's length in characters in all three cases.
  int32_t FIXSTR_WriteFile(int32_t hFile, std::string_view vBuffer, int32_t lPos, int16_t iwmode);

  // Captures; -1. Length in bytes of the named file / of the open file.
  int32_t GetFileLength(std::string_view szFileSpec);
  int32_t GetOpenFileLength(int32_t hOpenFile);

  // Ignores. Deletes the file or files (wildcards allowed) / the folder with its content;
  // read-only entries are not forced.
  void DeleteFile(std::string_view szSpecFiles);
  void DeleteFolder(std::string_view szSpecFolder);

  // Propagates. When at least one file matches the pattern, deletes every matching file;
  // otherwise does nothing.
  void DeleteGroupFiles(std::string_view szSpecFiles);

  // Captures; true. True when the current position equals the file's length or its
  // end-of-file flag is set.
  bool IsEof(int32_t hFile);

  // Captures; -1. The current position: the number of bytes before it, which in binary
  // mode is the position of the last byte read or written (0 before any).
  int32_t GetCurrentPos(int32_t hFile);

  // Creates every missing folder along the path: each prefix up to a "\" or "/", then the whole
  // path. True on success, error fields left as they were; on failure records the error
  // and returns false (folders created before it stay).
  bool CreateFullPath(std::string_view szDirName);

 private:
  // Runs `body` with error capture: its result on success, `failure` otherwise.
  template <class T, class Body>
  T Captured(T failure, Body&& body);

  const std::filesystem::path& ActiveFolder() const;
  // Creates the folder unless it exists; one made by someone else meanwhile counts as made.
  void EnsureFolder(std::string_view path) const;

  int32_t error_num_ = 0;
  std::string error_msg_;
  platform::FileSystem m_FileSystem;
  std::optional<std::filesystem::path> m_ActiveFolder;
  std::vector<std::string> m_ActiveFiles;
};

}  // namespace pindrel

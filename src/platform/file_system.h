// The file-system object: existence tests, folder creation, copying, deleting, folder
// listings and name parts. Paths are given as the settings write them ("\" separators,
// drive prefixes) and resolved with ResolvePath; wildcards (* and ?) may stand in the last
// component where an operation says so, matched without regard to letter case.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pindrel::platform {

class FileSystem {
 public:
  // Whether a file / a folder exists at `path`.
  bool FileExists(std::string_view path) const;
  bool FolderExists(std::string_view path) const;

  // Creates the one folder `path`; its parent must exist. Raises 58 when a file or folder
  // of that name exists, 76 when the parent is missing, 70 when it may not be created.
  void CreateFolder(std::string_view path) const;

  // Copies the file `source`, or every file matching the wildcards of its last component.
  // With wildcards, or when `destination` ends in a separator, `destination` is the folder
  // to copy into; otherwise it is the new file's name. Raises 53 when nothing matches,
  // 76 when the destination folder is missing, 58 when a target exists and `overwrite` is
  // false, 70 when a target is a folder, read-only or cannot be written.
  void CopyFile(std::string_view source, std::string_view destination, bool overwrite) const;

  // Deletes the file `filespec`, or every file matching its wildcards. Raises 53 when nothing
  // matches, 70 at a file that cannot be deleted or is read-only and `force` is false.
  void DeleteFile(std::string_view filespec, bool force) const;

  // Deletes the folder `filespec` (or every folder matching its wildcards) with its content.
  // Raises 76 when nothing matches, 70 at an entry that cannot be deleted or is read-only
  // and `force` is false; what was deleted before stays deleted.
  void DeleteFolder(std::string_view filespec, bool force) const;

  // The files that `filespec` names: the one existing file, or those matching its wildcards in
  // listing order. Empty when there are none or the folder is missing.
  std::vector<std::filesystem::path> MatchingFiles(std::string_view filespec) const;

  // The existing folder at `path` in local form; raises 76 when there is none.
  std::filesystem::path GetFolder(std::string_view path) const;

  // Names of the files / subfolders of `folder` (from GetFolder), in listing order: letter
  // case ignored, as the Windows file system lists them. Raises 76 when it is gone.
  std::vector<std::string> FileNames(const std::filesystem::path& folder) const;
  std::vector<std::string> SubfolderNames(const std::filesystem::path& folder) const;

  // The last component of `path` without its extension ("c:\a\b.tar.gz" -> "b.tar");
  // trailing separators are ignored. Text only: the file need not exist.
  std::string GetBaseName(std::string_view path) const;

  // Length in bytes of the file at `path`; raises 53 when there is no such file.
  int64_t FileLength(std::string_view path) const;
};

}  // namespace pindrel::platform

/*
 * Carries out file and folder operations on configured paths and reports failures as numbered
 * errors. Paths go through Resolve to become local ones; a wildcard in the last component is
 * expanded by Entries, which MatchingFiles and DeleteFolder use. The operations that change the
 * disk check their conditions first, act, call FileSystemChanged and then judge the result, with
 * Fail building the error. Those that work on several entries do so one by one and undo nothing,
 * so a failure midway leaves the earlier ones done.
 */
#include "platform/file_system.h"

#include <algorithm>
#include <system_error>

#include "platform/convert.h"
#include "platform/error.h"
#include "platform/file_view.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/wildcard.h"

namespace pindrel::platform {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSeparators = "\\/";

// The text joins the standard description, the local path and, when there is one, the library's
// message, as in "Path not found: /data/in (No such file or directory)". The errno also goes into
// the cause, so callers can tell failures apart that share a number.
[[noreturn]] void Fail(int32_t number, const char* operation, const fs::path& path,
                       const std::error_code& ec = {}) {
  std::string text = StandardDescription(number) + ": " + path.string();
  if (ec) text += " (" + ec.message() + ")";
  // The file system library reports the kernel's errno in the generic and system categories.
  const bool from_kernel =
      ec && (ec.category() == std::generic_category() || ec.category() == std::system_category());
  Raise(number, std::string("FileSystem.") + operation, std::move(text),
        from_kernel ? NativeCause::Errno(ec.value()) : NativeCause{});
}

// ResolvePath without trailing separators, so that "c:\dir\" names the folder itself.
fs::path Resolve(std::string_view configured) {
  // Trailing separators would make parent_path() return the folder itself and filename() come out
  // empty. The loop turns "/a/b//" into "/a/b" but stops at one character, so the root "/" stays.
  std::string local = ResolvePath(configured).string();
  while (local.size() > 1 && local.back() == '/') local.pop_back();
  return fs::path(local);
}

// A configured path split before its last component: {"c:\dir\", "*.txt"}.
struct SplitSpec {
  std::string_view folder;
  std::string_view last;
};
// Both parts are views into `filespec`, which must outlive them. The folder part keeps its
// separator, so an empty one means that none was given; "c:\dir\" gives an empty last part.
SplitSpec Split(std::string_view filespec) {
  size_t cut = filespec.find_last_of(kSeparators);
  if (cut == std::string_view::npos) return {"", filespec};
  return {filespec.substr(0, cut + 1), filespec.substr(cut + 1)};
}

// The error code form does not throw: a path that is missing or cannot be examined counts as no
// folder. A link to a folder counts as one.
bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Goes by the owner's write bit, not by whether this process could write. The status is that of a
// link itself, not of its target, and an unreadable status counts as not read-only.
bool IsReadOnly(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  return !ec && (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

// The order the Windows file system lists a folder in: by name with letter case ignored.
void SortAsListed(std::vector<fs::path>& entries) {
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    std::string ua = UpperCase(a.filename().string()), ub = UpperCase(b.filename().string());
    // Names such as "A.txt" and "a.txt" can stand side by side here and are equal in upper case;
    // comparing them as written keeps the order definite.
    return ua != ub ? ua < ub : a.filename() < b.filename();
  });
}

// Entries of `folder` that are folders (want_folders) or files, whose names match
// `pattern` (all when empty), in listing order. Raises 76 when `folder` cannot be read.
std::vector<fs::path> Entries(const fs::path& folder, bool want_folders,
                              std::string_view pattern = {}) {
  std::vector<fs::path> out;
  std::error_code ec;
  // An empty path means the current folder, which directory_iterator would not take as such.
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) Fail(errnum::kPathNotFound, "List", folder, ec);
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    // Kept apart from `ec`, so that an entry whose type cannot be read is left out without making
    // the whole listing fail.
    std::error_code type_ec;
    // Follows links, so a link to a folder is listed among the folders. Entries that are neither
    // folder nor regular file, such as sockets, appear in neither listing.
    bool is_folder = it->is_directory(type_ec);
    bool is_file = !is_folder && it->is_regular_file(type_ec);
    if (!(want_folders ? is_folder : is_file)) continue;
    if (!pattern.empty() && !MatchesWildcard(it->path().filename().string(), pattern)) continue;
    out.push_back(it->path());
  }
  // A failed increment turns the iterator into the end one and leaves the loop normally; without
  // this test a partial listing would pass for a complete one.
  if (ec) Fail(errnum::kPathNotFound, "List", folder, ec);
  SortAsListed(out);
  return out;
}

std::vector<std::string> Names(const std::vector<fs::path>& entries) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const fs::path& p : entries) names.push_back(p.filename().string());
  return names;
}

void RemoveOne(const fs::path& path, bool force, const char* operation) {
  // The system lets a read-only file be deleted when its folder is writable, so the refusal has to
  // be made here.
  if (!force && IsReadOnly(path)) Fail(errnum::kPermissionDenied, operation, path);
  std::error_code ec;
  const bool removed = fs::remove(path, ec);
  // Called before the result is judged, since Fail throws and would otherwise skip it.
  FileSystemChanged();
  // remove() returns false without an error when nothing was there, so an entry that vanished
  // meanwhile raises 70 as well.
  if (!removed || ec) Fail(errnum::kPermissionDenied, operation, path, ec);
}

// Removes `folder` with everything below it; links are removed, never followed (also when
// `folder` itself is a link to a folder).
void RemoveTree(const fs::path& folder, bool force) {
  std::error_code link_ec;
  if (fs::is_symlink(fs::symlink_status(folder, link_ec))) {
    RemoveOne(folder, force, "DeleteFolder");
    return;
  }
  // The names are gathered before anything is removed, because it is unspecified whether an open
  // iterator notices changes to its folder.
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  if (ec) Fail(errnum::kPermissionDenied, "DeleteFolder", folder, ec);
  for (const fs::path& entry : entries) {
    std::error_code type_ec;
    // Asks about the entry itself, not a link's target, so a link to a folder goes to RemoveOne
    // and the folder it points to keeps its contents.
    if (fs::is_directory(fs::symlink_status(entry, type_ec))) {
      RemoveTree(entry, force);
    } else {
      RemoveOne(entry, force, "DeleteFolder");
    }
  }
  // Comes last because remove() takes a folder only when it is empty.
  RemoveOne(folder, force, "DeleteFolder");
}

}  // namespace

bool FileSystem::FileExists(std::string_view path) const {
  return platform::FileExists(Resolve(path));
}

bool FileSystem::FolderExists(std::string_view path) const { return IsFolder(Resolve(path)); }

void FileSystem::CreateFolder(std::string_view path) const {
  fs::path folder = Resolve(path);
  std::error_code ec;
  if (fs::exists(folder, ec)) Fail(errnum::kFileAlreadyExists, "CreateFolder", folder);
  // One level is made per call: the parent has to exist already, otherwise 76 is raised.
  if (!IsFolder(folder.parent_path())) Fail(errnum::kPathNotFound, "CreateFolder", folder);
  const bool created = fs::create_directory(folder, ec);
  FileSystemChanged();
  if (ec) Fail(errnum::kPermissionDenied, "CreateFolder", folder, ec);
  if (!created) Fail(errnum::kFileAlreadyExists, "CreateFolder", folder);  // made meanwhile
}

void FileSystem::CopyFile(std::string_view source, std::string_view destination,
                          bool overwrite) const {
  std::vector<fs::path> sources = MatchingFiles(source);
  if (sources.empty()) Fail(errnum::kFileNotFound, "CopyFile", LocalPath(source));
  // The destination names a folder when the source has a wildcard or the destination ends in a
  // separator: "c:\in\*.txt" to "c:\out" writes a.txt inside c:\out. Otherwise it is the full name
  // of the copy, and an existing folder of that name is refused below with 70.
  const bool into_folder =
      HasWildcards(Split(source).last) ||
      (!destination.empty() && kSeparators.find(destination.back()) != std::string_view::npos);
  if (into_folder && !IsFolder(Resolve(destination))) {
    Fail(errnum::kPathNotFound, "CopyFile", LocalPath(destination));
  }
  for (const fs::path& from : sources) {
    fs::path to = into_folder ? Resolve(std::string(destination) + "/" + from.filename().string())
                              : Resolve(destination);
    std::error_code ec;
    if (!into_folder && !IsFolder(to.parent_path())) Fail(errnum::kPathNotFound, "CopyFile", to);
    if (IsFolder(to)) Fail(errnum::kPermissionDenied, "CopyFile", to);
    if (fs::exists(to, ec)) {
      if (!overwrite) Fail(errnum::kFileAlreadyExists, "CopyFile", to);
      // A file cannot be copied onto itself; equivalent() finds that also when the two paths
      // differ but lead to the same file, for instance through a link.
      if (IsReadOnly(to) || fs::equivalent(from, to, ec)) {
        Fail(errnum::kPermissionDenied, "CopyFile", to);
      }
    }
    // Whether an existing target may be replaced was settled above; without this option copy_file
    // would report an error for it.
    const bool copied = fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    FileSystemChanged();
    if (!copied || ec) {
      Fail(errnum::kPermissionDenied, "CopyFile", to, ec);
    }
  }
}

void FileSystem::DeleteFile(std::string_view filespec, bool force) const {
  // The list is complete before the first removal. Without `force`, a read-only file stops the
  // loop, and the files after it stay.
  std::vector<fs::path> files = MatchingFiles(filespec);
  if (files.empty()) Fail(errnum::kFileNotFound, "DeleteFile", LocalPath(filespec));
  for (const fs::path& file : files) RemoveOne(file, force, "DeleteFile");
}

void FileSystem::DeleteFolder(std::string_view filespec, bool force) const {
  SplitSpec split = Split(filespec);
  std::vector<fs::path> folders;
  if (HasWildcards(split.last)) {
    fs::path parent = Resolve(split.folder);
    // A missing parent leaves the list empty, so it raises the same 76 as a pattern that matches
    // nothing.
    if (IsFolder(parent)) folders = Entries(parent, true, split.last);
  } else if (fs::path folder = Resolve(filespec); IsFolder(folder)) {
    folders.push_back(folder);
  }
  if (folders.empty()) Fail(errnum::kPathNotFound, "DeleteFolder", LocalPath(filespec));
  for (const fs::path& folder : folders) RemoveTree(folder, force);
}

std::vector<fs::path> FileSystem::MatchingFiles(std::string_view filespec) const {
  SplitSpec split = Split(filespec);
  // Wildcards count in the last component alone; the folder part is resolved as it is written.
  if (!HasWildcards(split.last)) {
    fs::path file = Resolve(filespec);
    if (platform::FileExists(file)) return {file};
    return {};
  }
  fs::path folder = Resolve(split.folder);
  // A missing folder means no match here rather than the 76 that Entries would raise, so CopyFile
  // and DeleteFile report 53 for it.
  if (!split.folder.empty() && !IsFolder(folder)) return {};
  return Entries(folder, false, split.last);
}

fs::path FileSystem::GetFolder(std::string_view path) const {
  fs::path folder = Resolve(path);
  if (!IsFolder(folder)) Fail(errnum::kPathNotFound, "GetFolder", folder);
  return folder;
}

std::vector<std::string> FileSystem::FileNames(const fs::path& folder) const {
  return Names(Entries(folder, false));
}

std::vector<std::string> FileSystem::SubfolderNames(const fs::path& folder) const {
  return Names(Entries(folder, true));
}

// Works on the text alone and does not look at the disk. "c:\keys\a.b.txt" gives "a.b", since just
// the last extension goes; trailing separators are ignored, ".profile" gives an empty name, and so
// does a path of separators only.
std::string FileSystem::GetBaseName(std::string_view path) const {
  size_t end = path.find_last_not_of(kSeparators);
  if (end == std::string_view::npos) return {};
  std::string_view name = path.substr(0, end + 1);
  size_t cut = name.find_last_of("\\/:");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

int64_t FileSystem::FileLength(std::string_view path) const {
  fs::path file = Resolve(path);
  std::error_code ec;
  // A folder is refused with 53 like a missing file; `ec` is then empty, so the message carries no
  // system text.
  if (!fs::is_regular_file(file, ec)) Fail(errnum::kFileNotFound, "FileLength", file, ec);
  uintmax_t size = fs::file_size(file, ec);
  if (ec) Fail(errnum::kFileNotFound, "FileLength", file, ec);
  return static_cast<int64_t>(size);
}

}  // namespace pindrel::platform

/*
 * Works on folders and on files opened under process-wide numbers, handing the actual access to
 * platform::FileSystem and the numbered-file functions. Many operations run inside Captured, which
 * turns an exception into a failure value plus ErrorNum and ErrorMsg; others let it through or
 * swallow it, so a caller must know which kind it calls. SetActiveDir has to come before the
 * folder listings, which depend on the folder it stores. Both block copies split the size with
 * PlanBlocks and share CopyBlocks, which starts at the files' current positions.
 */
#include "support/CFileMan.h"

#include <limits>
#include <utility>

#include "platform/convert.h"
#include "platform/error.h"
#include "platform/numbered_files.h"
#include "platform/paths.h"
#include "support/modErrorHandling.h"

namespace pindrel {
namespace {
using platform::FileMode;

constexpr int32_t kBlockSize = 4096;

// A file number as the numbered files take it: a 32-bit argument used as a 16-bit number.
int16_t FileNumber(int32_t hFile) { return platform::ToInt16(static_cast<double>(hFile)); }

// How a block copy of `size` bytes divides into full blocks and a rest.
struct BlockPlan {
  // Negative for a size of -4096 or less; the copy loop then does not run.
  int16_t full_blocks;
  int32_t rest;  // negative when the size is
};

// Raises overflow (6) with `source` when the blocks do not fit a 16-bit count (128 MiB on).
BlockPlan PlanBlocks(int32_t size, const char* source) {
  const int32_t blocks = size / kBlockSize;  // the fraction is dropped
  // The largest size that passes is 32767 full blocks and 4095 bytes; 134217728 bytes make 32768
  // blocks and raise.
  if (blocks > std::numeric_limits<int16_t>::max() ||
      blocks < std::numeric_limits<int16_t>::min()) {
    platform::RaiseStandard(platform::errnum::kOverflow, source);
  }
  // A size of 10000 gives 2 blocks and a rest of 1808; -5000 gives -1 and -904, for which
  // CopyBlocks copies nothing.
  return {static_cast<int16_t>(blocks), size - blocks * kBlockSize};
}

// Copies the planned bytes from the current position of `source` to the current position
// of `destination`.
void CopyBlocks(int32_t source, int32_t destination, const BlockPlan& plan) {
  std::vector<uint8_t> buffer(kBlockSize);
  for (int32_t i = 0; i < plan.full_blocks; ++i) {
    // Position 0 means the current position, so each read and write carries on where the one
    // before it ended.
    platform::GetBytes(FileNumber(source), 0, buffer);
    platform::PutBytes(FileNumber(destination), 0, buffer);
  }
  if (plan.rest > 0) {
    // The buffer's size sets how many bytes are moved, so it shrinks to the rest; a full block
    // would write past the planned size.
    buffer.resize(static_cast<size_t>(plan.rest));
    platform::GetBytes(FileNumber(source), 0, buffer);
    platform::PutBytes(FileNumber(destination), 0, buffer);
  }
}

}  // namespace

// Capture runs the body and fills the error fields. The body's value is used only when it
// finished; after an exception the caller gets failure, even if the body had already changed
// something.
template <class T, class Body>
T CFileMan::Captured(T failure, Body&& body) {
  T result = failure;
  if (!platform::Capture(error_num_, error_msg_, [&] { result = body(); })) return failure;
  return result;
}

const std::filesystem::path& CFileMan::ActiveFolder() const {
  if (!m_ActiveFolder) {
    platform::Raise(platform::errnum::kObjectNotSet, "CFileMan",
                    platform::StandardDescription(platform::errnum::kObjectNotSet) +
                        ": no active folder (SetActiveDir first)");
  }
  return *m_ActiveFolder;
}

// Walks the names taken by SetActiveDir, so files added or removed since then do not show. A
// negative index matches no position.
std::string CFileMan::FilesInDir(int32_t index) const {
  // Called only for its check: it raises when no folder is active, where the empty list would
  // otherwise give an empty name.
  ActiveFolder();
  int16_t position = 0;
  for (const std::string& name : m_ActiveFiles) {
    if (position == index) return name;
    // Tested after the comparison, so index 32767 can still be answered; a higher one raises here
    // even if no further file follows.
    if (position == std::numeric_limits<int16_t>::max()) {
      platform::RaiseStandard(platform::errnum::kOverflow, "CFileMan.FilesInDir");
    }
    ++position;
  }
  return {};
}

std::string CFileMan::SubfoldersInDir(int32_t index) const {
  // The folder is read on each call, so an index can mean another subfolder once the folder's
  // content has changed.
  std::vector<std::string> names = m_FileSystem.SubfolderNames(ActiveFolder());
  if (index < 0 || static_cast<size_t>(index) >= names.size()) return {};
  return names[static_cast<size_t>(index)];
}

int32_t CFileMan::TotalFilesInDir() const {
  // Counts the folder as it is now, which can differ from the number of names FilesInDir can give.
  return static_cast<int32_t>(m_FileSystem.FileNames(ActiveFolder()).size());
}

int32_t CFileMan::TotalSubFoldersInDir() const {
  return static_cast<int32_t>(m_FileSystem.SubfolderNames(ActiveFolder()).size());
}

std::string CFileMan::GetFileBaseName(const platform::Variant& szFileFullName) const {
  return m_FileSystem.GetBaseName(szFileFullName.ToText());
}

void CFileMan::SetActiveDir(std::string_view szActDir) {
  // Both results are held in locals until both calls have succeeded, so a failure leaves the
  // former folder and its file list in place together.
  std::filesystem::path folder = m_FileSystem.GetFolder(szActDir);
  std::vector<std::string> files = m_FileSystem.FileNames(folder);
  m_ActiveFolder = std::move(folder);
  m_ActiveFiles = std::move(files);
}

void CFileMan::EnsureFolder(std::string_view path) const {
  if (m_FileSystem.FolderExists(path)) return;
  try {
    m_FileSystem.CreateFolder(path);
  } catch (const platform::Error& e) {
    // The folder may have appeared between the check and the creation. That counts as success only
    // if a folder is there now; a file of the same name still raises.
    if (e.Number() != platform::errnum::kFileAlreadyExists || !m_FileSystem.FolderExists(path)) {
      throw;
    }
  }
}

bool CFileMan::CreateDir(std::string_view szDirName) {
  EnsureFolder(szDirName);
  // Reached only on success: when EnsureFolder raises, the fields keep what an earlier operation
  // stored.
  error_num_ = 0;
  error_msg_.clear();
  return true;
}

bool CFileMan::FolderExist(std::string_view Folderspec) const {
  return m_FileSystem.FolderExists(Folderspec);
}

bool CFileMan::FileExist(std::string_view Filespec) const {
  return m_FileSystem.FileExists(Filespec);
}

bool CFileMan::CopyFiles(std::string_view szSrcFiles, std::string_view szDes, bool bOverWrite) {
  return Captured(false, [&] {
    m_FileSystem.CopyFile(szSrcFiles, szDes, bOverWrite);
    return true;
  });
}

void CFileMan::CopyFileBlock(std::string_view szFileToCopy, int32_t lFileSize, int32_t hDesFile) {
  static constexpr const char* kWhere = "CFileMan.CopyFileBlock";
  int16_t source = 0;
  try {
    // Planned before the file is opened, so a size that is too large leaves nothing to close.
    const BlockPlan plan = PlanBlocks(lFileSize, kWhere);
    source = platform::OpenNumberedFile(platform::ResolvePath(szFileToCopy), FileMode::kBinary,
                                        platform::FileAccess::kRead);
    CopyBlocks(source, hDesFile, plan);
    // The number is set to 0 before the close runs, so when the close itself fails the handler
    // does not close the same number again; it may by then belong to another file.
    platform::CloseNumberedFile(std::exchange(source, 0));
  } catch (...) {
    // Copied first, because logging and closing below can raise errors of their own.
    const platform::ErrorInfo error = platform::CurrentError();
    try {
      modErrorHandling::WriteErrorLog(kWhere, error.number, error.description);
    } catch (...) {
      // A log that cannot be written must not hide the copy's own failure from the caller.
    }
    if (source != 0) {
      try {
        platform::CloseNumberedFile(source);
      } catch (...) {
        // Closed meanwhile through another instance: nothing is left to close.
      }
    }
    // Number, description and cause stay those of the first failure; only the source names this
    // method.
    platform::Raise(error.number, kWhere, error.description, error.cause);
  }
}

void CFileMan::CopyFileToBlockEx(int32_t hSFile, int32_t hDFile, int32_t lFileSize) {
  CopyBlocks(hSFile, hDFile, PlanBlocks(lFileSize, "CFileMan.CopyFileToBlockEx"));
}

int16_t CFileMan::OpenFile(std::string_view szFileName, int16_t iMode, bool /*bCreate*/) {
  return Captured<int16_t>(0, [&] {
    static constexpr FileMode kModes[] = {FileMode::kInput, FileMode::kOutput, FileMode::kAppend,
                                          FileMode::kBinary};
    // Answers before kModes is indexed, so a mode outside 0 to 3 never reads past the table.
    if (iMode < 0 || iMode > 3) return platform::FreeFileNumber();
    return platform::OpenNumberedFile(platform::ResolvePath(szFileName), kModes[iMode]);
  });
}

bool CFileMan::CloseFile(int32_t hFile) {
  return Captured(false, [&] {
    platform::CloseNumberedFile(FileNumber(hFile));
    return true;
  });
}

int32_t CFileMan::INT_ReadFile(int32_t hFile, int16_t& Buffer, int32_t lPos) {
  return Captured<int32_t>(0, [&] {
    Buffer = platform::GetInt16(FileNumber(hFile), lPos);
    return 2;
  });
}

int32_t CFileMan::LONG_ReadFile(int32_t hFile, int32_t& Buffer, int32_t lPos) {
  return Captured<int32_t>(0, [&] {
    Buffer = platform::GetInt32(FileNumber(hFile), lPos);
    return 4;
  });
}

int32_t CFileMan::INT_WriteFile(int32_t hFile, int16_t vBuffer, int32_t lPos) {
  return Captured<int32_t>(0, [&] {
    platform::PutInt16(FileNumber(hFile), lPos, vBuffer);
    return 2;
  });
}

int32_t CFileMan::LONG_WriteFile(int32_t hFile, int32_t vBuffer, int32_t lPos) {
  return Captured<int32_t>(0, [&] {
    platform::PutInt32(FileNumber(hFile), lPos, vBuffer);
    return 4;
  });
}

int32_t CFileMan::FIXSTR_ReadFile(int32_t hFile, std::string& Buffer, int32_t lPos) {
  // Buffer's length on entry is the request and is replaced by the read, so a caller reading
  // several fields sets it again before each call. An empty Buffer asks for 0 characters.
  return Captured<int32_t>(0, [&] {
    Buffer = platform::GetText(FileNumber(hFile), lPos, platform::CharCount(Buffer));
    return static_cast<int32_t>(platform::CharCount(Buffer));
  });
}

int32_t CFileMan::FIXSTR_WriteFile(int32_t hFile, std::string_view vBuffer, int32_t lPos,
                                   int16_t iwmode) {
  return Captured<int32_t>(0, [&] {
    // Mode 0 ignores lPos and appends a line end.
    if (iwmode == 0) {
      platform::PrintLine(FileNumber(hFile), vBuffer);
    } else if (iwmode == 1) {
      platform::PutText(FileNumber(hFile), lPos, vBuffer);
    }
    return static_cast<int32_t>(platform::CharCount(vBuffer));
  });
}

int32_t CFileMan::GetFileLength(std::string_view szFileSpec) {
  // The failure value is -1 because 0 is the length of an empty file.
  return Captured<int32_t>(-1, [&] {
    return platform::ToInt32(static_cast<double>(m_FileSystem.FileLength(szFileSpec)));
  });
}

int32_t CFileMan::GetOpenFileLength(int32_t hOpenFile) {
  return Captured<int32_t>(-1, [&] {
    return platform::ToInt32(static_cast<double>(platform::OpenFileLength(FileNumber(hOpenFile))));
  });
}

void CFileMan::DeleteFile(std::string_view szSpecFiles) {
  try {
    m_FileSystem.DeleteFile(szSpecFiles, false);
  } catch (...) {
    // Deleting is best effort: what cannot be deleted stays, and nobody is told.
  }
}

void CFileMan::DeleteFolder(std::string_view szSpecFolder) {
  try {
    m_FileSystem.DeleteFolder(szSpecFolder, false);
  } catch (...) {
    // As DeleteFile: best effort, failures are not recorded.
  }
}

void CFileMan::DeleteGroupFiles(std::string_view szSpecFiles) {
  // With no match DeleteFile is not called at all, so an empty result is no error here.
  if (!m_FileSystem.MatchingFiles(szSpecFiles).empty()) {
    m_FileSystem.DeleteFile(szSpecFiles, false);
  }
}

bool CFileMan::IsEof(int32_t hFile) {
  // Failure counts as the end, so a loop that reads until IsEof also stops on a bad file number.
  // An empty file is at its end at once, as 0 equals 0.
  return Captured(true, [&] {
    const int16_t file = FileNumber(hFile);
    return platform::CurrentLocation(file) == platform::OpenFileLength(file) ||
           platform::EndOfFile(file);
  });
}

int32_t CFileMan::GetCurrentPos(int32_t hFile) {
  return Captured<int32_t>(-1, [&] {
    return platform::ToInt32(static_cast<double>(platform::CurrentLocation(FileNumber(hFile))));
  });
}

bool CFileMan::CreateFullPath(std::string_view szDirName) {
  try {
    for (size_t cut = szDirName.find_first_of("\\/"); cut != std::string_view::npos;
         cut = szDirName.find_first_of("\\/", cut + 1)) {
      EnsureFolder(szDirName.substr(0, cut + 1));
    }
    EnsureFolder(szDirName);
    return true;
  } catch (...) {
    // Recorded by hand and not through Captured, which would also reset the fields on success.
    platform::ErrorInfo error = platform::CurrentError();
    error_num_ = error.number;
    error_msg_ = std::move(error.description);
    return false;
  }
}

}  // namespace pindrel

// The profile functions: read and write one key of an INI file, as the Windows
// GetPrivateProfileString / WritePrivateProfileString do. File names go through
// ResolveProfileFile (a bare name lives in the Windows folder); files are in the ANSI code
// page, sections, keys and values are UTF-8 here.
//
// Reads are served from a per-process cache of parsed files keyed by resolved path. Every
// read (and every snapshot) stats the file and reuses the parsed copy only when device, inode,
// size, modification time and change time (with nanoseconds) all equal those of the copy, and the
// copy is "settled": its change time lies more than two seconds before the moment its bytes were
// read. Why that is never stale: any change to a file (in place, or a new file renamed or
// created over it, even one that gets the old inode number) sets its change time to the
// time of the change, which the kernel takes from a coarse clock that lags the real time
// by at most one tick (well under two seconds). A change made after a settled copy was read
// therefore gets a change time later than the copy's by more than the margin, so its stat
// differs. A copy whose change time is recent (a change may have come within the same tick
// and left the stat alike) is not trusted: each read re-reads the bytes, and parses them
// again only when they differ, until the file has been quiet for the margin. This rests on
// the file system's clock being this machine's (a network file system whose server clock
// runs more than the margin behind breaks it). Writes through this module drop the file's
// entry. All of it is thread-safe.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pindrel::platform {

class ProfileDocument;

// Reads `key` of `section` from `file` into `value` as GetPrivateProfileString does with a
// buffer of `size` bytes and an empty default. Returns the number of ANSI bytes stored:
// 0 (and `value` empty) when the file, section or key is missing or the value is empty;
// otherwise the value with blanks trimmed and one pair of matching quotes removed, cut to
// size - 1 bytes of its ANSI form without splitting a character.
size_t ReadProfileString(std::string_view section, std::string_view key, size_t size,
                         std::string& value, std::string_view file);

// The content of one file as it was when the snapshot was taken, for reading many keys of
// one consistent version at the cost of one look at the file.
class ProfileSnapshot {
 public:
  // Takes the current content of `file` (resolved as ReadProfileString does); a missing or
  // unreadable file gives a snapshot in which every key is missing.
  explicit ProfileSnapshot(std::string_view file);

  // ReadProfileString on the snapshot.
  size_t Read(std::string_view section, std::string_view key, size_t size,
              std::string& value) const;

  // The parsed content held (nullptr for a missing file). Snapshots that hold the same
  // object hold the same content, so a result computed from one snapshot holds for the other.
  const std::shared_ptr<const ProfileDocument>& Document() const { return document_; }

 private:
  std::shared_ptr<const ProfileDocument> document_;
};

// Stores `value` as `key` of `section` in `file`, creating the file, section and key when
// missing; every other line stays byte for byte. The new content replaces the file through
// a temporary file and a rename in the same folder, keeping the file's permissions, so a
// reader sees the old or the new file, never a mix. Returns false, leaving the file as it
// was, when it cannot be written (read-only file, missing folder) or when a read would not
// give the value back: the section or key is empty, a text holds a line break or a character
// the code page lacks, the key holds an "=" or begins with "[". A write that returns true is
// read back as written (see ProfileDocument::WithValue for values with blanks or quotes).
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view file);

}  // namespace pindrel::platform

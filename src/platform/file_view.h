// One consistent view of the file system for the length of a request. While a ConsistentView
// lives on a thread, the facts that thread's look-ups take of files and folders (their stat)
// are taken once per path and reused, so one request reads its settings files, folders and
// credentials as they were when it first looked, and a change made meanwhile by another
// process or thread is seen from the next view on. A change this process makes through the
// platform's file operations ends the reuse on its thread at once: a thread always sees its
// own writes. Without a view every fact is taken afresh.
#pragma once

#include <sys/stat.h>

#include <string>

namespace pindrel::platform {

class ConsistentView {
 public:
  // Views nest; the facts are dropped when the outermost one ends.
  ConsistentView();
  ~ConsistentView();
  ConsistentView(const ConsistentView&) = delete;
  ConsistentView& operator=(const ConsistentView&) = delete;
};

// stat(2) of `path` (following links): true and `st` filled, or false with errno set as the
// failed call left it.
bool StatPath(const std::string& path, struct stat& st);
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
bool PathExists(const std::string& path);

// Tells the views of this thread that the file system has changed: every operation of the
// platform that creates, writes, renames or removes a file or folder calls it.
void FileSystemChanged() noexcept;

}  // namespace pindrel::platform

// One consistent view of the file system for the length of a request. While a ConsistentView
// lives on a thread, the facts that thread's look-ups take of files and folders (their stat)
// are taken once per path and reused, so one request reads its settings files, folders and
// credentials as they were when it first looked, and a change made meanwhile by another
// process or thread is seen from the next view on. A change this process makes through the
// platform's file operations ends the reuse on its thread at once: a thread always sees its
// own writes. Without a view every fact is taken afresh.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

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

// The generation of this thread's view: 0 outside a view, otherwise a number that changes
// with each new outermost view and with each FileSystemChanged.
uint64_t ViewGeneration() noexcept;

// What a unit derives from files and settings (a resolved path, the login slots), kept per
// key for as long as this thread's view lasts unchanged. Keep one per thread (thread_local).
template <class T>
class ViewMemo {
 public:
  // The value for `key` made by `make` once per view; outside a view `make` runs every time.
  // When `make` raises, nothing is kept.
  template <class Make>
  T Get(const std::string& key, Make&& make) {
    const uint64_t generation = ViewGeneration();
    if (generation == 0) return make();
    if (generation != generation_) {
      values_.clear();
      generation_ = generation;
    }
    auto found = values_.find(key);
    if (found == values_.end()) found = values_.emplace(key, make()).first;
    return found->second;
  }

 private:
  uint64_t generation_ = 0;
  std::unordered_map<std::string, T> values_;
};

}  // namespace pindrel::platform

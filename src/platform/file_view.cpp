#include "platform/file_view.h"

#include <atomic>
#include <cerrno>
#include <unordered_map>

namespace pindrel::platform {
namespace {

struct Fact {
  int error = 0;  // errno of a failed stat, 0 when it succeeded
  struct stat st {};
};

struct ThreadView {
  int depth = 0;
  uint64_t generation = 0;  // of the current view; see ViewGeneration
  std::unordered_map<std::string, Fact> facts;
};

// Generations are unique across threads, so a memo handed between threads never mistakes
// another thread's view for its own.
std::atomic<uint64_t> next_generation{1};

uint64_t NewGeneration() { return next_generation.fetch_add(1, std::memory_order_relaxed); }

thread_local ThreadView view;

Fact TakeFact(const std::string& path) {
  Fact fact;
  if (::stat(path.c_str(), &fact.st) != 0) fact.error = errno;
  return fact;
}

}  // namespace

ConsistentView::ConsistentView() {
  if (view.depth++ == 0) view.generation = NewGeneration();
}

ConsistentView::~ConsistentView() {
  if (--view.depth == 0) {
    view.facts.clear();
    view.generation = 0;
  }
}

bool StatPath(const std::string& path, struct stat& st) {
  if (view.depth == 0) return ::stat(path.c_str(), &st) == 0;
  auto found = view.facts.find(path);
  if (found == view.facts.end()) found = view.facts.emplace(path, TakeFact(path)).first;
  if (found->second.error != 0) {
    errno = found->second.error;
    return false;
  }
  st = found->second.st;
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return StatPath(path, st);
}

void FileSystemChanged() noexcept {
  view.facts.clear();
  if (view.depth > 0) view.generation = NewGeneration();
}

uint64_t ViewGeneration() noexcept { return view.depth > 0 ? view.generation : 0; }

}  // namespace pindrel::platform

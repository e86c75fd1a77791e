#include "platform/shared_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <system_error>

#include "platform/error.h"

namespace pindrel::platform {
namespace fs = std::filesystem;

void SharedLibrary::Closer::operator()(void* handle) const noexcept { dlclose(handle); }

SharedLibrary::SharedLibrary(Passkey, fs::path path, std::unique_ptr<void, Closer> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

std::shared_ptr<SharedLibrary> SharedLibrary::Open(const fs::path& path) {
  static std::mutex mutex;
  // Keyed by the path as asked for and by the canonical path, so that a repeated request
  // costs no file-system call and two spellings of one file share one load.
  static std::map<fs::path, std::shared_ptr<SharedLibrary>> cache;

  std::lock_guard lock(mutex);
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  std::error_code ec;
  const fs::path file = fs::canonical(path, ec);
  if (ec || !fs::is_regular_file(file, ec)) {
    Raise(errnum::kFileNotFound, path.string(),
          StandardDescription(errnum::kFileNotFound) + ": " + path.string(),
          ec ? NativeCause::Errno(ec.value()) : NativeCause{});
  }
  if (auto it = cache.find(file); it != cache.end()) return cache[path] = it->second;
  dlerror();  // per thread: clears any earlier message so the one read below is this load's
  std::unique_ptr<void, Closer> handle(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!handle) {
    const char* text = dlerror();
    const std::string why = text ? text : "dlopen failed";
    Raise(errnum::kDllLoadError, file.string(),
          StandardDescription(errnum::kDllLoadError) + ": " +
              (why.find(file.string()) != std::string::npos ? why : file.string() + ": " + why));
  }
  auto library = std::make_shared<SharedLibrary>(Passkey{}, file, std::move(handle));
  cache[file] = library;
  cache[path] = library;
  return library;
}

void* SharedLibrary::Find(const char* symbol) const noexcept {
  return dlsym(handle_.get(), symbol);
}

}  // namespace pindrel::platform

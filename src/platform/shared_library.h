// Shared libraries loaded at run time, opened once per process.
#pragma once

#include <filesystem>
#include <memory>

namespace pindrel::platform {

class SharedLibrary {
  struct Passkey {
    explicit Passkey() = default;
  };
  struct Closer {
    void operator()(void* handle) const noexcept;
  };

 public:
  // The library at `path`, loaded on first use and then kept by a process-wide cache until
  // exit, so addresses found in it stay valid. Thread-safe. Raises file not found (53) when
  // there is no such file, error in loading DLL (48) with dlerror()'s text when it does not load.
  static std::shared_ptr<SharedLibrary> Open(const std::filesystem::path& path);

  // The address of the exported `symbol`, or nullptr when the library has none.
  void* Find(const char* symbol) const noexcept;
  // The file the library was loaded from (canonical).
  const std::filesystem::path& Path() const noexcept { return path_; }

  SharedLibrary(Passkey, std::filesystem::path path, std::unique_ptr<void, Closer> handle);

 private:
  std::filesystem::path path_;
  std::unique_ptr<void, Closer> handle_;
};

}  // namespace pindrel::platform

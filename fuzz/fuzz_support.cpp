/*
 * Prints a failed check with its input in readable form before aborting, and keeps one temporary
 * folder per process for targets that need files.
 */
#include "fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

namespace pindrel::fuzz {

void Broken(const std::string& what, std::string_view input) {
  std::fprintf(stderr, "\n*** oracle broken: %s\n*** input (%zu bytes): ", what.c_str(),
               input.size());
  for (unsigned char c : input.substr(0, 512)) {
    // The backslash is escaped as well, so an \xNN in the output always stands for a byte.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02X", c);
    }
  }
  std::fputc('\n', stderr);
  std::abort();
}

namespace {

struct Scratch {
  std::filesystem::path path;
  Scratch() {
    std::string templ = (std::filesystem::temp_directory_path() / "pindrel-fuzz.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so templ then holds the real path.
    if (mkdtemp(templ.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path = templ;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::filesystem::path& ScratchFolder() {
  static const Scratch scratch;
  return scratch.path;
}

}  // namespace pindrel::fuzz

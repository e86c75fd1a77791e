// What the fuzz targets share: reporting a broken oracle, and a scratch folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pindrel::fuzz {

// Reports that an oracle does not hold for `input` and aborts, which libFuzzer records as a
// finding with the input that caused it.
[[noreturn]] void Broken(const std::string& what, std::string_view input);

// A folder of this process's own under TMPDIR, made on first use and removed at exit.
const std::filesystem::path& ScratchFolder();

}  // namespace pindrel::fuzz

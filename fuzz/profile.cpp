// The profile writer and reader on a fuzzed file and a fuzzed key. Oracles: a write that
// fails leaves the file byte for byte; after a write that succeeds of a value the reader keeps
// as it is, a read gives the value back; and every other key of the file reads as before.
#include "platform/profile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "platform/codepage.h"
#include "platform/convert.h"

namespace {

using pindrel::fuzz::Broken;
namespace platform = pindrel::platform;

constexpr size_t kReadSize = 256;  // the reader's buffer: values up to 255 ANSI bytes

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimBlanks(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

// A text that survives the trip to the ANSI code page and back, holds no NUL or line break.
bool Plain(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos &&
         platform::FromAnsi(platform::ToAnsi(text)) == text;
}

// A value the reader hands back as written: plain, not blank at either end, not quoted,
// and short enough for the buffer.
bool KeptAsItIs(const std::string& value) {
  if (!Plain(value) || value.empty()) return value.empty();
  if (IsBlank(value.front()) || IsBlank(value.back())) return false;
  if (value.front() == '"' || value.front() == '\'' || value.back() == '"' ||
      value.back() == '\'') {
    return false;
  }
  return platform::ToAnsi(value).size() < kReadSize;
}

// Section and key names that the file's lines seem to hold, for reading before and after.
// The list only chooses what to look at; the reader alone decides what the file means.
std::vector<std::pair<std::string, std::string>> ProbedKeys(const std::string& ansi) {
  std::vector<std::pair<std::string, std::string>> keys;
  std::string section;
  size_t begin = 0;
  while (begin < ansi.size() && keys.size() < 64) {
    size_t end = ansi.find('\n', begin);
    if (end == std::string::npos) end = ansi.size();
    std::string line = TrimBlanks(platform::FromAnsi(ansi.substr(begin, end - begin)));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      const size_t close = line.rfind(']');
      section = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else if (!line.empty()) {
      keys.emplace_back(section, TrimBlanks(line.substr(0, line.find('='))));
    }
    begin = end + 1;
  }
  return keys;
}

std::string Read(const std::string& section, const std::string& key, const std::string& path) {
  std::string value;
  platform::ReadProfileString(section, key, kReadSize, value, path);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string section = input.ConsumeRandomLengthString(40);
  const std::string key = input.ConsumeRandomLengthString(40);
  const std::string value = input.ConsumeRandomLengthString(300);
  const std::string content = input.ConsumeRemainingBytesAsString();
  const std::string_view whole(reinterpret_cast<const char*>(data), size);

  const std::string path = (pindrel::fuzz::ScratchFolder() / "fuzz.ini").string();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;

  auto probes = ProbedKeys(content);
  std::vector<std::string> before;
  for (const auto& [s, k] : probes) before.push_back(Read(s, k, path));

  if (!platform::WriteProfileString(section, key, value, path)) {
    if (FileBytes(path) != content) Broken("a failed write changed the file", whole);
    return 0;
  }

  const bool plain_names =
      Plain(section) && Plain(key) && TrimBlanks(section) == section && TrimBlanks(key) == key;
  if (plain_names && KeptAsItIs(value) && Read(section, key, path) != value) {
    Broken("the value written does not read back", whole);
  }
  for (size_t i = 0; i < probes.size(); ++i) {
    const auto& [s, k] = probes[i];
    const bool same_key = platform::EqualsNoCase(TrimBlanks(s), TrimBlanks(section)) &&
                          platform::EqualsNoCase(k, TrimBlanks(key));
    if (const std::string after = Read(s, k, path); !same_key && after != before[i]) {
      Broken("writing [" + section + "] " + key + " changed [" + s + "] " + k + " from \"" +
                 before[i] + "\" to \"" + after + "\"",
             whole);
    }
  }
  return 0;
}

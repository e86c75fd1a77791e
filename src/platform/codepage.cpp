#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/error.h"
#include "platform/utf8.h"

namespace pindrel::platform {
namespace {

struct IconvCloser {
  void operator()(iconv_t cd) const noexcept { iconv_close(cd); }
};

using Descriptor = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

// This thread's descriptor converting `from` to `to`, opened on first use: opening one costs
// more than most conversions, and the names in use are few and fixed while the process runs.
iconv_t ThreadDescriptor(const std::string& from, const std::string& to) {
  thread_local std::map<std::pair<std::string, std::string>, Descriptor> descriptors;
  Descriptor& cd = descriptors[{from, to}];
  if (!cd) {
    iconv_t raw = iconv_open(to.c_str(), from.c_str());
    if (raw == reinterpret_cast<iconv_t>(-1)) {
      const std::string& other = from == "UTF-8" ? to : from;
      Raise(errnum::kInvalidArgument, "codepage", "code page not supported by iconv: " + other);
    }
    cd.reset(raw);
  }
  return cd.get();
}

// Converts `in` with `cd`, appending to `out`. At each input sequence the descriptor cannot
// convert (invalid, truncated or without a form in the target), `bad` is called with the
// input from that sequence on; it appends what stands for the sequence and returns how many
// bytes to skip, or 0 to stop the conversion, which then returns false.
template <class Bad>
bool Run(iconv_t cd, std::string_view in, std::string& out, Bad&& bad) {
  // A reused descriptor starts in its initial shift state.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.reserve(out.size() + in.size() * 2);
  char buf[1024];
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, dst - buf);
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    size_t skip = bad(std::string_view(src, left));
    if (skip == 0) return false;
    if (skip > left) skip = left;
    src += skip;
    left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return true;
}

// The length of the UTF-8 sequence that starts with `lead`, 1 for a byte that starts none.
size_t Utf8SequenceLength(unsigned char lead) {
  return lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
}

std::string CodePageFromEnvironment() {
  const char* env = std::getenv("PINDREL_CODEPAGE");
  std::string name = env && *env ? env : "GBK";
  if (name.find_first_not_of("0123456789") == std::string::npos) name = "CP" + name;
  return name;
}

}  // namespace

const std::string& AnsiCodePage() {
  static const std::string name = CodePageFromEnvironment();
  return name;
}

std::string ToAnsi(std::string_view utf8) {
  std::string out;
  Run(ThreadDescriptor("UTF-8", AnsiCodePage()), utf8, out, [&out](std::string_view rest) {
    out += '?';
    return Utf8SequenceLength(static_cast<unsigned char>(rest.front()));
  });
  return out;
}

std::string FromAnsi(std::string_view ansi) {
  std::string out;
  Run(ThreadDescriptor(AnsiCodePage(), "UTF-8"), ansi, out, [&out](std::string_view) {
    out += "\xEF\xBF\xBD";
    return size_t{1};
  });
  return out;
}

std::optional<std::string> DecodeExactly(std::string_view text, const std::string& charset,
                                         size_t& bad_offset) {
  std::string out;
  bool whole = Run(ThreadDescriptor(charset, "UTF-8"), text, out, [&](std::string_view rest) {
    bad_offset = text.size() - rest.size();
    return size_t{0};
  });
  if (!whole) return std::nullopt;
  return out;
}

std::string EncodeWithReferences(std::string_view utf8, const std::string& charset) {
  std::string out;
  Run(ThreadDescriptor("UTF-8", charset), utf8, out, [&out](std::string_view rest) {
    size_t pos = 0;
    char32_t cp = 0;
    if (!DecodeUtf8(rest, pos, cp)) {
      cp = kReplacementCharacter;
      pos = 1;
    }
    out += "&#" + std::to_string(static_cast<uint32_t>(cp)) + ';';
    return pos;
  });
  return out;
}

}  // namespace pindrel::platform

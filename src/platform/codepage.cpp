#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/convert.h"
#include "platform/environment.h"
#include "platform/error.h"

namespace pindrel::platform {
namespace {

struct IconvCloser {
  void operator()(iconv_t cd) const noexcept { iconv_close(cd); }
};

using Descriptor = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

// This thread's descriptor for converting UTF-8 to the ANSI code page (`to_ansi`) or back,
// opened on first use: opening one costs more than most conversions, and AnsiCodePage()
// does not change while the process runs.
iconv_t ThreadDescriptor(bool to_ansi) {
  thread_local Descriptor to, from;
  Descriptor& cd = to_ansi ? to : from;
  if (!cd) {
    const char* ansi = AnsiCodePage().c_str();
    iconv_t raw = to_ansi ? iconv_open(ansi, "UTF-8") : iconv_open("UTF-8", ansi);
    if (raw == reinterpret_cast<iconv_t>(-1)) {
      Raise(errnum::kInvalidArgument, "codepage",
            std::string("code page not supported by iconv: ") + ansi);
    }
    cd.reset(raw);
  }
  return cd.get();
}

// Converts `in` with `cd`. Each unconvertible or invalid input sequence (one byte of other
// input, one character of UTF-8 input when `utf8_input`) is replaced by `replacement`, or
// raises error 5 naming its offset when `replacement` is null.
std::string Convert(iconv_t cd, std::string_view in, const char* replacement, bool utf8_input) {
  // A reused descriptor starts in its initial shift state.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  out.reserve(in.size() * 2);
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
    // EILSEQ or EINVAL: skip one input character and write the replacement.
    if (replacement == nullptr) {
      Raise(errnum::kInvalidArgument, "codepage",
            "invalid byte sequence at offset " + std::to_string(in.size() - left));
    }
    size_t skip = 1;
    if (utf8_input) {
      unsigned char c = static_cast<unsigned char>(*src);
      skip = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
      if (skip > left) skip = left;
    }
    src += skip;
    left -= skip;
    out.append(replacement);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace

const std::string& AnsiCodePage() {
  static const std::string name = env::CodePage("PINDREL_CODEPAGE");
  return name;
}

std::string ToAnsi(std::string_view utf8) {
  return Convert(ThreadDescriptor(true), utf8, "?", true);
}

std::string FromAnsi(std::string_view ansi) {
  return Convert(ThreadDescriptor(false), ansi, "\xEF\xBF\xBD", false);
}

std::string ToUtf8From(std::string_view text, std::string_view encoding) {
  // Windows reads a text declared GB2312 with code page 936, which extends it (GBK).
  std::string name = EqualsNoCase(encoding, "GB2312") ? "CP936" : std::string(encoding);
  iconv_t raw = iconv_open("UTF-8", name.c_str());
  if (raw == reinterpret_cast<iconv_t>(-1)) {
    Raise(errnum::kInvalidArgument, "codepage", "encoding not supported by iconv: " + name);
  }
  Descriptor cd(raw);
  try {
    return Convert(cd.get(), text, nullptr, false);
  } catch (const Error& e) {
    Raise(e.Number(), e.Source(), "not " + name + " text: " + e.Description());
  }
}

}  // namespace pindrel::platform

#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <string>
#include <type_traits>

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

// Converts `in` to the ANSI code page (`to_ansi`) or from it; each unconvertible or invalid
// input sequence (one byte of ANSI input, one UTF-8 character of UTF-8 input) is replaced.
std::string Convert(std::string_view in, std::string_view replacement, bool to_ansi) {
  iconv_t cd = ThreadDescriptor(to_ansi);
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
    size_t skip = 1;
    if (to_ansi) {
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

std::string ToAnsi(std::string_view utf8) { return Convert(utf8, "?", true); }

std::string FromAnsi(std::string_view ansi) { return Convert(ansi, "\xEF\xBF\xBD", false); }

}  // namespace pindrel::platform

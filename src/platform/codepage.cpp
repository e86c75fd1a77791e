#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/error.h"

namespace pindrel::platform {
namespace {

struct IconvCloser {
  void operator()(iconv_t cd) const noexcept { iconv_close(cd); }
};

// Converts `in` from `from` to `to`; each unconvertible or invalid input sequence of
// `skip` bytes (1 for ANSI input, one UTF-8 character for UTF-8 input) is replaced.
std::string Convert(std::string_view in, const char* to, const char* from, std::string_view replacement,
                    bool utf8_input) {
  iconv_t raw = iconv_open(to, from);
  if (raw == reinterpret_cast<iconv_t>(-1)) {
    Raise(errnum::kInvalidArgument, "codepage",
          std::string("code page not supported by iconv: ") + (utf8_input ? to : from));
  }
  std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser> cd(raw);
  std::string out;
  out.reserve(in.size() * 2);
  char buf[1024];
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd.get(), &src, &left, &dst, &room);
    out.append(buf, dst - buf);
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: skip one input character and write the replacement.
    size_t skip = 1;
    if (utf8_input) {
      unsigned char c = static_cast<unsigned char>(*src);
      skip = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
      if (skip > left) skip = left;
    }
    src += skip;
    left -= skip;
    out.append(replacement);
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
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
  return Convert(utf8, AnsiCodePage().c_str(), "UTF-8", "?", true);
}

std::string FromAnsi(std::string_view ansi) {
  return Convert(ansi, "UTF-8", AnsiCodePage().c_str(), "\xEF\xBF\xBD", false);
}

}  // namespace pindrel::platform

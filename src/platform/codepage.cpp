#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/convert.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/utf8.h"

namespace pindrel::platform {
namespace {

struct IconvCloser {
  void operator()(iconv_t cd) const noexcept { iconv_close(cd); }
};

using Descriptor = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

// This thread's descriptor converting `from` to `to`, opened on first use: opening one costs
// more than most conversions. Only names iconv knows are kept, so the set stays bounded.
iconv_t ThreadDescriptor(const std::string& from, const std::string& to) {
  thread_local std::map<std::pair<std::string, std::string>, Descriptor> descriptors;
  auto key = std::make_pair(from, to);
  if (auto found = descriptors.find(key); found != descriptors.end()) return found->second.get();
  iconv_t raw = iconv_open(to.c_str(), from.c_str());
  if (raw == reinterpret_cast<iconv_t>(-1)) {
    const std::string& other = from == "UTF-8" ? to : from;
    Raise(errnum::kInvalidArgument, "codepage", "encoding not supported by iconv: " + other);
  }
  return descriptors.emplace(std::move(key), Descriptor(raw)).first->second.get();
}

// Converts `in` with `cd`, appending to `out`. At each input sequence the descriptor cannot
// convert (invalid, cut short or without a form in the target), `bad` is called with the
// input from that sequence on; it appends what stands for the sequence and returns how many
// bytes to skip.
template <class Bad>
void Run(iconv_t cd, std::string_view in, std::string& out, Bad&& bad) {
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
    size_t skip = std::min(bad(std::string_view(src, left)), left);
    src += skip;
    left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
}

// The length of the UTF-8 sequence that starts with `lead`, 1 for a byte that starts none.
size_t Utf8SequenceLength(unsigned char lead) {
  return lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
}

}  // namespace

const std::string& AnsiCodePage() {
  static const std::string name = env::CodePage("PINDREL_CODEPAGE");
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

std::string ToUtf8From(std::string_view text, std::string_view encoding) {
  // Windows reads a text declared GB2312 with code page 936, which extends it (GBK).
  std::string name = EqualsNoCase(encoding, "GB2312") ? "CP936" : std::string(encoding);
  std::string out;
  Run(ThreadDescriptor(name, "UTF-8"), text, out, [&](std::string_view rest) -> size_t {
    Raise(errnum::kInvalidArgument, "codepage",
          "not " + name + " text: invalid byte sequence at offset " +
              std::to_string(text.size() - rest.size()));
  });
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

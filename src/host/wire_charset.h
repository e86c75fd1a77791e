// The charsets request and answer texts travel in over HTTP, and the conversion of a body to
// the library's UTF-8 text and of an answer back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pindrel::host {

// A charset the host serves: the name it goes by in Content-Type and declarations, and the
// iconv name it is converted with (GB2312 and GBK both read as code page 936, which holds
// what Windows clients send; glibc's GB18030 differs from it, e.g. at byte 0x80).
struct WireCharset {
  std::string name;
  std::string iconv_name;
};

// The served charset called `name` in any letter case (UTF-8/UTF8, GB2312, GBK/CP936,
// GB18030); nullopt for any other.
std::optional<WireCharset> FindCharset(std::string_view name);

// The charset parameter of a Content-Type value ("text/xml; charset=GBK"), quotes removed;
// empty when there is none.
std::string ContentTypeCharset(std::string_view content_type);

// The outcome of decoding a request body.
struct DecodedBody {
  std::optional<WireCharset> charset;  // unset: the named charset is not served
  std::string named;                   // the charset name the request gave, as given
  std::string text;                    // UTF-8, when decoded
  std::string error;                   // why the bytes could not be decoded; empty when they were
};

// Decodes `body` in the charset of Content-Type `content_type`, else the one its XML
// declaration names, else UTF-8.
DecodedBody DecodeBody(std::string_view content_type, std::string_view body);

// An answer ready to send: the bytes and the Content-Type naming their charset.
struct EncodedAnswer {
  std::string bytes;
  std::string content_type;
};

// Encodes `answer` (UTF-8) in the encoding its own XML declaration names, so the declaration
// holds (GB2312 and GBK as code page 936; another name as iconv knows it), else, and when iconv
// lacks the declared encoding, in `request_charset`. Characters the target cannot hold become
// numeric character references.
EncodedAnswer EncodeAnswer(const std::string& answer, const WireCharset& request_charset);

}  // namespace pindrel::host

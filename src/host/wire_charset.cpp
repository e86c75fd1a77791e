/*
 * Picks the charset for a request body or an answer and converts the text between that charset and
 * UTF-8. DecodeBody finds a charset name, looks it up in the alias table and then checks or
 * converts the bytes, reporting problems in its result. EncodeAnswer starts from the answer's own
 * declaration and uses the charset passed to it as the fallback. No state is kept between calls.
 */
#include "host/wire_charset.h"

#include <array>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/utf8.h"
#include "platform/xml.h"

namespace pindrel::host {
namespace {

struct Alias {
  std::string_view alias;
  std::string_view name;
  std::string_view iconv_name;
};

// FindCharset returns the first alias that matches. The answer carries the middle name, not the
// alias: "cp936" is announced as GBK and converted as CP936.
constexpr std::array<Alias, 6> kAliases{{
    {"UTF-8", "UTF-8", "UTF-8"},
    {"UTF8", "UTF-8", "UTF-8"},
    {"GB2312", "GB2312", "CP936"},
    {"GBK", "GBK", "CP936"},
    {"CP936", "GBK", "CP936"},
    {"GB18030", "GB18030", "GB18030"},
}};

// Changes ASCII letters only and ignores the locale, so bytes above 0x7F compare as they are.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::string Unquote(std::string_view value) {
  value = Trim(value);
  // The length test keeps a lone quote character from counting as both the opening and the closing
  // one. Unmatched quotes stay in the value.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// The offset of the first byte of `text` that is not well-formed UTF-8, or npos.
size_t FirstInvalidUtf8(std::string_view text) {
  size_t pos = 0;
  char32_t cp = 0;
  while (pos < text.size()) {
    if (!platform::DecodeUtf8(text, pos, cp)) return pos;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<WireCharset> FindCharset(std::string_view name) {
  for (const Alias& alias : kAliases) {
    if (SameLetters(Trim(name), alias.alias)) {
      return WireCharset{std::string(alias.name), std::string(alias.iconv_name)};
    }
  }
  return std::nullopt;
}

std::string ContentTypeCharset(std::string_view content_type) {
  size_t start = content_type.find(';');
  while (start != std::string_view::npos) {
    size_t end = content_type.find(';', start + 1);
    // For the last parameter `end` is npos and substr cuts the oversized length to what is left.
    // In "text/xml; charset=GBK" the semicolon is at 8, so the parameter is " charset=GBK" and the
    // value "GBK".
    std::string_view parameter = content_type.substr(start + 1, end - start - 1);
    size_t equals = parameter.find('=');
    if (equals != std::string_view::npos &&
        SameLetters(Trim(parameter.substr(0, equals)), "charset")) {
      return Unquote(parameter.substr(equals + 1));
    }
    start = end;
  }
  return {};
}

DecodedBody DecodeBody(std::string_view content_type, std::string_view body) {
  DecodedBody decoded;
  decoded.named = ContentTypeCharset(content_type);
  if (decoded.named.empty()) decoded.named = platform::DeclaredEncoding(body);
  if (decoded.named.empty()) decoded.named = "UTF-8";
  decoded.charset = FindCharset(decoded.named);
  // Both `text` and `error` are empty here, so a caller has to test `charset` before reading an
  // empty `error` as success. `named` stays set for the message.
  if (!decoded.charset) return decoded;

  // UTF-8 needs no conversion, only a check, so the text is the body byte for byte.
  if (decoded.charset->iconv_name == "UTF-8") {
    const size_t bad = FirstInvalidUtf8(body);
    if (bad == std::string_view::npos) {
      decoded.text = std::string(body);
    } else {
      decoded.error =
          "the body is not valid UTF-8: invalid byte sequence at offset " + std::to_string(bad);
    }
  } else {
    try {
      decoded.text = platform::ToUtf8From(body, decoded.charset->iconv_name);
    } catch (const platform::Error& error) {
      decoded.error =
          "the body is not valid " + decoded.charset->name + " (" + error.Description() + ")";
    }
  }
  return decoded;
}

EncodedAnswer EncodeAnswer(const std::string& answer, const WireCharset& request_charset) {
  const std::string declared(platform::DeclaredEncoding(answer));
  // A declared encoding outside the served ones (a call message may carry any declaration)
  // is still honoured when iconv can write it.
  WireCharset charset = FindCharset(declared).value_or(
      declared.empty() ? request_charset : WireCharset{declared, declared});
  const auto encode = [&answer](const WireCharset& c) {
    return c.iconv_name == "UTF-8" ? answer : platform::EncodeWithReferences(answer, c.iconv_name);
  };
  EncodedAnswer encoded;
  try {
    encoded.bytes = encode(charset);
  } catch (const platform::Error&) {
    // iconv lacks the declared encoding: the request's charset is all that can be written.
    charset = request_charset;
    // Outside the try block: if the fallback charset fails as well, the error goes to the caller.
    encoded.bytes = encode(charset);
  }
  // Built last, so that it names the charset that wrote the bytes, even after the fallback.
  encoded.content_type = "text/xml; charset=" + charset.name;
  return encoded;
}

}  // namespace pindrel::host

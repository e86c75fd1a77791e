// A one-shot HTTP(S) POST for the branch side, over libcurl.
#pragma once

#include <optional>
#include <string>

namespace pindrel::cli {

struct TlsFiles {
  std::string ca_file;    // trusted CA certificates (PEM); the system's when empty
  std::string cert_file;  // client certificate (PEM), sent when not empty
  std::string key_file;   // its private key (PEM)
};

struct HttpResponse {
  long status = 0;
  std::string content_type;  // empty when the answer names none
  std::string body;
};

// Posts `body` with `content_type` to `url` and returns the answer, whatever its status.
// nullopt with the reason in `error` when no answer came: the server could not be reached,
// the TLS handshake failed, or nothing arrived within `timeout_seconds`.
std::optional<HttpResponse> Post(const std::string& url, const std::string& body,
                                 const std::string& content_type, const TlsFiles& tls,
                                 long timeout_seconds, std::string& error);

}  // namespace pindrel::cli

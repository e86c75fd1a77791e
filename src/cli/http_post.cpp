/*
 * Sends one blocking POST through a fresh libcurl handle and gathers the answer in memory. The
 * process-wide set-up has to succeed first; then the header list and the options are attached to
 * the handle, the transfer runs, and status and content type are read back from that same handle.
 * Handle and header list have owners local to the call, so an early return frees them.
 */
#include "cli/http_post.h"

#include <curl/curl.h>

#include <memory>

namespace pindrel::cli {

namespace {

struct EasyCleanup {
  void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// libcurl may deliver one answer in several pieces, so each is appended. A return value other than
// size * count would make libcurl abort the transfer.
size_t AppendBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// curl_global_init is not thread-safe; the command line calls this from one thread.
bool CurlReady() {
  // The result is kept for the life of the process: after a failure, later calls report it again
  // without another attempt.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace

std::optional<HttpResponse> Post(const std::string& url, const std::string& body,
                                 const std::string& content_type, const TlsFiles& tls,
                                 long timeout_seconds, std::string& error) {
  if (!CurlReady()) {
    error = "libcurl could not be initialised";
    return std::nullopt;
  }
  std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
  if (!curl) {
    error = "libcurl could not make a handle";
    return std::nullopt;
  }
  // Without "Expect:" curl would wait for a 100 Continue before sending a larger body.
  std::unique_ptr<curl_slist, ListCleanup> headers;
  for (const std::string& line : {"Content-Type: " + content_type, std::string("Expect:")}) {
    // Appending to a null list starts one. On failure the old list is untouched and still owned by
    // `headers`.
    curl_slist* list = curl_slist_append(headers.get(), line.c_str());
    if (!list) {
      error = "no memory for the request headers";
      return std::nullopt;
    }
    (void)headers.release();  // `list` is the same list, one line longer
    headers.reset(list);
  }

  HttpResponse response;
  // Starts empty so that the failure branch can tell whether libcurl wrote a message of its own.
  char message[CURL_ERROR_SIZE] = "";
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying, so `body` must stay unchanged until the transfer
  // ends. The explicit size lets the body contain zero bytes.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_TIMEOUT, timeout_seconds);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
  if (!tls.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, tls.ca_file.c_str());
  if (!tls.cert_file.empty()) curl_easy_setopt(h, CURLOPT_SSLCERT, tls.cert_file.c_str());
  if (!tls.key_file.empty()) curl_easy_setopt(h, CURLOPT_SSLKEY, tls.key_file.c_str());

  const CURLcode code = curl_easy_perform(h);
  // An HTTP status such as 404 still counts as CURLE_OK here and is returned as an answer.
  if (code != CURLE_OK) {
    error = *message ? message : curl_easy_strerror(code);
    return std::nullopt;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  char* type = nullptr;
  // The pointer belongs to the handle, so the text is copied before the handle is cleaned up.
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
    response.content_type = type;
  }
  return response;
}

}  // namespace pindrel::cli

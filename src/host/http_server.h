// The HTTP host of the service on libmicrohttpd. Its threads only do network I/O: a request is
// suspended once it has arrived, run by the worker pool (one service instance per worker) and
// resumed with its answer, so a slow request never holds up the other connections.
//
//   POST /reply    the body is one request text; the answer is the text Reply left, 200
//   GET  /healthz  200 "ok", or 503 with the reason
//   GET  /metrics  the counters in the Prometheus text format (answered without a worker)
//   GET  /         the operators' status page
//
// Refused before the service sees them: a POST without Content-Length or with a
// Transfer-Encoding (411), a Content-Length
// over the body limit (413, before the body is read), an empty body (400), another method on
// a known path (405), an unknown path (404), a body in a charset not served (415) or with
// bytes invalid in its charset (400), and, when client certificates are required, a client
// without one signed by the configured CA (403).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace pindrel::host {

struct ServerOptions {
  std::string listen = "127.0.0.1:8480";  // HOST:PORT; port 0 takes a free one
  unsigned threads = 1;                   // network threads, and as many workers
  size_t max_body = 1 << 20;              // the largest request body, in bytes
  std::chrono::seconds idle_timeout{30};  // an idle connection is closed after this
  // A request whose headers and body have not all arrived this long after its first byte is
  // cut off.
  std::chrono::seconds request_deadline{10};
  unsigned max_connections = 1000;
  // TLS: PEM files of the server's certificate and key; with `client_ca`, clients must
  // present a certificate that this CA signed.
  std::string tls_cert;
  std::string tls_key;
  std::string client_ca;
};

class HttpServer {
 public:
  // Opens the listening socket and starts serving. Raises std::runtime_error with a message
  // naming the address when it cannot listen, and for unreadable TLS files.
  explicit HttpServer(const ServerOptions& options);
  // Stop(), when it has not been called.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The address served, "HOST:PORT" with the port actually bound.
  const std::string& address() const;
  // Why fewer connections than asked are allowed (the open-file limit); empty when all are.
  const std::string& limit_message() const;

  // Closes the listening socket: new connections are refused, the open ones go on.
  void StopAccepting();
  // The requests that have begun to arrive and have not been answered yet.
  size_t InFlight() const;
  // Stops accepting, waits until no request is in flight, then closes every connection.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pindrel::host

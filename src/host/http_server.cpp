#include "host/http_server.h"

#include <gnutls/gnutls.h>
#include <microhttpd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/access_log.h"
#include "host/file_limit.h"
#include "host/health.h"
#include "host/listen_address.h"
#include "host/metrics.h"
#include "host/watchdog.h"
#include "host/wire_charset.h"
#include "host/worker_pool.h"
#include "pindrel/clsCheckMa.h"
#include "platform/notice.h"

namespace pindrel::host {
namespace {

constexpr char kPlainText[] = "text/plain; charset=utf-8";
// Descriptors beside the connections: the listener, epoll and wake-up pipes of each network
// thread, the log, and the database sessions and files of each worker the pool may grow to.
constexpr unsigned kReservedFilesBase = 64;
constexpr unsigned kReservedFilesPerWorker = 8;
constexpr std::chrono::milliseconds kDrainPoll{10};
constexpr size_t kInitialBodyRoom = 16 * 1024;
// The worker pool grows, while slow requests hold every worker, to this many per thread (and
// at least kFewestMostWorkers).
constexpr unsigned kMostWorkersPerThread = 4;
constexpr unsigned kFewestMostWorkers = 8;

unsigned MostWorkers(unsigned threads) {
  return std::max(threads * kMostWorkersPerThread, kFewestMostWorkers);
}

std::string ReadFile(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the " + std::string(what) + " file " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

enum class Route { kReply, kHealth, kMetrics, kStatus, kNotFound };

Route RouteOf(const std::string& path) {
  if (path == "/reply") return Route::kReply;
  if (path == "/healthz") return Route::kHealth;
  if (path == "/metrics") return Route::kMetrics;
  if (path == "/") return Route::kStatus;
  return Route::kNotFound;
}

// What one connection keeps across its requests.
struct ConnectionState {
  explicit ConnectionState(int fd) : watched(fd) {}
  WatchedConnection watched;
  std::string peer;
  enum class Peer { kUnchecked, kTrusted, kRefused } certificate = Peer::kUnchecked;
};

// One request, from its headers to the end of its answer.
struct Request {
  enum class Stage { kReceiving, kRunning, kAnswered };

  MHD_Connection* connection = nullptr;
  ConnectionState* state = nullptr;
  Route route = Route::kNotFound;
  Stage stage = Stage::kReceiving;
  std::chrono::steady_clock::time_point start;
  AccessRecord record;
  std::string content_type;
  std::string body;
  // The answer, once known.
  unsigned status = 0;
  std::string answer;
  std::string answer_type;
  // What Reply told of its answer, when the request reached the service.
  std::optional<ReplyOutcome> outcome;
};

bool PeerTrusted(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
  if (info == nullptr || info->tls_session == nullptr) return false;
  auto session = static_cast<gnutls_session_t>(info->tls_session);
  unsigned status = 0;
  return gnutls_certificate_type_get(session) == GNUTLS_CRT_X509 &&
         gnutls_certificate_verify_peers2(session, &status) == GNUTLS_E_SUCCESS && status == 0;
}

void LogLibraryMessage(void*, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  std::string line = "pindrel serve: ";
  line += text;
  if (line.back() == '\n') line.pop_back();
  platform::WriteStderrLine(line);
}

}  // namespace

struct HttpServer::Impl {
  explicit Impl(const ServerOptions& options);
  ~Impl();
  void StopAccepting();
  void Stop();

  static MHD_Result Access(void* cls, MHD_Connection* connection, const char* url,
                           const char* method, const char* version, const char* upload_data,
                           size_t* upload_data_size, void** request_context);
  static void Completed(void* cls, MHD_Connection* connection, void** request_context,
                        MHD_RequestTerminationCode code);
  static void Notify(void* cls, MHD_Connection* connection, void** socket_context,
                     MHD_ConnectionNotificationCode code);

  // The first call, once the headers are in: refuses what can be refused now, else prepares
  // to receive the body.
  MHD_Result Begin(Request& request, const char* method);
  // Hands an arrived request to the worker pool; the connection waits suspended.
  void Dispatch(Request& request);
  // Runs on a worker: fills in the answer of `request`.
  void Serve(Request& request, Worker& worker);
  void ServeReply(Request& request, Worker& worker);
  MHD_Result Answer(Request& request);
  MHD_Result AnswerNow(Request& request, unsigned status, std::string text,
                       std::string_view type = kPlainText);

  ServerOptions options;
  platform::UniqueFd listener;
  std::string address;
  std::string limit_message;
  std::string tls_cert, tls_key, client_ca;  // file contents, kept while the daemon runs
  std::atomic<size_t> in_flight{0};
  // Set once the listener is closed: answers then close their connection.
  std::atomic<bool> draining{false};
  // Set just before the daemon stops: a request arriving then is answered at once, with no
  // worker involved, so nothing can resume a connection the daemon has freed.
  std::atomic<bool> closing{false};
  Watchdog watchdog;
  WorkerPool pool;
  Metrics metrics{PINDREL_VERSION};
  MHD_Daemon* daemon = nullptr;
};

HttpServer::Impl::Impl(const ServerOptions& opts)
    : options(opts),
      listener(OpenListener(ParseListenAddress(opts.listen))),
      watchdog(std::chrono::duration_cast<std::chrono::milliseconds>(opts.request_deadline)),
      pool(opts.threads, MostWorkers(opts.threads)) {
  // The host as given (a name stays a name), with the port actually bound.
  ListenAddress bound = BoundAddress(listener.get());
  bound.host = ParseListenAddress(options.listen).host;
  address = FormatAddress(bound);

  const unsigned threads = options.threads == 0 ? 1 : options.threads;
  FileLimit fit = FitFileLimit(options.max_connections,
                               kReservedFilesBase + kReservedFilesPerWorker * MostWorkers(threads));
  limit_message = fit.message;

  const bool tls = !options.tls_cert.empty() || !options.tls_key.empty();
  if (tls && (options.tls_cert.empty() || options.tls_key.empty())) {
    throw std::runtime_error("TLS needs both --tls-cert and --tls-key");
  }
  if (!options.client_ca.empty() && !tls) {
    throw std::runtime_error("--client-ca needs --tls-cert and --tls-key");
  }

  std::vector<MHD_OptionItem> items{
      {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&LogLibraryMessage), nullptr},
      {MHD_OPTION_LISTEN_SOCKET, listener.get(), nullptr},
      {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(threads), nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(options.idle_timeout.count()), nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(fit.connections), nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Completed), this},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Notify), this},
  };
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
  if (tls) {
    flags |= MHD_USE_TLS;
    tls_cert = ReadFile(options.tls_cert, "TLS certificate");
    tls_key = ReadFile(options.tls_key, "TLS key");
    items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, tls_cert.data()});
    items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, tls_key.data()});
    if (!options.client_ca.empty()) {
      client_ca = ReadFile(options.client_ca, "client CA");
      // This only makes the handshake ask for a certificate; Begin checks what came.
      items.push_back({MHD_OPTION_HTTPS_MEM_TRUST, 0, client_ca.data()});
    }
  }
  items.push_back({MHD_OPTION_END, 0, nullptr});

  daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Access, this, MHD_OPTION_ARRAY,
                            items.data(), MHD_OPTION_END);
  if (daemon == nullptr) {
    throw std::runtime_error("cannot serve on " + address +
                             (tls ? ": the HTTP library did not start (check the TLS files)"
                                  : ": the HTTP library did not start"));
  }
}

HttpServer::Impl::~Impl() { Stop(); }

void HttpServer::Impl::StopAccepting() {
  if (daemon == nullptr || !listener) return;
  // The library gives the listening socket back rather than closing it; closing it here makes
  // new connections be refused at once.
  MHD_quiesce_daemon(daemon);
  listener.Close();
  draining.store(true);
}

void HttpServer::Impl::Stop() {
  if (daemon == nullptr) return;
  StopAccepting();
  // A request still running on a worker holds a suspended connection; the daemon may only go
  // once each has been answered.
  while (in_flight.load() > 0) std::this_thread::sleep_for(kDrainPoll);
  // A request counts itself before it looks at `closing`: one that looked too early is
  // waited for here.
  closing.store(true);
  while (in_flight.load() > 0) std::this_thread::sleep_for(kDrainPoll);
  MHD_stop_daemon(daemon);
  daemon = nullptr;
}

void HttpServer::Impl::Notify(void* cls, MHD_Connection* connection, void** socket_context,
                              MHD_ConnectionNotificationCode code) {
  auto* self = static_cast<Impl*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* fd =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    // Owned through the connection's socket context until the close notification.
    auto state = std::make_unique<ConnectionState>(fd->connect_fd);
    const MHD_ConnectionInfo* peer =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (peer != nullptr && peer->client_addr != nullptr) {
      state->peer = FormatAddress(AddressOf(peer->client_addr));
    }
    self->watchdog.Watch(&state->watched);
    *socket_context = state.release();
  } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    std::unique_ptr<ConnectionState> state(static_cast<ConnectionState*>(*socket_context));
    if (!state) return;
    self->watchdog.Forget(&state->watched);
    *socket_context = nullptr;
  }
}

MHD_Result HttpServer::Impl::Access(void* cls, MHD_Connection* connection, const char* url,
                                    const char* method, const char*, const char* upload_data,
                                    size_t* upload_data_size, void** request_context) {
  auto* self = static_cast<Impl*>(cls);
  auto* request = static_cast<Request*>(*request_context);
  if (request == nullptr) {
    // Owned through the request context until Completed.
    request = std::make_unique<Request>().release();
    *request_context = request;
    self->in_flight.fetch_add(1);
    request->connection = connection;
    request->start = std::chrono::steady_clock::now();
    request->record.time = std::chrono::system_clock::now();
    request->record.method = method;
    request->record.path = url;
    request->route = RouteOf(url);
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    request->state = static_cast<ConnectionState*>(info->socket_context);
    request->record.peer = request->state->peer;
    if (self->closing.load()) {
      return self->AnswerNow(*request, MHD_HTTP_SERVICE_UNAVAILABLE, "the server is stopping\n");
    }
    return self->Begin(*request, method);
  }
  if (*upload_data_size != 0) {
    request->body.append(upload_data, *upload_data_size);
    *upload_data_size = 0;
    return MHD_YES;
  }
  if (request->stage == Request::Stage::kReceiving) {
    // The counters are read without a lock or the database: answered here, so a busy
    // worker pool never keeps them from a monitor.
    if (request->route == Route::kMetrics) {
      return self->AnswerNow(*request, MHD_HTTP_OK, self->metrics.RenderPrometheus(),
                             kPrometheusContentType);
    }
    self->Dispatch(*request);
    return MHD_YES;
  }
  return self->Answer(*request);
}

MHD_Result HttpServer::Impl::Begin(Request& request, const char* method) {
  MHD_Connection* connection = request.connection;
  if (!client_ca.empty()) {
    auto& certificate = request.state->certificate;
    if (certificate == ConnectionState::Peer::kUnchecked) {
      certificate = PeerTrusted(connection) ? ConnectionState::Peer::kTrusted
                                            : ConnectionState::Peer::kRefused;
    }
    if (certificate == ConnectionState::Peer::kRefused) {
      return AnswerNow(request, MHD_HTTP_FORBIDDEN,
                       "a client certificate signed by the configured CA is required\n");
    }
  }

  const std::string_view verb = method;
  switch (request.route) {
    case Route::kNotFound:
      return AnswerNow(request, MHD_HTTP_NOT_FOUND, "no such path; requests go to POST /reply\n");
    case Route::kHealth:
    case Route::kMetrics:
    case Route::kStatus:
      if (verb != "GET" && verb != "HEAD") {
        return AnswerNow(request, MHD_HTTP_METHOD_NOT_ALLOWED,
                         request.record.path + " answers GET\n");
      }
      // Run once the library has read the (empty) body, which keeps the connection alive.
      return MHD_YES;
    case Route::kReply:
      break;
  }

  if (verb != "POST") {
    return AnswerNow(request, MHD_HTTP_METHOD_NOT_ALLOWED, "/reply answers POST\n");
  }
  const char* length =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  // With a Transfer-Encoding beside it, the library reads the body chunked, of any length,
  // whatever Content-Length says: refused as well, or the body limit would not hold.
  const char* encoding =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
  if (length == nullptr || encoding != nullptr) {
    return AnswerNow(request, MHD_HTTP_LENGTH_REQUIRED,
                     "a request to /reply needs a Content-Length and no Transfer-Encoding "
                     "(no chunked upload)\n");
  }
  // The library has checked the value is a number; one too large for 64 bits reads as the most.
  const unsigned long long declared = std::strtoull(length, nullptr, 10);
  if (declared > options.max_body) {
    return AnswerNow(
        request, MHD_HTTP_CONTENT_TOO_LARGE,
        "the body is larger than the limit of " + std::to_string(options.max_body) + " bytes\n");
  }
  if (declared == 0) {
    return AnswerNow(request, MHD_HTTP_BAD_REQUEST, "the body is empty; send one request text\n");
  }
  const char* type =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
  if (type != nullptr) request.content_type = type;
  // Grown as the body arrives: a length declared is no reason to hold memory before the bytes.
  request.body.reserve(std::min<unsigned long long>(declared, kInitialBodyRoom));
  return MHD_YES;
}

void HttpServer::Impl::Dispatch(Request& request) {
  request.state->watched.Arrived();
  request.stage = Request::Stage::kRunning;
  MHD_suspend_connection(request.connection);
  pool.Submit([this, &request](Worker& worker) {
    Serve(request, worker);
    request.stage = Request::Stage::kAnswered;
    MHD_resume_connection(request.connection);
  });
}

void HttpServer::Impl::Serve(Request& request, Worker& worker) {
  if (request.route == Route::kHealth) {
    const DatabaseHealth health = CheckHealth();
    request.status = health.ok ? MHD_HTTP_OK : MHD_HTTP_SERVICE_UNAVAILABLE;
    request.answer = health.reason + "\n";
    request.answer_type = kPlainText;
    return;
  }
  if (request.route == Route::kStatus) {
    request.status = MHD_HTTP_OK;
    request.answer = metrics.RenderStatusPage(CheckHealth());
    request.answer_type = kStatusPageContentType;
    return;
  }
  ServeReply(request, worker);
}

void HttpServer::Impl::ServeReply(Request& request, Worker& worker) {
  request.answer_type = kPlainText;
  DecodedBody decoded = DecodeBody(request.content_type, request.body);
  if (!decoded.charset) {
    request.status = MHD_HTTP_UNSUPPORTED_MEDIA_TYPE;
    request.answer =
        "the charset \"" + decoded.named + "\" is not served; send UTF-8, GB2312, GBK or GB18030\n";
    return;
  }
  if (!decoded.error.empty()) {
    request.status = MHD_HTTP_BAD_REQUEST;
    request.answer = decoded.error + "\n";
    return;
  }
  try {
    std::string text = std::move(decoded.text);
    clsCheckMa& service = worker.Service();
    service.Reply(text);
    request.outcome = service.LastOutcome();
    request.record.function = FunctionLabel(request.outcome->function);
    if (request.outcome->answered) request.record.result = std::to_string(request.outcome->value);
    EncodedAnswer encoded = EncodeAnswer(text, *decoded.charset);
    request.status = MHD_HTTP_OK;
    request.answer = std::move(encoded.bytes);
    request.answer_type = std::move(encoded.content_type);
  } catch (const std::exception& error) {
    // Reply itself never raises; this is the creation of the worker's service instance.
    request.status = MHD_HTTP_INTERNAL_SERVER_ERROR;
    request.answer = std::string("the service could not be created: ") + error.what() + "\n";
  }
}

MHD_Result HttpServer::Impl::Answer(Request& request) {
  request.record.status = request.status;
  // The response owns the text from here and frees it once sent.
  auto answer = std::make_unique<std::string>(std::move(request.answer));
  MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
      answer->size(), answer->data(),
      [](void* text) { std::unique_ptr<std::string>(static_cast<std::string*>(text)); },
      answer.get());
  if (response == nullptr) return MHD_NO;
  answer.release();
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, request.answer_type.c_str());
  if (draining.load()) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  if (request.status == MHD_HTTP_METHOD_NOT_ALLOWED) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW,
                            request.route == Route::kReply ? "POST" : "GET, HEAD");
  }
  const MHD_Result queued = MHD_queue_response(request.connection, request.status, response);
  MHD_destroy_response(response);
  return queued;
}

MHD_Result HttpServer::Impl::AnswerNow(Request& request, unsigned status, std::string text,
                                       std::string_view type) {
  request.state->watched.Arrived();
  request.stage = Request::Stage::kAnswered;
  request.status = status;
  request.answer = std::move(text);
  request.answer_type = type;
  return Answer(request);
}

void HttpServer::Impl::Completed(void* cls, MHD_Connection*, void** request_context,
                                 MHD_RequestTerminationCode code) {
  auto* self = static_cast<Impl*>(cls);
  std::unique_ptr<Request> request(static_cast<Request*>(*request_context));
  if (!request) return;
  *request_context = nullptr;
  request->state->watched.Answered();
  if (code != MHD_REQUEST_TERMINATED_COMPLETED_OK) request->record.status = 0;
  const auto now = std::chrono::steady_clock::now();
  const auto latency = now - request->start;
  request->record.latency = std::chrono::duration_cast<std::chrono::microseconds>(latency);
  WriteAccessLog(request->record);
  self->metrics.RecordAt(now, request->outcome ? &*request->outcome : nullptr,
                         request->record.status, latency);
  request.reset();
  self->in_flight.fetch_sub(1);
}

HttpServer::HttpServer(const ServerOptions& options) : impl_(std::make_unique<Impl>(options)) {}

HttpServer::~HttpServer() = default;

const std::string& HttpServer::address() const { return impl_->address; }

const std::string& HttpServer::limit_message() const { return impl_->limit_message; }

void HttpServer::StopAccepting() { impl_->StopAccepting(); }

size_t HttpServer::InFlight() const { return impl_->in_flight.load(); }

void HttpServer::Stop() { impl_->Stop(); }

}  // namespace pindrel::host

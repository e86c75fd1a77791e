// `pindrel serve`: the HTTP host. Runs until SIGTERM or SIGINT, then stops accepting, answers
// the requests in flight and exits 0; a second signal stops it at once.
#include <sched.h>
#include <signal.h>
#include <systemd/sd-daemon.h>

#include <ctime>
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "host/http_server.h"
#include "platform/notice.h"

namespace pindrel::cli {
namespace {

// Counts the CPUs this process may run on, not those of the machine: a process pinned to 2 of 16
// gets 2. The fallback of 1 keeps the default inside the range that --threads accepts.
unsigned UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

// Runs the server from start to shutdown on the calling thread and returns the exit status. Once
// the server is up, this thread does nothing but wait for signals.
int Serve(const host::ServerOptions& options) {
  // Blocked before any thread starts, so every thread inherits the mask and the signals wait
  // for sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a connection the peer has closed then fails with an error code instead of ending
  // the process.
  signal(SIGPIPE, SIG_IGN);

  try {
    host::HttpServer server(options);
    if (!server.limit_message().empty()) {
      platform::WriteStderrLine("pindrel serve: " + server.limit_message());
    }
    const std::string url =
        (options.tls_cert.empty() ? "http://" : "https://") + server.address() + "/";
    // std::endl flushes, so a program reading this line through a pipe gets it at once.
    std::cout << "pindrel serve: listening on " << url << std::endl;
    // Ready for systemd (Type=notify); nothing happens where NOTIFY_SOCKET is not set.
    sd_notify(0, ("READY=1\nSTATUS=listening on " + url).c_str());

    int signal_number = 0;
    // Takes the first signal off the pending set, so that one arriving later counts as the second.
    sigwait(&stop_signals, &signal_number);
    sd_notify(0, "STOPPING=1");
    // Comes before the wait below, since new connections could otherwise keep the count of
    // requests above zero.
    server.StopAccepting();
    platform::WriteStderrLine("pindrel serve: stopping; answering " +
                              std::to_string(server.InFlight()) + " requests in flight");
    const timespec poll{0, 10'000'000};
    while (server.InFlight() > 0) {
      // Doubles as the pause between two looks at the count: it returns -1 after 10 ms (10,000,000
      // ns) without a signal, or the number of a second signal, which is above zero.
      if (sigtimedwait(&stop_signals, nullptr, &poll) > 0) {
        platform::WriteStderrLine("pindrel serve: second signal; stopping without waiting");
        // Skips the destructors of `server` and of static objects, so nothing waits for the
        // requests still running.
        std::quick_exit(1);
      }
    }
    server.Stop();
    platform::WriteStderrLine("pindrel serve: stopped");
    return 0;
  } catch (const std::exception& error) {
    platform::WriteStderrLine(std::string("pindrel serve: ") + error.what());
    return 1;
  }
}

}  // namespace

void AddServeCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "serve", "Serve requests over HTTP (POST /reply, GET /healthz, /metrics, /)");
  auto options = std::make_shared<host::ServerOptions>();
  // Set before the option is added, because capture_default_str records the value held at that
  // moment for the help text.
  options->threads = UsableCpus();
  // Plain second counts for the parser; the callback turns them into durations before the server
  // starts.
  auto idle = std::make_shared<unsigned>(30);
  auto deadline = std::make_shared<unsigned>(10);
  cmd->add_option("--listen", options->listen, "Address to listen on, HOST:PORT (port 0: any free)")
      ->capture_default_str();
  cmd->add_option("--threads", options->threads, "Network threads and as many service workers")
      ->check(CLI::Range(1u, 1024u))
      ->capture_default_str();
  // The upper limit, 1 << 30, is 1,073,741,824 bytes or 1 GiB.
  cmd->add_option("--max-body", options->max_body, "Largest request body in bytes")
      ->check(CLI::Range(size_t{1}, size_t{1} << 30))
      ->capture_default_str();
  cmd->add_option("--timeout", *idle, "Seconds an idle connection is kept")
      ->check(CLI::Range(1u, 86400u))
      ->capture_default_str();
  cmd->add_option("--request-deadline", *deadline,
                  "Seconds a request may take to arrive (headers and body)")
      ->check(CLI::Range(1u, 86400u))
      ->capture_default_str();
  cmd->add_option("--max-connections", options->max_connections, "Most connections held at once")
      ->check(CLI::Range(1u, 1000000u))
      ->capture_default_str();
  auto* cert = cmd->add_option("--tls-cert", options->tls_cert, "TLS: server certificate (PEM)")
                   ->check(CLI::ExistingFile);
  auto* key = cmd->add_option("--tls-key", options->tls_key, "TLS: server private key (PEM)")
                  ->check(CLI::ExistingFile);
  // The dependency is declared both ways, so a certificate without a key and a key without a
  // certificate are both refused. --client-ca needs the certificate and through it the key.
  cert->needs(key);
  key->needs(cert);
  cmd->add_option("--client-ca", options->client_ca,
                  "TLS: require client certificates signed by this CA (PEM)")
      ->check(CLI::ExistingFile)
      ->needs(cert);
  cmd->callback([options, idle, deadline] {
    options->idle_timeout = std::chrono::seconds(*idle);
    options->request_deadline = std::chrono::seconds(*deadline);
    const int status = Serve(*options);
    // Carries the exit status out of a callback that cannot return one.
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace pindrel::cli

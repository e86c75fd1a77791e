#include "platform/db/socket_deadline.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/db/deadline_session.h"
#include "platform/db/errors.h"

namespace pindrel::platform::db {
namespace {

// An address and port in comparable form: IPv4-mapped IPv6 addresses as IPv4.
struct Endpoint {
  int family = AF_UNSPEC;
  std::array<unsigned char, 16> address{};
  uint16_t port = 0;

  bool operator==(const Endpoint&) const = default;
};

// An IPv6 address, or the IPv4 address it maps.
Endpoint FromIpv6(const in6_addr& address, uint16_t port) {
  Endpoint e;
  e.port = port;
  if (IN6_IS_ADDR_V4MAPPED(&address)) {
    e.family = AF_INET;
    std::memcpy(e.address.data(), address.s6_addr + 12, 4);
  } else {
    e.family = AF_INET6;
    std::memcpy(e.address.data(), address.s6_addr, 16);
  }
  return e;
}

std::optional<Endpoint> ParseEndpoint(const std::string& text, uint16_t port) {
  Endpoint e;
  e.port = port;
  if (inet_pton(AF_INET, text.c_str(), e.address.data()) == 1) {
    e.family = AF_INET;
    return e;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return std::nullopt;
  return FromIpv6(v6, port);
}

std::optional<Endpoint> EndpointOf(const sockaddr_storage& s) {
  if (s.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(s);
    Endpoint e;
    e.family = AF_INET;
    std::memcpy(e.address.data(), &v4.sin_addr, 4);
    e.port = ntohs(v4.sin_port);
    return e;
  }
  if (s.ss_family != AF_INET6) return std::nullopt;
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(s);
  return FromIpv6(v6.sin6_addr, ntohs(v6.sin6_port));
}

template <class Query>
std::optional<Endpoint> SocketEnd(int fd, Query query) {
  sockaddr_storage s{};
  socklen_t size = sizeof s;
  if (query(fd, reinterpret_cast<sockaddr*>(&s), &size) != 0) return std::nullopt;
  return EndpointOf(s);
}

int64_t SteadyNanoseconds() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

UniqueFd FindSocket(const TcpEnds& ends) {
  const std::optional<Endpoint> client = ParseEndpoint(ends.client_address, ends.client_port);
  const std::optional<Endpoint> server = ParseEndpoint(ends.server_address, ends.server_port);
  if (!client || !server) return UniqueFd(-1);
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc/self/fd"), closedir);
  if (!dir) return UniqueFd(-1);
  while (const dirent* entry = readdir(dir.get())) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == dirfd(dir.get())) continue;
    // Each candidate is duplicated first and then examined through the duplicate. Another
    // thread may close a descriptor number and open another file under it at any moment;
    // what the duplicate shows is what it will go on referring to, whatever the driver does
    // with its own descriptor, so the watchdog never shuts down a socket that is not this
    // session's.
    UniqueFd candidate(fcntl(static_cast<int>(fd), F_DUPFD_CLOEXEC, 0));
    struct stat st {};
    if (!candidate || fstat(candidate.get(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    if (SocketEnd(candidate.get(), getsockname) == client &&
        SocketEnd(candidate.get(), getpeername) == server) {
      return candidate;
    }
  }
  return UniqueFd(-1);
}

// The process's one watchdog: every tick it shuts down the sockets whose armed deadline has
// passed. Started with the first SocketDeadline and never stopped.
class SocketWatchdog {
 public:
  static SocketWatchdog& Instance() {
    static SocketWatchdog* const watchdog = new SocketWatchdog;  // outlives every session
    return *watchdog;
  }

  void Add(SocketDeadline* d) {
    std::lock_guard lock(mutex_);
    if (!thread_started_) {
      try {
        std::thread([this] { Watch(); }).detach();
      } catch (const std::system_error& e) {
        RaiseDb(dberr::kOpenFailed,
                std::string("cannot start the watchdog of database calls: ") + e.what());
      }
      thread_started_ = true;
    }
    watched_.push_back(d);
  }

  void Remove(SocketDeadline* d) noexcept {
    std::lock_guard lock(mutex_);
    watched_.erase(std::remove(watched_.begin(), watched_.end(), d), watched_.end());
  }

 private:
  // Often enough that a call ends close to its deadline, rarely enough to cost nothing.
  static constexpr std::chrono::milliseconds kTick{100};

  [[noreturn]] void Watch() {
    while (true) {
      std::this_thread::sleep_for(kTick);
      const int64_t now = SteadyNanoseconds();
      // Under the lock: a session deregisters, and closes its socket, only between ticks.
      std::lock_guard lock(mutex_);
      for (SocketDeadline* d : watched_) {
        int64_t deadline = d->deadline_.load(std::memory_order_acquire);
        if (deadline > 0 && deadline <= now &&
            d->deadline_.compare_exchange_strong(deadline, SocketDeadline::kExpired)) {
          ::shutdown(d->socket_.get(), SHUT_RDWR);
        }
      }
    }
  }

  std::mutex mutex_;
  std::vector<SocketDeadline*> watched_;
  bool thread_started_ = false;
};

SocketDeadline::SocketDeadline(UniqueFd socket) : socket_(std::move(socket)) {
  SocketWatchdog::Instance().Add(this);
}

SocketDeadline::~SocketDeadline() { SocketWatchdog::Instance().Remove(this); }

bool SocketDeadline::Arm(int32_t seconds) noexcept {
  if (seconds <= 0) return false;
  const int64_t deadline =
      SteadyNanoseconds() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::seconds(seconds) + kDeadlineMargin)
                                .count();
  int64_t idle = kIdle;
  return deadline_.compare_exchange_strong(idle, deadline, std::memory_order_release);
}

bool SocketDeadline::Disarm() noexcept {
  return deadline_.exchange(kIdle, std::memory_order_acq_rel) == kExpired;
}

}  // namespace pindrel::platform::db

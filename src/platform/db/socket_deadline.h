// Bounding the calls on one database connection by shutting its socket down at their deadline.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

namespace pindrel::platform::db {

// The two ends of a TCP connection, as the server reports them: numeric addresses (IPv4 or
// IPv6 text) and ports.
struct TcpEnds {
  std::string client_address;
  uint16_t client_port = 0;
  std::string server_address;
  uint16_t server_port = 0;
};

// A duplicate of this process's socket whose local end is `ends`' client and whose peer is its
// server; holds nothing when no socket matches: a relay, a pooler or address translation
// between the ends, or addresses that do not parse.
UniqueFd FindSocket(const TcpEnds& ends);

// Ends the calls on one connection that run past their deadline: a watchdog thread of the
// process shuts the connection's socket down, so that a driver waiting on it for an answer
// sees the connection end and returns. The server's own time-outs end a call first; the
// deadline catches a server that stopped answering or a link gone silent.
class SocketDeadline {
 public:
  // Takes a socket FindSocket gave; registers with the watchdog.
  explicit SocketDeadline(UniqueFd socket);
  ~SocketDeadline();
  SocketDeadline(const SocketDeadline&) = delete;
  SocketDeadline& operator=(const SocketDeadline&) = delete;

  // Arms the deadline for a call of at most `seconds` (plus kDeadlineMargin). Arms nothing and
  // returns false when `seconds` is 0 or a call is armed already: an enclosing call's deadline
  // bounds the inner one.
  bool Arm(int32_t seconds) noexcept;
  // Ends the arming; true when the deadline passed first and the socket was shut down.
  bool Disarm() noexcept;

 private:
  friend class SocketWatchdog;
  static constexpr int64_t kIdle = 0;
  static constexpr int64_t kExpired = -1;

  UniqueFd socket_;
  // Steady-clock nanoseconds of the armed deadline, kIdle, or kExpired once the watchdog cut it.
  std::atomic<int64_t> deadline_{kIdle};
};

// Arms `deadline` (which may be null) for the lifetime of a call, and disarms at its end.
class ArmedCall {
 public:
  ArmedCall(SocketDeadline* deadline, int32_t seconds) noexcept
      : deadline_(deadline != nullptr && deadline->Arm(seconds) ? deadline : nullptr) {}
  ~ArmedCall() { Expired(); }
  ArmedCall(const ArmedCall&) = delete;
  ArmedCall& operator=(const ArmedCall&) = delete;

  // Ends the arming now; true when the deadline passed and the socket was shut down.
  bool Expired() noexcept {
    SocketDeadline* armed = deadline_;
    deadline_ = nullptr;
    return armed != nullptr && armed->Disarm();
  }

 private:
  SocketDeadline* deadline_;
};

}  // namespace pindrel::platform::db

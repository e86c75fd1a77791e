#include "host/watchdog.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

namespace pindrel::host {
namespace {

constexpr std::chrono::milliseconds kShortestPeriod{20};
constexpr std::chrono::milliseconds kLongestPeriod{250};

// Bytes the socket has received since it was opened; false when the kernel cannot tell.
bool BytesReceived(int fd, uint64_t& bytes) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
  bytes = info.tcpi_bytes_received;
  return true;
}

}  // namespace

Watchdog::Watchdog(std::chrono::milliseconds deadline)
    : deadline_(deadline),
      period_(std::clamp(deadline / 8, kShortestPeriod, kLongestPeriod)),
      thread_([this] { Run(); }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Watchdog::Watch(WatchedConnection* connection) {
  std::lock_guard lock(mutex_);
  connections_.insert(connection);
}

void Watchdog::Forget(WatchedConnection* connection) {
  std::lock_guard lock(mutex_);
  connections_.erase(connection);
}

void Watchdog::Run() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, period_, [this] { return stopping_; })) {
    const auto now = std::chrono::steady_clock::now();
    for (WatchedConnection* connection : connections_) Check(*connection, now);
  }
}

// Runs under mutex_, so the connection's socket is still open (Forget comes before the close).
void Watchdog::Check(WatchedConnection& connection, std::chrono::steady_clock::time_point now) {
  using Phase = WatchedConnection::Phase;
  int phase = connection.phase_.load(std::memory_order_acquire);
  if (phase == Phase::kAwaiting) {
    uint64_t bytes = 0;
    if (!BytesReceived(connection.fd_, bytes)) return;
    if (!connection.marked_.exchange(true, std::memory_order_relaxed)) {
      connection.bytes_mark_ = bytes;
    } else if (bytes > connection.bytes_mark_) {
      int expected = Phase::kAwaiting;
      if (connection.phase_.compare_exchange_strong(expected, Phase::kReceiving)) {
        connection.since_ = now;
        connection.cut_ = false;
      }
    }
    return;
  }
  if (phase == Phase::kReceiving && !connection.cut_ && now - connection.since_ >= deadline_) {
    // The network thread sees the end of the stream and closes the connection.
    shutdown(connection.fd_, SHUT_RDWR);
    connection.cut_ = true;
  }
}

}  // namespace pindrel::host

// The request deadline: a connection whose request has started to arrive but whose headers
// and body are not all in within the deadline is shut down, however steadily it trickles
// (the idle timeout alone never fires for a client sending one byte a second).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace pindrel::host {

// One connection as the watchdog sees it. The network thread moves it between the phases;
// the watchdog notices, from the socket's count of received bytes, when the next request
// starts to arrive.
class WatchedConnection {
 public:
  explicit WatchedConnection(int fd) : fd_(fd) {}
  int fd() const { return fd_; }

  // The request has arrived whole (or been answered before its body): no deadline applies
  // until its answer has been sent.
  void Arrived() { phase_.store(kServing, std::memory_order_relaxed); }
  // The answer has been sent; the connection waits for the next request.
  void Answered() {
    marked_.store(false, std::memory_order_relaxed);
    phase_.store(kAwaiting, std::memory_order_release);
  }

 private:
  friend class Watchdog;
  enum Phase { kAwaiting, kReceiving, kServing };

  const int fd_;
  std::atomic<int> phase_{kAwaiting};
  // Whether bytes_mark_ holds the byte count of the end of the last request; a new
  // connection has received nothing yet.
  std::atomic<bool> marked_{true};
  uint64_t bytes_mark_ = 0;
  std::chrono::steady_clock::time_point since_{};
  bool cut_ = false;
};

class Watchdog {
 public:
  // Checks the watched connections a few times per `deadline`.
  explicit Watchdog(std::chrono::milliseconds deadline);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Watches `connection` until Forget; its socket stays open at least that long.
  void Watch(WatchedConnection* connection);
  void Forget(WatchedConnection* connection);

 private:
  void Run();
  void Check(WatchedConnection& connection, std::chrono::steady_clock::time_point now);

  const std::chrono::milliseconds deadline_;
  const std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::unordered_set<WatchedConnection*> connections_;
  std::thread thread_;
};

}  // namespace pindrel::host

// A process-wide pool of idle sessions, so that opening and closing a connection for every
// operation costs a lookup rather than a login. Sessions are kept per key (backend, address,
// user and password) and only when clean: Reset() has rolled back any transaction and found
// the link alive.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/provider.h"
#include "platform/db/session.h"

namespace pindrel::platform::db {

struct PoolKey {
  BackendTarget target;
  std::string user;
  std::string password;  // part of the key so a wrong password never gets a pooled login
};

class SessionPool {
 public:
  // The process's pool; its bound is PINDREL_DB_POOL_IDLE idle sessions per key (default 8;
  // 0 turns pooling off), read once.
  static SessionPool& Instance();

  explicit SessionPool(size_t max_idle_per_key) : max_idle_(max_idle_per_key) {}

  // An idle session of `key` that is StillUsable(), most recently returned first (those that
  // are not are closed); nullptr when there is none.
  std::unique_ptr<Session> Take(const PoolKey& key);

  // Resets `session` and keeps it for `key`; drops it (closing it) when Reset() fails or
  // the key already holds the maximum of idle sessions. Never throws.
  void Give(const PoolKey& key, std::unique_ptr<Session> session) noexcept;

  // Number of idle sessions kept for `key`.
  size_t IdleCount(const PoolKey& key) const;

  // Number of idle sessions kept for all keys, read without taking the pool's lock.
  uint64_t IdleTotal() const noexcept { return idle_total_.load(std::memory_order_relaxed); }

  // Drops every idle session.
  void Clear();

 private:
  static std::string MapKey(const PoolKey& key);

  const size_t max_idle_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::vector<std::unique_ptr<Session>>> idle_;
  std::atomic<uint64_t> idle_total_{0};  // changed under mutex_, read without it
};

}  // namespace pindrel::platform::db

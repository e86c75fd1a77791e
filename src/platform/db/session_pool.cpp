#include "platform/db/session_pool.h"

#include "platform/environment.h"

namespace pindrel::platform::db {

namespace {

size_t MaxIdleFromEnvironment() { return static_cast<size_t>(env::Number("PINDREL_DB_POOL_IDLE")); }

}  // namespace

SessionPool& SessionPool::Instance() {
  static SessionPool pool(MaxIdleFromEnvironment());
  return pool;
}

std::string SessionPool::MapKey(const PoolKey& key) {
  std::string k;
  k += key.target.backend == Backend::kSqlite ? 'S' : 'O';
  for (const std::string* part : {&key.target.address, &key.user, &key.password}) {
    k += std::to_string(part->size());
    k += ':';
    k += *part;
  }
  return k;
}

std::unique_ptr<Session> SessionPool::Take(const PoolKey& key) {
  const std::string map_key = MapKey(key);
  while (true) {
    std::unique_ptr<Session> session;
    {
      std::lock_guard lock(mutex_);
      auto found = idle_.find(map_key);
      if (found == idle_.end() || found->second.empty()) return nullptr;
      session = std::move(found->second.back());
      found->second.pop_back();
      idle_total_.fetch_sub(1, std::memory_order_relaxed);
    }
    // What happened while it was idle (a dead link, a database file deleted or replaced)
    // shows here; such a session is closed, outside the lock, and the next one is tried.
    if (session->StillUsable()) return session;
  }
}

void SessionPool::Give(const PoolKey& key, std::unique_ptr<Session> session) noexcept {
  if (!session || max_idle_ == 0 || !session->Reset()) return;
  try {
    std::lock_guard lock(mutex_);
    auto& list = idle_[MapKey(key)];
    if (list.size() < max_idle_) {
      list.push_back(std::move(session));
      idle_total_.fetch_add(1, std::memory_order_relaxed);
    }
  } catch (...) {
    // Out of memory while keeping it: the session is simply closed.
  }
  // A session not kept is closed here, outside the lock.
}

size_t SessionPool::IdleCount(const PoolKey& key) const {
  std::lock_guard lock(mutex_);
  auto found = idle_.find(MapKey(key));
  return found == idle_.end() ? 0 : found->second.size();
}

void SessionPool::Clear() {
  std::unordered_map<std::string, std::vector<std::unique_ptr<Session>>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(idle_);
    idle_total_.store(0, std::memory_order_relaxed);
  }
}

}  // namespace pindrel::platform::db

// The prepared statements of one session, by SQL text. Every backend keeps its own here, under
// one rule: at most kStatementCacheCapacity texts, the least recently used dropped first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace pindrel::platform::db {

// Enough for every statement text the system runs; a text built per call cannot pile up.
inline constexpr size_t kStatementCacheCapacity = 256;

// `Prepared` is what a backend keeps for one text (movable; statements are owned by it).
template <class Prepared>
class StatementCache {
 public:
  // Keeps at most `capacity` (at least 1) texts.
  explicit StatementCache(size_t capacity = kStatementCacheCapacity)
      : capacity_(std::max<size_t>(capacity, 1)) {}

  // What is kept for `sql`, made the most recently used; nullptr when nothing is. The pointer
  // stays valid until `sql` is dropped.
  Prepared* Find(const std::string& sql) {
    const auto it = index_.find(sql);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return &it->second->prepared;
  }

  // Keeps `prepared` for `sql` in place of anything kept for it, dropping the least recently
  // used text when full.
  Prepared& Add(const std::string& sql, Prepared prepared) {
    Drop(sql);
    if (entries_.size() >= capacity_) {
      index_.erase(entries_.back().sql);
      entries_.pop_back();
    }
    entries_.push_front(Entry{sql, std::move(prepared)});
    index_.emplace(entries_.front().sql, entries_.begin());
    return entries_.front().prepared;
  }

  // Frees what is kept for `sql`, if anything.
  void Drop(const std::string& sql) {
    const auto it = index_.find(sql);
    if (it == index_.end()) return;
    const auto entry = it->second;
    index_.erase(it);
    entries_.erase(entry);
  }

  size_t Size() const noexcept { return entries_.size(); }

 private:
  struct Entry {
    std::string sql;
    Prepared prepared;
  };

  size_t capacity_;
  std::list<Entry> entries_;  // most recently used first
  // Keys view the texts held by the entries, which list nodes keep in place.
  std::unordered_map<std::string_view, typename std::list<Entry>::iterator> index_;
};

}  // namespace pindrel::platform::db

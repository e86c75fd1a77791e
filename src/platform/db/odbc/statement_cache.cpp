/*
 * Keeps statements in a list ordered by last use, with a hash index from SQL text to list node.
 * With capacity 2 and A, then B added, finding A and adding C drops B.
 */
#include "platform/db/odbc/statement_cache.h"

#include <algorithm>

namespace pindrel::platform::db::odbc {

StatementCache::StatementCache(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

OdbcStatement* StatementCache::Find(const std::string& sql) {
  const auto it = index_.find(sql);
  if (it == index_.end()) return nullptr;
  // Splicing moves the node without invalidating its iterator, so the index stays correct.
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->statement.get();
}

OdbcStatement& StatementCache::Add(const std::string& sql,
                                   std::unique_ptr<OdbcStatement> statement) {
  if (entries_.size() >= capacity_) {
    // The index entry goes first, since its key views text the list node owns.
    index_.erase(entries_.back().sql);
    entries_.pop_back();
  }
  entries_.push_front(Entry{sql, std::move(statement)});
  index_.emplace(entries_.front().sql, entries_.begin());
  return *entries_.front().statement;
}

void StatementCache::Drop(const std::string& sql) {
  const auto it = index_.find(sql);
  if (it == index_.end()) return;
  const auto entry = it->second;
  index_.erase(it);
  entries_.erase(entry);
}

}  // namespace pindrel::platform::db::odbc

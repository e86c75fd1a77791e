// The prepared statements of one session, by SQL text, least recently used dropped first.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/db/odbc/odbc_statement.h"

namespace pindrel::platform::db::odbc {

class StatementCache {
 public:
  // Keeps at most `capacity` (at least 1) statements.
  explicit StatementCache(size_t capacity);

  // The statement kept for `sql`, made the most recently used; nullptr when there is none.
  OdbcStatement* Find(const std::string& sql);
  // Keeps `statement` for `sql` (not yet kept), dropping the least recently used one when full.
  OdbcStatement& Add(const std::string& sql, std::unique_ptr<OdbcStatement> statement);
  // Frees the statement kept for `sql`, if any.
  void Drop(const std::string& sql);

  size_t Size() const noexcept { return entries_.size(); }

 private:
  struct Entry {
    std::string sql;
    std::unique_ptr<OdbcStatement> statement;
  };

  size_t capacity_;
  std::list<Entry> entries_;  // most recently used first
  // Keys view the texts held by the entries, which list nodes keep in place.
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

}  // namespace pindrel::platform::db::odbc

// The narrow interface every database backend implements: one physical connection
// (a session) that runs statements with bound values and returns materialised results.
// The ADO-like object model (connection, recordset, field, command, parameter) and the
// pool are built on top of it; backends know nothing of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/error.h"
#include "platform/variant.h"

namespace pindrel::platform::db {

// The time-out in seconds that environment setting `variable` (PINDREL_DB_COMMAND_TIMEOUT or
// PINDREL_DB_CONNECT_TIMEOUT) gives a new connection or session; raises naming a bad value.
inline int32_t DefaultTimeout(std::string_view variable) {
  return static_cast<int32_t>(env::Number(variable));
}

// ADO DataTypeEnum codes, as GetFieldType reports them.
enum class DataType : int32_t {
  kEmpty = 0,
  kSmallInt = 2,
  kInteger = 3,
  kSingle = 4,
  kDouble = 5,
  kCurrency = 6,
  kDate = 7,
  kBoolean = 11,
  kDecimal = 14,
  kTinyInt = 16,
  kBigInt = 20,
  kBinary = 128,
  kChar = 129,
  kWChar = 130,
  kNumeric = 131,
  kDBDate = 133,
  kDBTime = 134,
  kDBTimeStamp = 135,
  kVarChar = 200,
  kLongVarChar = 201,
  kVarWChar = 202,
  kLongVarWChar = 203,
  kVarBinary = 204,
  kLongVarBinary = 205,
};

// Which SQL dialect a session speaks; decides row-limit syntax and identity columns.
enum class Dialect { kSqlite, kPostgres, kSqlServer, kOther };

// Raised by a backend when the link to the server is gone (the server closed the
// connection, the network failed): the session is unusable and must be replaced.
class LinkLostError : public Error {
 public:
  using Error::Error;
};

struct ColumnInfo {
  std::string name;         // as the backend reports it (PostgreSQL: lower case)
  std::string base_table;   // the table the column comes from; empty for expressions
  std::string base_column;  // its name in that table
  DataType type = DataType::kVarWChar;
  int32_t defined_size = 0;
  bool nullable = true;
};

struct ResultSet {
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<Variant>> rows;  // one Variant per column; Null for SQL NULL
  int64_t rows_affected = -1;              // for statements without a result, else -1
};

// One physical connection. Every failure raises platform::Error carrying the backend's
// number, a description that names what failed (never a password) and the native cause the
// backend library reported.
class Session {
 public:
  Session() noexcept { live_.fetch_add(1, std::memory_order_relaxed); }
  virtual ~Session() {
    if (counted_) live_.fetch_sub(1, std::memory_order_relaxed);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Number of sessions alive in the process: idle in the pool or held by a connection.
  static uint64_t LiveCount() noexcept { return live_.load(std::memory_order_relaxed); }

  // Runs `sql` (with ? placeholders) with `params` bound in order, and returns every
  // result it produces (at least one). Prepared statements are kept per session and
  // reused for the same text. Text binds as UTF-8 text, Bytes as binary, numbers by kind,
  // Null/Empty as NULL.
  virtual std::vector<ResultSet> Execute(const std::string& sql,
                                         const std::vector<Variant>& params) = 0;

  // Transactions. Begin starts a write transaction (SQLite: BEGIN IMMEDIATE);
  // outside one the session is in autocommit.
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;

  // Makes the session clean for reuse: rolls back an open transaction, restores autocommit,
  // and checks the link. Returns false when the session is unusable (a dead link); never
  // throws. The pool calls it when a session comes back.
  virtual bool Reset() noexcept = 0;

  // Whether a session that passed Reset() and has been idle since may be handed out again:
  // false when something that happened meanwhile left it unusable (for SQLite, its database
  // file deleted, renamed or replaced since it was opened); never throws. The pool calls it
  // before it hands an idle session out. By default, Reset() once more.
  virtual bool StillUsable() noexcept { return Reset(); }

  // Column names of the primary key of `table`, in key order; empty when it has none.
  virtual std::vector<std::string> PrimaryKey(const std::string& table) = 0;

  // Identity value of the last insert on this session, for locating a row just added.
  virtual int64_t LastInsertId() = 0;

  virtual Dialect GetDialect() const = 0;

  // How long one statement may run or wait for a lock, in seconds; 0 is no limit. Applies to
  // the statements run from now on; a statement that runs out raises with the time-out named.
  virtual void CommandTimeout(int32_t seconds) = 0;

 protected:
  // For a session that wraps another: it is no connection of its own and is not counted.
  struct Wrapping {};
  explicit Session(Wrapping) noexcept : counted_(false) {}

 private:
  static inline std::atomic<uint64_t> live_{0};
  bool counted_ = true;
};

}  // namespace pindrel::platform::db

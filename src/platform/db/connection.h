// The connection object: a provider, a connection string and, while open, one session
// taken from the process's pool. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/enums.h"
#include "platform/db/session.h"
#include "platform/db/session_pool.h"

namespace pindrel::platform::db {

class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Closes an open connection (rolling back an open transaction).
  ~Connection();

  // The provider name; "MSDASQL" on a new object. Writing raises dberr::kObjectOpen while open.
  const std::string& Provider() const { return provider_; }
  void Provider(std::string provider);

  const std::string& ConnectionString() const { return connection_string_; }
  void ConnectionString(std::string connection_string);
  // The database to use when the connection string names none; after Open, the one in use.
  std::string DefaultDatabase() const;
  void DefaultDatabase(std::string database);
  // Access mode; kept and reported, the backends always open for reading and writing.
  int32_t Mode() const { return mode_; }
  void Mode(int32_t mode) { mode_ = mode; }
  // Time-outs in seconds, 0 for no limit (defaults PINDREL_DB_COMMAND_TIMEOUT, 30, and
  // PINDREL_DB_CONNECT_TIMEOUT, 15). The command time-out bounds each statement and lock wait
  // of the open session, the connection time-out each attempt to open one.
  int32_t CommandTimeout() const { return command_timeout_; }
  void CommandTimeout(int32_t seconds);
  int32_t ConnectionTimeout() const { return connection_timeout_; }
  void ConnectionTimeout(int32_t seconds);

  // Opens with `connection_string` (which becomes ConnectionString, also when the open then
  // fails; the stored one is used when it is empty) as the provider directs,
  // logging in as `user`/`password`. Leaves State() 1 or raises; raises dberr::kObjectOpen
  // when already open. `options` (-1 unspecified, 16 asynchronous) is accepted and ignored:
  // opening is always synchronous.
  void Open(const std::string& connection_string, const std::string& user,
            const std::string& password, int32_t options);
  // 0 closed, 1 open.
  int32_t State() const { return session_ ? state::kOpen : state::kClosed; }
  // Rolls back an open transaction and returns the session to the pool. Raises
  // dberr::kObjectClosed when not open.
  void Close();

  // Starts a transaction and returns the new nesting level: 1 for the outermost; inner
  // levels are savepoints, on SQLite only (elsewhere dberr::kTransactionActive).
  // Commit/Rollback end the innermost level and raise dberr::kNoTransaction when none is open.
  // When they fail, the level stays unless the session's transaction has ended (a failed ODBC
  // commit is rolled back): then no level is left.
  int32_t BeginTrans();
  void CommitTrans();
  void RollbackTrans();

  // `select` limited to its first row in the dialect of the open session.
  std::string FirstRowOnly(const std::string& select) const;
  // Dialect of the open session; raises dberr::kObjectClosed when closed.
  Dialect GetDialect() const;

  // Runs `sql` with bound `params` on the session. A pooled session whose link turns out
  // lost on its first statement is replaced by a new one and the statement run again once,
  // also when it is the first statement of a transaction (which is begun again on the new one).
  std::vector<ResultSet> Execute(const std::string& sql, const std::vector<Variant>& params);
  // Primary-key columns of `table`; the identity of the last insert.
  std::vector<std::string> PrimaryKey(const std::string& table);
  int64_t LastInsertId();

 private:
  Session& OpenSession() const;
  // Runs `end(session)`, which ends the innermost transaction level, and counts the level off;
  // see CommitTrans for a failure. Raises dberr::kObjectClosed when closed and
  // dberr::kNoTransaction when no level is open.
  template <class End>
  void EndLevel(End&& end);
  // Opens a new session in place of one whose link is lost, in a transaction when one is open.
  void ReplaceLostSession();
  // Runs `op` on the session with the lost-link retry described at Execute.
  template <class Op>
  auto OnSession(Op&& op);

  std::string provider_ = "MSDASQL";
  std::string connection_string_;
  std::string default_database_;
  int32_t mode_ = 0;
  int32_t command_timeout_ = DefaultTimeout("PINDREL_DB_COMMAND_TIMEOUT");
  int32_t connection_timeout_ = DefaultTimeout("PINDREL_DB_CONNECT_TIMEOUT");

  PoolKey key_;
  std::unique_ptr<Session> session_;
  bool untested_pooled_session_ = false;  // taken from the pool, no statement run on it yet
  int32_t transaction_level_ = 0;
};

}  // namespace pindrel::platform::db

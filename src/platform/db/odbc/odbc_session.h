// A Session on one ODBC connection.
#pragma once

#include <string>
#include <vector>

#include "platform/db/odbc/odbc_connection.h"
#include "platform/db/odbc/odbc_statement.h"
#include "platform/db/session.h"
#include "platform/db/socket_deadline.h"
#include "platform/db/statement_cache.h"

namespace pindrel::platform::db::odbc {

class OdbcSession final : public Session {
 public:
  // Connects with the full ODBC string (credentials included); see OpenSession.
  OdbcSession(const std::string& connection_string, const std::string& password,
              int32_t login_timeout);

  // A kept statement that PostgreSQL refuses because a schema change has altered its result
  // columns is prepared again on a new statement and run once more.
  std::vector<ResultSet> Execute(const std::string& sql,
                                 const std::vector<Variant>& params) override;
  // Begin inside a transaction raises dberr::kTransactionActive; Commit or Rollback outside one
  // dberr::kNoTransaction. A failed Commit is rolled back; when even the rollback fails the
  // session stays InTransaction and Reset reports false.
  void Begin() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override { return in_transaction_; }
  // Rolls back, restores autocommit; false once a lost link was seen or the driver reports
  // the connection dead. It does not ask the server: a link lost while idle shows as a
  // LinkLostError on the next statement. A transaction that SQL text began, however the
  // text is written, is ended by a rollback statement once anything ran since the last Reset
  // (SQL Server: only when @@TRANCOUNT says one is open; elsewhere ROLLBACK).
  bool Reset() noexcept override;
  // Through SQLPrimaryKeys; on PostgreSQL a name not found as given is looked up in lower
  // case, the form unquoted names are stored in.
  std::vector<std::string> PrimaryKey(const std::string& table) override;
  // PostgreSQL lastval(), SQL Server @@IDENTITY; raises dberr::kStatement on other servers
  // or when the session has inserted no identity value.
  int64_t LastInsertId() override;
  Dialect GetDialect() const override { return dialect_; }
  // On PostgreSQL the server's statement_timeout of the session, which also bounds the lock
  // waits of preparing (psqlODBC applies SQL_ATTR_QUERY_TIMEOUT to execution only); on other
  // servers SQL_ATTR_QUERY_TIMEOUT of each statement as it runs.
  void CommandTimeout(int32_t seconds) override { command_timeout_ = seconds; }
  // Arms each later call's deadline on `socket`, the session's own (see FindSocket): its calls
  // then end at the command time-out even when the server or the link stops answering.
  void WatchSocket(UniqueFd socket);

 private:
  // Runs `body` within the command time-out's deadline, remembering a lost link before passing
  // its error on: an error after the deadline shut the socket down becomes a
  // DeadlinePassedError, and one after which the driver reports the connection dead a
  // LinkLostError.
  template <class Body>
  auto WatchLink(Body&& body) -> decltype(body());
  // Prepares `sql` on a new statement and keeps it.
  OdbcStatement& Prepare(const std::string& sql);
  // The SQL_ATTR_QUERY_TIMEOUT statements get: 0 where the server's own time-out is used.
  int32_t StatementTimeout() const;
  // Sets PostgreSQL's statement_timeout to the command time-out when it differs.
  void ApplyServerTimeout();
  // After a rollback: the server's statement_timeout is no longer known when the last SET may
  // have been undone with it.
  void ForgetUndoableTimeout();
  // Runs `sql` on its kept statement (prepared now when there is none).
  std::vector<ResultSet> ExecuteKept(const std::string& sql, const std::vector<Variant>& params);
  std::vector<std::string> QueryPrimaryKey(const std::string& table);
  void RequireTransaction() const;
  // Back to autocommit after the transaction has ended.
  void LeaveTransaction();
  // Rolls back after a failed commit; leaves the session in the transaction if that fails.
  void RollbackAfterFailure() noexcept;

  // Declared before the connection: its copy of the socket closes after the driver's.
  std::unique_ptr<SocketDeadline> deadline_;
  OdbcConnection connection_;
  Dialect dialect_;
  int32_t command_timeout_;
  // The statement_timeout the server has for this session, in seconds; -1 when not known (a
  // rollback undoes a SET made in its transaction).
  int32_t server_timeout_ = -1;
  // The last SET ran inside a transaction, so a rollback undoes it.
  bool timeout_set_undoable_ = false;
  bool in_transaction_ = false;
  bool link_lost_ = false;
  // A statement has run since the last Reset: only then can SQL text have begun a transaction.
  bool ran_since_reset_ = false;
  // Declared after the connection: statements are freed before it disconnects.
  StatementCache<std::unique_ptr<OdbcStatement>> statements_;
};

}  // namespace pindrel::platform::db::odbc

#include "platform/db/odbc/odbc_session.h"

#include <sqlext.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/db/deadline_session.h"
#include "platform/db/odbc/column_value.h"
#include "platform/db/odbc/connection_string.h"
#include "platform/db/odbc/diagnostics.h"
#include "platform/db/odbc/odbc.h"
#include "platform/db/odbc/wide_text.h"
#include "platform/error.h"

namespace pindrel::platform::db::odbc {
namespace {

Dialect DialectOf(const std::string& dbms_name) {
  if (dbms_name == "PostgreSQL") return Dialect::kPostgres;
  if (dbms_name.find("SQL Server") != std::string::npos) return Dialect::kSqlServer;
  return Dialect::kOther;
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The statement that ends a transaction SQL text may have begun, which the driver in
// autocommit knows nothing of. PostgreSQL offers no way to ask through the driver (its
// transaction and statement times differ under server-side prepare even outside a block), so
// the rollback is unconditional there: without a transaction it is only a warning. Other
// servers get the standard ROLLBACK; one that refuses it outside a transaction fails the
// Reset, and the session is closed rather than handed on with work of its last user open.
const char* EndTextTransaction(Dialect dialect) {
  return dialect == Dialect::kSqlServer ? "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION" : "ROLLBACK";
}

// The ends of the session's connection as the server sees them; NULL addresses for a
// Unix-domain socket.
constexpr char kSocketEndsQuery[] =
    "SELECT host(inet_client_addr()), inet_client_port(), host(inet_server_addr()), "
    "inet_server_port()";

// A duplicate of this process's socket with the ends `answer` (to kSocketEndsQuery) reports;
// holds nothing when there is none (a Unix-domain socket, or something between the ends).
UniqueFd SocketReported(const std::vector<ResultSet>& answer) {
  if (answer.empty() || answer[0].rows.empty() || answer[0].rows[0].size() != 4) {
    return UniqueFd(-1);
  }
  const std::vector<Variant>& row = answer[0].rows[0];
  if (row[0].IsNull() || row[2].IsNull()) return UniqueFd(-1);
  return FindSocket(
      {row[0].ToTextOrEmpty(), static_cast<uint16_t>(row[1].ExactInteger().value_or(0)),
       row[2].ToTextOrEmpty(), static_cast<uint16_t>(row[3].ExactInteger().value_or(0))});
}

}  // namespace

std::unique_ptr<Session> OpenSession(const std::string& odbc_connection_string,
                                     const std::string& user, const std::string& password,
                                     int32_t login_timeout) {
  if (login_timeout < 0) login_timeout = DefaultTimeout("PINDREL_DB_CONNECT_TIMEOUT");
  auto session = std::make_unique<OdbcSession>(
      WithCredentials(odbc_connection_string, user, password), password, login_timeout);
  const bool postgres = session->GetDialect() == Dialect::kPostgres;
  // A thread of its own bounds each call: for good on a relay, a pooler, a Unix socket or
  // another server, and on PostgreSQL for the question the socket is found by, so that a
  // server that stops answering right after the login cannot hold the caller either.
  std::unique_ptr<Session> bounded = WithDeadline(std::move(session));
  if (!postgres) return bounded;
  UniqueFd socket = SocketReported(bounded->Execute(kSocketEndsQuery, {}));
  if (!socket) return bounded;
  std::unique_ptr<Session> direct = Unwrap(std::move(bounded));
  static_cast<OdbcSession&>(*direct).WatchSocket(std::move(socket));
  return direct;
}

OdbcSession::OdbcSession(const std::string& connection_string, const std::string& password,
                         int32_t login_timeout)
    : connection_(connection_string, password, login_timeout),
      dialect_(DialectOf(connection_.DbmsName())),
      command_timeout_(DefaultTimeout("PINDREL_DB_COMMAND_TIMEOUT")) {}

void OdbcSession::WatchSocket(UniqueFd socket) {
  deadline_ = std::make_unique<SocketDeadline>(std::move(socket));
}

template <class Body>
auto OdbcSession::WatchLink(Body&& body) -> decltype(body()) {
  ArmedCall armed(deadline_.get(), command_timeout_);
  try {
    return body();
  } catch (const Error& e) {
    if (armed.Expired()) {
      link_lost_ = true;
      RaiseDeadlinePassed(command_timeout_, "its connection was shut down");
    }
    if (dynamic_cast<const LinkLostError*>(&e) != nullptr) {
      link_lost_ = true;
      throw;
    }
    // A link that breaks during a call is not always reported with a link SQLSTATE
    // (psqlODBC may say HY000), but the driver then knows the connection is dead.
    if (!connection_.IsDead()) throw;
    link_lost_ = true;
    throw LinkLostError(dberr::kOpenFailed, e.Source(), e.Description(), e.Cause());
  }
}

std::vector<ResultSet> OdbcSession::Execute(const std::string& sql,
                                            const std::vector<Variant>& params) {
  try {
    return WatchLink([&] { return ExecuteKept(sql, params); });
  } catch (const LinkLostError&) {
    throw;
  } catch (const DeadlinePassedError&) {
    throw;
  } catch (const Error& e) {
    if (!IsTimeout(e.Cause())) throw;
    throw Error(e.Number(), e.Source(),
                e.Description() + " (it ran past the command time-out of " +
                    std::to_string(command_timeout_) + " s, PINDREL_DB_COMMAND_TIMEOUT)",
                e.Cause());
  }
}

int32_t OdbcSession::StatementTimeout() const {
  return dialect_ == Dialect::kPostgres ? 0 : command_timeout_;
}

void OdbcSession::ApplyServerTimeout() {
  if (dialect_ != Dialect::kPostgres || server_timeout_ == command_timeout_) return;
  const std::string set =
      "SET statement_timeout = " + std::to_string(int64_t{command_timeout_} * 1000);
  OdbcStatement(connection_.Handle(), set, dialect_, 0).Execute({}, 0);
  server_timeout_ = command_timeout_;
  // A rollback undoes the SET when it ran inside a transaction: the session's own, or one SQL
  // text may have begun, once another statement ran since the last Reset.
  timeout_set_undoable_ = in_transaction_ || ran_since_reset_;
}

void OdbcSession::ForgetUndoableTimeout() {
  if (timeout_set_undoable_) server_timeout_ = -1;
  timeout_set_undoable_ = false;
}

std::vector<ResultSet> OdbcSession::ExecuteKept(const std::string& sql,
                                                const std::vector<Variant>& params) {
  ApplyServerTimeout();
  ran_since_reset_ = true;
  {
    std::unique_ptr<OdbcStatement>* statement = statements_.Find(sql);
    if (statement == nullptr) return Prepare(sql).Execute(params, StatementTimeout());
    try {
      return (*statement)->Execute(params, StatementTimeout());
    } catch (const Error& e) {
      // PostgreSQL refuses to run a prepared statement whose result columns a schema change
      // has altered (SELECT * after ALTER TABLE ... ADD COLUMN) for as long as it stays
      // prepared. The statement failed without running, and runs of it as it is keep failing:
      // it is prepared afresh, which also describes its new columns. A feature the server
      // truly lacks fails the fresh statement the same way.
      if (!IsStalePlan(e.Cause())) throw;
      statements_.Drop(sql);
      return Prepare(sql).Execute(params, StatementTimeout());
    }
  }
}

OdbcStatement& OdbcSession::Prepare(const std::string& sql) {
  return *statements_.Add(sql, std::make_unique<OdbcStatement>(connection_.Handle(), sql, dialect_,
                                                               StatementTimeout()));
}

void OdbcSession::Begin() {
  if (in_transaction_) {
    Raise(dberr::kTransactionActive, kErrorSource,
          "[25000] a transaction is already open on this session");
  }
  WatchLink([&] { connection_.SetAutocommit(false); });
  in_transaction_ = true;
}

void OdbcSession::Commit() {
  RequireTransaction();
  WatchLink([&] {
    try {
      connection_.EndTransaction(true);
    } catch (const Error&) {
      RollbackAfterFailure();
      throw;
    }
    LeaveTransaction();
  });
}

void OdbcSession::Rollback() {
  RequireTransaction();
  WatchLink([&] {
    connection_.EndTransaction(false);
    LeaveTransaction();
  });
}

void OdbcSession::RequireTransaction() const {
  if (!in_transaction_) {
    Raise(dberr::kNoTransaction, kErrorSource, "[25000] no transaction is open on this session");
  }
}

void OdbcSession::LeaveTransaction() {
  // Autocommit goes back on only after the transaction has ended: switching it on would
  // commit whatever is still open.
  connection_.SetAutocommit(true);
  in_transaction_ = false;
  ForgetUndoableTimeout();
}

void OdbcSession::RollbackAfterFailure() noexcept {
  try {
    connection_.EndTransaction(false);
    LeaveTransaction();
  } catch (const LinkLostError&) {
    link_lost_ = true;
  } catch (const Error&) {
    // The commit's own error is the one the caller sees; the session stays in its transaction.
  }
}

bool OdbcSession::Reset() noexcept {
  if (link_lost_) return false;
  try {
    ArmedCall armed(deadline_.get(), command_timeout_);
    if (in_transaction_) {
      connection_.EndTransaction(false);
      LeaveTransaction();
    }
    // The driver does not see a transaction begun by SQL text: in autocommit SQLEndTran leaves
    // it open. Only a session that ran something since the last Reset can have one.
    if (ran_since_reset_) {
      Execute(EndTextTransaction(dialect_), {});
      ForgetUndoableTimeout();
    }
    ran_since_reset_ = false;
  } catch (const LinkLostError&) {
    link_lost_ = true;
    return false;
  } catch (...) {
    return false;
  }
  // Execute fetches every result and closes its cursor, so no statement is left open.
  return !connection_.IsDead();
}

std::vector<std::string> OdbcSession::PrimaryKey(const std::string& table) {
  return WatchLink([&] {
    std::vector<std::string> key = QueryPrimaryKey(table);
    if (key.empty() && dialect_ == Dialect::kPostgres && AsciiLower(table) != table) {
      key = QueryPrimaryKey(AsciiLower(table));
    }
    return key;
  });
}

std::vector<std::string> OdbcSession::QueryPrimaryKey(const std::string& table) {
  OdbcHandle statement(SQL_HANDLE_STMT, connection_.Handle(), dberr::kStatement);
  SQLHSTMT h = statement.Get();
  std::u16string wide = ToWide(table);
  Check(SQLPrimaryKeysW(h, nullptr, 0, nullptr, 0, reinterpret_cast<SQLWCHAR*>(wide.data()),
                        static_cast<SQLSMALLINT>(wide.size())),
        SQL_HANDLE_STMT, h, dberr::kStatement, "SQLPrimaryKeys");
  // Result columns: 2 TABLE_SCHEM, 4 COLUMN_NAME, 5 KEY_SEQ. A table of that name in a
  // second schema must not mix its key in: keep the first schema's rows.
  std::vector<std::pair<int16_t, std::string>> columns;
  std::optional<Variant> schema;
  for (;;) {
    const SQLRETURN rc = SQLFetch(h);
    if (rc == SQL_NO_DATA) break;
    Check(rc, SQL_HANDLE_STMT, h, dberr::kStatement, "SQLFetch");
    Variant row_schema = ReadColumnValue(h, 2, ValueKind::kText);
    if (!schema) schema = row_schema;
    if (row_schema != *schema) continue;
    const Variant name = ReadColumnValue(h, 4, ValueKind::kText);
    const Variant sequence = ReadColumnValue(h, 5, ValueKind::kInt16);
    columns.emplace_back(static_cast<int16_t>(sequence.ExactInteger().value_or(0)),
                         name.ToTextOrEmpty());
  }
  std::sort(columns.begin(), columns.end());
  std::vector<std::string> names;
  for (auto& c : columns) names.push_back(std::move(c.second));
  return names;
}

int64_t OdbcSession::LastInsertId() {
  // @@IDENTITY rather than SCOPE_IDENTITY(): each ODBC execution is a scope of its own, so
  // SCOPE_IDENTITY() in a later statement would not see the insert.
  const char* sql = dialect_ == Dialect::kPostgres    ? "SELECT lastval()"
                    : dialect_ == Dialect::kSqlServer ? "SELECT @@IDENTITY"
                                                      : nullptr;
  if (sql == nullptr) {
    Raise(dberr::kStatement, kErrorSource,
          "[IM001] no identity query is known for " + connection_.DbmsName());
  }
  const std::vector<ResultSet> results = Execute(sql, {});
  std::optional<int64_t> id;
  if (!results.empty() && !results[0].rows.empty() && !results[0].rows[0].empty()) {
    id = results[0].rows[0][0].ExactInteger();
  }
  if (!id) {
    Raise(dberr::kStatement, kErrorSource,
          "[HY000] no identity value was inserted on this session");
  }
  return *id;
}

}  // namespace pindrel::platform::db::odbc

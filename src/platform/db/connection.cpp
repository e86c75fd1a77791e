#include "platform/db/connection.h"

#include "platform/convert.h"
#include "platform/db/connection_string.h"
#include "platform/db/dialect.h"
#include "platform/db/errors.h"
#include "platform/db/provider.h"
#include "platform/process_counters.h"

namespace pindrel::platform::db {

namespace {

void RequireClosed(bool open, const char* what) {
  if (open) {
    RaiseDb(dberr::kObjectOpen,
            std::string("Operation is not allowed when the object is open (") + what + ")");
  }
}

std::string SavepointName(int32_t level) { return "pindrel_level_" + std::to_string(level); }

// A new backend session; a failure to open it is counted for the process before it is raised on.
std::unique_ptr<Session> OpenCounted(const BackendTarget& target, const std::string& user,
                                     const std::string& password, int32_t connect_timeout) {
  try {
    return OpenBackend(target, user, password, connect_timeout);
  } catch (...) {
    Bump(ProcessFailures().connection_failures);
    throw;
  }
}

}  // namespace

Connection::~Connection() {
  if (!session_) return;
  SessionPool::Instance().Give(key_, std::move(session_));
}

void Connection::Provider(std::string provider) {
  RequireClosed(State() == state::kOpen, "Provider");
  provider_ = std::move(provider);
}

void Connection::ConnectionString(std::string connection_string) {
  RequireClosed(State() == state::kOpen, "ConnectionString");
  connection_string_ = std::move(connection_string);
}

std::string Connection::DefaultDatabase() const {
  if (State() == state::kOpen) {
    return ConnectionStringPart(connection_string_, "Database").value_or(default_database_);
  }
  return default_database_;
}

void Connection::DefaultDatabase(std::string database) {
  RequireClosed(State() == state::kOpen, "DefaultDatabase");
  default_database_ = std::move(database);
}

void Connection::CommandTimeout(int32_t seconds) {
  if (seconds < 0) RaiseDb(dberr::kBadArguments, "CommandTimeout must not be negative");
  command_timeout_ = seconds;
  if (session_) session_->CommandTimeout(seconds);
}

void Connection::ConnectionTimeout(int32_t seconds) {
  if (seconds < 0) RaiseDb(dberr::kBadArguments, "ConnectionTimeout must not be negative");
  connection_timeout_ = seconds;
}

void Connection::Open(const std::string& connection_string, const std::string& user,
                      const std::string& password, int32_t /*options*/) {
  RequireClosed(State() == state::kOpen, "Open");
  if (!connection_string.empty()) connection_string_ = connection_string;
  PoolKey key{ResolveProvider(provider_, connection_string_, default_database_), user, password};
  std::unique_ptr<Session> session = SessionPool::Instance().Take(key);
  bool pooled = session != nullptr;
  if (!session) session = OpenCounted(key.target, user, password, connection_timeout_);
  session->CommandTimeout(command_timeout_);
  key_ = std::move(key);
  session_ = std::move(session);
  untested_pooled_session_ = pooled;
  transaction_level_ = 0;
}

void Connection::Close() {
  if (!session_)
    RaiseDb(dberr::kObjectClosed, "Operation is not allowed when the object is closed");
  transaction_level_ = 0;
  SessionPool::Instance().Give(key_, std::move(session_));
  key_.password.clear();
}

Session& Connection::OpenSession() const {
  if (!session_)
    RaiseDb(dberr::kObjectClosed, "Operation is not allowed when the object is closed");
  return *session_;
}

void Connection::ReplaceLostSession() {
  untested_pooled_session_ = false;
  session_ = OpenCounted(key_.target, key_.user, key_.password, connection_timeout_);
  session_->CommandTimeout(command_timeout_);
  if (transaction_level_ > 0) session_->Begin();
}

template <class Op>
auto Connection::OnSession(Op&& op) {
  Session& session = OpenSession();
  if (!untested_pooled_session_) return op(session);
  untested_pooled_session_ = false;
  try {
    return op(session);
  } catch (const LinkLostError&) {
    // Nothing has run on the session yet, so a transaction begun on it holds nothing to lose.
    ReplaceLostSession();
    return op(*session_);
  }
}

std::vector<ResultSet> Connection::Execute(const std::string& sql,
                                           const std::vector<Variant>& params) {
  return OnSession([&](Session& s) { return s.Execute(sql, params); });
}

std::vector<std::string> Connection::PrimaryKey(const std::string& table) {
  return OnSession([&](Session& s) { return s.PrimaryKey(table); });
}

int64_t Connection::LastInsertId() { return OpenSession().LastInsertId(); }

int32_t Connection::BeginTrans() {
  if (transaction_level_ == 0) {
    // Begin need not reach the server (ODBC only switches autocommit off), so it leaves a
    // pooled session untested: the transaction's first statement still gets the retry.
    try {
      OpenSession().Begin();
    } catch (const LinkLostError&) {
      if (!untested_pooled_session_) throw;
      ReplaceLostSession();
      session_->Begin();
    }
  } else if (GetDialect() == Dialect::kSqlite) {
    Execute("SAVEPOINT " + SavepointName(transaction_level_ + 1), {});
  } else {
    // psqlODBC wraps every statement in a savepoint of its own, whose release drops ours,
    // so inner levels are offered only where the session runs the savepoints itself.
    RaiseDb(dberr::kTransactionActive,
            "A transaction is already active; nested transactions need a SQLite database");
  }
  return ++transaction_level_;
}

template <class End>
void Connection::EndLevel(End&& end) {
  Session& session = OpenSession();
  if (transaction_level_ == 0) RaiseDb(dberr::kNoTransaction, "No transaction is active");
  try {
    end(session);
  } catch (...) {
    // A failed ODBC commit is rolled back, and SQLite rolls a transaction back by itself after
    // some failures: the levels are gone with the session's transaction.
    if (session_ && !session_->InTransaction()) transaction_level_ = 0;
    throw;
  }
  --transaction_level_;
}

void Connection::CommitTrans() {
  EndLevel([&](Session& session) {
    if (transaction_level_ == 1) {
      session.Commit();
    } else {
      Execute("RELEASE SAVEPOINT " + SavepointName(transaction_level_), {});
    }
  });
}

void Connection::RollbackTrans() {
  EndLevel([&](Session& session) {
    if (transaction_level_ == 1) {
      session.Rollback();
    } else {
      Execute("ROLLBACK TO SAVEPOINT " + SavepointName(transaction_level_), {});
      Execute("RELEASE SAVEPOINT " + SavepointName(transaction_level_), {});
    }
  });
}

std::string Connection::FirstRowOnly(const std::string& select) const {
  return db::FirstRowOnly(select, GetDialect());
}

Dialect Connection::GetDialect() const { return OpenSession().GetDialect(); }

}  // namespace pindrel::platform::db

#include "platform/db/sqlite/sqlite_session.h"

#include <sqlite3.h>

#include <climits>
#include <mutex>

#include "platform/db/errors.h"
#include "platform/db/sqlite/sqlite_statement.h"
#include "platform/db/statement_cache.h"

namespace pindrel::platform::db::sqlite {

namespace {

// SQLite's busy timeout for a command time-out; 0 seconds is no limit.
int BusyMillis(int32_t seconds) {
  return seconds == 0 || seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
}
// The savepoint around a text that runs in steps (RunInSteps).
constexpr const char* kOpenSteps = "SAVEPOINT pindrel_steps";
constexpr const char* kUndoSteps = "ROLLBACK TO pindrel_steps";
constexpr const char* kEndSteps = "RELEASE pindrel_steps";

struct DatabaseDeleter {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, DatabaseDeleter>;

class SqliteSession final : public Session {
 public:
  SqliteSession(DatabaseHandle db, int32_t busy_seconds)
      : db_(std::move(db)), busy_seconds_(busy_seconds) {}

  std::vector<ResultSet> Execute(const std::string& sql,
                                 const std::vector<Variant>& params) override {
    try {
      return Run(sql, params);
    } catch (const Error& e) {
      if (!IsLockConflict(e.Cause())) throw;
      throw Error(e.Number(), e.Source(),
                  e.Description() + " (another connection holds the lock; a statement waits for " +
                      "it up to the command time-out of " + std::to_string(busy_seconds_) +
                      " s, PINDREL_DB_COMMAND_TIMEOUT)",
                  e.Cause());
    }
  }

  void Begin() override { Execute("BEGIN IMMEDIATE", {}); }
  void Commit() override { Execute("COMMIT", {}); }
  void Rollback() override { Execute("ROLLBACK", {}); }
  bool InTransaction() const override { return sqlite3_get_autocommit(db_.get()) == 0; }

  bool Reset() noexcept override {
    try {
      if (InTransaction()) Rollback();
      return !InTransaction();
    } catch (...) {
      return false;
    }
  }

  // One look at the file (a stat) per hand-out, none when a session comes back: a file
  // deleted, renamed or replaced since the open would take writes that no later open sees.
  bool StillUsable() noexcept override {
    int moved = 0;
    return sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
           moved == 0 && !InTransaction();
  }

  std::vector<std::string> PrimaryKey(const std::string& table) override {
    ResultSet r =
        Execute("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk", {Variant(table)})
            .front();
    std::vector<std::string> key;
    for (const auto& row : r.rows) key.push_back(row[0].ToText());
    return key;
  }

  int64_t LastInsertId() override { return sqlite3_last_insert_rowid(db_.get()); }
  Dialect GetDialect() const override { return Dialect::kSqlite; }
  // SQLite's busy timeout: how long a statement waits for a lock another connection holds.
  void CommandTimeout(int32_t seconds) override {
    busy_seconds_ = seconds;
    sqlite3_busy_timeout(db_.get(), BusyMillis(seconds));
  }

 private:
  using Prepared = std::vector<std::unique_ptr<Statement>>;

  std::vector<ResultSet> Run(const std::string& sql, const std::vector<Variant>& params) {
    if (Prepared* found = cache_.Find(sql)) return RunAll(*found, sql, params);
    return PrepareAndRun(sql, params);
  }

  [[noreturn]] static void RaiseCount(const std::string& sql, const std::string& expected,
                                      size_t given) {
    RaiseDb(dberr::kStatement, "The statement \"" + sql + "\" takes " + expected +
                                   " bound values, " + std::to_string(given) + " were given");
  }

  static void CheckCount(size_t expected, size_t given, const std::string& sql) {
    if (expected != given) RaiseCount(sql, std::to_string(expected), given);
  }

  std::vector<ResultSet> RunAll(Prepared& statements, const std::string& sql,
                                const std::vector<Variant>& params) {
    size_t expected = 0;
    for (const auto& s : statements) expected += static_cast<size_t>(s->ParameterCount());
    CheckCount(expected, params.size(), sql);
    std::vector<ResultSet> results;
    size_t next = 0;
    for (auto& s : statements) {
      results.push_back(s->Run(params, next));
      next += static_cast<size_t>(s->ParameterCount());
    }
    return results;
  }

  // Prepares every statement of the text before any of them runs, so that a wrong number of
  // values is refused with nothing done. A later statement that cannot be prepared yet may need
  // what an earlier one creates: the text then runs in steps (RunInSteps).
  std::vector<ResultSet> PrepareAndRun(const std::string& sql, const std::vector<Variant>& params) {
    Prepared statements;
    std::string_view rest = sql;
    while (!rest.empty()) {
      std::string_view tail;
      std::unique_ptr<Statement> statement;
      try {
        statement = Statement::Prepare(db_.get(), rest, tail);
      } catch (const Error&) {
        if (statements.empty()) throw;  // nothing before it could have created what it needs
        break;
      }
      rest = tail;
      if (statement) statements.push_back(std::move(statement));
    }
    std::vector<ResultSet> results =
        rest.empty() ? RunAll(statements, sql, params) : RunInSteps(statements, rest, sql, params);
    if (results.empty()) results.emplace_back();  // a text of comments only
    cache_.Add(sql, std::move(statements));
    return results;
  }

  // Runs the prepared `statements`, then prepares and runs each statement of `rest` once the
  // ones before it have run, appending them to `statements`. All of it runs inside a savepoint
  // that too few or too many values undo once that is known; any other failure keeps what ran
  // before it, as for a text prepared whole.
  std::vector<ResultSet> RunInSteps(Prepared& statements, std::string_view rest,
                                    const std::string& sql, const std::vector<Variant>& params) {
    std::vector<ResultSet> results;
    size_t next = 0;
    std::string expected;  // set when the values do not fit
    Run(kOpenSteps, {});
    try {
      auto run = [&](Statement& s) {
        size_t count = static_cast<size_t>(s.ParameterCount());
        if (next + count > params.size()) {
          expected = "at least " + std::to_string(next + count);
          return false;
        }
        results.push_back(s.Run(params, next));
        next += count;
        return true;
      };
      bool fits = true;
      for (size_t i = 0; fits && i < statements.size(); ++i) fits = run(*statements[i]);
      while (fits && !rest.empty()) {
        std::string_view tail;
        auto statement = Statement::Prepare(db_.get(), rest, tail);
        rest = tail;
        if (!statement) continue;
        fits = run(*statement);
        statements.push_back(std::move(statement));
      }
      if (fits && next != params.size()) expected = std::to_string(next);
    } catch (...) {
      EndSteps(/*undo=*/false);
      throw;
    }
    if (!expected.empty()) {
      EndSteps(/*undo=*/true);
      RaiseCount(sql, expected, params.size());
    }
    Run(kEndSteps, {});
    return results;
  }

  // Ends the savepoint of RunInSteps after a failure, undoing what ran when `undo`. A failure
  // here (the savepoint already gone with a transaction SQLite rolled back) changes nothing.
  void EndSteps(bool undo) noexcept {
    try {
      if (undo) Run(kUndoSteps, {});
      Run(kEndSteps, {});
    } catch (...) {
    }
  }

  DatabaseHandle db_;
  int32_t busy_seconds_;
  StatementCache<Prepared> cache_;
};

[[noreturn]] void RaiseOpen(const std::string& path, int rc, const std::string& message) {
  RaiseDb(dberr::kOpenFailed,
          "The SQLite database file \"" + path + "\" could not be opened: " + message,
          NativeCause::Sqlite(rc));
}

// Turns off SQLite's memory statistics before its first use in the process: kept on, every
// allocation of every connection takes one global mutex, which serialises threads that
// share nothing else. A host that initialised SQLite itself already gets SQLITE_MISUSE
// here, which is no error: its own settings stand.
void TuneSqliteOnce() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

std::unique_ptr<Session> OpenSession(const std::string& path, bool create) {
  TuneSqliteOnce();
  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  DatabaseHandle db(raw);
  if (rc != SQLITE_OK) {
    RaiseOpen(path, db ? sqlite3_extended_errcode(db.get()) : rc,
              db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc));
  }
  sqlite3_extended_result_codes(db.get(), 1);
  const int32_t busy_seconds = DefaultTimeout("PINDREL_DB_COMMAND_TIMEOUT");
  sqlite3_busy_timeout(db.get(), BusyMillis(busy_seconds));
  char* error = nullptr;
  rc = sqlite3_exec(db.get(), "PRAGMA journal_mode=WAL", nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    RaiseOpen(path, rc, message);
  }
  return std::make_unique<SqliteSession>(std::move(db), busy_seconds);
}

}  // namespace pindrel::platform::db::sqlite

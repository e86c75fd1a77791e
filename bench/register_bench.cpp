// Registering one run of 32 768 cheque numbers (span 32767) in one UpdateZPGL request through
// clsCheckMa::Reply, beside a direct upsert of the same rows in one transaction in the same
// binary: on SQLite (sqlite3 with one prepared statement) and, when PINDREL_TEST_PG_* point
// at a server (scripts/pg.sh), on PostgreSQL (the platform's ODBC session, the service reaching
// the server in SQL-Server mode with the PostgreSQL driver, as the tests do). ZPGL is emptied
// between iterations, outside the timing. Prints the ratios and the rows per second.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "data/seal_schema.h"
#include "helpers/ini_folder.h"
#include "helpers/pg_server.h"
#include "messages/CCltRequst.h"
#include "pindrel/clsCheckMa.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/db/odbc/odbc.h"
#include "platform/db/provider.h"
#include "platform/db/session.h"

namespace {
namespace fs = std::filesystem;
using pindrel::platform::Variant;

constexpr int kRows = 32'768;
// The run goes from 10000000 to 10000000 + 32768 - 1 = 10032767, so each number has its eight
// digits without padding.
constexpr int kFirstCheque = 10'000'000;  // eight digits, CHEQUENOLENGTH 8
constexpr char kAccount[] = "201000000001";
constexpr char kChequeType[] = "3";

// Pads with zeros to eight digits, so 42 would become 00000042. Both the request's bounds and the
// direct path's ZPID values come from here, which keeps their format the same. Sixteen bytes hold
// the longest int with its sign and terminator.
std::string ChequeNumber(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%08d", n);
  return text;
}

// The one UpdateZPGL request: the whole run for one account and cheque type.
std::string RegisterRequest() {
  // The template is made first; the names and parameters are then set in it.
  pindrel::CCltRequst request;
  request.MakeRequestTemplate();
  request.SetServerComName("branch");
  request.SetServerMethodName("UpdateZPGL");
  // Both bounds belong to the run, hence the - 1 on CheckNoL. The account, type, operator, branch,
  // date and time values are the same ones that both DirectUpsert methods bind; change them
  // together, or the two paths no longer write the same rows.
  const std::vector<std::pair<std::string, std::string>> params = {
      {"Accno", kAccount},
      {"CheckNoF", ChequeNumber(kFirstCheque)},
      {"CheckNoL", ChequeNumber(kFirstCheque + kRows - 1)},
      {"PzTypeNo", kChequeType},
      {"OpCode", "0001"},
      {"SHHY", "01"},
      {"OpDate", "2026-12-22"},
      {"OpTime", "09:30:00"}};
  for (const auto& [name, value] : params) request.SetParam(name, value);
  return request.GetRequestString();
}

// RETURN/VALUE of an UpdateZPGL answer ("0" on success), with the error text when there is one.
std::string Outcome(const std::string& answer) {
  // Gives exactly "0" for success, which is what ReplyRegister compares with. Other results are
  // the returned value, a space and the server's message, or a fixed text when the answer cannot
  // be parsed. The error number is read but not passed on.
  pindrel::CCltRequst parsed;
  if (!parsed.LoadResponesInfo(answer)) return "ill-formed answer";
  std::string value;
  parsed.GetReturnValue(value);
  if (value == "0") return value;
  int32_t number = 0;
  std::string message;
  parsed.GetServerErrorMsg(number, message);
  return value + " " + message;
}

// One backend the service is pointed at: its seal.ini (in a module folder of its own, so
// both backends live in one process), how to empty ZPGL, how to count its rows, and the
// direct path.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual const fs::path& module_folder() const = 0;
  virtual void Empty() = 0;
  virtual int64_t Count() = 0;
  // Upserts the run's rows in one transaction.
  virtual void DirectUpsert() = 0;

  // Points the service (PINDREL_MODULE_DIR and the ODBC settings) at this backend.
  virtual void Select() const { setenv("PINDREL_MODULE_DIR", module_folder().c_str(), 1); }
};

// The mode, ACCESS or SQLSERVER, is what tells the service which kind of backend to use. The
// output stream is a temporary, so the file is flushed and closed before the function returns.
void WriteSealIni(const fs::path& folder, const std::string& mode, const std::string& server,
                  const std::string& database) {
  pindrel::bench::SealIniValues values;
  values.base_mode = mode;
  values.server = server;
  values.seal_base = database;
  fs::create_directories(folder);
  std::ofstream(folder / "seal.ini", std::ios::binary) << pindrel::bench::RealisticSealIni(values);
}

// The upsert of one row; the names are unquoted, so "zpgl" is the table ZPGL on both.
constexpr char kUpsert[] =
    "INSERT INTO ZPGL (AccNo, ZPID, PZType, OpTime, OpCode, SHHY, OpDate) "
    "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (AccNo, ZPID, PZType) DO UPDATE SET "
    "OpTime = excluded.OpTime, OpCode = excluded.OpCode, SHHY = excluded.SHHY, "
    "OpDate = excluded.OpDate";

// Keeps one sqlite3 connection of its own for emptying, counting and the direct path, while the
// service reaches the same database through the platform. The schema must exist before the upsert
// is prepared, because SQLite resolves ZPGL and its conflict key at that point.
class SqliteBackend final : public Backend {
  struct DbCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
  };
  struct StatementCloser {
    void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
  };

 public:
  explicit SqliteBackend(const fs::path& root) : module_(root / "module-sqlite") {
    WriteSealIni(module_, "ACCESS", "localhost", "SEAL");
    const fs::path file = pindrel::platform::db::CreateSqliteDatabase("SEAL");
    {
      pindrel::platform::db::Connection connection;
      connection.Provider("Microsoft.Jet.OLEDB.4.0");
      connection.Open("Server=localhost;Database=SEAL", "", "",
                      pindrel::platform::db::option::kUnspecified);
      pindrel::CreateSealSchema(connection);
      connection.Close();
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // Stored before the result is checked, because sqlite3_open_v2 usually yields a handle even on
    // failure and that handle must still be closed. db_ does so when the constructor throws.
    db_.reset(raw);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
    // The service writes to the same file on another connection, so a lock it still holds is
    // waited for up to ten seconds instead of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db_.get(), 10'000);
    sqlite3_stmt* statement = nullptr;
    // Prepared once and reused for each row of each DirectUpsert, so the direct path does not pay
    // for parsing the SQL again.
    if (sqlite3_prepare_v2(db_.get(), kUpsert, -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_.get()));
    }
    upsert_.reset(statement);
  }

  const fs::path& module_folder() const override { return module_; }
  void Empty() override { Run("DELETE FROM ZPGL"); }

  // Returns -1 when the query yields no row. That can never equal kRows, so RegisterLoop reports
  // it as a failure.
  int64_t Count() override {
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db_.get(), "SELECT COUNT(*) FROM ZPGL", -1, &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, StatementCloser> count(raw);
    return sqlite3_step(raw) == SQLITE_ROW ? sqlite3_column_int64(raw, 0) : -1;
  }

  void DirectUpsert() override {
    // IMMEDIATE takes the write lock here, so waiting for another writer happens before the first
    // row and not in the middle of the run.
    Run("BEGIN IMMEDIATE");
    sqlite3_stmt* s = upsert_.get();
    for (int n = 0; n < kRows; ++n) {
      const std::string zpid = ChequeNumber(kFirstCheque + n);
      sqlite3_bind_text(s, 1, kAccount, -1, SQLITE_STATIC);
      // zpid lives for one pass of the loop, so SQLite is told to copy it. The other values are
      // constants that outlive the statement and are bound with SQLITE_STATIC, without a copy.
      sqlite3_bind_text(s, 2, zpid.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 3, kChequeType, -1, SQLITE_STATIC);
      sqlite3_bind_text(s, 4, "09:30:00", -1, SQLITE_STATIC);
      sqlite3_bind_text(s, 5, "0001", -1, SQLITE_STATIC);
      sqlite3_bind_text(s, 6, "01", -1, SQLITE_STATIC);
      sqlite3_bind_text(s, 7, "2026-12-22", -1, SQLITE_STATIC);
      // The step's result is kept before the reset, which makes the statement ready for the next
      // row's bindings.
      const int rc = sqlite3_step(s);
      sqlite3_reset(s);
      if (rc != SQLITE_DONE) {
        Run("ROLLBACK");
        throw std::runtime_error(sqlite3_errmsg(db_.get()));
      }
    }
    Run("COMMIT");
  }

 private:
  // For statements whose rows, if there are any, are not wanted. A failure is thrown with SQLite's
  // message and the SQL text.
  void Run(const char* sql) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string(sqlite3_errmsg(db_.get())) + ": " + sql);
    }
  }

  fs::path module_;
  std::unique_ptr<sqlite3, DbCloser> db_;
  // Declared after db_, so it is destroyed first and the statement is finalized before its
  // connection closes.
  std::unique_ptr<sqlite3_stmt, StatementCloser> upsert_;
};

// The server of PINDREL_TEST_PG_*, with a schema of this process for the seal tables.
class PostgresBackend final : public Backend {
 public:
  // The strings are moved into members, so the body must read connection_, user_ and password_ and
  // not the parameters.
  PostgresBackend(const fs::path& root, std::string connection, std::string user,
                  std::string password)
      : module_(root / "module-postgres"),
        connection_(std::move(connection)),
        user_(std::move(user)),
        password_(std::move(password)),
        schema_("bench_" + std::to_string(::getpid())) {
    using pindrel::platform::db::ConnectionStringPart;
    session_ = pindrel::platform::db::odbc::OpenSession(connection_, user_, password_);
    // The schema name carries the process id, such as bench_4242. A killed run may have left a
    // schema of that name behind if the id comes round again, so it is dropped first.
    session_->Execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE", {});
    session_->Execute("CREATE SCHEMA " + schema_, {});
    // Holds for this session alone and lets the unqualified ZPGL in kUpsert, Empty and Count
    // resolve to the new schema. Connections opened by the platform get the same setting through
    // ConnSettings in options_.
    session_->Execute("SET search_path TO " + schema_, {});
    server_ = ConnectionStringPart(connection_, "SERVER").value();
    database_ = ConnectionStringPart(connection_, "DATABASE").value();
    // With port 5433 and process id 4242 this gives PORT=5433;ConnSettings={SET search_path TO
    // bench_4242};. The braces keep the statement together as one value.
    options_ = "PORT=" + ConnectionStringPart(connection_, "PORT").value() +
               ";ConnSettings={SET search_path TO " + schema_ + "};";
    WriteSealIni(module_, "SQLSERVER", server_, database_);
    // Must come before the Open below: that connection string names just server and database,
    // while driver, port and search path come from the variables set here.
    Select();
    pindrel::platform::db::Connection schema;
    schema.Provider("SQLOLEDB");
    schema.Open("Server=" + server_ + ";Database=" + database_, user_, password_,
                pindrel::platform::db::option::kUnspecified);
    pindrel::CreateSealSchema(schema);
    schema.Close();
  }

  // An exception leaving a destructor would end the program, so a failed drop is swallowed.
  // CASCADE removes the seal tables along with the schema.
  ~PostgresBackend() override {
    try {
      session_->Execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE", {});
    } catch (...) {
      // The server may be gone already; its folder is removed with it.
    }
  }

  // The variables belong to the whole process and stay set afterwards: Backend::Select, which the
  // SQLite backend uses, changes PINDREL_MODULE_DIR alone.
  void Select() const override {
    Backend::Select();
    setenv("PINDREL_ODBC_DRIVER", "PostgreSQL Unicode", 1);
    setenv("PINDREL_ODBC_OPTIONS", options_.c_str(), 1);
    setenv("PINDREL_DB_USER_0", user_.c_str(), 1);
    setenv("PINDREL_DB_PASSWORD_0", password_.c_str(), 1);
  }

  const fs::path& module_folder() const override { return module_; }
  void Empty() override { session_->Execute("DELETE FROM ZPGL", {}); }

  int64_t Count() override {
    auto results = session_->Execute("SELECT COUNT(*) FROM ZPGL", {});
    // COUNT(*) yields one row with one column. Going through double loses nothing here, since
    // whole numbers are exact up to 2^53.
    return static_cast<int64_t>(results.front().rows.front().front().ToDouble());
  }

  void DirectUpsert() override {
    // Outside the try, because there is nothing to roll back if the transaction never began. A
    // failure on a later row undoes the whole run and is passed on to the caller.
    session_->Begin();
    try {
      for (int n = 0; n < kRows; ++n) {
        session_->Execute(kUpsert,
                          {Variant(std::string(kAccount)), Variant(ChequeNumber(kFirstCheque + n)),
                           Variant(std::string(kChequeType)), Variant(std::string("09:30:00")),
                           Variant(std::string("0001")), Variant(std::string("01")),
                           Variant(std::string("2026-12-22"))});
      }
      session_->Commit();
    } catch (...) {
      session_->Rollback();
      throw;
    }
  }

 private:
  fs::path module_;
  std::string connection_, user_, password_, schema_;
  std::string server_, database_, options_;
  std::unique_ptr<pindrel::platform::db::Session> session_;
};

// The environment of the whole program: settings folders, the SQLite database, and the
// PostgreSQL schema when a server is configured.
class Environment {
 public:
  Environment() : request_(RegisterRequest()) {
    pindrel::testing::IniFolder::WriteLines(temp_.win() / "CONVERT.INI", {"[SYSTEM]", "DBUSER=0"});
    setenv("PINDREL_DB_USER_0", "", 1);
    setenv("PINDREL_DB_PASSWORD_0", "", 1);
    sqlite_ = std::make_unique<SqliteBackend>(temp_.root());
    // Without a configured server postgres_ stays null, which RegisterLoop turns into a skipped
    // benchmark.
    if (const auto server = pindrel::testing::TestPgServer()) {
      postgres_ = std::make_unique<PostgresBackend>(temp_.root(), server->connection, server->user,
                                                    server->password);
    }
    pindrel::bench::WaitForSettledFiles();
  }

  const std::string& request() const { return request_; }
  Backend* sqlite() { return sqlite_.get(); }
  Backend* postgres() { return postgres_.get(); }

 private:
  // Declared before the backends, so it is constructed before them and destroyed after them; they
  // close their databases while the folders still exist.
  pindrel::testing::IniFolder temp_;
  std::string request_;
  std::unique_ptr<SqliteBackend> sqlite_;
  std::unique_ptr<PostgresBackend> postgres_;
};

// Benchmark functions get nothing but the State, so they reach the environment through this
// pointer. main sets it before running them, and its target is a local of main.
Environment* env = nullptr;

// The counter is multiplied by the iterations and divided by the measured time: two iterations in
// 4 s give 32768 * 2 / 4 = 16384 rows per second.
void SetRowRate(benchmark::State& state) {
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
}

// Empties ZPGL outside the timing and checks, after the timed step, that the run was written.
template <class Step>
void RegisterLoop(benchmark::State& state, Backend* backend, Step&& step) {
  if (!backend) {
    state.SkipWithError(
        "no PostgreSQL: PINDREL_TEST_PG_* are not set (scripts/bench.sh sets them)");
    return;
  }
  // Done before the first step, so that a service created inside the step finds this backend's
  // settings.
  backend->Select();
  for (auto _ : state) {
    state.PauseTiming();
    backend->Empty();
    state.ResumeTiming();
    // A step returns an empty string for success and a description of the failure otherwise.
    if (std::string failure = step(); !failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.PauseTiming();
    if (const int64_t rows = backend->Count(); rows != kRows) {
      state.SkipWithError(("ZPGL holds " + std::to_string(rows) + " rows after the run").c_str());
      return;
    }
    state.ResumeTiming();
  }
  SetRowRate(state);
}

void ReplyRegister(benchmark::State& state, Backend* backend) {
  std::optional<pindrel::clsCheckMa> service;
  RegisterLoop(state, backend, [&]() -> std::string {
    // Created inside the first step, after RegisterLoop has selected the backend, and then reused.
    // The first iteration therefore includes the construction.
    if (!service) service.emplace();
    // Reply replaces the request text with the answer in the same string, so each iteration needs
    // a fresh copy.
    std::string answer = env->request();
    service->Reply(answer);
    const std::string outcome = Outcome(answer);
    return outcome == "0" ? "" : "UpdateZPGL failed: " + outcome;
  });
}

void DirectRegister(benchmark::State& state, Backend* backend) {
  // DirectUpsert reports failure by throwing, so reaching the return means success.
  RegisterLoop(state, backend, [&]() -> std::string {
    backend->DirectUpsert();
    return "";
  });
}

void BM_ReplySqlite(benchmark::State& state) { ReplyRegister(state, env->sqlite()); }
void BM_DirectSqlite(benchmark::State& state) { DirectRegister(state, env->sqlite()); }
void BM_ReplyPostgres(benchmark::State& state) { ReplyRegister(state, env->postgres()); }
void BM_DirectPostgres(benchmark::State& state) { DirectRegister(state, env->postgres()); }

// Each iteration writes 32 768 rows; a few of them per benchmark are enough, and on the
// server, where the direct path takes over a second, one per repetition.
void Runs(benchmark::internal::Benchmark* b, int iterations, int repetitions) {
  // A fixed iteration count stops the library from searching for one with many long runs. Wall
  // time is used because CPU time would miss the waiting on the disk or the server.
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations)->Repetitions(repetitions);
}
BENCHMARK(BM_ReplySqlite)->Apply([](auto* b) { Runs(b, 2, 3); });
BENCHMARK(BM_DirectSqlite)->Apply([](auto* b) { Runs(b, 5, 3); });
BENCHMARK(BM_ReplyPostgres)->Apply([](auto* b) { Runs(b, 1, 3); });
BENCHMARK(BM_DirectPostgres)->Apply([](auto* b) { Runs(b, 1, 3); });

void PrintComparison(const pindrel::bench::RecordingReporter& reporter, const char* backend,
                     const std::string& reply_name, const std::string& direct_name,
                     const char* target) {
  const double reply = reporter.Time(reply_name);
  const double direct = reporter.Time(direct_name);
  // A skipped or filtered benchmark has no usable time, and the ratio needs both.
  if (reply <= 0 || direct <= 0) {
    std::printf("%s: not measured\n", backend);
    return;
  }
  std::printf(
      "%s: Reply %.0f ms (%.0f rows/s), direct upsert %.0f ms (%.0f rows/s); "
      "Reply / direct = %s%s\n",
      backend, reply / 1e6, reporter.Counter(reply_name, "rows_per_s"), direct / 1e6,
      reporter.Counter(direct_name, "rows_per_s"), pindrel::bench::Ratio(reply, direct).c_str(),
      target);
}

}  // namespace

int main(int argc, char** argv) {
  pindrel::bench::Initialize(argc, argv);
  Environment environment;
  env = &environment;
  pindrel::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nUpdateZPGL of %d numbers in one request:\n", kRows);
  PrintComparison(reporter, "SQLite", "BM_ReplySqlite", "BM_DirectSqlite", " (target: <= 2)");
  PrintComparison(reporter, "PostgreSQL", "BM_ReplyPostgres", "BM_DirectPostgres",
                  " (target: Reply >= 30000 rows/s)");
  using pindrel::bench::Goal;
  const double sqlite_direct = reporter.Time("BM_DirectSqlite");
  // Records 0 when the direct path was not measured, which avoids dividing by zero. As an example,
  // 900 ms against 600 ms is recorded as 1.5, within the limit of 2.
  pindrel::bench::RecordResult(
      "register_sqlite_reply_over_direct",
      sqlite_direct > 0 ? reporter.Time("BM_ReplySqlite") / sqlite_direct : 0, Goal::kAtMost, 2);
  pindrel::bench::RecordResult("register_postgres_reply_rows_per_s",
                               reporter.Counter("BM_ReplyPostgres", "rows_per_s"), Goal::kAtLeast,
                               30000);
  benchmark::Shutdown();
  return 0;
}

// Open + point query + close through the data wrappers on SQLite, beside the same query run
// directly on sqlite3 with a statement prepared once, in the same binary, and beside the
// platform objects alone (pooled session, cached statement). Prints each and its ratio to
// the direct path; the wrappers also pay for reading CONVERT.INI and the login slots at every
// connection's creation.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_support.h"
#include "data/CSealConnection.h"
#include "data/CSealRecordset.h"
#include "data/seal_schema.h"
#include "platform/db/connection.h"
#include "platform/db/provider.h"
#include "platform/db/recordset.h"

namespace {

// Rows loaded into ZL. The three loops take i++ % kAccounts, so they cycle over exactly the
// accounts that were inserted.
constexpr int kAccounts = 1000;

// Names its folder by the process id, so two runs at once do not overwrite each other's settings.
// The PINDREL_ variables are set before the first platform call, since CreateSqliteDatabase gets a
// name and no folder.
struct Fixture {
  std::filesystem::path dir;
  std::string database;

  Fixture() {
    dir = std::filesystem::temp_directory_path() / ("pindrel-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("PINDREL_WINDIR", dir.c_str(), 1);
    setenv("PINDREL_DATADIR", dir.c_str(), 1);
    setenv("PINDREL_MODULE_DIR", (dir / "module").c_str(), 1);
    std::ofstream(dir / "CONVERT.INI") << "[SYSTEM]\r\nDBUSER=0\r\n";
    std::filesystem::create_directories(dir / "module");
    std::ofstream(dir / "module" / "seal.ini") << "[DATABASESET]\r\nBASEMODE=ACCESS\r\n";
    database = pindrel::platform::db::CreateSqliteDatabase("SEAL").string();
    pindrel::platform::db::Connection c;
    c.Provider("Microsoft.Jet.OLEDB.4.0");
    c.Open("Database=" + database, "", "", pindrel::platform::db::option::kUnspecified);
    pindrel::CreateSealSchema(c);
    // One transaction holds the 1000 inserts; without it SQLite would commit, and by default sync
    // to disk, after each of them.
    c.BeginTrans();
    for (int i = 0; i < kAccounts; ++i) {
      c.Execute("INSERT INTO ZL (ZHDM, ACCNO, ACCNAME) VALUES (?, ?, ?)",
                {pindrel::platform::Variant(int32_t{i}), pindrel::platform::Variant(Account(i)),
                 pindrel::platform::Variant("NAME")});
    }
    c.CommitTrans();
    c.Close();
    // Settings files of a running deployment were written long ago; the profile cache trusts
    // a file's parsed copy only once it has been quiet for two seconds.
    sleep(3);
  }
  // Runs after main has returned, since the one instance is the static in Shared; by then each
  // loop has closed its own connections.
  ~Fixture() { std::filesystem::remove_all(dir); }

  // Adding 100000000 keeps the number nine digits long without padding: 7 gives 201100000007 and
  // 999 gives 201100000999. Loading and lookup both build their keys here, so the two cannot drift
  // apart.
  static std::string Account(int i) { return "201" + std::to_string(100000000 + i); }
};

// The fixture is built on the first call. main makes that call before it runs the benchmarks, so
// the inserts and the three-second sleep are over before the first timing.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// The baseline. Connection and statement are made once before the loop, so an iteration pays just
// for building the key, the bind, the step, one column and the reset.
void BM_DirectPreparedQuery(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(Shared().database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> owner(db, sqlite3_close_v2);
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(db, "SELECT ZHDM, ACCNO FROM ZL WHERE ACCNO = ?", -1, &raw, nullptr);
  // Declared after owner and therefore destroyed before it, so the statement is finalized while
  // its connection is still open.
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);
  int i = 0;
  for (auto _ : state) {
    std::string account = Fixture::Account(i++ % kAccounts);
    sqlite3_bind_text(raw, 1, account.data(), static_cast<int>(account.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(raw) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int(raw, 0));
    // A stepped statement must be reset before it takes a new binding; without this the next
    // sqlite3_bind_text would fail with SQLITE_MISUSE.
    sqlite3_reset(raw);
  }
}

void BM_WrapperOpenQueryClose(benchmark::State& state) {
  std::string connection_string = "Server=local;Database=" + Shared().database;
  int i = 0;
  for (auto _ : state) {
    auto connection = std::make_shared<pindrel::CSealConnection>();
    connection->ProviderName("ACCESS");
    connection->COpen(connection_string, "", "", pindrel::platform::db::option::kUnspecified);
    pindrel::CSealRecordset rs;
    std::string sql = "select ZHDM, ACCNO from ZL where ACCNO = ?";
    rs.COpen(sql, connection, pindrel::platform::db::rs::kOpenStatic,
             pindrel::platform::db::rs::kLockReadOnly, pindrel::platform::db::cmd::kText, 1,
             {pindrel::platform::Variant(Fixture::Account(i++ % kAccounts))});
    std::string zhdm = rs.GetFieldValue("ZHDM");
    benchmark::DoNotOptimize(zhdm);
    rs.CClose();
    connection->CClose();
    // An empty ZHDM counts as a failed lookup, because each account asked for was inserted with
    // one. The benchmark is then reported as an error with the recordset's message, and its
    // remaining iterations are skipped.
    if (zhdm.empty()) state.SkipWithError(rs.ErrorMsg().c_str());
  }
}

// The same through the platform objects alone, without the wrappers' configuration and
// login-slot reads.
void BM_PlatformOpenQueryClose(benchmark::State& state) {
  std::string connection_string = "Server=local;Database=" + Shared().database;
  int i = 0;
  for (auto _ : state) {
    auto connection = std::make_shared<pindrel::platform::db::Connection>();
    connection->Provider("Microsoft.Jet.OLEDB.4.0");
    connection->Open(connection_string, "", "", pindrel::platform::db::option::kUnspecified);
    pindrel::platform::db::Recordset rs;
    rs.CursorLocation(pindrel::platform::db::rs::kUseClient);
    rs.Open("SELECT ZHDM, ACCNO FROM ZL WHERE ACCNO = ?", connection,
            pindrel::platform::db::rs::kOpenStatic, pindrel::platform::db::rs::kLockReadOnly,
            pindrel::platform::db::cmd::kText,
            {pindrel::platform::Variant(Fixture::Account(i++ % kAccounts))});
    benchmark::DoNotOptimize(rs.Fields("ZHDM").Value());
    rs.Close();
    connection->Close();
  }
}

BENCHMARK(BM_DirectPreparedQuery);
BENCHMARK(BM_PlatformOpenQueryClose);
BENCHMARK(BM_WrapperOpenQueryClose);

}  // namespace

int main(int argc, char** argv) {
  pindrel::bench::Initialize(argc, argv);
  Shared();
  pindrel::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double direct = reporter.Time("BM_DirectPreparedQuery");
  // The direct time divides both others, so the comparison is left out when that benchmark did not
  // run, for example because of a filter on the command line. Times are in nanoseconds; dividing
  // by 1000 gives microseconds.
  if (direct > 0) {
    std::printf("\ndirect prepared query: %.2f us\n", direct / 1000);
    for (const char* name : {"BM_PlatformOpenQueryClose", "BM_WrapperOpenQueryClose"}) {
      std::printf("%s: %.2f us, ratio %s\n", name, reporter.Time(name) / 1000,
                  pindrel::bench::Ratio(reporter.Time(name), direct).c_str());
    }
  }
  benchmark::Shutdown();
  return 0;
}

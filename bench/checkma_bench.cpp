// One CHECKMA through clsCheckMa::Reply on the embedded SQLite seal database (100 000
// accounts, 10 000 loss-report rows, a ~6 KB seal.ini, the key file and the bundled
// components), beside a minimal direct path in the same binary: parse the request, read the
// five parameters and the key file, run the same three indexed queries on statements
// prepared once, feed the same cipher, compare, write the result and serialise. Prints both
// and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench_support.h"
#include "data/seal_schema.h"
#include "helpers/call_message.h"
#include "helpers/ini_folder.h"
#include "pindrel/clsCheckMa.h"
#include "platform/codepage.h"
#include "platform/components.h"
#include "platform/convert.h"
#include "platform/db/connection.h"
#include "platform/db/provider.h"

namespace {
namespace fs = std::filesystem;

constexpr int kAccounts = 100'000;
constexpr int kLossRows = 10'000;
// Has to divide kLossRows evenly, or Populate would write fewer rows than the closing line prints.
// 10 000 / 4 gives 2500 cheques.
constexpr int kRowsPerCheque = 4;
// 64 characters, because the key is fed to the cipher as four pieces of 16.
constexpr char kCentreKey[] = "0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef";

// The cheque the benchmark verifies: account 61 803 of the table, cheque type 3, four loss
// rows whose newest does not say lost.
constexpr int kZhdm = 61'803;
constexpr int kChequeType = 3;

// A fixed 12 characters: 61803 becomes "201000061803".
std::string AccountNumber(int zhdm) {
  char text[16];
  std::snprintf(text, sizeof text, "201%09d", zhdm);
  return text;
}

// Zero-padded to eight digits: 61803 becomes "00061803".
std::string ChequeNumber(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%08d", n);
  return text;
}

struct DbCloser {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct StatementCloser {
  void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};
using Database = std::unique_ptr<sqlite3, DbCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Opened without SQLITE_OPEN_CREATE, so a missing file is an error rather than a new, empty
// database.
Database OpenDatabase(const fs::path& file) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  // Takes ownership before the result is checked, since SQLite can hand back a handle even when
  // opening fails, and that handle must be closed too.
  Database db(raw);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
  return db;
}

Statement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  // The persistent flag tells SQLite that the statement will be kept and reused many times. On
  // failure SQLite sets the pointer to null, so there is nothing to release before the throw.
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string(sqlite3_errmsg(db)) + ": " + sql);
  }
  return Statement(raw);
}

void Run(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string(sqlite3_errmsg(db)) + ": " + sql);
  }
}

// For statements that return no rows: a row counts as a failure here. The reset is what allows the
// next round of binds, which SQLite refuses on a statement that has been stepped and not reset.
void Step(sqlite3* db, sqlite3_stmt* statement) {
  if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
  sqlite3_reset(statement);
}

// The service's environment: settings, key file, components and the seal database.
class Environment {
 public:
  // Writes the files, creates and fills the database, then derives the payment code and the
  // request from the same constants as the rows, so that the request is one to be accepted.
  // Waiting comes last, when the files are already in place.
  Environment() {
    key_file_ = temp_.root() / "keys" / "vrk.dat";
    pindrel::testing::IniFolder::WriteLines(key_file_, {kCentreKey});
    pindrel::testing::IniFolder::WriteLines(temp_.win() / "CONVERT.INI", {"[SYSTEM]", "DBUSER=0"});
    pindrel::bench::SealIniValues values;
    values.base_mode = "ACCESS";
    values.server = "localhost";
    // The setting names the folder that holds the key file, not the file itself.
    values.key_path = key_file_.parent_path().string();
    std::ofstream(temp_.module() / "seal.ini", std::ios::binary)
        << pindrel::bench::RealisticSealIni(values);
    database_file_ = pindrel::platform::db::CreateSqliteDatabase("SEAL");
    {
      // The block closes this connection before Populate opens the same file through a handle of
      // its own.
      pindrel::platform::db::Connection connection;
      connection.Provider("Microsoft.Jet.OLEDB.4.0");
      connection.Open("Server=localhost;Database=SEAL", "", "",
                      pindrel::platform::db::option::kUnspecified);
      pindrel::CreateSealSchema(connection);
      connection.Close();
    }
    Populate();
    // The request carries the last six characters of the code, and DirectPath likewise compares
    // just the end of the code it computes.
    zpma_ = pindrel::platform::RightChars(ExpectedCode(), 6);
    request_ = pindrel::testing::CallMessage("CHECKMA", {{"ZH", AccountNumber(kZhdm)},
                                                         {"ZHDM", std::to_string(kZhdm)},
                                                         {"ZPH", ChequeNumber(kZhdm)},
                                                         {"ZPLX", std::to_string(kChequeType)},
                                                         {"ZPMA", zpma_}});
    pindrel::bench::WaitForSettledFiles();
  }

  const std::string& request() const { return request_; }
  const fs::path& key_file() const { return key_file_; }
  const fs::path& database_file() const { return database_file_; }

 private:
  // ZL: accounts 1..kAccounts. GS: kRowsPerCheque rows for each of kLossRows / kRowsPerCheque
  // cheques, numbered like their accounts and spread over the table; GSTIMES counts up, and
  // the kind of the newest row alternates between lost and lifted.
  void Populate() {
    Database db = OpenDatabase(database_file_);
    // One transaction around the 110 000 inserts; without it SQLite would commit after each row.
    Run(db.get(), "BEGIN");
    Statement account = Prepare(
        db.get(),
        "INSERT INTO ZL (ZHDM, ACCNO, ACCNAME, YJKNUMBER, WDH) VALUES (?, ?, ?, ?, '0101')");
    for (int zhdm = 1; zhdm <= kAccounts; ++zhdm) {
      const std::string accno = AccountNumber(zhdm);
      const std::string name = "账户" + std::to_string(zhdm);
      const std::string card = "K" + std::to_string(zhdm);
      sqlite3_bind_int(account.get(), 1, zhdm);
      // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
      sqlite3_bind_text(account.get(), 2, accno.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(account.get(), 3, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(account.get(), 4, card.c_str(), -1, SQLITE_TRANSIENT);
      Step(db.get(), account.get());
    }
    Statement loss = Prepare(
        db.get(), "INSERT INTO GS (GSZHDM, GSZPH, PZLX, GSTIMES, GSCZLX) VALUES (?, ?, ?, ?, ?)");
    constexpr int kCheques = kLossRows / kRowsPerCheque;
    for (int c = 0; c < kCheques; ++c) {
      // Cheque 0 is the one the benchmark verifies. The others use accounts 40, 79 and so on up to
      // 97 462 (c = 2499), so the modulo does not wrap and no account repeats. None of them falls
      // on 61 803 either: the nearest are 61 777 and 61 816.
      const int zhdm = c == 0 ? kZhdm : 1 + (c * 39) % kAccounts;
      const std::string zph = ChequeNumber(zhdm);
      for (int times = 1; times <= kRowsPerCheque; ++times) {
        const bool newest = times == kRowsPerCheque;
        // The benchmark's cheque (c = 0) gets the kinds 0, 1, 0, 0 for times 1 to 4. Its newest
        // row must stay 0, or IsLost would refuse the cheque. An odd c ends in 1 instead.
        const char* kind = (newest ? c % 2 == 1 : times % 2 == 0) ? "1" : "0";
        sqlite3_bind_int(loss.get(), 1, zhdm);
        sqlite3_bind_text(loss.get(), 2, zph.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(loss.get(), 3, kChequeType);
        sqlite3_bind_int(loss.get(), 4, times);
        sqlite3_bind_text(loss.get(), 5, kind, -1, SQLITE_STATIC);
        Step(db.get(), loss.get());
      }
    }
    Run(db.get(), "COMMIT");
    // Runs after the rows are in, so that the query planner's statistics describe the full tables.
    Run(db.get(), "ANALYZE");
  }

  // The code the cipher computes for the benchmark's cheque (loss-report count kRowsPerCheque).
  static std::string ExpectedCode() {
    const std::string key = pindrel::platform::Trim(pindrel::platform::FromAnsi(
        pindrel::platform::CallReverseKey(pindrel::platform::ToAnsi(kCentreKey))));
    auto cipher = pindrel::platform::CreateObject("Ciphercom.Cipher");
    cipher->Call("initzhongzhi");
    // The order of the inputs matters and has to match the one in DirectPath::Answer: account,
    // cheque number, cheque type, loss count, then the four key pieces. The count is "4" here
    // because the highest GSTIMES of the cheque equals kRowsPerCheque.
    for (const std::string& input :
         {AccountNumber(kZhdm), ChequeNumber(kZhdm), std::to_string(kChequeType),
          std::to_string(kRowsPerCheque), key.substr(0, 16), key.substr(16, 16), key.substr(32, 16),
          key.substr(48, 16)}) {
      cipher->Call("addzhongzhi", pindrel::platform::Values(input));
    }
    return cipher->Call("getmima").ToText();
  }

  // Declared first, so the folder object is built before the members below and destroyed after
  // them.
  pindrel::testing::IniFolder temp_;
  fs::path key_file_;
  fs::path database_file_;
  std::string zpma_;
  std::string request_;
};

// Benchmarks are registered before main runs and take no arguments of ours, so they reach the
// environment through this pointer. main sets it before it starts them.
Environment* env = nullptr;

// RETURN/VALUE of an answer.
std::string AnswerValue(const std::string& answer) {
  return pindrel::testing::ResultOf(answer).first;
}

// One untimed call first proves that the cheque is accepted, so that a quick refusal is not
// measured in place of a full check.
void BM_Reply(benchmark::State& state) {
  pindrel::clsCheckMa service;
  std::string answer = env->request();
  service.Reply(answer);
  if (AnswerValue(answer) != "1") {
    state.SkipWithError(("CHECKMA refused the cheque: " + answer).c_str());
    return;
  }
  for (auto _ : state) {
    // Reply overwrites the request with the answer, so a fresh copy is needed each time round. The
    // copy is part of the measured time, as it is in BM_DirectPath.
    answer = env->request();
    service.Reply(answer);
    benchmark::DoNotOptimize(answer.data());
  }
}
BENCHMARK(BM_Reply);

// The direct path, with everything that does not depend on the request made once.
class DirectPath {
 public:
  // The statements are prepared here, outside the timed loops. The newest loss row is chosen by
  // GSID, but the loss count is the highest GSTIMES; the two queries also take their parameters in
  // a different order.
  DirectPath()
      : db_(OpenDatabase(env->database_file())),
        account_(Prepare(db_.get(), "SELECT ZHDM FROM ZL WHERE ACCNO = ?")),
        newest_loss_(Prepare(db_.get(),
                             "SELECT GSCZLX FROM GS WHERE GSZHDM = ? AND PZLX = ? AND GSZPH = ? "
                             "ORDER BY GSID DESC LIMIT 1")),
        loss_count_(Prepare(db_.get(),
                            "SELECT GSTIMES FROM GS WHERE GSZHDM = ? AND GSZPH = ? AND PZLX = ? "
                            "ORDER BY GSTIMES DESC LIMIT 1")) {}

  // Answers `request` in place; false when it is no CHECKMA with its five parameters.
  bool Answer(std::string& request) {
    pugi::xml_document doc;
    // load_buffer parses a copy of the text, so the document does not depend on `request`, which
    // is replaced at the end.
    if (!doc.load_buffer(request.data(), request.size(), pugi::parse_default,
                         pugi::encoding_utf8)) {
      return false;
    }
    // When nothing matches, pugixml gives an empty value rather than a null pointer, and the
    // comparison below then fails.
    const std::string function = doc.select_node("//COM/@FUNCTION").attribute().value();
    if (function != "CHECKMA") return false;
    const pugi::xml_node list = doc.select_node("//COM/PARAMLIST").node();
    // A missing element reads as empty text, and an empty number becomes 0. An account that is not
    // found gives -1, so a request without ZH and ZHDM ends in the mismatch message.
    const std::string zh = list.child_value("ZH");
    const std::string zhdm_text = list.child_value("ZHDM");
    const std::string zph = list.child_value("ZPH");
    const std::string zplx_text = list.child_value("ZPLX");
    const std::string zpma = list.child_value("ZPMA");
    const int zhdm = std::atoi(zhdm_text.c_str());
    const int zplx = std::atoi(zplx_text.c_str());

    // Read from disk for each request, not kept, so the file access is part of the measured time.
    const std::string key = ReadKey();
    const char* message = "";
    bool accepted = false;
    // The checks run from here down and the first that fails sets the message; the cipher is
    // created when they have passed. An accepted cheque therefore costs three queries: the
    // account, the newest loss row and the loss count.
    if (key.empty()) {
      message = "中心密钥文件丢失!";
    } else if (AccountCode(zh) != zhdm) {
      message = "中心与网点账号数据库不一致！";
    } else if (IsLost(zhdm, zplx, zph)) {
      message = "该支票已挂失!";
    } else {
      auto cipher = pindrel::platform::CreateObject("Ciphercom.Cipher");
      cipher->Call("initzhongzhi");
      cipher->Call("addzhongzhi", pindrel::platform::Values(zh));
      cipher->Call("addzhongzhi", pindrel::platform::Values(zph));
      cipher->Call("addzhongzhi", pindrel::platform::Values(zplx_text));
      cipher->Call("addzhongzhi",
                   pindrel::platform::Values(std::to_string(LossCount(zhdm, zph, zplx))));
      const std::string reversed = pindrel::platform::Trim(pindrel::platform::CallReverseKey(key));
      for (size_t piece = 0; piece < 4; ++piece) {
        // substr throws when the start lies past the end, so the start is capped at the length. A
        // 40-character key would give pieces of 16, 16, 8 and 0 characters.
        cipher->Call("addzhongzhi", pindrel::platform::Values(reversed.substr(
                                        std::min(reversed.size(), piece * 16), 16)));
      }
      const std::string code = cipher->Call("getmima").ToText();
      // An empty code is refused first, since it would match the end of anything. The length test
      // must come before the subtraction, which is unsigned and would wrap for a ZPMA longer than
      // the code.
      accepted = !zpma.empty() && zpma.size() <= code.size() &&
                 code.compare(code.size() - zpma.size(), zpma.size(), zpma) == 0;
      if (!accepted) message = "输入密码不正确!";
    }
    // The result goes into elements the request already contains: in pugixml, setting text on a
    // missing element does nothing.
    const pugi::xml_node result = doc.select_node("//RETURN").node();
    result.child("VALUE").text().set(accepted ? "1" : "0");
    result.child("ERROR").child("MESSAGE").text().set(message);
    StringWriter writer;
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    request = std::move(writer.out);
    return true;
  }

 private:
  struct StringWriter : pugi::xml_writer {
    // pugixml may deliver the document in several chunks, so they are appended.
    void write(const void* data, size_t size) override {
      out.append(static_cast<const char*>(data), size);
    }
    std::string out;
  };

  // Returns the first line without its line end, up to 255 characters. A file that cannot be
  // opened or is empty gives an empty string, which Answer reports as a lost key file.
  static std::string ReadKey() {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(env->key_file().c_str(), "rb"),
                                                         &std::fclose);
    if (!file) return {};
    char line[256];
    if (!std::fgets(line, sizeof line, file.get())) return {};
    std::string key(line);
    // For a line of nothing but line ends, find_last_not_of returns npos; adding 1 makes it 0 and
    // the whole string is erased.
    key.erase(key.find_last_not_of("\r\n") + 1);
    return key;
  }

  int AccountCode(const std::string& zh) {
    sqlite3_stmt* s = account_.get();
    // SQLITE_STATIC avoids a copy: the text outlives the step below, and the parameter is bound
    // anew before the statement is stepped again.
    sqlite3_bind_text(s, 1, zh.data(), static_cast<int>(zh.size()), SQLITE_STATIC);
    const int code = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_reset(s);
    return code;
  }

  bool IsLost(int zhdm, int zplx, const std::string& zph) {
    sqlite3_stmt* s = newest_loss_.get();
    sqlite3_bind_int(s, 1, zhdm);
    sqlite3_bind_int(s, 2, zplx);
    sqlite3_bind_text(s, 3, zph.data(), static_cast<int>(zph.size()), SQLITE_STATIC);
    // The column's text belongs to the statement and is valid until the reset, so it is converted
    // first. No row means not lost.
    const bool lost = sqlite3_step(s) == SQLITE_ROW &&
                      std::atoi(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) == 1;
    sqlite3_reset(s);
    return lost;
  }

  // Gives 4 for the benchmark's cheque and 0 for one without loss rows. The cheque number is
  // parameter 2 here but parameter 3 in IsLost.
  int LossCount(int zhdm, const std::string& zph, int zplx) {
    sqlite3_stmt* s = loss_count_.get();
    sqlite3_bind_int(s, 1, zhdm);
    sqlite3_bind_text(s, 2, zph.data(), static_cast<int>(zph.size()), SQLITE_STATIC);
    sqlite3_bind_int(s, 3, zplx);
    const int count = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : 0;
    sqlite3_reset(s);
    return count;
  }

  // Must stay ahead of the statements: members are built in this order, and the statements are
  // prepared on this connection and finalised before it closes.
  Database db_;
  Statement account_;
  Statement newest_loss_;
  Statement loss_count_;
};

void BM_DirectPath(benchmark::State& state) {
  DirectPath direct;
  std::string answer = env->request();
  if (!direct.Answer(answer) || AnswerValue(answer) != "1") {
    state.SkipWithError(("the direct path refused the cheque: " + answer).c_str());
    return;
  }
  for (auto _ : state) {
    answer = env->request();
    direct.Answer(answer);
    benchmark::DoNotOptimize(answer.data());
  }
}
BENCHMARK(BM_DirectPath);

// Thread counts for the scaling runs: 1, 2, 4, 8, as far as the machine has CPUs.
void ThreadCounts(benchmark::internal::Benchmark* b) {
  // hardware_concurrency may return 0 when the number is unknown; the max below still leaves the
  // one-thread run. Six CPUs give runs on 1, 2 and 4 threads.
  const int cpus = static_cast<int>(std::thread::hardware_concurrency());
  for (int threads = 1; threads <= 8 && threads <= std::max(cpus, 1); threads *= 2) {
    b->Threads(threads);
  }
  // Rates are then taken over elapsed time, which is what throughput across threads means.
  b->UseRealTime();
}

// Throughput with each thread answering on its own service instance, as a host's workers do.
void BM_ReplyThreads(benchmark::State& state) {
  pindrel::clsCheckMa service;
  std::string answer;
  for (auto _ : state) {
    answer = env->request();
    service.Reply(answer);
    benchmark::DoNotOptimize(answer.data());
  }
  // Each thread reports its own iterations; the library adds them up and derives the
  // items_per_second counter that Scaling reads.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplyThreads)->Apply(ThreadCounts);

// The control: the direct path, one database connection per thread.
void BM_DirectThreads(benchmark::State& state) {
  DirectPath direct;
  std::string answer;
  for (auto _ : state) {
    answer = env->request();
    direct.Answer(answer);
    benchmark::DoNotOptimize(answer.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectThreads)->Apply(ThreadCounts);

// Throughput on `threads` threads over throughput on one; 0 when either did not run.
double Scaling(const pindrel::bench::RecordingReporter& reporter, const std::string& name,
               int threads) {
  // The reporter adds "/threads:N" just for more than one thread, so the one-thread run is found
  // under the plain name.
  const double one = reporter.Counter(name, "items_per_second");
  const double many =
      reporter.Counter(name + "/threads:" + std::to_string(threads), "items_per_second");
  return one > 0 && many > 0 ? many / one : 0;
}

}  // namespace

int main(int argc, char** argv) {
  pindrel::bench::Initialize(argc, argv);
  Environment environment;
  // The environment is a local of main and outlives the runs, so the pointer stays valid
  // throughout them.
  env = &environment;
  pindrel::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The names have to match the benchmark functions exactly; one that was filtered out or renamed
  // gives 0.
  const double reply = reporter.Time("BM_Reply");
  const double direct = reporter.Time("BM_DirectPath");
  std::printf(
      "\nCHECKMA on SQLite (%d accounts, %d loss rows): Reply %.1f us, direct path %.1f us\n",
      kAccounts, kLossRows, reply / 1000, direct / 1000);
  std::printf("Reply / direct path = %s (target: <= 1.5)\n",
              pindrel::bench::Ratio(reply, direct).c_str());
  using pindrel::bench::Goal;
  // Without a direct time the figure becomes 0, which avoids the division and is recorded as
  // missed.
  pindrel::bench::RecordResult("checkma_reply_over_direct", direct > 0 ? reply / direct : 0,
                               Goal::kAtMost, 1.5);

  const int cpus = static_cast<int>(std::thread::hardware_concurrency());
  if (cpus < 8) std::printf("This machine has %d CPUs: the scaling stops there.\n", cpus);
  std::printf("Throughput over one thread (Reply / direct-path control):");
  int widest = 1;
  for (int threads = 2; threads <= 8 && threads <= cpus; threads *= 2) {
    std::printf("  %d threads %.2f / %.2f", threads, Scaling(reporter, "BM_ReplyThreads", threads),
                Scaling(reporter, "BM_DirectThreads", threads));
    widest = threads;
  }
  std::printf("\n");
  const double control = Scaling(reporter, "BM_DirectThreads", widest);
  // Dividing by the control takes out the machine's own limits. If Reply reaches 5.8 times its
  // one-thread throughput where the control reaches 6.0, the figure is 0.97 and the target is met.
  const double scaling = control > 0 ? Scaling(reporter, "BM_ReplyThreads", widest) / control : 0;
  std::printf("Reply's scaling at %d threads / the control's = %.2f (target: >= 0.95)\n", widest,
              scaling);
  // The thread count is part of the name, so results from machines of different widths are not
  // mixed under one figure.
  pindrel::bench::RecordResult("checkma_thread_scaling_over_control_" + std::to_string(widest),
                               scaling, Goal::kAtLeast, 0.95);
  benchmark::Shutdown();
  return 0;
}

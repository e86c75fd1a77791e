// Reply on any bytes, against a real SQLite seal database with one account. Oracles: Reply
// returns 0; its answer is always a text that the request gate accepts (well-formed XML);
// nothing crashes, leaks or hangs; and the heap stays bounded: every so many runs the runs
// registered so far are deleted, and the bytes then allocated may not grow beyond a margin
// over what they were after the warm-up.
#include <sanitizer/allocator_interface.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "config/CSysCfg.h"
#include "data/CSealConnection.h"
#include "data/seal_schema.h"
#include "fuzz_support.h"
#include "pindrel/clsCheckMa.h"
#include "platform/db/provider.h"
#include "platform/xml_check.h"

namespace {

using pindrel::fuzz::Broken;
namespace fs = std::filesystem;

constexpr int kRunsPerReset = 2000;
constexpr int kWarmUpResets = 3;
constexpr size_t kHeapMargin = 64u << 20;

fs::path DatabaseFile() { return pindrel::fuzz::ScratchFolder() / "data" / "seal.db"; }

void Run(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "fuzz_reply: %s: %s\n", sql, error ? error : "?");
    std::abort();
  }
}

// Runs `sql` on the seal database through a connection of its own.
void RunOnDatabase(const char* sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(DatabaseFile().c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "fuzz_reply: cannot open %s\n", DatabaseFile().c_str());
    std::abort();
  }
  sqlite3_busy_timeout(db, 10000);
  Run(db, sql);
  sqlite3_close(db);
}

// The settings, centre key and database of a branch's service, in the scratch folder.
void MakeEnvironment() {
  const fs::path root = pindrel::fuzz::ScratchFolder();
  for (const char* folder : {"windir", "keys", "data", "drives"})
    fs::create_directories(root / folder);
  setenv("PINDREL_MODULE_DIR", root.c_str(), 1);
  setenv("PINDREL_WINDIR", (root / "windir").c_str(), 1);
  setenv("PINDREL_DATADIR", (root / "data").c_str(), 1);
  setenv("PINDREL_DRIVES", (root / "drives").c_str(), 1);
  std::ofstream(root / "seal.ini") << "[DATABASESET]\r\nBASEMODE=ACCESS\r\n[SQLSERVER]\r\n"
                                      "SEALBASE=seal\r\n[BANKPARAM]\r\nCHEQUENOLENGTH=8\r\n"
                                      "[MIMASYSTEM]\r\nKEYPATH="
                                   << (root / "keys").string() << "\r\nMIMA=0\r\n";
  std::ofstream(root / "keys" / "vrk.dat")
      << "0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef\r\n";

  pindrel::CSysCfg config;
  if (config.GetParameter() == 0) Broken("the fuzz settings do not load", {});
  pindrel::platform::db::CreateSqliteDatabase(config.SealBase);
  auto connection = std::make_shared<pindrel::CSealConnection>();
  connection->ProviderName(config.BaseMode);
  connection->COpen("Server=" + config.ServerName + ";Database=" + config.SealBase, "", "", -1);
  if (connection->ErrorNum() != 0)
    Broken("cannot open the fuzz database: " + connection->ErrorMsg(), {});
  pindrel::CreateSealSchema(*connection->MyConnection());
  connection->CClose();
  RunOnDatabase(
      "INSERT INTO ZL (ZHDM, ACCNO, ACCNAME, YJKNUMBER, WDH) "
      "VALUES (1001, '201000000001', 'fuzz', 'K0001', '1')");
}

// Deletes the registered runs; checks the heap against the level after the warm-up.
void ResetAndWeigh() {
  static int resets = 0;
  static size_t warm = 0;
  RunOnDatabase("DELETE FROM ZPGL");
  const size_t allocated = __sanitizer_get_current_allocated_bytes();
  if (++resets == kWarmUpResets) warm = allocated;
  if (resets >= kWarmUpResets && resets % 10 == kWarmUpResets % 10) {
    std::fprintf(stderr, "fuzz_reply: heap after %d runs: %zu bytes (after the warm-up: %zu)\n",
                 resets * kRunsPerReset, allocated, warm);
  }
  if (resets > kWarmUpResets && allocated > warm + kHeapMargin) {
    Broken("the heap grew from " + std::to_string(warm) + " to " + std::to_string(allocated) +
               " bytes",
           {});
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int runs = 0;
  static pindrel::clsCheckMa service;  // one long-lived instance, as a host keeps it
  const std::string request(reinterpret_cast<const char*>(data), size);

  std::string answer = request;
  if (service.Reply(answer) != 0) Broken("Reply did not return 0", request);
  if (const std::string problem = pindrel::platform::WellFormednessProblem(answer);
      !problem.empty()) {
    Broken("the answer is not well-formed (" + problem + "):\n" + answer.substr(0, 2000), request);
  }
  if (++runs % kRunsPerReset == 0) ResetAndWeigh();
  return 0;
}

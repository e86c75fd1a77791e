// `pindrel demo DIR`: writes a ready environment into DIR — the settings files, the centre key,
// the old-code key, and a SQLite seal database with sample accounts, loss reports, a
// registered cheque run and an old-code record — plus DIR/profile50, the same environment
// under customer profile 50 (MODE=MERROWAY), where the old-code fallback is on. What is
// already there is kept, so the command can be run again over the same folder.
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "cli/branch_request.h"
#include "cli/commands.h"
#include "cli/conventions.h"
#include "cli/seal_setup.h"
#include "config/CSysCfg.h"
#include "data/CSealConnection.h"
#include "pindrel/clsCheckMa.h"
#include "platform/codepage.h"
#include "platform/components.h"
#include "platform/error.h"
#include "platform/profile.h"

namespace pindrel::cli {

namespace {

namespace fs = std::filesystem;
using platform::Variant;

constexpr const char* kProfile50Folder = "profile50";

[[noreturn]] void Fail(const std::string& message) {
  PrintError("demo", message);
  throw CLI::RuntimeError(kExitFailed);
}

void Report(const fs::path& what, bool written) {
  std::cout << (written ? "  written: " : "  kept:    ") << what.string() << "\n";
}

void MakeFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) Fail("cannot create the folder " + folder.string() + ": " + error.message());
}

// `bytes` random bytes as lower-case hex digits.
std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    Fail("the system gave no random bytes for the demo keys");
  }
  std::string hex;
  char two[3];
  for (unsigned char c : raw) {
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  return hex;
}

// Writes `content` to `file`, readable by its owner only, unless the file exists.
void WriteSecretFile(const fs::path& file, const std::string& content) {
  if (fs::exists(file)) return Report(file, false);
  {
    std::ofstream out(file, std::ios::binary);
    out << content;
    if (!out.flush()) Fail("cannot write " + file.string());
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  Report(file, true);
}

std::string ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) Fail("cannot read " + file.string());
  return content;
}

struct IniKey {
  const char* section;
  const char* key;
  std::string value;
};

// Writes `keys` into `file` through the profile functions, unless the file exists.
void WriteIniFile(const fs::path& file, const std::vector<IniKey>& keys) {
  if (fs::exists(file)) return Report(file, false);
  for (const IniKey& k : keys) {
    if (!platform::WriteProfileString(k.section, k.key, k.value, file.string())) {
      Fail("cannot write [" + std::string(k.section) + "] " + k.key + " into " + file.string());
    }
  }
  Report(file, true);
}

// The settings of one Windows folder: CONVERT.INI names seal.ini beside it, which points at
// the shared database, key folder and log folder of the demo.
void WriteSettings(const fs::path& windir, const fs::path& demo, const std::string& mode) {
  const fs::path seal_ini = windir / "seal.ini";
  WriteIniFile(windir / "CONVERT.INI", {{"SYSTEM", "INITCFG", seal_ini.string()}});
  WriteIniFile(seal_ini, {{"DATABASESET", "BASEMODE", "ACCESS"},
                          {"SQLSERVER", "SEALBASE", (demo / "seal.db").string()},
                          {"BANKPARAM", "CHEQUENOLENGTH", "8"},
                          {"MIMASYSTEM", "KEYPATH", (demo / "keys").string()},
                          {"MIMASYSTEM", "MIMA", "0"},
                          {"ERROR", "ERRORFILE", (demo / "log").string()},
                          {"USER", "MODE", mode}});
}

// The old-code routine reads its key from the Windows folder, so both folders hold the same
// key: records made with one verify under the other.
void WriteOldCodeKeys(const fs::path& demo, const fs::path& profile50) {
  const fs::path first = demo / "pdcheck.key";
  const fs::path second = profile50 / "pdcheck.key";
  WriteSecretFile(first, RandomHex(32) + "\n");
  const std::string key = ReadWhole(first);  // the one kept, when there was one already
  WriteSecretFile(second, key);
  if (ReadWhole(second) != key) {
    std::cout << "  note: " << first.string() << " and " << second.string()
              << " differ; old-code records made with one fail under the other\n";
  }
}

bool Exists(platform::db::Connection& db, const std::string& count_query,
            const std::vector<Variant>& params) {
  auto result = db.Execute(count_query, params);
  return !result.empty() && !result.front().rows.empty() &&
         result.front().rows.front().front().ToDouble() > 0;
}

void AddSampleRows(platform::db::Connection& db, const char* what, bool present,
                   const std::vector<std::pair<std::string, std::vector<Variant>>>& inserts) {
  std::cout << (present ? "  kept:    " : "  added:   ") << what << "\n";
  if (present) return;
  db.BeginTrans();
  try {
    for (const auto& [sql, params] : inserts) db.Execute(sql, params);
    db.CommitTrans();
  } catch (...) {
    db.RollbackTrans();
    throw;
  }
}

Variant Text(const char* s) { return Variant(std::string(s)); }
Variant Number(int32_t n) { return Variant(n); }

// Two accounts; the second one's cheque 00002001 is reported lost; the first one's cheque
// 00001002 was reported lost and released again (loss-report count 2, not lost).
void AddAccountsAndLossReports(platform::db::Connection& db) {
  const std::string account =
      "INSERT INTO ZL (ZHDM, ACCNO, ACCNAME, YJKNUMBER, wdh) VALUES (?, ?, ?, ?, ?)";
  AddSampleRows(
      db, "accounts 201000000001 (code 1001) and 201000000002 (code 1002)",
      Exists(db, "SELECT COUNT(*) FROM ZL WHERE ACCNO = ?", {Text("201000000001")}),
      {{account,
        {Number(1001), Text("201000000001"), Text("示例账户甲"), Text("K0001"), Text("1")}},
       {account,
        {Number(1002), Text("201000000002"), Text("示例账户乙"), Text("K0002"), Text("1")}}});
  const std::string loss =
      "INSERT INTO GS (GSZHDM, GSZPH, PZLX, GSTIMES, GsCzlx) VALUES (?, ?, ?, ?, ?)";
  AddSampleRows(db,
                "loss reports: cheque 00002001 of 1002 lost; 00001002 of 1001 lost, then released",
                Exists(db, "SELECT COUNT(*) FROM GS WHERE GSZPH IN (?, ?)",
                       {Text("00002001"), Text("00001002")}),
                {{loss, {Number(1002), Text("00002001"), Number(3), Number(1), Text("1")}},
                 {loss, {Number(1001), Text("00001002"), Number(3), Number(1), Text("1")}},
                 {loss, {Number(1001), Text("00001002"), Number(3), Number(2), Text("0")}}});
}

// The old-code record: cheque 00003001 of account 201000000001 carries the old code 135790,
// accepted under profile 50 only.
void AddOldCodeRecord(platform::db::Connection& db) {
  const bool present =
      Exists(db, "SELECT COUNT(*) FROM MERROWAYOLDMIMA WHERE CheckNo = ?", {Text("00003001")});
  std::vector<std::pair<std::string, std::vector<Variant>>> inserts;
  if (!present) {
    const std::string code = platform::ToAnsi("135790");
    platform::Bytes record =
        platform::CallMakePD(platform::ToAnsi("2026-12-01"), platform::ToAnsi("00003001"),
                             platform::Bytes(code.begin(), code.end()));
    inserts.push_back({"INSERT INTO MERROWAYOLDMIMA (CheckNo, LoginDate, CheckPD) VALUES (?, ?, ?)",
                       {Text("00003001"), Text("2026-12-01"), Variant(std::move(record))}});
  }
  AddSampleRows(db, "old-code record: cheque 00003001, old code 135790 (profile 50)", present,
                inserts);
}

// The run 00001001 to 00001010 of account 201000000001, registered by the service itself
// from the client request a branch would send.
void RegisterSampleRun(platform::db::Connection& db) {
  const bool present = Exists(db, "SELECT COUNT(*) FROM ZPGL WHERE ACCNO = ? AND ZPID = ?",
                              {Text("201000000001"), Text("00001001")});
  std::cout << (present ? "  kept:    " : "  added:   ")
            << "registered run 00001001 to 00001010 of 201000000001, type 3\n";
  if (present) return;
  std::string text = BuildRequest("UpdateZPGL", {{"Accno", "201000000001"},
                                                 {"CheckNoF", "00001001"},
                                                 {"CheckNoL", "00001010"},
                                                 {"PzTypeNo", "3"},
                                                 {"OpCode", "demo"},
                                                 {"SHHY", "01"},
                                                 {"OpDate", "2026-12-01"},
                                                 {"OpTime", "09:00:00"}});
  clsCheckMa service;
  service.Reply(text);
  const auto answer = ReadAnswer("UpdateZPGL", text);
  if (!answer || !answer->success) {
    Fail("the service did not register the sample run: " +
         (answer ? answer->message : std::string("no answer")));
  }
}

void RunDemo(const std::string& folder) {
  std::error_code error;
  const fs::path demo = fs::weakly_canonical(fs::absolute(folder), error);
  if (error) Fail("cannot resolve the folder " + folder + ": " + error.message());
  const fs::path profile50 = demo / kProfile50Folder;
  for (const fs::path& f : {demo, demo / "keys", demo / "log", profile50}) MakeFolder(f);

  std::cout << "Demo environment in " << demo.string() << "\n";
  WriteSecretFile(demo / "keys" / "vrk.dat", RandomHex(32) + "\r\n");
  WriteOldCodeKeys(demo, profile50);
  WriteSettings(demo, demo, "普通银行");
  WriteSettings(profile50, demo, "MERROWAY");

  // From here on the library reads the demo's settings, as a process started with the
  // printed export line does.
  if (setenv("PINDREL_WINDIR", demo.c_str(), 1) != 0) Fail("cannot set PINDREL_WINDIR");
  CSysCfg config;
  if (config.GetParameter() == 0)
    Fail("the settings in " + (demo / "seal.ini").string() + " could not be loaded");
  const std::string expected =
      config.GetINIData("SQLSERVER", "SEALBASE", "", (demo / "seal.ini").string());
  if (config.SealBase != expected) {
    Fail("the settings in use are not those of " + (demo / "seal.ini").string() +
         ": a seal.ini beside the program (or in PINDREL_MODULE_DIR) comes first");
  }
  try {
    auto connection = OpenSealWithSchema(config, std::cout);
    platform::db::Connection& db = *connection->MyConnection();
    AddAccountsAndLossReports(db);
    AddOldCodeRecord(db);
    RegisterSampleRun(db);
    connection->CClose();
  } catch (const platform::Error& e) {
    Fail(e.Description());
  }

  std::cout << "\nTo use it:\n"
            << "export PINDREL_WINDIR=" << demo.string() << "\n"
            << "# the same environment under customer profile 50 (old-code fallback on):\n"
            << "export PINDREL_WINDIR=" << profile50.string() << "\n";
}

}  // namespace

void AddDemoCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "demo", "Write a ready demo environment (settings, keys, SQLite database) into DIR");
  auto folder = std::make_shared<std::string>();
  cmd->add_option("DIR", *folder, "Folder of the environment; created when missing")->required();
  cmd->footer(
      "Writes DIR/CONVERT.INI, DIR/seal.ini (ACCESS mode on DIR/seal.db), DIR/keys/vrk.dat,\n"
      "DIR/pdcheck.key and the same under DIR/profile50 with [USER] MODE=MERROWAY; files and\n"
      "sample rows already there are kept. Uses the bundled components (PINDREL_COMPONENT_DIR).\n"
      "Exit codes: 0 the environment is ready; 1 a file, the database or the service failed;\n"
      "2 a wrong command line or environment setting.");
  cmd->callback([folder] { RunDemo(*folder); });
}

}  // namespace pindrel::cli

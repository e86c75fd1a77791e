// `pindrel config show` and `pindrel config check`: which settings files, database, login,
// key file, components, error log and code page are in effect and why; `check` then tries
// each and exits 0 only when all of them work.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/conventions.h"
#include "config/CSysCfg.h"
#include "data/CSealConnection.h"
#include "data/SealDatabase.h"
#include "data/seal_schema.h"
#include "platform/component_registry.h"
#include "platform/components.h"
#include "platform/convert.h"
#include "platform/db/credentials.h"
#include "platform/db/provider.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/shared_library.h"
#include "service/centre_key.h"
#include "support/failure_log.h"
#include "support/modErrorHandling.h"

namespace pindrel::cli {
namespace {

namespace fs = std::filesystem;
namespace env = platform::env;

// Text starts 18 columns after the indent: "environment" has 11 letters and gets 7 spaces. A label
// of 18 letters or more still gets one space, so the subtraction never wraps below zero.
void Show(const std::string& label, const std::string& text) {
  std::cout << "  " << label << std::string(label.size() < 18 ? 18 - label.size() : 1, ' ') << text
            << "\n";
}

// The error_code overload keeps a path that can't be examined from raising; it is then marked as
// not existing, and the listing goes on.
std::string Existing(const fs::path& path) {
  std::error_code ec;
  return path.string() + (fs::exists(path, ec) ? "" : " (does not exist)");
}

// The checks and what each found; Problem() lines name what failed and what to do.
class Report {
 public:
  void Pass(const std::string& what) { std::cout << "  ok       " << what << "\n"; }
  // The count kept here decides the exit status of `check`, so a failed check has to be reported
  // through this method and not only printed.
  void Problem(const std::string& what, const std::string& todo) {
    std::cout << "  PROBLEM  " << what << "; " << todo << "\n";
    ++problems_;
  }
  // Runs `body`; an error it raises is a problem of `what`.
  void Try(const std::string& what, const std::string& todo, const std::function<void()>& body) {
    // Pass() is reached only when `body` returns normally. Catching here lets the later checks run
    // after one has failed, so a single run lists all that is wrong.
    try {
      body();
      Pass(what);
    } catch (const platform::Error& e) {
      Problem(what + ": " + e.Description(), todo);
    } catch (const std::exception& e) {
      Problem(what + ": " + e.what(), todo);
    }
  }
  int problems() const { return problems_; }

 private:
  int problems_ = 0;
};

// The tests run in order of precedence and the first that holds gives the reason. They look at the
// files again instead of asking `config` how it chose, so they must stay in step with the search
// behind SealIniFile().
std::string SealIniReason(const CSysCfg& config) {
  if (platform::ResolveFile((platform::ModuleFolder() / "seal.ini").string())) {
    return "beside the library (" + platform::ModuleFolder().string() + ")";
  }
  if (!config.GetINIData("SYSTEM", "INITCFG", "", "CONVERT.INI").empty()) {
    return "named by CONVERT.INI [SYSTEM] INITCFG";
  }
  return "SEAL.INI of the Windows folder (PINDREL_WINDIR)";
}

// Where the database mode leads: provider and target, never a password.
std::string DatabaseTarget(const CSysCfg& config) {
  // Upper case makes the comparison ignore letter case, so "Access" and "ACCESS" lead to the same
  // branch.
  const std::string mode = platform::UpperCase(config.BaseMode);
  const std::string ado = SealConnectionString(config.ServerName, config.SealBase);
  try {
    if (mode == "ACCESS") {
      // The address of the resolved provider is the path of the SQLite file, so a wrong SEALBASE
      // shows up here as a file that does not exist.
      return "provider Microsoft.Jet.OLEDB.4.0, SQLite file " +
             Existing(platform::db::ResolveProvider("Microsoft.Jet.OLEDB.4.0", ado, "").address);
    }
    if (mode == "DB2") {
      return "provider MSDASQL, ODBC data source " + config.SealBase + " (odbc.ini)";
    }
    // An empty mode counts as SQL Server.
    if (mode == "SQLSERVER" || mode == "SQLOLEDB" || mode.empty()) {
      // PINDREL_ODBC_OPTIONS may carry a password of its own.
      return "provider SQLOLEDB, ODBC " +
             failure_log::WithoutSecrets(
                 platform::db::ResolveProvider("SQLOLEDB", ado, "").address);
    }
  } catch (const platform::Error& e) {
    // A provider that can't be resolved becomes the text of the line, so the rest of the listing
    // is still printed.
    return e.Description();
  }
  return "unknown mode: the connection's own provider";
}

// Tells where the login comes from, never what it is. User and password are looked up apart: with
// slot 2 and only PINDREL_DB_USER_2 set, the user comes from the environment and the password from
// [SLOT2] of the credentials file. `slot` indexes both lists unchecked, so the caller must pass 0
// to 4.
std::string LoginSource(int slot) {
  const std::string n = std::to_string(slot);
  const auto users = env::Slots("PINDREL_DB_USER_");
  const auto passwords = env::Slots("PINDREL_DB_PASSWORD_");
  const std::string file = platform::db::CredentialsFile().string();
  std::string text = "slot " + n + " (CONVERT.INI [SYSTEM] DBUSER): user from ";
  text += users[static_cast<size_t>(slot)] ? "PINDREL_DB_USER_" + n : file + " [SLOT" + n + "]";
  text += ", password from ";
  text +=
      passwords[static_cast<size_t>(slot)] ? "PINDREL_DB_PASSWORD_" + n : file + " [SLOT" + n + "]";
  return text;
}

// Prints what is in effect; with `check`, tries each part. Returns the number of problems.
int Examine(bool check) {
  Report report;
  std::cout << "Pindrel configuration\n";
  // Kept for the checks at the end, which report each bad setting in full.
  const auto env_problems = env::Check();
  Show("environment", env_problems.empty() ? "ok" : "bad settings, see below");
  Show("CONVERT.INI", Existing(platform::ResolveProfileFile("CONVERT.INI")));

  CSysCfg config;
  const std::string seal_ini = config.SealIniFile();
  Show("seal.ini", Existing(platform::ResolveProfileFile(seal_ini)) + ", " + SealIniReason(config));
  std::cerr.flush();
  // Must come before BaseMode, ServerName and SealBase are read below. A failed load does not stop
  // the listing; only `check` counts it as a problem.
  const bool loaded = config.GetParameter() != 0;
  std::string slot_text;
  int slot = 0;
  try {
    // A missing DBUSER means slot 0. Text that is no 16-bit number raises, and the handler turns
    // that into the line to show.
    slot = platform::StrictInt16(config.GetINIData("SYSTEM", "DBUSER", "0", "CONVERT.INI"));
    // A number outside 0 to 4 is shown bare, as in "slot 7", because LoginSource would index past
    // its lists.
    slot_text = slot >= 0 && slot < 5 ? LoginSource(slot) : "slot " + std::to_string(slot);
  } catch (const std::exception&) {
    slot_text = "CONVERT.INI [SYSTEM] DBUSER is no number";
  }
  Show("database mode", config.BaseMode + ": " + DatabaseTarget(config));
  Show("login", slot_text);
  const std::string key_file = CentreKeyFile(config);
  Show("centre key file", Existing(platform::ResolvePath(key_file)));
  std::string components = "Ciphercom.Cipher ";
  // Each component has a try of its own, so one that is not registered does not hide the others.
  try {
    components += platform::ProgIdLibrary("Ciphercom.Cipher").string();
  } catch (const platform::Error&) {
    components += "not registered";
  }
  for (const char* name : {"KeyDll", "pdcheck.dll"}) {
    try {
      // The whole text is built before it is appended. When NamedLibrary raises, `components` is
      // unchanged and the handler adds the name once, with "not registered".
      components += std::string(", ") + name + " " + platform::NamedLibrary(name).string();
    } catch (const platform::Error&) {
      components += std::string(", ") + name + " not registered";
    }
  }
  Show("components",
       components + " (registry " + Existing(platform::ComponentRegistryFile()) + ")");
  const std::string log_folder =
      config.GetINIData("ERROR", "ERRORFILE", "c:\\errorpath", "seal.ini");
  const fs::path log_path = platform::ResolvePath(log_folder);
  Show("error log", modErrorHandling::ErrorLogFile() + " ([ERROR] ERRORFILE " + log_folder + ")");
  try {
    Show("code page", env::CodePage("PINDREL_CODEPAGE"));
  } catch (const platform::Error& e) {
    Show("code page", e.Description());
  }
  // `show` ends here with 0, whatever the lines above revealed. Nothing so far has opened the
  // database or loaded a component.
  if (!check) return 0;

  std::cout << "Checks\n";
  // Each bad setting counts as a problem of its own; the single "ok" line appears only when there
  // is none.
  for (const auto& p : env_problems) report.Problem(p.message, "correct or unset it");
  if (env_problems.empty()) report.Pass("environment settings");
  if (loaded) {
    report.Pass("settings load of " + seal_ini);
  } else {
    report.Problem("the settings of " + config.LoadError().description,
                   "correct that key in the settings file");
  }
  report.Try("database " + config.BaseMode + " " + config.SealBase,
             "check the server, the login and [SQLSERVER] SERVER / SEALBASE; then run "
             "'pindrel db init' for missing tables",
             [&] {
               auto connection =
                   OpenSealConnection(config.BaseMode, config.ServerName, config.SealBase);
               // Raises an error the connection has recorded, so that Try reports it before the
               // connection is used.
               RaiseRecordedError(*connection, "config");
               auto& db = *connection->MyConnection();
               std::string missing;
               // Probes each table of the schema for this dialect by reading at most one row. An
               // error marks the table as missing and the loop goes on, so one message can name
               // them all, as in "ZL, GS".
               for (const SchemaTable& table : SealSchema(db.GetDialect())) {
                 try {
                   db.Execute(db.FirstRowOnly("SELECT * FROM " + table.name), {});
                 } catch (const platform::Error&) {
                   missing += (missing.empty() ? "" : ", ") + table.name;
                 }
               }
               // Closed before the raise below, so that missing tables do not leave the connection
               // open.
               connection->CClose();
               if (!missing.empty()) {
                 platform::Raise(1, "config", "the schema lacks the table(s) " + missing);
               }
             });
  report.Try("centre key file", "put the key in vrk.dat in the [MIMASYSTEM] KEYPATH folder", [&] {
    // An empty result is what stands for a missing key file here, so it has to be turned into an
    // error for Try to see it.
    if (ReadCentreKeyFile(config).empty()) {
      platform::Raise(platform::errnum::kFileNotFound, "config",
                      platform::ResolvePath(key_file).string() + " is missing");
    }
  });
  // Creating the object is the whole test; it is dropped at once.
  report.Try("component Ciphercom.Cipher", "install it or name it in components.ini [PROGID]",
             [] { platform::CreateObject("Ciphercom.Cipher"); });
  // The routine is really called, with a short sample text. Its result is ignored: only a raised
  // error counts.
  report.Try("component KeyDll", "install it or name it in components.ini [LIBRARIES]",
             [] { platform::CallReverseKey("AB"); });
  report.Try("component pdcheck.dll", "install it or name it in components.ini [LIBRARIES]", [] {
    // The library is opened and CheckPD looked up but not called, so this shows that the routine
    // is there, not that its key or its answers are right.
    auto library = platform::SharedLibrary::Open(platform::NamedLibrary("pdcheck.dll"));
    if (library->Find("CheckPD") == nullptr) {
      platform::Raise(platform::errnum::kDllEntryNotFound, "config",
                      library->Path().string() + " has no routine CheckPD");
    }
  });
  report.Try("error log folder " + log_path.string(),
             "create the folder and let the service's user write to it", [&] {
               std::error_code ec;
               // When the folder does not exist yet, its parent is tested instead: with
               // /var/log/app missing, a writable /var/log passes. Only one level up is tried, and
               // nothing is created.
               const fs::path existing =
                   fs::exists(log_path, ec) ? log_path : log_path.parent_path();
               // access() asks for the user running this command, so the result holds for the
               // service only when both run as the same user.
               if (!fs::is_directory(existing, ec) || ::access(existing.c_str(), W_OK) != 0) {
                 platform::Raise(platform::errnum::kPermissionDenied, "config",
                                 existing.string() + " is missing or not writable");
               }
             });
  std::cout << (report.problems() == 0 ? "All checks passed.\n"
                                       : std::to_string(report.problems()) + " problem(s).\n");
  // Zero means every check passed; the caller needs no more than that.
  return report.problems();
}

}  // namespace

void AddConfigCommand(CLI::App& app) {
  CLI::App* config = app.add_subcommand("config", "Show or check the configuration in effect");
  // Plain `pindrel config` is refused as a wrong command line.
  config->require_subcommand(1);
  const std::string reads =
      "Reads the environment settings, CONVERT.INI, seal.ini, the credentials (never shown),\n"
      "components.ini and the components, the centre key file and the error log folder.\n";
  CLI::App* show = config->add_subcommand(
      "show",
      "Print which settings files, database, login, key file, components, error log and "
      "code page are in effect, and why");
  show->footer(reads + "Exit codes: 0 printed; 2 a wrong command line.");
  // The returned count is dropped because `show` only prints.
  show->callback([] { Examine(false); });
  CLI::App* check = config->add_subcommand(
      "check", "Print what show prints, then try each part; each problem on a line of its own");
  check->footer(reads +
                "Exit codes: 0 every check passed; 1 at least one problem (each printed with what "
                "to do);\n2 a wrong command line.");
  check->callback([] {
    // The count itself is not used as the exit status: two problems would then look like a wrong
    // command line, which is 2.
    if (Examine(true) != 0) throw CLI::RuntimeError(kExitFailed);
  });
}

}  // namespace pindrel::cli

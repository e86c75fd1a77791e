// `pindrel db init`: creates the seal database's tables and indexes in the database that the
// configured seal.ini names ([DATABASESET] BASEMODE, [SQLSERVER] SERVER and SEALBASE).
#include <iostream>

#include "cli/commands.h"
#include "cli/conventions.h"
#include "cli/seal_setup.h"
#include "config/CSysCfg.h"
#include "data/CSealConnection.h"
#include "platform/error.h"

namespace pindrel::cli {

namespace {

// The exception leaves the callback and the parse, and Run turns it into exit status 1. Since this
// never returns, code after a call may rely on the condition having held.
[[noreturn]] void Fail(const std::string& message) {
  PrintError("db init", message);
  throw CLI::RuntimeError(kExitFailed);
}

void RunDbInit() {
  CSysCfg config;
  // The settings must be loaded first, because the connection is opened from what `config` holds.
  // Zero means the load failed.
  if (config.GetParameter() == 0) Fail("the settings in seal.ini could not be loaded");
  try {
    // Progress goes to standard output. The connection is needed only for creating the schema, so
    // it is closed at once; an error from opening, creating or closing ends in the same handler.
    OpenSealWithSchema(config, std::cout)->CClose();
  } catch (const platform::Error& e) {
    Fail(e.Description());
  }
}

}  // namespace

void AddDbCommand(CLI::App& app) {
  CLI::App* db = app.add_subcommand("db", "Database administration");
  // Plain `pindrel db` is refused, so the schema is touched only when `init` is spelled out.
  db->require_subcommand(1);
  CLI::App* init = db->add_subcommand(
      "init", "Create the seal database's tables and indexes where missing (safe to repeat)");
  init->footer(
      "Reads seal.ini ([DATABASESET] BASEMODE, [SQLSERVER] SERVER and SEALBASE), CONVERT.INI\n"
      "([SYSTEM] DBUSER), the login slot (PINDREL_DB_USER_<n>, PINDREL_DB_PASSWORD_<n> or the\n"
      "credentials file), PINDREL_DATADIR and the ODBC settings.\n"
      "Exit codes: 0 the schema is in place; 1 the settings, the database or a statement\n"
      "failed; 2 a wrong command line or environment setting.");
  init->callback(RunDbInit);
}

}  // namespace pindrel::cli

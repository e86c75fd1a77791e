// `pindrel db init`: creates the seal database's tables and indexes in the database that the
// configured seal.ini names ([DATABASESET] BASEMODE, [SQLSERVER] SERVER and SEALBASE).
#include <iostream>

#include "cli/commands.h"
#include "cli/seal_setup.h"
#include "config/CSysCfg.h"
#include "data/CSealConnection.h"
#include "platform/error.h"

namespace pindrel::cli {

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "pindrel db init: " << message << "\n";
  throw CLI::RuntimeError(1);
}

void RunDbInit() {
  CSysCfg config;
  if (config.GetParameter() == 0) Fail("the settings in seal.ini could not be loaded");
  try {
    OpenSealWithSchema(config, std::cout)->CClose();
  } catch (const platform::Error& e) {
    Fail(e.Description());
  }
}

}  // namespace

void AddDbCommand(CLI::App& app) {
  CLI::App* db = app.add_subcommand("db", "Database administration");
  db->require_subcommand(1);
  CLI::App* init = db->add_subcommand(
      "init", "Create the seal database's tables and indexes where missing (safe to repeat)");
  init->callback(RunDbInit);
}

}  // namespace pindrel::cli

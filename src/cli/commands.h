// The subcommands of the `pindrel` executable; each unit adds one to the application.
#pragma once

#include <CLI/CLI.hpp>

namespace pindrel::cli {

// `db init`: creates the seal database schema where the configuration points.
void AddDbCommand(CLI::App& app);

}  // namespace pindrel::cli

// The subcommands of the `pindrel` executable; each unit adds one to the application.
#pragma once

#include <CLI/CLI.hpp>

namespace pindrel::cli {

}  // namespace pindrel::cli

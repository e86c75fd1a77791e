// `pindrel`: the service's command line. Each subcommand lives in a unit of its own.
#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/commands.h"
#include "cli/conventions.h"

int main(int argc, char** argv) {
  CLI::App app{"Pindrel payment-code service", "pindrel"};
  pindrel::cli::ApplyConventions(app);
  pindrel::cli::AddReplyCommand(app);
  pindrel::cli::AddDbCommand(app);
  pindrel::cli::AddMimaCommand(app);
  return pindrel::cli::Run(app, argc, argv);
}

// `pindrel`: the service's command line. Each subcommand lives in a unit of its own.
#include <CLI/CLI.hpp>

#include "cli/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"Pindrel payment-code service"};
  app.require_subcommand(1);
  pindrel::cli::AddReplyCommand(app);
  pindrel::cli::AddDbCommand(app);
  pindrel::cli::AddMimaCommand(app);
  pindrel::cli::AddDemoCommand(app);
  pindrel::cli::AddCallCommand(app);
  CLI11_PARSE(app, argc, argv);
  return 0;
}

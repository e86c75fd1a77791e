// `pindrel`: the service's command line. Each subcommand lives in a unit of its own.
#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/conventions.h"
#include "pindrel/pindrel.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
  // The command carries the library's code linked in, but reads the settings and components
  // of the libpindrel.so it links, as every host of that library does.
  pindrel::platform::AnchorModuleFolder(reinterpret_cast<const void*>(&pindrel_create));
  CLI::App app{"Pindrel payment-code service", "pindrel"};
  pindrel::cli::ApplyConventions(app);
  pindrel::cli::AddReplyCommand(app);
  pindrel::cli::AddDbCommand(app);
  pindrel::cli::AddMimaCommand(app);
  pindrel::cli::AddConfigCommand(app);
  pindrel::cli::AddServeCommand(app);
  pindrel::cli::AddDemoCommand(app);
  pindrel::cli::AddCallCommand(app);
  return pindrel::cli::Run(app, argc, argv);
}

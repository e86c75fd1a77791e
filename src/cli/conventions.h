// What every `pindrel` subcommand shares: --version, the "pindrel: " prefix of every message,
// the environment check at start, exit codes and the help text about them.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace pindrel::cli {

// Exit codes of every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the subcommand could not do its work
inline constexpr int kExitUsage = 2;   // a wrong command line or a bad environment setting

// Sets the version flag, the help footer (environment settings, exit codes) and the
// environment check that runs before any subcommand except `config`.
void ApplyConventions(CLI::App& app);

// Parses and runs; returns the exit code. Every message of the command line itself starts
// with "pindrel: "; an unknown subcommand is named and the known ones listed.
int Run(CLI::App& app, int argc, char** argv);

// Prints "pindrel <subcommand>: <message>" to standard error.
void PrintError(const std::string& subcommand, const std::string& message);

}  // namespace pindrel::cli

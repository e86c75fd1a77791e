// The subcommands of the `pindrel` executable; each unit adds one to the application.
#pragma once

#include <CLI/CLI.hpp>

namespace pindrel::cli {

// `call FUNCTION [NAME=VALUE ...]`: the branch side, one request to a running `pindrel serve`.
void AddCallCommand(CLI::App& app);
// `config show` / `config check`: the configuration in effect, and whether it works.
void AddConfigCommand(CLI::App& app);
// `db init`: creates the seal database schema where the configuration points.
void AddDbCommand(CLI::App& app);
// `demo DIR`: writes a ready demo environment.
void AddDemoCommand(CLI::App& app);
// `mima`: the issuing side's code tool.
void AddMimaCommand(CLI::App& app);
// `serve`: the HTTP host.
void AddServeCommand(CLI::App& app);
// `reply [FILE]`: answers one request read from FILE or standard input.
void AddReplyCommand(CLI::App& app);

}  // namespace pindrel::cli

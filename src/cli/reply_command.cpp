// `pindrel reply [FILE]`: answers one request text read from FILE or standard input.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "cli/commands.h"
#include "pindrel/clsCheckMa.h"

namespace pindrel::cli {

void AddReplyCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("reply", "Answer one request (UTF-8 XML) read from FILE or stdin");
  auto file = std::make_shared<std::string>();
  cmd->add_option("FILE", *file, "File holding the request; standard input when omitted")
      ->check(CLI::ExistingFile);
  cmd->callback([file] {
    std::string request;
    if (file->empty()) {
      request.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
      std::ifstream in(*file, std::ios::binary);
      request.assign(std::istreambuf_iterator<char>(in), {});
    }
    clsCheckMa service;
    service.Reply(request);
    std::cout << request << '\n';
  });
}

}  // namespace pindrel::cli

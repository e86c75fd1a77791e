// `pindrel reply [FILE|-]`: answers one request text read from FILE or standard input.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "cli/commands.h"
#include "cli/conventions.h"
#include "pindrel/clsCheckMa.h"

namespace pindrel::cli {

// The callback reads the whole request before it creates the service, so an unreadable request
// ends with exit code 1 and no answer on standard output.
void AddReplyCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("reply", "Answer one request (UTF-8 XML) read from FILE or stdin");
  // Shared with the callback, which runs after this function has returned.
  auto file = std::make_shared<std::string>();
  cmd->add_option("FILE", *file, "File holding the request; standard input when omitted or \"-\"");
  cmd->footer(
      "Reads seal.ini and CONVERT.INI (see README.md, \"Which seal.ini\"), the centre key file,\n"
      "the seal database, components.ini and the components, and the environment settings of\n"
      "'pindrel --help'. Failures are written to standard error and to error.txt.\n"
      "Exit codes: 0 an answer was printed (its outcome is in the answer: VALUE and MESSAGE);\n"
      "1 the request could not be read; 2 a wrong command line or environment setting.");
  cmd->callback([file] {
    std::string request;
    if (file->empty() || *file == "-") {
      // Stream-buffer iterators keep blanks and line breaks, which formatted input would skip.
      request.assign(std::istreambuf_iterator<char>(std::cin), {});
      // Reaching the end of the input is normal; bad() reports just a real read error.
      if (std::cin.bad()) {
        PrintError("reply", "standard input could not be read");
        throw CLI::RuntimeError(kExitFailed);
      }
    } else {
      std::ifstream in(*file, std::ios::binary);
      if (!in) {
        PrintError("reply", "cannot open the request file " + *file);
        throw CLI::RuntimeError(kExitFailed);
      }
      request.assign(std::istreambuf_iterator<char>(in), {});
      if (in.bad()) {
        PrintError("reply", "cannot read the request file " + *file);
        throw CLI::RuntimeError(kExitFailed);
      }
    }
    clsCheckMa service;
    // Reply works in place: it takes the request text and leaves the answer in the same string,
    // which is then printed.
    service.Reply(request);
    std::cout << request << '\n';
  });
}

}  // namespace pindrel::cli

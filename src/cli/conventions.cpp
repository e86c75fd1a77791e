/*
 * Gives the executable its common frame around CLI11: help text, environment check, error wording
 * and exit status. ApplyConventions prepares the application, and Run then parses with that same
 * object. Subcommands do their work in callbacks inside the parse, so their failures reach Run as
 * exceptions carrying an exit status. Refusals of the command line take another path: they are
 * reworded with the full name of the subcommand concerned and end with status 2.
 */
#include "cli/conventions.h"

#include <cstring>
#include <iostream>

#include "platform/environment.h"

namespace pindrel::cli {
namespace {

std::string EnvironmentHelp() {
  std::string text = "Environment settings (see README.md):\n";
  for (const auto& v : platform::env::Variables()) {
    std::string name(v.name);
    // A setting with numbered slots is listed once, with "<n>" for the number. PINDREL_DB_USER_<n>
    // is 19 characters long and gets 9 spaces to reach column 28.
    if (v.rule == platform::env::Rule::kSlots) name += "<n>";
    text += "  " + name + std::string(name.size() < 28 ? 28 - name.size() : 1, ' ') +
            std::string(v.use) + "\n";
  }
  return text;
}

// Refuses to go on when an environment setting has a bad value, naming each.
void RequireSaneEnvironment() {
  const auto problems = platform::env::Check();
  if (problems.empty()) return;
  for (const auto& p : problems) std::cerr << "pindrel: " << p.message << "\n";
  std::cerr << "pindrel: fix the settings above, or run 'pindrel config check'\n";
  // Thrown only after all problems are printed. Run returns the status as it is, without adding a
  // command line message.
  throw CLI::RuntimeError(kExitUsage);
}

// The deepest subcommand the command line selected.
const CLI::App* Selected(const CLI::App& app) {
  // Without a filter, get_subcommands() gives those found on the command line, not all that exist.
  // For `pindrel db init` the walk goes from the root to db to init and stops there.
  const CLI::App* current = &app;
  for (;;) {
    auto chosen = current->get_subcommands();
    if (chosen.empty()) return current;
    current = chosen.front();
  }
}

// "pindrel", then the names of the subcommands down to `app`.
std::string FullName(const CLI::App* app) {
  std::string name;
  // Climbs from the subcommand to the root, putting each name in front: " init", then " db init".
  // The root's own name is not used.
  for (; app->get_parent() != nullptr; app = app->get_parent()) name = " " + app->get_name() + name;
  return "pindrel" + name;
}

// The word after `app`'s own name on the command line that is no option, when there is one.
std::string WordAfter(const CLI::App* app, int argc, char** argv) {
  // The root has no name to look for among the arguments, so its search starts at the first one.
  // For db in `pindrel db foo` the search passes "db" and returns "foo".
  const std::string own = app->get_parent() == nullptr ? std::string() : app->get_name();
  bool past = own.empty();
  for (int i = 1; i < argc; ++i) {
    if (!past) {
      past = own == argv[i];
      continue;
    }
    if (argv[i][0] != '-') return argv[i];
  }
  return {};
}

// The message for a command line CLI11 refused, prefixed with the subcommand it concerns.
std::string Explain(const CLI::App& app, const CLI::ParseError& e, int argc, char** argv) {
  const CLI::App* at = Selected(app);
  // The filter makes CLI11 return every defined subcommand, chosen or not, for the list in the
  // message.
  const auto known = at->get_subcommands([](const CLI::App*) { return true; });
  if (!known.empty()) {
    std::string list;
    for (const CLI::App* sub : known) list += (list.empty() ? "" : ", ") + sub->get_name();
    const std::string word = WordAfter(at, argc, argv);
    // Tested before the missing subcommand, since a mistyped word deserves to be named: `pindrel
    // config chek` gives "unknown subcommand "chek"" and the list show, check.
    if (!word.empty()) {
      return FullName(at) + ": unknown subcommand \"" + word + "\"; the subcommands are " + list;
    }
    if (e.get_name() == "RequiredError") {
      return FullName(at) + ": a subcommand is needed: " + list;
    }
  }
  // Subcommands without children, such as init, always end here with CLI11's own text.
  return FullName(at) + ": " + e.what();
}

}  // namespace

void ApplyConventions(CLI::App& app) {
  app.set_version_flag("--version", std::string("pindrel ") + PINDREL_VERSION);
  app.require_subcommand(1);
  app.footer(EnvironmentHelp() +
             "\nExit codes: 0 done; 1 the subcommand could not do its work (see its message);\n"
             "2 a wrong command line or a bad environment setting. Each subcommand's --help\n"
             "says what it reads and what its codes mean.\n");
  // Runs after parsing and before the chosen subcommand's callback, so a bad setting stops the
  // work before it starts. The lambda holds `app` by reference, so `app` must outlive the parse.
  app.parse_complete_callback([&app] {
    // `config` diagnoses the environment itself.
    for (const CLI::App* sub : app.get_subcommands()) {
      // Skips only the check; the callback of `config` still runs.
      if (sub->get_name() == "config") return;
    }
    RequireSaneEnvironment();
  });
}

int Run(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    return e.get_exit_code();
  } catch (const CLI::ParseError& e) {
    const std::string name = e.get_name();
    // CLI11 also reports help and version requests by throwing. exit() prints their text and
    // returns 0.
    if (name == "CallForHelp" || name == "CallForAllHelp" || name == "CallForVersion") {
      return app.exit(e);
    }
    std::cerr << Explain(app, e, argc, argv)
              << "\npindrel: run 'pindrel --help' for the subcommands and their options\n";
    return kExitUsage;
  }
  return kExitOk;
}

// Only prints; the caller still has to end the subcommand with a status.
void PrintError(const std::string& subcommand, const std::string& message) {
  std::cerr << "pindrel " << subcommand << ": " << message << "\n";
}

}  // namespace pindrel::cli

// Failures the service captures instead of raising (a connection that could not open, a
// statement, commit or rollback that failed, a settings load that stopped, a component that
// could not be loaded) reach the operator here: written once, with their real cause, to
// standard error (the journal under systemd) and to the error log through WriteErrorLog.
// Identical failures are rate-limited: the first is written, the ones within a minute after
// it are counted, and the count goes out with the next one after the minute, or at exit.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace pindrel {
class CSysCfg;
}

namespace pindrel::failure_log {

// The short reference of a failure, "ref " + 8 hexadecimal digits: the same for identical
// failures (same place, number and description), carried by the log line and by the answer.
std::string Reference(std::string_view where, int32_t number, std::string_view description);

// `text` with the values of password attributes (PWD=..., PASSWORD=...) replaced by "***".
std::string WithoutSecrets(std::string_view text);

// Where a settings load that stopped is reported from, whoever ran it: one failure of the
// settings file, however many loads meet it.
inline constexpr char kSettingsLoad[] = "CSysCfg.GetParameter";

// Runs config.GetParameter() and returns its result; a load that stops is reported at
// kSettingsLoad with the file and key (its notice is on standard error already).
int16_t LoadSettings(CSysCfg& config);

// Writes the failure `error` that happened at `where` as described above and returns its
// reference. The log line's description is the error's description, its native cause and
// the reference. It also goes to standard error, except a settings load's (kSettingsLoad),
// whose notice is there already. A log that cannot be written is reported on standard error;
// never raises.
std::string Report(std::string_view where, const platform::ErrorInfo& error) noexcept;

// Starts an operation of the service on this thread: failures reported from now on are the
// ones AnswerFor may find the cause of a later error in.
void BeginOperation() noexcept;

// True for an error of the environment rather than of the request: a database error, a
// component that cannot be loaded or called, a file that cannot be read or written.
bool IsOperationalFailure(const platform::ErrorInfo& error);

// The text an answer carries for a failure: a short cause with no paths, file names or
// driver details ("the database cannot be opened or reached", "a component could not be
// loaded", ...), then " (" + reference + ")".
std::string AnswerText(const platform::ErrorInfo& error, std::string_view reference);

// The one rule for an answer that carries an error's description. An operational failure is
// answered with AnswerText for the first failure reported on this thread since
// BeginOperation (captured by a wrapper, it is the cause of what was raised from there on),
// else it is reported now at `where` and answered for itself. Any other error (a request the
// service refuses, with its own text) is answered with its description, unreported.
std::string AnswerFor(std::string_view where, const platform::ErrorInfo& error) noexcept;

// Writes the counts of identical failures not yet written, to standard error and to the
// error log file last written; run at exit. Uses the C library alone.
void FlushRepeats() noexcept;

// The rate limit itself, on an explicit clock: which failures to write and what to say of the
// identical ones that were held back.
class RepeatFilter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kWindow{60};

  // One failure as the log writes it.
  struct Line {
    std::string where;
    int32_t number = 0;
    std::string description;
    // The first three fields of its log entry as the file holds them, for writing at exit,
    // when no conversion may run any more.
    std::string entry_head;
  };
  struct Verdict {
    bool write = false;  // write this failure now
    int64_t held = 0;    // identical failures held back since the last one written
  };
  // Decides for failure `line`, identified by `key`, at `now`: written when no identical one
  // was written in the window before it.
  Verdict Admit(const std::string& key, const Line& line, Clock::time_point now);
  // The failures with identical ones held back, with their counts; the counts restart at 0.
  std::vector<std::pair<Line, int64_t>> Drain();

 private:
  struct Window {
    Clock::time_point start;
    Line line;
    int64_t held = 0;
  };
  static constexpr size_t kMaxKeys = 1024;
  std::map<std::string, Window> windows_;
};

}  // namespace pindrel::failure_log

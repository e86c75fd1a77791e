/*
 * Turns failures into log entries, lines on standard error and short answers that share a
 * reference. Report masks passwords, derives the reference and asks the RepeatFilter whether the
 * failure is written or only counted; FlushRepeats writes the remaining counts at exit.
 * BeginOperation must start each operation, because Report remembers the first failure of a thread
 * and AnswerFor answers with it. The filter and the log file name are shared by the threads under
 * one mutex, while the first failure and the recursion flag belong to each thread.
 */
#include "support/failure_log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "config/CSysCfg.h"
#include "platform/codepage.h"
#include "platform/convert.h"
#include "platform/db/errors.h"
#include "platform/notice.h"
#include "support/modErrorHandling.h"

namespace pindrel::failure_log {
namespace {

namespace errnum = platform::errnum;

// What the exit handler needs: never destroyed, so that it is still there when it runs.
struct Shared {
  // Guards both members below; RepeatFilter does no locking of its own.
  std::mutex mutex;
  RepeatFilter filter;
  std::string log_file;  // the error log file last written
};

Shared& State() {
  static Shared* const state = new Shared;
  return *state;
}

// The first failure reported on this thread since BeginOperation, with its reference.
struct FirstReport {
  platform::ErrorInfo error;
  std::string reference;
};
thread_local std::optional<FirstReport> first_report;
// Set around Write in Report, so that a failure raised by the logging itself is only echoed and
// does not start another entry.
thread_local bool reporting = false;  // a report is being written on this thread

std::string Held(int64_t held) {
  return " (" + std::to_string(held) + " identical failure" + (held == 1 ? "" : "s") +
         " within a minute before were not written)";
}

// Writes "pindrel: " `lead` "WHERE NUMBER: DESCRIPTION" `tail` as one line to standard error.
void EchoLine(const RepeatFilter::Line& line, std::string_view tail,
              std::string_view lead = "") noexcept {
  try {
    platform::WriteStderrLine("pindrel: " + std::string(lead) + line.where + " " +
                              std::to_string(line.number) + ": " + line.description +
                              std::string(tail));
  } catch (...) {
    // Out of memory while building the line: it is not shown.
  }
}

// Writes one line to standard error (not for a settings load, whose notice is there already)
// and one entry to the error log. Never raises.
void Write(const RepeatFilter::Line& line) noexcept {
  std::string log_file;
  const bool settings_load = line.where == kSettingsLoad;
  if (!settings_load) EchoLine(line, "");
  try {
    log_file =
        settings_load
            ? modErrorHandling::WriteErrorLogWithoutLoad(line.where, line.number, line.description)
            : modErrorHandling::WriteErrorLog(line.where, line.number, line.description);
  } catch (...) {
    const platform::ErrorInfo e = platform::CurrentError();
    // The full entry goes to standard error together with the reason, also for a settings load, so
    // it is still shown somewhere.
    EchoLine(line, "",
             "the error log could not be written (" + std::to_string(e.number) + ": " +
                 e.description + "); lost entry: ");
  }
  if (!log_file.empty()) {
    // Remembered for FlushRepeats, which appends the last counts to this file. An empty name keeps
    // the former one.
    std::lock_guard lock(State().mutex);
    State().log_file = std::move(log_file);
  }
}

void FlushAtExit() { FlushRepeats(); }

bool IsComponentFailure(int32_t number) {
  return number == errnum::kCannotCreateObject || number == errnum::kDllLoadError ||
         number == errnum::kDllEntryNotFound;
}

bool IsComponentCallFailure(int32_t number) {
  return number == errnum::kMemberNotFound || number == errnum::kAutomationError ||
         number == errnum::kWrongArgumentCount;
}

bool IsFileFailure(int32_t number) {
  return number == errnum::kFileNotFound || number == errnum::kPermissionDenied ||
         number == errnum::kPathFileAccess || number == errnum::kPathNotFound ||
         number == errnum::kDeviceIoError || number == errnum::kDiskFull ||
         number == errnum::kBadFileNameOrNumber;
}

}  // namespace

// The same place, number and description always give the same reference, which lets it serve as
// the repeat filter's key as well as the text shown to the user.
std::string Reference(std::string_view where, int32_t number, std::string_view description) {
  // FNV-1a over the three parts, each followed by a separator byte.
  uint32_t hash = 2166136261u;
  auto mix = [&hash](std::string_view part) {
    for (unsigned char c : part) hash = (hash ^ c) * 16777619u;
    // The separator makes the borders count: without it the parts ab and c would hash like a and
    // bc.
    hash = (hash ^ 0xFFu) * 16777619u;
  };
  mix(where);
  mix(std::to_string(number));
  mix(description);
  char text[16];
  std::snprintf(text, sizeof text, "%08x", hash);
  return std::string("ref ") + text;
}

// Replaces each password value by three stars and keeps the rest: UID=sa;PWD=abc;DB=x becomes
// UID=sa;PWD=***;DB=x. Keys are found in any letter case.
std::string WithoutSecrets(std::string_view text) {
  std::string out(text);
  // Positions found in this copy are used on the original text, so upper-casing must not change
  // the length in bytes.
  const std::string upper = platform::UpperCase(out);
  std::string result;
  size_t pos = 0;
  for (;;) {
    size_t best = std::string::npos;
    size_t key_length = 0;
    for (std::string_view key : {"PWD=", "PASSWORD="}) {
      size_t at = upper.find(key, pos);
      // Only a key at the start of an attribute: PWD= in "XPWD=" is another word.
      while (at != std::string::npos && at > 0 &&
             std::isalnum(static_cast<unsigned char>(upper[at - 1]))) {
        at = upper.find(key, at + 1);
      }
      // Keeps the key that comes first in the text. npos is the largest value, so a key that was
      // not found never wins.
      if (at < best) {
        best = at;
        key_length = key.size();
      }
    }
    if (best == std::string::npos) break;
    const size_t value = best + key_length;
    size_t end = value;
    // A value in braces may contain semicolons and spaces, so it ends at the closing brace;
    // without one, everything to the end of the text is masked.
    if (end < out.size() && out[end] == '{') {
      end = out.find('}', end);
      end = end == std::string::npos ? out.size() : end + 1;
    } else {
      end = out.find_first_of("; \t\r\n", end);
      if (end == std::string::npos) end = out.size();
    }
    result += out.substr(pos, value - pos) + "***";
    // Goes on behind the value, so text inside a masked value is not searched again.
    pos = end;
  }
  return result + out.substr(pos);
}

// Returns the reference whether the entry was written or held back, and an empty text when
// building the report failed.
std::string Report(std::string_view where, const platform::ErrorInfo& error) noexcept {
  try {
    // Masked before the reference is made, so two failures that differ only in the password share
    // one reference and one repeat window.
    const std::string description = WithoutSecrets(error.description);
    const std::string reference = Reference(where, error.number, description);
    // Kept even when the filter holds the entry back, because AnswerFor still needs its reference.
    if (!first_report) first_report = FirstReport{error, reference};
    RepeatFilter::Line line{std::string(where), error.number, description, {}};
    const std::string cause = platform::Describe(error.cause);
    if (!cause.empty()) line.description += " [" + cause + "]";
    line.description += " (" + reference + ")";
    // Taken before the held count is added, since FlushRepeats puts its own count behind this
    // text.
    line.entry_head =
        platform::ToAnsi(line.where + "  " + std::to_string(line.number) + "  " + line.description);
    if (reporting) {
      // A failure reported from what writing a report calls goes no further: reports never
      // recurse.
      EchoLine(line, "");
      return reference;
    }
    RepeatFilter::Verdict verdict;
    {
      std::lock_guard lock(State().mutex);
      verdict = State().filter.Admit(reference, line, RepeatFilter::Clock::now());
    }
    if (!verdict.write) return reference;
    if (verdict.held > 0) line.description += Held(verdict.held);
    // Write is noexcept, so the flag is sure to be cleared again.
    reporting = true;
    Write(line);
    reporting = false;
    // Registered after the first entry is written, so that what writing needs outlives it.
    static const bool registered = std::atexit(FlushAtExit) == 0;
    (void)registered;
    return reference;
  } catch (...) {
    reporting = false;
    return {};
  }
}

int16_t LoadSettings(CSysCfg& config) {
  const int16_t loaded = config.GetParameter();
  // The caller still gets the 0; the report only adds the entry.
  if (loaded == 0) Report(kSettingsLoad, config.LoadError());
  return loaded;
}

void BeginOperation() noexcept { first_report.reset(); }

bool IsOperationalFailure(const platform::ErrorInfo& error) {
  return platform::db::IsDatabaseErrorNumber(error.number) || IsComponentFailure(error.number) ||
         IsComponentCallFailure(error.number) || IsFileFailure(error.number);
}

// An error that is not operational is answered with its own description. For the others the first
// failure reported in this operation wins over the one passed in, so the answer's reference leads
// to the entry where the trouble began; only without one is the error reported here.
std::string AnswerFor(std::string_view where, const platform::ErrorInfo& error) noexcept {
  try {
    if (!IsOperationalFailure(error)) return error.description;
    if (first_report) return AnswerText(first_report->error, first_report->reference);
    const std::string reference = Report(where, error);
    return AnswerText(error, reference);
  } catch (...) {
    return error.description;
  }
}

std::string AnswerText(const platform::ErrorInfo& error, std::string_view reference) {
  namespace db = platform::db;
  std::string cause;
  // The order matters: the specific causes come before the general numbers, so a failed open that
  // was due to a time-out is described as a time-out.
  if (db::IsTimeout(error.cause)) {
    cause = "the database did not answer within the time-out";
  } else if (db::IsLockConflict(error.cause)) {
    cause = "the database is locked by other work";
  } else if (db::IsStorageFull(error.cause)) {
    cause = "the database's disk is full";
  } else if (db::IsConstraintViolation(error.cause)) {
    cause = "the database refused the write";
  } else if (error.number == db::dberr::kOpenFailed || db::IsLinkLost(error.cause)) {
    cause = "the database cannot be opened or reached";
  } else if (db::IsDatabaseErrorNumber(error.number)) {
    cause = "a database operation failed";
  } else if (IsComponentFailure(error.number)) {
    cause = "a component could not be loaded";
  } else if (IsComponentCallFailure(error.number)) {
    cause = "a component call failed";
  } else if (IsFileFailure(error.number)) {
    cause = "a file could not be read or written";
  } else {
    cause = platform::StandardDescription(error.number);
  }
  return cause + " (" + std::string(reference) + ")";
}

void FlushRepeats() noexcept {
  // Held until the end, so nothing called below may call Report, which takes the same mutex.
  std::lock_guard lock(State().mutex);
  const auto held = State().filter.Drain();
  if (held.empty()) return;
  const platform::LocalStamp now = platform::LocalNow();
  const std::string stamp = now.date + "  " + now.time;
  // Binary append keeps the written CR LF as it is. Without a file name, or when the file does not
  // open, the counts go to standard error only.
  std::FILE* log = State().log_file.empty() ? nullptr : std::fopen(State().log_file.c_str(), "ab");
  for (const auto& [line, count] : held) {
    char tail[96];
    std::snprintf(tail, sizeof tail, " (%lld identical failure%s after it were not written)",
                  static_cast<long long>(count), count == 1 ? "" : "s");
    EchoLine(line, tail);
    if (log != nullptr)
      std::fprintf(log, "%s%s  %s\r\n", line.entry_head.c_str(), tail, stamp.c_str());
  }
  if (log != nullptr) std::fclose(log);
}

// The first failure of a key is written and opens a window; repeats inside it are only counted.
// With five in one window, the first is written, four are held, and the next one after the window
// is written with held 4.
RepeatFilter::Verdict RepeatFilter::Admit(const std::string& key, const Line& line,
                                          Clock::time_point now) {
  auto found = windows_.find(key);
  // Measured from the window's start and not from the last repeat, so a steady stream of failures
  // still gets an entry per window.
  if (found != windows_.end() && now - found->second.start < kWindow) {
    ++found->second.held;
    return {false, 0};
  }
  const int64_t held = found != windows_.end() ? found->second.held : 0;
  if (found == windows_.end()) {
    // Bounded: windows that have ended with nothing held are dropped first.
    if (windows_.size() >= kMaxKeys) {
      std::erase_if(windows_, [&](const auto& w) {
        return w.second.held == 0 && now - w.second.start >= kWindow;
      });
    }
    // If no room was gained, all windows go, with their held counts, to keep the bound; a known
    // failure is then written again at its next occurrence.
    if (windows_.size() >= kMaxKeys) windows_.clear();
    found = windows_.emplace(key, Window{}).first;
  }
  // Starts a new window with a count of 0; the old count was read above, before this overwrites
  // it.
  found->second = Window{now, line, 0};
  return {true, held};
}

std::vector<std::pair<RepeatFilter::Line, int64_t>> RepeatFilter::Drain() {
  std::vector<std::pair<Line, int64_t>> held;
  for (auto& [key, window] : windows_) {
    // Takes the count and sets it to 0, so that neither a second Drain nor a later Admit reports
    // the same repeats again. The windows themselves stay open.
    if (window.held > 0) held.emplace_back(window.line, std::exchange(window.held, 0));
  }
  return held;
}

}  // namespace pindrel::failure_log

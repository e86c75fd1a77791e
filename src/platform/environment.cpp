/*
 * Looks up settings in a fixed table, reads their text from the process environment and checks it
 * against the rule of the table entry. Value is the central path: Find gives the entry, Raw the
 * text and Fault the verdict, and a refusal is raised; Text, Number and CodePage build on it.
 * Slots scans the environment block itself, and Check runs the same rules over the table but
 * collects the faults. What is remembered between calls is kept per thread and so needs no lock.
 */
#include "platform/environment.h"

#include <iconv.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "platform/error.h"
#include "platform/file_view.h"

namespace pindrel::platform::env {
namespace {

constexpr const char* kSource = "pindrel.environment";
// One day, 24 * 60 * 60 seconds: the largest timeout that Fault lets through.
constexpr int64_t kMaxSeconds = 86'400;

// One line per variable; a new setting is one more line here (and a row in README.md).
constexpr Variable kVariables[] = {
    {"PINDREL_WINDIR", "/etc/pindrel", Rule::kFolder, 0,
     "the Windows folder: CONVERT.INI, SEAL.INI, components.ini, credentials.ini", false},
    {"PINDREL_MODULE_DIR", "", Rule::kFolder, 0,
     "the library's own folder (default: the folder of libpindrel.so or the executable; "
     "installed: lib/pindrel beside lib/libpindrel.so)",
     false},
    {"PINDREL_DRIVES", "/var/lib/pindrel/drives", Rule::kFolder, 0,
     "the folder holding drive letters: c:\\keys is $PINDREL_DRIVES/c/keys", false},
    {"PINDREL_DATADIR", "/var/lib/pindrel/data", Rule::kFolder, 0,
     "the folder of SQLite databases named by a bare name", false},
    {"PINDREL_CODEPAGE", "GBK", Rule::kCodePage, 0,
     "the ANSI code page of INI files, the key file and the external routines", false},
    {"PINDREL_COMPONENT_DIR", "", Rule::kFolder, 0,
     "the folder of the bundled components (default: $PINDREL_MODULE_DIR/components)", false},
    {"PINDREL_CREDENTIALS", "", Rule::kFile, 0,
     "the credentials file of the login slots (default: $PINDREL_WINDIR/credentials.ini)", false},
    {"PINDREL_DB_USER_", "", Rule::kSlots, 0, "the user of login slot n", false},
    {"PINDREL_DB_PASSWORD_", "", Rule::kSlots, 0, "the password of login slot n", true},
    {"PINDREL_DB_POOL_IDLE", "8", Rule::kCount, 10'000,
     "idle pooled database sessions kept per database and login (0: no pooling)", false},
    {"PINDREL_DB_CONNECT_TIMEOUT", "15", Rule::kSeconds, kMaxSeconds,
     "seconds a database connection attempt may take (0: no limit)", false},
    {"PINDREL_DB_COMMAND_TIMEOUT", "30", Rule::kSeconds, kMaxSeconds,
     "seconds one database statement may take, lock waits included (0: no limit)", false},
    {"PINDREL_ODBC_DRIVER", "FreeTDS", Rule::kText, 0, "the ODBC driver of database mode SQLSERVER",
     false},
    {"PINDREL_ODBC_OPTIONS", "", Rule::kText, 0,
     "further attributes appended to the ODBC string of mode SQLSERVER", false},
    {"PINDREL_PDCHECK_KEY_FILE", "", Rule::kFile, 0,
     "the key of the reference pdcheck component (default: $PINDREL_WINDIR/pdcheck.key)", false},
};

// The reference points into kVariables itself, which Value needs to work out the entry's index
// from its address. Names must match exactly, letter case included; an unknown one is a
// programming mistake rather than a bad environment, hence std::logic_error.
const Variable& Find(std::string_view name) {
  for (const Variable& v : kVariables) {
    if (v.name == name) return v;
  }
  throw std::logic_error("not an environment setting of the service: " + std::string(name));
}

// The variable's value; nullptr when it is unset or empty. The names in kVariables are
// literals, so their text ends in a NUL.
const char* Raw(const Variable& v) {
  const char* value = std::getenv(v.name.data());
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Callers append the text of Fault to this result unmasked, so those texts must go on leaving the
// value out, or a secret could reach a message.
std::string Shown(const Variable& v, const std::string& value) {
  return std::string(v.name) + "=" + (v.secret ? std::string("***") : value);
}

// Digits alone get the prefix: "18030" becomes "CP18030", while "GB18030" contains letters and
// passes unchanged.
std::string CodePageName(const std::string& value) {
  if (value.find_first_not_of("0123456789") == std::string::npos) return "CP" + value;
  return value;
}

bool IconvKnows(const std::string& code_page) {
  // Whether iconv knows a name does not change while the process runs, and opening a
  // converter costs far more than the lookup: the last answer of each thread is kept.
  thread_local std::string last_name;
  thread_local bool last_known = false;
  // An empty last_name means that this thread has no answer yet.
  if (!last_name.empty() && last_name == code_page) return last_known;
  last_name = code_page;
  // Set before the test, so that the early return in the loop leaves a refusal remembered just as
  // a success is.
  last_known = false;
  // Both directions have to open; a name that iconv converts one way only is refused.
  for (bool to_ansi : {true, false}) {
    iconv_t cd =
        to_ansi ? iconv_open(code_page.c_str(), "UTF-8") : iconv_open("UTF-8", code_page.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
  }
  return last_known = true;
}

// What is wrong with `value` for `v`; empty when its rule accepts it.
std::string Fault(const Variable& v, const std::string& value) {
  switch (v.rule) {
    case Rule::kText:
    case Rule::kSlots:
      return {};
    case Rule::kFolder:
      // A path that does not exist passes, so the folder may be created later; an existing entry
      // of another kind is refused.
      if (PathExists(value) && !IsDirectory(value)) return "is not a folder; point it at a folder";
      return {};
    case Rule::kFile:
      // Tested ahead of IsRegularFile, which would refuse a folder too, but with the less helpful
      // message.
      if (IsDirectory(value)) return "is a folder; point it at the file itself";
      if (!PathExists(value)) return "names no existing file; create it or unset the variable";
      if (!IsRegularFile(value)) return "is not a regular file";
      return {};
    case Rule::kCount:
    case Rule::kSeconds: {
      const bool digits = value.find_first_not_of("0123456789") == std::string::npos;
      // The order keeps std::stoll from throwing: it sees nothing but digits, and at most 12 of
      // them, which fit a long long. With a maximum of 86400, "86401" is refused by value and "-1"
      // by its sign. Leading zeros count towards the 12 characters.
      if (!digits || value.size() > 12 || std::stoll(value) > v.maximum) {
        return std::string("expected a whole number ") +
               (v.rule == Rule::kSeconds ? "of seconds " : "") + "from 0 to " +
               std::to_string(v.maximum) + " (default " + std::string(v.fallback) + ")";
      }
      return {};
    }
    case Rule::kCodePage:
      if (!IconvKnows(CodePageName(value))) {
        return "is not a code page this system converts (try GBK, GB18030 or 936)";
      }
      return {};
  }
  return {};
}

}  // namespace

std::span<const Variable> Variables() { return kVariables; }

std::optional<std::string> Value(std::string_view name) {
  const Variable& v = Find(name);
  // A family name is just the prefix of its variables, so a getenv of it would not find NAME0 to
  // NAME4.
  if (v.rule == Rule::kSlots) throw std::logic_error("a slot family is read with Slots()");
  const char* raw = Raw(v);
  if (raw == nullptr) return std::nullopt;
  // The value of each variable this thread last found valid. Validation catches mistakes in
  // the service's environment, and the rules that look at files cost system calls: a value
  // is checked again only when it changes, not on every read of a request.
  thread_local std::array<std::optional<std::string>, std::size(kVariables)> last_valid;
  // The entry's distance from the start of the table is its index in last_valid, so `v` has to be
  // the reference that Find returned; a copy would give a meaningless offset.
  std::optional<std::string>& known = last_valid[static_cast<size_t>(&v - kVariables)];
  // Compared with the text read just now, so a value changed by the process misses here and goes
  // through its rule.
  if (known && *known == raw) return known;
  std::string value(raw);
  if (std::string fault = Fault(v, value); !fault.empty()) {
    // Raised before anything is stored, so a bad value is checked and refused again at the next
    // read, while `known` still holds the earlier valid one.
    Raise(errnum::kInvalidArgument, kSource, Shown(v, value) + ": " + fault);
  }
  known = value;
  return value;
}

std::string Text(std::string_view name) {
  if (auto value = Value(name)) return std::move(*value);
  // The fallback does not pass through Fault, so a new table entry needs a default that its
  // readers can use as it stands; for the numeric rules that means plain digits.
  return std::string(Find(name).fallback);
}

int64_t Number(std::string_view name) {
  const Variable& v = Find(name);
  if (v.rule != Rule::kCount && v.rule != Rule::kSeconds) {
    throw std::logic_error("not a numeric setting: " + std::string(name));
  }
  // Cannot fail on a set variable, since Value has refused all but digits within the maximum;
  // unset, PINDREL_DB_CONNECT_TIMEOUT gives its fallback "15" and so 15.
  return std::stoll(Text(name));
}

// Fault tests the value in this same CodePageName form, so for a set variable the name returned is
// the one iconv accepted.
std::string CodePage(std::string_view name) { return CodePageName(Text(name)); }

std::array<std::optional<std::string>, 5> Slots(std::string_view name) {
  const Variable& v = Find(name);
  if (v.rule != Rule::kSlots) throw std::logic_error("not a slot family: " + std::string(name));
  // One pass over the environment instead of five getenv scans.
  std::array<std::optional<std::string>, 5> values;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    // At least two characters must follow the name, the digit and the '=', which keeps both index
    // reads below in range.
    if (!text.starts_with(name) || text.size() < name.size() + 2) continue;
    const char digit = text[name.size()];
    // For the family PINDREL_DB_USER_, the entry "PINDREL_DB_USER_3=app" fills slot 3 with "app",
    // while "PINDREL_DB_USER_12=app" is passed over because '2' stands where the '=' must be.
    if (digit < '0' || digit > '4' || text[name.size() + 1] != '=') continue;
    auto& slot = values[static_cast<size_t>(digit - '0')];
    if (!slot) slot = std::string(text.substr(name.size() + 2));
  }
  return values;
}

std::vector<Problem> Check() {
  std::vector<Problem> problems;
  for (const Variable& v : kVariables) {
    // Nothing is stored under the bare family name, and the rule of a family accepts any text.
    if (v.rule == Rule::kSlots) continue;
    const char* raw = Raw(v);
    if (raw == nullptr) continue;
    // Goes to Fault directly, past the values remembered by Value, so files and folders are looked
    // at afresh on each call.
    if (std::string fault = Fault(v, raw); !fault.empty()) {
      problems.push_back({std::string(v.name), Shown(v, raw) + ": " + fault});
    }
  }
  return problems;
}

}  // namespace pindrel::platform::env

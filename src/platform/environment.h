// The environment settings of the service: every PINDREL_* variable, its default, how its
// value is read and what a bad value gives. Nothing else in the code reads the environment.
// A variable counts as set when it holds a non-empty value; values are read on every call,
// so a change made by the process itself is seen at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pindrel::platform::env {

// How a variable's value is read.
enum class Rule {
  kText,      // any text
  kFolder,    // a folder; an existing entry of that name must be a folder
  kFile,      // a file that must exist and be a regular file
  kCount,     // a whole number from 0 to `maximum`
  kSeconds,   // a whole number of seconds from 0 (no limit) to `maximum`
  kCodePage,  // a code page iconv converts to and from UTF-8; a bare number N means CPN
  kSlots,     // a family NAME<n>, n one digit of a login slot (0-4); any text
};

struct Variable {
  std::string_view name;
  // The value used when the variable is not set ("" when the reader computes one).
  std::string_view fallback;
  Rule rule;
  int64_t maximum;       // kCount, kSeconds
  std::string_view use;  // what it stands for, in a few words
  bool secret;           // never shown
};

// Every variable, in the order the README lists them.
std::span<const Variable> Variables();

// The value of `name` when it is set and valid; nullopt when it is not set. Raises
// platform::Error 5 ("invalid argument", source "pindrel.environment") naming the variable
// for a value its rule refuses. `name` must be one of Variables() (else std::logic_error).
std::optional<std::string> Value(std::string_view name);
// Value(name), or the variable's fallback.
std::string Text(std::string_view name);
// A kCount or kSeconds variable as a number, its fallback when it is not set.
int64_t Number(std::string_view name);
// A kCodePage variable as the name iconv takes ("936" becomes "CP936").
std::string CodePage(std::string_view name);

// The values of a kSlots family (`name` without the digit) for slots 0 to 4: what is set
// for NAME0 ... NAME4 (a name's first entry in the environment counts).
std::array<std::optional<std::string>, 5> Slots(std::string_view name);

// One problem with the environment: the variable and what is wrong with its value.
struct Problem {
  std::string variable;
  std::string message;  // names the variable and what to do; never a secret value
};
// Every variable that is set and that its rule refuses.
std::vector<Problem> Check();

}  // namespace pindrel::platform::env

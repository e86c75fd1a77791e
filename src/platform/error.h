// The raised-error model: an error carries a number, a source and a description.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace pindrel::platform {

// Standard error numbers the system relies on.
namespace errnum {
inline constexpr int32_t kInvalidArgument = 5;  // invalid procedure call or argument
inline constexpr int32_t kOverflow = 6;
inline constexpr int32_t kOutOfMemory = 7;
inline constexpr int32_t kSubscriptOutOfRange = 9;
inline constexpr int32_t kTypeMismatch = 13;
inline constexpr int32_t kDllLoadError = 48;  // error in loading a shared library
inline constexpr int32_t kBadFileNameOrNumber = 52;
inline constexpr int32_t kFileNotFound = 53;
inline constexpr int32_t kBadFileMode = 54;
inline constexpr int32_t kFileAlreadyOpen = 55;
inline constexpr int32_t kDeviceIoError = 57;
inline constexpr int32_t kFileAlreadyExists = 58;
inline constexpr int32_t kDiskFull = 61;
inline constexpr int32_t kInputPastEnd = 62;
inline constexpr int32_t kBadRecordNumber = 63;
inline constexpr int32_t kTooManyFiles = 67;
inline constexpr int32_t kPermissionDenied = 70;
inline constexpr int32_t kPathFileAccess = 75;
inline constexpr int32_t kPathNotFound = 76;
inline constexpr int32_t kObjectNotSet = 91;
inline constexpr int32_t kInvalidPatternString = 93;
inline constexpr int32_t kInvalidUseOfNull = 94;
inline constexpr int32_t kCannotCreateObject = 429;
inline constexpr int32_t kMemberNotFound = 438;
inline constexpr int32_t kAutomationError = 440;     // a component member failed
inline constexpr int32_t kWrongArgumentCount = 450;  // a component member refused its arguments
inline constexpr int32_t kDllEntryNotFound = 453;    // a library lacks a routine
}  // namespace errnum

// The cause of a failure as the library or the kernel below reported it. The system's own
// number and description are what callers see; the cause is kept beside them as data, for the
// decisions that depend on what exactly failed and for logs.
struct NativeCause {
  enum class Origin : uint8_t { kNone, kSqlite, kOdbc, kErrno };

  Origin origin = Origin::kNone;
  int32_t code = 0;      // SQLite extended result code, ODBC native error, or errno
  std::string sqlstate;  // ODBC: the SQLSTATE of the diagnostic record that decided; else empty

  static NativeCause Sqlite(int32_t extended_code) { return {Origin::kSqlite, extended_code, {}}; }
  static NativeCause Odbc(std::string state, int32_t native_error) {
    return {Origin::kOdbc, native_error, std::move(state)};
  }
  static NativeCause Errno(int32_t err) { return {Origin::kErrno, err, {}}; }

  bool operator==(const NativeCause&) const = default;
};

// A one-line account of `cause` for logs: "SQLite result 517", "SQLSTATE 08006, native
// error 26", "errno 13 (Permission denied)"; empty for Origin::kNone.
std::string Describe(const NativeCause& cause);

// A raised error. Number(), Source() and Description() are what a capturing
// operation stores as ErrorNum / ErrorMsg; Cause() is where it came from below.
class Error : public std::runtime_error {
 public:
  Error(int32_t number, std::string source, std::string description, NativeCause cause = {});

  int32_t Number() const noexcept { return number_; }
  const std::string& Source() const noexcept { return source_; }
  const std::string& Description() const noexcept { return description_; }
  const NativeCause& Cause() const noexcept { return cause_; }

 private:
  int32_t number_;
  std::string source_;
  std::string description_;
  NativeCause cause_;
};

// The fixed English text of a standard error number ("Overflow", "Type mismatch", ...);
// "Application-defined or object-defined error" for numbers without one.
std::string StandardDescription(int32_t number);

[[noreturn]] void Raise(int32_t number, std::string source, std::string description,
                        NativeCause cause = {});
// Raises a standard error with its standard description.
[[noreturn]] void RaiseStandard(int32_t number, std::string source = {});

// Number and description of the exception being handled; call only inside a catch block.
// platform::Error keeps its own; std::bad_alloc becomes 7; any other exception 5 with its text.
struct ErrorInfo {
  int32_t number = 0;
  std::string source;
  std::string description;
  NativeCause cause;

  bool operator==(const ErrorInfo&) const = default;
};
ErrorInfo CurrentError() noexcept;

// Runs `body` with error capture: on success sets num = 0 and msg = "" and returns true; on
// any exception stores its number and description, hands the whole error (its native cause
// too) to `on_failure`, and returns false.
template <class Body, class OnFailure>
bool Capture(int32_t& num, std::string& msg, Body&& body, OnFailure&& on_failure) {
  try {
    body();
    num = 0;
    msg.clear();
    return true;
  } catch (...) {
    ErrorInfo e = CurrentError();
    num = e.number;
    msg = e.description;
    on_failure(e);
    return false;
  }
}

// Capture without anything more to do on a failure.
template <class Body>
bool Capture(int32_t& num, std::string& msg, Body&& body) {
  return Capture(num, msg, std::forward<Body>(body), [](const ErrorInfo&) {});
}

}  // namespace pindrel::platform

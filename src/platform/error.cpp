/*
 * Builds, throws and translates errors made of a number, a source and a text. Raise and
 * RaiseStandard throw an Error, the latter with the text StandardDescription holds for the number.
 * Inside a catch block, CurrentError turns whatever was thrown into an ErrorInfo. Describe words
 * the native cause separately, so it does not mix with the description.
 */
#include "platform/error.h"

#include <cstring>
#include <new>

namespace pindrel::platform {

// The base class is initialised before the members, so it copies the description while the text is
// still there, and the move into description_ comes afterwards.
Error::Error(int32_t number, std::string source, std::string description, NativeCause cause)
    : std::runtime_error(description),
      number_(number),
      source_(std::move(source)),
      description_(std::move(description)),
      cause_(std::move(cause)) {}

std::string Describe(const NativeCause& cause) {
  // Without a default case, the return after the switch answers for a value outside the
  // enumerators.
  switch (cause.origin) {
    case NativeCause::Origin::kNone:
      return {};
    case NativeCause::Origin::kSqlite:
      return "SQLite result " + std::to_string(cause.code);
    case NativeCause::Origin::kOdbc:
      return "SQLSTATE " + cause.sqlstate + ", native error " + std::to_string(cause.code);
    case NativeCause::Origin::kErrno:
      return "errno " + std::to_string(cause.code) + " (" + std::strerror(cause.code) + ")";
  }
  return {};
}

std::string StandardDescription(int32_t number) {
  switch (number) {
    case errnum::kInvalidArgument:
      return "Invalid procedure call or argument";
    case errnum::kOverflow:
      return "Overflow";
    case errnum::kOutOfMemory:
      return "Out of memory";
    case errnum::kSubscriptOutOfRange:
      return "Subscript out of range";
    case errnum::kTypeMismatch:
      return "Type mismatch";
    case errnum::kDllLoadError:
      return "Error in loading DLL";
    case errnum::kBadFileNameOrNumber:
      return "Bad file name or number";
    case errnum::kFileNotFound:
      return "File not found";
    case errnum::kBadFileMode:
      return "Bad file mode";
    case errnum::kFileAlreadyOpen:
      return "File already open";
    case errnum::kDeviceIoError:
      return "Device I/O error";
    case errnum::kFileAlreadyExists:
      return "File already exists";
    case errnum::kDiskFull:
      return "Disk full";
    case errnum::kInputPastEnd:
      return "Input past end of file";
    case errnum::kBadRecordNumber:
      return "Bad record number";
    case errnum::kTooManyFiles:
      return "Too many files";
    case errnum::kPermissionDenied:
      return "Permission denied";
    case errnum::kPathFileAccess:
      return "Path/File access error";
    case errnum::kPathNotFound:
      return "Path not found";
    case errnum::kObjectNotSet:
      return "Object variable or With block variable not set";
    case errnum::kInvalidPatternString:
      return "Invalid pattern string";
    case errnum::kInvalidUseOfNull:
      return "Invalid use of Null";
    case errnum::kCannotCreateObject:
      return "ActiveX component can't create object";
    case errnum::kMemberNotFound:
      return "Object doesn't support this property or method";
    case errnum::kAutomationError:
      return "Automation error";
    case errnum::kWrongArgumentCount:
      return "Wrong number of arguments or invalid property assignment";
    case errnum::kDllEntryNotFound:
      return "Specified DLL function not found";
    // A constant added to errnum ends here until it gets a case of its own, and RaiseStandard then
    // throws it with this general text.
    default:
      return "Application-defined or object-defined error";
  }
}

void Raise(int32_t number, std::string source, std::string description, NativeCause cause) {
  throw Error(number, std::move(source), std::move(description), std::move(cause));
}

// The cause stays at its default, Origin::kNone, for which Describe gives an empty text; Raise is
// the one to use when a native code is at hand.
void RaiseStandard(int32_t number, std::string source) {
  throw Error(number, std::move(source), StandardDescription(number));
}

ErrorInfo CurrentError() noexcept {
  try {
    // Throws the handled exception again so that the clauses below can sort it by type. With no
    // exception being handled, a bare throw ends the process through std::terminate.
    throw;
  } catch (const Error& e) {
    return {e.Number(), e.Source(), e.Description(), e.Cause()};
  } catch (const std::bad_alloc&) {
    return {errnum::kOutOfMemory, {}, StandardDescription(errnum::kOutOfMemory), {}};
  } catch (const std::exception& e) {
    // Error and std::bad_alloc both derive from std::exception, so their clauses must stay above
    // this one; otherwise an Error would lose its number and source. A std::logic_error arrives
    // here and becomes 5 with its own text.
    return {errnum::kInvalidArgument, {}, e.what(), {}};
  } catch (...) {
    // Something thrown that is no std::exception has no text to read, so the standard one is used.
    return {errnum::kInvalidArgument, {}, StandardDescription(errnum::kInvalidArgument), {}};
  }
}

}  // namespace pindrel::platform

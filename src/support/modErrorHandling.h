// The library's shared error procedures: message texts by error number, application
// errors raised with such a text, and the error log "error.txt". They keep no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pindrel::modErrorHandling {

// Added to the caller's number by RaiseAppError (hexadecimal 80040000).
inline constexpr int32_t kAppErrorBase = -2147221504;

// The message text stored for `number`. The table holds no entries, so every number gives
// the fallback text "An unknown error has occurred!". Never fails.
std::string GetResourceText(int32_t number);

// Raises a platform::Error with number `number` + kAppErrorBase, the given source and the
// text of GetResourceText(number). A number below -262144 cannot take the base within
// 32 bits: the overflow error (6) is raised instead.
[[noreturn]] void RaiseAppError(int32_t number, std::string source);

// Appends "where  number  description  yyyy-mm-dd  hh:mm:ss" and CR LF (local date and time
// of the call, 24-hour clock) to "error.txt" in the folder of "seal.ini" [ERROR] ERRORFILE
// (default "c:\errorpath"), creating the folder (its last level only) when missing.
// Captures nothing: when the folder cannot be created or the file not opened or written,
// the platform's error reaches the caller and no entry is written. Returns the file written,
// in local form.
std::string WriteErrorLog(std::string_view where, int32_t number, std::string_view description);

// The error log file as the system names it now: "seal.ini" [ERROR] ERRORFILE (read without a
// settings load) + "\error.txt", in local form.
std::string ErrorLogFile();

// WriteErrorLog without the settings load: the folder is read with GetINIData alone. For an
// entry about a settings load that stopped, which the load would only meet again.
std::string WriteErrorLogWithoutLoad(std::string_view where, int32_t number,
                                     std::string_view description);

}  // namespace pindrel::modErrorHandling

// Turns a failed ODBC call into a raised platform::Error, immediately at the call.
#pragma once

#include <sql.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/errors.h"

namespace pindrel::platform::db::odbc {

inline constexpr const char* kErrorSource = "ODBC";

// What the diagnostics of a failed call on `handle` say: description "[SQLSTATE] text" of
// each record, joined by "; " ("[HY000] <call> failed without diagnostics" when there are
// none), with every occurrence of each text in `secrets` replaced by "***". The cause is the
// SQLSTATE and native error of the record that decides what the failure means: the first
// that reports a lost link, else the first of class 23, else the first.
struct Failure {
  std::string description;
  NativeCause cause;
};
Failure ReadFailure(SQLSMALLINT handle_type, SQLHANDLE handle, std::string_view call,
                    const std::vector<std::string>& secrets = {});

// Raises the failure of a call on an established connection: a LinkLostError (number
// dberr::kOpenFailed) when the link is lost, dberr::kConstraint for class 23, else `number`.
[[noreturn]] void RaiseDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle, int32_t number,
                                   std::string_view call);

// RaiseDiagnostics unless `rc` is SQL_SUCCESS or SQL_SUCCESS_WITH_INFO.
inline void Check(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle, int32_t number,
                  std::string_view call) {
  if (!SQL_SUCCEEDED(rc)) RaiseDiagnostics(handle_type, handle, number, call);
}

}  // namespace pindrel::platform::db::odbc

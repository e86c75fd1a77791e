// Turns a failed ODBC call into a raised platform::Error, immediately at the call.
#pragma once

#include <sql.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pindrel::platform::db::odbc {

inline constexpr const char* kErrorSource = "ODBC";

// Error numbers, as the ADO providers report the same failures.
inline constexpr int32_t kConnectFailed = -2147467259;       // also a lost link
inline constexpr int32_t kStatementFailed = -2147217900;     // errors in the command
inline constexpr int32_t kIntegrityViolation = -2147217873;  // SQLSTATE class 23
inline constexpr int32_t kParameterMissing = -2147217904;    // wrong number of values
inline constexpr int32_t kTransactionActive = -2147168237;   // Begin inside a transaction
inline constexpr int32_t kNoTransaction = -2147168242;       // Commit/Rollback outside one

// True for the SQLSTATEs of a connection that is gone: class 08, PostgreSQL's 57P01
// (terminated by the administrator) and 57P02 (server crash).
bool IsLinkLostState(std::string_view sqlstate);

// What the diagnostics of a failed call on `handle` say: description "[SQLSTATE] text" of
// each record, joined by "; " ("[HY000] <call> failed without diagnostics" when there are
// none), with every occurrence of each text in `secrets` replaced by "***".
struct Failure {
  std::string description;
  bool link_lost = false;  // some record has a link-lost SQLSTATE
  bool integrity = false;  // some record has an SQLSTATE of class 23
};
Failure ReadFailure(SQLSMALLINT handle_type, SQLHANDLE handle, std::string_view call,
                    const std::vector<std::string>& secrets = {});

// Raises the failure of a call on an established connection: a LinkLostError (number
// kConnectFailed) when the link is lost, kIntegrityViolation for class 23, else `number`.
[[noreturn]] void RaiseDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle, int32_t number,
                                   std::string_view call);

// RaiseDiagnostics unless `rc` is SQL_SUCCESS or SQL_SUCCESS_WITH_INFO.
inline void Check(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle, int32_t number,
                  std::string_view call) {
  if (!SQL_SUCCEEDED(rc)) RaiseDiagnostics(handle_type, handle, number, call);
}

}  // namespace pindrel::platform::db::odbc

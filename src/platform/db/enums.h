// The enumeration values the object model takes and reports (connection, recordset, command,
// parameter), in one place, so that call sites read names instead of numbers.
#pragma once

#include <cstdint>

namespace pindrel::platform::db {

// State of a connection, recordset or command.
namespace state {
inline constexpr int32_t kClosed = 0;
inline constexpr int32_t kOpen = 1;
}  // namespace state

// Options of Connection::Open and Command::Execute.
namespace option {
inline constexpr int32_t kUnspecified = -1;       // all bits set, yet no option at all
inline constexpr int32_t kExecuteNoRecords = 128;  // Execute returns no recordset
}  // namespace option

// Command types: Command::CommandType, and the `options` of Recordset::Open.
namespace cmd {
inline constexpr int32_t kNone = 0;  // no type given: the source runs as text
inline constexpr int32_t kText = 1;
inline constexpr int32_t kTable = 2;
inline constexpr int32_t kStoredProc = 4;
inline constexpr int32_t kUnknown = 8;
inline constexpr int32_t kTableDirect = 512;
}  // namespace cmd

// Parameter directions.
namespace param {
inline constexpr int32_t kInput = 1;
inline constexpr int32_t kOutput = 2;
inline constexpr int32_t kInputOutput = 3;
inline constexpr int32_t kReturnValue = 4;
}  // namespace param

// Recordset values.
namespace rs {
// Cursor location.
inline constexpr int32_t kUseServer = 2;
inline constexpr int32_t kUseClient = 3;
// Cursor types.
inline constexpr int32_t kOpenForwardOnly = 0;
inline constexpr int32_t kOpenKeyset = 1;
inline constexpr int32_t kOpenDynamic = 2;
inline constexpr int32_t kOpenStatic = 3;
// Lock types.
inline constexpr int32_t kLockReadOnly = 1;
inline constexpr int32_t kLockPessimistic = 2;
inline constexpr int32_t kLockOptimistic = 3;
inline constexpr int32_t kLockBatchOptimistic = 4;
// Bookmarks, the rows a change affects, search direction, absolute position.
inline constexpr int32_t kBookmarkCurrent = 0;
inline constexpr int32_t kBookmarkFirst = 1;
inline constexpr int32_t kBookmarkLast = 2;
inline constexpr int32_t kAffectCurrent = 1;
inline constexpr int32_t kAffectGroup = 2;
inline constexpr int32_t kAffectAll = 3;
inline constexpr int32_t kSearchForward = 1;
inline constexpr int32_t kSearchBackward = -1;
inline constexpr int32_t kPosUnknown = -1;
inline constexpr int32_t kPosBOF = -2;
inline constexpr int32_t kPosEOF = -3;
// Save format.
inline constexpr int32_t kPersistXML = 1;
}  // namespace rs

}  // namespace pindrel::platform::db

// Database calls that end in time even when nothing below them does.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/db/session.h"

namespace pindrel::platform::db {

// How long past the command time-out a call is waited for: the server's own time-out (a
// statement time-out, a lock wait) ends a call first and reports the better cause.
inline constexpr std::chrono::seconds kDeadlineMargin{1};

// What a call that ran past its deadline raises: dberr::kOpenFailed with the time-out cause
// HYT00. Not a LinkLostError: the call may still take effect at the server, so it must not be
// tried again on another session.
class DeadlinePassedError : public Error {
 public:
  using Error::Error;
};

// Raises DeadlinePassedError naming the command time-out `seconds`, then `consequence` (what
// became of the connection).
[[noreturn]] void RaiseDeadlinePassed(int32_t seconds, const std::string& consequence);

// Wraps `session` so that, while its command time-out is not 0, each of its calls runs on a
// thread of the wrapper's own and the caller waits for it at most the command time-out plus
// kDeadlineMargin. This bounds what no time-out of the server or the driver can: a server that
// has stopped answering, or a link gone silent in the middle of a call, on which a driver
// waits for ever.
//
// A call past its deadline is abandoned: it raises DeadlinePassedError. The wrapped session is
// left to the thread, which closes it once the driver returns. From then on every call raises
// LinkLostError, InTransaction() is false and Reset() false, so the pool drops the wrapper.
// With a command time-out of 0 calls run on the caller's thread, unbounded.
std::unique_ptr<Session> WithDeadline(std::unique_ptr<Session> session);

// The session `wrapper` (from WithDeadline) wraps, its call thread ended, for a session that
// needs the thread for its first calls only; nullptr when a call was abandoned, and the
// thread keeps the session. Any other session comes back as it is.
std::unique_ptr<Session> Unwrap(std::unique_ptr<Session> wrapper);

// Sessions abandoned at a deadline whose call has not returned yet: each holds a thread and
// a connection until the driver gives up.
uint64_t AbandonedSessionCount() noexcept;

}  // namespace pindrel::platform::db

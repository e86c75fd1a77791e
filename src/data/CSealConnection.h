// The connection wrapper: picks the provider from a database mode, logs in with the login
// slot that CONVERT.INI [SYSTEM] DBUSER selects, and records the outcome of its open,
// transaction and close operations in ErrorNum / ErrorMsg instead of raising. Property reads
// and writes do not capture: a failure there reaches the caller as the platform's error.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/credentials.h"
#include "platform/error.h"

namespace pindrel {

// The wrappers' callers name the object model's values (db::rs::kOpenKeyset, db::cmd::kText,
// db::option::kUnspecified) through this short name.
namespace db = platform::db;

class CSealConnection {
 public:
  // Takes a debug id, reads the login slot and fills the five login slots. Raises type
  // mismatch (13) or overflow (6) for a DBUSER that is no 16-bit number, overflow when the
  // debug-id counter is exhausted, and permission denied (70) for a credentials file that
  // others may read.
  CSealConnection();
  CSealConnection(const CSealConnection&) = delete;
  CSealConnection& operator=(const CSealConnection&) = delete;
  // Closes the connection when it was left open (m_ConnState 1).
  ~CSealConnection();

  // Database mode: "SQLSERVER" after creation; read by COpen and by the recordset wrapper.
  std::string m_DbMode;

  int32_t ErrorNum() const { return ErrorNum_; }
  const std::string& ErrorMsg() const { return ErrorMsg_; }
  // The wrapped connection object itself.
  std::shared_ptr<platform::db::Connection> MyConnection() const { return MyConnection_; }
  // The connection's provider as it reports it; the write only stores the mode in m_DbMode.
  std::string ProviderName() const;
  void ProviderName(const std::string& szProvider);
  int32_t CmdTimeout() const;
  void CmdTimeout(int32_t lCmdTimeout);
  int32_t ConnectTimeout() const;
  void ConnectTimeout(int32_t lConnectTimeout);
  // The connection's string; the write sets it on the connection, then in m_ConnectString.
  std::string ConnectString() const;
  void ConnectString(const std::string& szConnectStr);
  std::string DefaultDbName() const;
  void DefaultDbName(const std::string& szDbName);
  int32_t ConnectMode() const;
  void ConnectMode(int32_t lMode);

  // Opens with ConnectionString (the stored string when empty) after selecting the provider
  // for m_DbMode, logging in with slot m_LoginSlot; szUser and szPwd play no part.
  // Error capture: error 9 for a slot outside 0 to 4, 5 in DB2 mode without "DATABASE" in the
  // string, else the platform's error; m_ConnState is unchanged on failure.
  void COpen(const std::string& ConnectionString, const std::string& szUser,
             const std::string& szPwd, int16_t OpenOption);
  // Error capture; BeginTrans returns the nesting level, 0 on failure.
  int32_t BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  // Closes when m_ConnState is 1 (else calls nothing); error capture.
  void CClose();

  int32_t ClassDebugID() const { return ClassDebugID_; }
  // The connection's live state: 0 closed, 1 open.
  int16_t GetState() const;

 private:
  void SelectProvider();

  int32_t ClassDebugID_ = 0;
  std::shared_ptr<platform::db::Connection> MyConnection_;
  std::string m_ConnectString;
  int32_t m_ConnState = db::state::kClosed;
  int32_t ErrorNum_ = 0;
  std::string ErrorMsg_;
  std::array<std::string, platform::db::kLoginSlots> m_LoginUser;
  std::array<std::string, platform::db::kLoginSlots> m_LoginPassword;
  int16_t m_LoginSlot = 0;
};

// Raises the error that the last capturing member of `wrapper` (a CSealRecordset or
// CSealConnection) recorded, if any: with `source`, its message, and `number` in place of
// the recorded number when one is given.
template <class Wrapper>
void RaiseRecordedError(const Wrapper& wrapper, const char* source,
                        std::optional<int32_t> number = std::nullopt) {
  if (wrapper.ErrorNum() != 0) {
    platform::Raise(number.value_or(wrapper.ErrorNum()), source, wrapper.ErrorMsg());
  }
}

}  // namespace pindrel

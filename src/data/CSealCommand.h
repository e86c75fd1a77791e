// The command wrapper: an SQL text with typed parameters run over a CSealConnection; each
// run yields a CSealRecordset. CreateParameter and ExecuteCmd capture their errors into
// ErrorNum / ErrorMsg; the other members let the platform's error reach the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/CSealConnection.h"
#include "data/CSealRecordset.h"
#include "platform/db/command.h"
#include "platform/variant.h"

namespace pindrel {

class CSealCommand {
 public:
  // Takes a debug id (overflow 6 when exhausted), then makes a new command.
  CSealCommand();
  CSealCommand(const CSealCommand&) = delete;
  CSealCommand& operator=(const CSealCommand&) = delete;

  int32_t ErrorNum() const { return ErrorNum_; }
  const std::string& ErrorMsg() const { return ErrorMsg_; }
  int32_t ClassDebugID() const { return ClassDebugID_; }

  // Gives the command the connection object of `sealconn` (object-not-set 91 for null).
  void ActiveConnection(const std::shared_ptr<CSealConnection>& sealconn);
  std::string CommandText() const;
  void CommandText(const std::string& szCmdStr);
  int32_t CommandType() const;
  void CommandType(int32_t lCmdType);
  int32_t CommandTimeout() const;
  void CommandTimeout(int32_t lCmdTimeout);
  bool IsPrepared() const;
  void IsPrepared(bool bPrepared);

  // Makes a parameter (it becomes MyParameter) and appends it to the list. Capture; a
  // refused append leaves the list unchanged and MyParameter holding the new parameter.
  void CreateParameter(const std::string& szParamName, int32_t lDataType, int32_t lDirection,
                       int32_t lDataSize, const platform::Variant& value);
  // Sets the named parameter's value, then its type, then its size to the character count of
  // the value's text (a Null value raises invalid use of Null there). Raise.
  void SetParamValue(const std::string& szParamName, int32_t lDataType,
                     const platform::Variant& CurValue);
  // The named parameter's current value (output parameters after a run). Raise.
  platform::Variant GetParamValue(const std::string& szParamName) const;
  // Runs the command; the result comes in a new recordset wrapper, returned also on failure
  // (then holding its own closed recordset; nullptr only when the wrapper itself could not be
  // created). Capture.
  std::shared_ptr<CSealRecordset> ExecuteCmd(int32_t& lRowsAffected,
                                             const std::vector<platform::Variant>& vParameters,
                                             int32_t lOptions);

 private:
  std::shared_ptr<platform::db::Command> MyCommand_;
  std::shared_ptr<platform::db::Parameter> MyParameter_;
  int32_t ClassDebugID_ = 0;
  int32_t ErrorNum_ = 0;
  std::string ErrorMsg_;
};

}  // namespace pindrel

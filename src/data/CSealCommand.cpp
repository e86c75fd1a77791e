/*
 * Wraps one platform command object that holds the text, type, timeout and parameter list, so the
 * property members simply pass through to it. A caller sets a connection and a text, adds
 * parameters in CreateParameter or changes them in SetParamValue, then calls ExecuteCmd, which
 * hands the result to a new recordset wrapper. After CreateParameter or ExecuteCmd the caller has
 * to look at ErrorNum, because neither raises.
 */
#include "data/CSealCommand.h"

#include "data/modClassIDGenerator.h"
#include "platform/convert.h"
#include "platform/error.h"

namespace pindrel {

CSealCommand::CSealCommand() {
  // In the body, not the initialiser list: MyCommand_ is declared first, and the id must be
  // taken before the command is made.
  ClassDebugID_ = modClassIDGenerator::NextClassDebugID();
  MyCommand_ = std::make_shared<platform::db::Command>();
}

void CSealCommand::ActiveConnection(const std::shared_ptr<CSealConnection>& sealconn) {
  if (!sealconn) platform::RaiseStandard(platform::errnum::kObjectNotSet, "CSealCommand");
  MyCommand_->ActiveConnection(sealconn->MyConnection());
}

std::string CSealCommand::CommandText() const { return MyCommand_->CommandText(); }
void CSealCommand::CommandText(const std::string& szCmdStr) { MyCommand_->CommandText(szCmdStr); }
int32_t CSealCommand::CommandType() const { return MyCommand_->CommandType(); }
void CSealCommand::CommandType(int32_t lCmdType) { MyCommand_->CommandType(lCmdType); }
int32_t CSealCommand::CommandTimeout() const { return MyCommand_->CommandTimeout(); }
void CSealCommand::CommandTimeout(int32_t lCmdTimeout) { MyCommand_->CommandTimeout(lCmdTimeout); }
bool CSealCommand::IsPrepared() const { return MyCommand_->Prepared(); }
void CSealCommand::IsPrepared(bool bPrepared) { MyCommand_->Prepared(bPrepared); }

void CSealCommand::CreateParameter(const std::string& szParamName, int32_t lDataType,
                                   int32_t lDirection, int32_t lDataSize,
                                   const platform::Variant& value) {
  platform::Capture(ErrorNum_, ErrorMsg_, [&] {
    MyParameter_ =
        MyCommand_->CreateParameter(szParamName, lDataType, lDirection, lDataSize, value);
    MyCommand_->GetParameters().Append(MyParameter_);
  });
}

void CSealCommand::SetParamValue(const std::string& szParamName, int32_t lDataType,
                                 const platform::Variant& CurValue) {
  // Bound as a reference, so the three writes below change the parameter held in the command's
  // list.
  platform::db::Parameter& parameter = MyCommand_->GetParameters().Item(szParamName);
  parameter.Value(CurValue);
  parameter.Type(lDataType);
  // The size is in characters of the text form: "abc" gives 3. Value and type are already replaced
  // when a Null raises here, and the size is then still the old one.
  parameter.Size(static_cast<int32_t>(platform::CharCount(CurValue.ToText())));
}

platform::Variant CSealCommand::GetParamValue(const std::string& szParamName) const {
  return MyCommand_->GetParameters().Item(szParamName).Value();
}

std::shared_ptr<CSealRecordset> CSealCommand::ExecuteCmd(
    int32_t& lRowsAffected, const std::vector<platform::Variant>& vParameters, int32_t lOptions) {
  std::shared_ptr<CSealRecordset> recordset;
  platform::Capture(ErrorNum_, ErrorMsg_, [&] {
    // Made before the run, so a failed Execute still leaves a wrapper to return; a null test does
    // not reveal a failed run, ErrorNum does.
    recordset = std::make_shared<CSealRecordset>();
    recordset->AttachRecordset(MyCommand_->Execute(lRowsAffected, vParameters, lOptions));
  });
  return recordset;
}

}  // namespace pindrel

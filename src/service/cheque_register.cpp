// The cheque register: UpdateZPGL registers a run of cheque numbers in one transaction,
// IsExistZPID tells whether any number of a range is registered already.
#include <cmath>
#include <iterator>
#include <vector>

#include "config/CSysCfg.h"
#include "data/CSealConnection.h"
#include "data/CSealRecordset.h"
#include "data/SealDatabase.h"
#include "messages/CCltRequst.h"
#include "messages/CTranXml.h"
#include "platform/convert.h"
#include "platform/db/errors.h"
#include "platform/db/upsert.h"
#include "platform/error.h"
#include "service/service_core.h"
#include "support/failure_log.h"

namespace pindrel {
namespace {

constexpr int32_t kBadRunNumber = 2006;
constexpr int32_t kDatabaseStepNumber = 2000;
constexpr char kBadRun[] = "起始支票号和结束支票号有误。";
constexpr char kMissingRange[] = "获取网点数据失败，请重试!";
constexpr char kAlreadyRegistered[] = "输入的支票号已经存在，请重新输入!";
constexpr char kMaskDigits[] = "0000000000000000";

// The first `length` characters of the sixteen-zero mask (all of it when longer).
std::string FormatMask(const std::string& cheque_no_length) {
  const double n = platform::LeadingNumber(cheque_no_length);
  const int32_t length = platform::ToInt32(n);
  if (length < 0) platform::RaiseStandard(platform::errnum::kInvalidArgument, "UpdateZPGL");
  return platform::LeftChars(kMaskDigits, static_cast<size_t>(length));
}

// Formats a numeric text with a zero mask: the number, rounded to a whole number, padded
// with zeros on the left to the mask's length (longer numbers keep all their digits).
std::string ApplyMask(const std::string& digits, const std::string& mask) {
  if (mask.empty()) return digits;
  // Digits that fit the mask come back padded as they are: their value written again has the
  // same digits, less the leading zeros that the padding puts back.
  if (digits.size() <= mask.size() && digits.size() <= 15 &&
      digits.find_first_not_of("0123456789") == std::string::npos && !digits.empty()) {
    return std::string(mask.size() - digits.size(), '0') + digits;
  }
  if (!platform::IsNumeric(digits)) return digits;
  const double value = std::round(platform::StrictNumber(digits));
  std::string text = platform::NumberText(std::fabs(value));
  if (text.size() < mask.size()) text.insert(0, mask.size() - text.size(), '0');
  return value < 0 ? "-" + text : text;
}

// The number after `current` in the run: its value + 1, cut to the rightmost mask-length
// characters, padded with the mask.
std::string NextChequeNumber(const std::string& current, const std::string& mask) {
  const std::string next = platform::NumberText(platform::LeadingNumber(current) + 1);
  return ApplyMask(platform::RightChars(next, mask.size()), mask);
}

// The numbers of a run in the order they are registered: `first` exactly as sent, then each
// following one, `span` times (none when `span` is negative).
std::vector<std::string> RunNumbers(const std::string& first, int16_t span,
                                    const std::string& mask) {
  std::vector<std::string> numbers{first};
  numbers.reserve(span > 0 ? static_cast<size_t>(span) + 1 : 1);
  for (int32_t counter = 1; counter <= span; ++counter) {
    numbers.push_back(NextChequeNumber(numbers.back(), mask));
  }
  return numbers;
}

// What a run writes into every row besides the cheque number.
struct RegisterRow {
  std::string accno, pztype, optime, opcode, shhy, opdate;
};

// ZPGL's columns in the order a batch binds them: the key first.
constexpr const char* kZpglColumns[] = {"AccNo",  "ZPID", "PZType", "OpTime",
                                        "OpCode", "SHHY", "OpDate"};

// Registers one number through the recordset: the row of the account, number and type is
// added or, when it exists, its operation columns are updated.
void WriteNumber(const std::shared_ptr<CSealConnection>& connection, const RegisterRow& run,
                 const std::string& number) {
  CSealRecordset row;
  std::string lookup = "select * from ZPGL where accno = ? and zpid = ? and pztype = ?";
  row.COpen(lookup, connection, db::rs::kOpenKeyset, db::rs::kLockOptimistic, db::cmd::kNone, 1,
            platform::Values(run.accno, number, run.pztype));
  if (row.RecordCount() <= 0) {
    // The key is stored as the look-up compares it (bound values are upper-cased), so
    // that a later run finds the row on databases that compare letter case.
    row.AddNew();
    row.SetFieldValue("AccNo", platform::Variant(platform::UpperCase(run.accno)));
    row.SetFieldValue("ZPID", platform::Variant(platform::UpperCase(number)));
    row.SetFieldValue("PZType", platform::Variant(platform::UpperCase(run.pztype)));
  } else {
    row.Edit();
  }
  row.SetFieldValue("OpTime", platform::Variant(run.optime));
  row.SetFieldValue("OpCode", platform::Variant(run.opcode));
  row.SetFieldValue("SHHY", platform::Variant(run.shhy));
  row.SetFieldValue("OpDate", platform::Variant(run.opdate));
  row.Update();
  RaiseRecordedError(row, "UpdateZPGL", kDatabaseStepNumber);
  row.CClose();
}

// Registers the whole run with the database's own upsert, a batch of rows per statement: the
// same rows as WriteNumber for each number in turn, keys upper-cased as the look-up binds them.
void WriteRunInBatches(platform::db::Connection& database, const RegisterRow& run,
                       const std::vector<std::string>& numbers) {
  const platform::Variant accno(platform::UpperCase(run.accno));
  const platform::Variant pztype(platform::UpperCase(run.pztype));
  std::vector<std::vector<platform::Variant>> rows;
  rows.reserve(numbers.size());
  for (const std::string& number : numbers) {
    rows.push_back({accno, platform::Variant(platform::UpperCase(number)), pztype,
                    platform::Variant(run.optime), platform::Variant(run.opcode),
                    platform::Variant(run.shhy), platform::Variant(run.opdate)});
  }
  platform::db::Upsert(database, "ZPGL", {std::begin(kZpglColumns), std::end(kZpglColumns)}, 3,
                       rows);
}

}  // namespace

int32_t ServiceCore::UpdateZPGL() {
  failure_log::BeginOperation();
  CCltRequst& request = CltRequst();
  std::shared_ptr<CSealConnection> connection;
  try {
    const std::string mask = FormatMask(m_objSysCfg->ChequeNoLength);

    connection =
        OpenSealConnection(m_objSysCfg->BaseMode, m_objSysCfg->ServerName, m_objSysCfg->SealBase);
    const int32_t transaction_level = connection->BeginTrans();

    std::string accno, first, last, pztype, opcode, shhy, opdate, optime;
    request.GetParam("Accno", accno);
    request.GetParam("CheckNoF", first);
    request.GetParam("CheckNoL", last);
    request.GetParam("PzTypeNo", pztype);
    request.GetParam("OpCode", opcode);
    request.GetParam("SHHY", shhy);
    request.GetParam("OpDate", opdate);
    request.GetParam("OpTime", optime);

    if (!platform::IsNumeric(first) || !platform::IsNumeric(last)) {
      platform::Raise(kBadRunNumber, "UpdateZPGL", kBadRun);
    }
    // Every number of the run must be written in one transaction; a transaction that did
    // not start would let a later failure leave part of the run registered.
    if (transaction_level == 0) {
      platform::Raise(kDatabaseStepNumber, "UpdateZPGL", connection->ErrorMsg());
    }
    const int16_t span =
        platform::ToInt16(platform::StrictNumber(last) - platform::StrictNumber(first));

    // The table is probed once: inside the run's transaction nothing can change it.
    CSealRecordset probe;
    std::string probe_sql = "select * from ZPGL where 1=0 ";
    probe.COpen(probe_sql, connection, db::rs::kOpenKeyset, db::rs::kLockOptimistic, db::cmd::kNone,
                1);
    RaiseRecordedError(probe, "UpdateZPGL", kDatabaseStepNumber);
    probe.CClose();

    const RegisterRow row{accno, pztype, optime, opcode, shhy, opdate};
    const std::vector<std::string> numbers = RunNumbers(first, span, mask);
    platform::db::Connection& database = *connection->MyConnection();
    if (platform::db::CanUpsert(database, "ZPGL",
                                {kZpglColumns[0], kZpglColumns[1], kZpglColumns[2]})) {
      WriteRunInBatches(database, row, numbers);
    } else {
      for (const std::string& number : numbers) WriteNumber(connection, row, number);
    }

    connection->CommitTrans();
    RaiseRecordedError(*connection, "UpdateZPGL", kDatabaseStepNumber);
    request.ClearFileList();
    request.ClearParamlist();
    return 0;
  } catch (...) {
    const platform::ErrorInfo error = platform::CurrentError();
    // 2000 carries a database step's failure on: it is answered as one.
    platform::ErrorInfo answered = error;
    if (answered.number == kDatabaseStepNumber) answered.number = platform::db::dberr::kStatement;
    m_strErrMsg = failure_log::AnswerFor("clsCheckMa.UpdateZPGL", answered);
    const bool database = platform::db::IsDatabaseErrorNumber(answered.number);
    Refuse(database ? Refusal::kDatabaseFailure : Refusal::kRegisterFailure, error.number);
    try {
      request.ClearFileList();
      request.ClearParamlist();
    } catch (...) {
      // The request document may lack its lists; the failure answer is still given.
    }
    if (connection) connection->RollbackTrans();
    return -1;
  }
}

int16_t ServiceCore::IsExistZPID(std::string& sError) {
  failure_log::BeginOperation();
  try {
    auto connection =
        OpenSealConnection(m_objSysCfg->BaseMode, m_objSysCfg->ServerName, m_objSysCfg->SealBase);
    const std::string begin = platform::Trim(m_objTranXml->GetParam("CheckNoBegin"));
    const std::string end = platform::Trim(m_objTranXml->GetParam("CheckNoEnd"));
    if (begin.empty() || end.empty()) {
      sError = kMissingRange;
      Refuse(Refusal::kMissingRange);
      return 0;
    }
    CSealRecordset found;
    std::string sql = "select * from ZPGL where zpid between ? and ?";
    found.COpen(sql, connection, db::rs::kOpenStatic, db::rs::kLockOptimistic, db::cmd::kNone, 1,
                platform::Values(begin, end));
    RaiseRecordedError(found, "ISEXISTZPID");
    int16_t result = 1;
    if (found.RecordCount() > 0) {
      sError = kAlreadyRegistered;
      Refuse(Refusal::kAlreadyRegistered);
      result = 0;
    }
    found.CClose();
    return result;
  } catch (...) {
    sError = failure_log::AnswerFor("clsCheckMa.IsExistZPID", platform::CurrentError());
    RefuseForCurrentError();
    return 0;
  }
}

}  // namespace pindrel

// CHECKMA: verifies the payment code written on a cheque.
#include "config/CSysCfg.h"
#include "data/CSealRecordset.h"
#include "data/SealDatabase.h"
#include "lookups/CGs.h"
#include "messages/CTranXml.h"
#include "platform/convert.h"
#include "platform/error.h"
#include "service/centre_key.h"
#include "service/payment_cipher.h"
#include "service/service_core.h"
#include "support/failure_log.h"

namespace pindrel {
namespace {

constexpr char kAccountMismatch[] = "中心与网点账号数据库不一致！";
constexpr char kChequeLost[] = "该支票已挂失!";
constexpr char kCipherNotCreated[] = "密码计算组件创建失败";
constexpr char kWrongCode[] = "输入密码不正确!";
constexpr int32_t kLookupFailed = -2;  // getzhdmfromzh: the account lookup failed
constexpr int32_t kCountFailed = -1;   // getGsTimes: the count lookup failed

}  // namespace

// Runs its checks in order and stops at the first that fails: a refusal sets the answer in
// message, passes Refuse a reason for the outcome and returns 0. Whatever is raised on the way
// becomes an answer in the catch block.
int16_t ServiceCore::CheckMa(std::string& message) {
  // Forgets the failure an earlier request left on this thread, so that AnswerFor below cannot
  // quote it for this one.
  failure_log::BeginOperation();
  try {
    const std::string zh = m_objTranXml->GetParam("ZH");
    const std::string zhdm = m_objTranXml->GetParam("ZHDM");
    const std::string zph = m_objTranXml->GetParam("ZPH");
    const std::string zplx = m_objTranXml->GetParam("ZPLX");
    const std::string zpma = m_objTranXml->GetParam("ZPMA");

    const std::string key = ReadCentreKey();
    if (key.empty()) {
      message = kCentreKeyMissing;
      Refuse(Refusal::kKeyMissing);
      return 0;
    }

    CGs gs;
    const int32_t centre_zhdm = gs.getzhdmfromzh(zh);
    if (centre_zhdm != platform::StrictInt32(zhdm)) {
      message = kAccountMismatch;
      // A failed lookup yields -2 and shares the mismatch message; only the recorded reason tells
      // the two apart.
      Refuse(centre_zhdm == kLookupFailed ? Refusal::kDatabaseFailure : Refusal::kAccountMismatch);
      return 0;
    }
    if (IsChequeLost(zhdm, zplx, zph) == 1) {
      message = kChequeLost;
      Refuse(Refusal::kChequeLost);
      return 0;
    }

    // No object is refused here, while a component that cannot be loaded raises and is answered by
    // the catch block.
    std::unique_ptr<PaymentCipher> cipher = PaymentCipher::Create();
    if (!cipher) {
      message = kCipherNotCreated;
      Refuse(Refusal::kCipherNotCreated);
      return 0;
    }
    const int32_t times =
        gs.getGsTimes(platform::StrictInt32(zhdm), zph, platform::StrictInt16(zplx));
    cipher->Feed(zh, zph, zplx, times, key);

    if (platform::StrictNumber(m_objSysCfg->GetINIData("MIMASYSTEM", "MIMA", "0", "seal.ini")) ==
        1) {
      return 1;
    }

    const std::string code = cipher->Code();
    const std::string tail = platform::RightChars(code, platform::CharCount(zpma));
    // Only as many rightmost characters as the cheque's code has are compared: with 12345678
    // computed, 5678 matches. A blank zpma is ruled out first, because the zero characters taken
    // for an empty one would equal it.
    if (!platform::Trim(zpma).empty() && zpma == tail) return 1;

    // A mismatch is not final: the old-code check decides, and its result goes to the caller as it
    // is.
    const int16_t accepted = CheckOldMima(zh, zph, zhdm, zplx, zpma);
    if (accepted == 0) {
      message = kWrongCode;
      // A count that could not be looked up went into the code as -1: the mismatch then
      // says nothing about the code on the cheque.
      Refuse(times == kCountFailed ? Refusal::kDatabaseFailure : Refusal::kWrongCode);
    }
    return accepted;
  } catch (...) {
    message = failure_log::AnswerFor("clsCheckMa.CHECKMA", platform::CurrentError());
    RefuseForCurrentError();
    return 0;
  }
}

// Only the matching GS row with the highest GSID counts: 1 when its GSCZLX is 1, so a newer row
// with another value overrides an older loss report. No row gives 0.
int16_t ServiceCore::IsChequeLost(const std::string& zhdm, const std::string& zplx,
                                  const std::string& zph) {
  auto connection =
      OpenSealConnection(m_objSysCfg->BaseMode, m_objSysCfg->ServerName, m_objSysCfg->SealBase);
  auto recordset = std::make_shared<CSealRecordset>();
  std::string sql = connection->MyConnection()->FirstRowOnly(
      "SELECT GSCZLX FROM GS WHERE GSZHDM = ? AND PZLX = ? AND GSZPH = ? ORDER BY GSID DESC");
  // The values fill the ? marks in order: zhdm, zplx, zph.
  recordset->COpen(sql, connection, db::rs::kOpenDynamic, db::rs::kLockOptimistic, db::cmd::kText,
                   1,
                   platform::Values(platform::StrictInt32(zhdm), platform::StrictInt16(zplx), zph));
  int16_t lost = 0;
  if (!recordset->IsEof()) {
    lost = platform::StrictNumber(recordset->GetFieldValue("GSCZLX")) == 1 ? 1 : 0;
  }
  recordset->CClose();
  connection->CClose();
  return lost;
}

}  // namespace pindrel

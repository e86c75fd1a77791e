// The old-code fallback: for customer profile 50, codes of the older format are verified
// against the records of MERROWAYOLDMIMA by the external routine CheckPD.
#include <algorithm>

#include "config/CSysCfg.h"
#include "data/CSealRecordset.h"
#include "data/SealDatabase.h"
#include "platform/codepage.h"
#include "platform/components.h"
#include "platform/convert.h"
#include "platform/error.h"
#include "service/service_core.h"

namespace pindrel {
namespace {

constexpr int16_t kOldCodeProfile = 50;
// Each size serves as the minimum length accepted, the number of bytes copied and the length
// passed to the routine, so the three uses change together.
constexpr size_t kRecordBytes = 30;
constexpr size_t kCodeBytes = 6;

}  // namespace

// For any other profile the answer is 0 before a connection is opened.
int16_t ServiceCore::CheckOldMima(const std::string& zh, const std::string& zph,
                                  const std::string& zhdm, const std::string& zplx,
                                  const std::string& zpma) {
  if (m_objSysCfg->Usermode != kOldCodeProfile) return 0;
  return FindOldMima(zh, zph, zhdm, zplx, zpma);
}

// Returns 1 at the first matching record the routine accepts, and 0 when it accepts none or no
// record matches. Errors are not caught here and reach the caller.
int16_t ServiceCore::FindOldMima(const std::string& /*zh*/, const std::string& zph,
                                 const std::string& /*zhdm*/, const std::string& /*zplx*/,
                                 const std::string& zpma) {
  auto connection =
      OpenSealConnection(m_objSysCfg->BaseMode, m_objSysCfg->ServerName, m_objSysCfg->SealBase);
  auto recordset = std::make_shared<CSealRecordset>();
  std::string sql = "SELECT * FROM MERROWAYOLDMIMA WHERE CHECKNO LIKE ?";
  // The leading % makes this a match on the end of the number: zph "123" also finds a stored
  // "00123".
  recordset->COpen(sql, connection, db::rs::kOpenKeyset, db::rs::kLockOptimistic, db::cmd::kNone, 1,
                   platform::Values("%" + platform::Trim(zph)));

  const int32_t rows = recordset->RecordCount();
  CheckWalkedRows(rows, "FindOldMima");

  int16_t accepted = 0;
  for (int32_t i = 0; i < rows && accepted == 0; ++i) {
    const std::string login_date = recordset->GetFieldValue("LoginDate");
    const std::string check_no = recordset->GetFieldValue("CheckNo");
    platform::Bytes data;
    recordset->GetBlobData("CheckPD", data);

    const std::string code = platform::ToAnsi(zpma);
    // The fixed-size copies below would read past the end of anything shorter. Because the test
    // sits inside the loop, a short code raises only when a record was found.
    if (code.size() < kCodeBytes || data.size() < kRecordBytes) {
      platform::RaiseStandard(platform::errnum::kSubscriptOutOfRange, "FindOldMima");
    }
    // The routine reads a 37-byte record buffer and a 9-byte code buffer, zero-filled
    // past the 30 record bytes and the 6 code bytes.
    platform::Bytes record(37, 0);
    // Bytes of the stored record after the 30th are ignored.
    std::copy_n(data.begin(), kRecordBytes, record.begin());
    platform::Bytes code_buffer(9, 0);
    std::copy_n(code.begin(), kCodeBytes, code_buffer.begin());

    const int16_t verdict = platform::CallCheckPD(
        platform::ToAnsi(login_date), platform::ToAnsi(check_no), record,
        static_cast<int32_t>(kRecordBytes), code_buffer, static_cast<int32_t>(kCodeBytes));
    // Any nonzero verdict accepts, negative ones included: -1 masked with 0xFFFF is 65535.
    if ((verdict & 0xFFFF) != 0) accepted = 1;
    recordset->MoveNext();
  }
  connection->CClose();
  return accepted;
}

}  // namespace pindrel

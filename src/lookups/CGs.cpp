/*
 * Runs account and card lookups against the database, adds rows to a table opened beforehand, and
 * decides whether an account is local. Most lookups go through RunLookup, which opens a connection
 * for that one query, and they turn failures into return codes. Adding a row needs a fixed order:
 * GsIni opens the recordset and builds the field lists, SetFieldValue fills them, and
 * WriteFieldValueToDatabase sends them. The settings in m_SysCfg are shared, so a lookup that
 * reloads them also changes what later IsLocal calls see.
 */
#include "lookups/CGs.h"

#include <algorithm>

#include "config/CSysCfg.h"
#include "data/CSealConnection.h"
#include "data/CSealRecordset.h"
#include "data/SealDatabase.h"
#include "platform/convert.h"
#include "platform/error.h"
#include "platform/notice.h"
#include "platform/wildcard.h"
#include "support/failure_log.h"
#include "support/modErrorHandling.h"

namespace pindrel {
namespace {

constexpr int32_t kLocalityError = 9999;
constexpr char kWriteSource[] = "CGs.WriteFieldValueToDatabase";

// Tells an empty result only before the first move, since walking past the last row also sets the
// end flag.
bool NoRows(CSealRecordset& rs) { return rs.IsBof() || rs.IsEof(); }

void CheckRowCount(int32_t count) { CheckWalkedRows(count, "CGs"); }

// A table name that can go into a statement as it is: ASCII letters, digits and "_", not
// starting with a digit. Left unquoted, it names the table as its creator wrote it without
// quotes on every dialect, whatever the letter case (the statement is upper-cased).
bool IsPlainName(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (const char c : name) {
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

CGs::CGs() : m_SysCfg(std::make_shared<CSysCfg>()) {}
CGs::~CGs() = default;

// Upper-cases the caller's FieldName in place, because FieldInit stores the names in upper case. A
// name that is not in the list changes nothing and still returns true; false means only that the
// lists are too short or not made yet.
bool CGs::SetFieldValue(std::string& FieldName, const std::string& FieldValue) {
  FieldName = platform::UpperCase(FieldName);
  for (size_t i = 0; i <= static_cast<size_t>(std::max<int16_t>(m_FieldCount, 0)); ++i) {
    if (i >= m_FieldNames.size()) return false;  // FieldInit has not made the lists
    if (m_FieldNames[i] == FieldName) {
      m_FieldValues[i] = FieldValue;
      break;
    }
  }
  return true;
}

void CGs::GsIni(const std::string& BaseFlag) {
  failure_log::LoadSettings(*m_SysCfg);  // a failed load is reported; the open goes on
  m_GsConn = OpenSealConnection(m_SysCfg->BaseMode, m_SysCfg->ServerName, m_SysCfg->SQLSealBase);
  m_GsRs = std::make_shared<CSealRecordset>();
  if (IsPlainName(BaseFlag)) {
    // The condition matches no row: the recordset is opened for its column names and for adding
    // rows. A table name cannot be a bound parameter, which is why IsPlainName has to accept it
    // first. With any other name the recordset stays unopened.
    std::string sql = "SELECT * FROM " + BaseFlag + " WHERE 1 = 0";
    m_GsRs->COpen(sql, m_GsConn, db::rs::kOpenStatic, db::rs::kLockOptimistic, db::cmd::kText, 1);
  }
  FieldInit(*m_GsRs);
}

// Adds one row from the values set so far. No error leaves this method: it is shown as a notice
// and the caller gets false.
bool CGs::WriteFieldValueToDatabase(int32_t gstimes) {
  try {
    if (!m_GsRs) platform::RaiseStandard(platform::errnum::kObjectNotSet, kWriteSource);
    m_GsRs->AddNew();
    RaiseRecordedError(*m_GsRs, kWriteSource);
    // Starts at 1, so the first column in the list is not written. If FieldInit kept A, B and C,
    // only B and C are set here.
    for (int16_t i = 1; i < m_FieldCount; ++i) {
      m_GsRs->SetFieldValue(m_FieldNames[i], platform::Variant(m_FieldValues[i]));
    }
    // FieldInit leaves GSTIMES out of the lists, so it is set separately; a zero leaves the column
    // unset.
    if (gstimes != 0) m_GsRs->SetFieldValue("GSTIMES", platform::Variant(gstimes));
    m_GsRs->Update();
    RaiseRecordedError(*m_GsRs, kWriteSource);
    return true;
  } catch (...) {
    platform::ShowNotice(kWriteSource,
                         platform::StandardDescription(platform::CurrentError().number));
    return false;
  }
}

bool CGs::FieldInit(CSealRecordset& InitRecordset) {
  try {
    const int16_t count = platform::ToInt16(InitRecordset.Fieldcount());
    // One slot more than there are columns, because SetFieldValue also looks at index
    // m_FieldCount, which equals `count` when no column is skipped.
    m_FieldNames.assign(static_cast<size_t>(count) + 1, "");
    m_FieldValues.assign(static_cast<size_t>(count) + 1, "");
    int16_t n = 0;
    for (int16_t k = 0; k < count; ++k) {
      std::string name = platform::UpperCase(InitRecordset.GetFieldName(k));
      // Skipped columns leave no gap. Columns ID, GSTIMES, AMT, CRC give ID and AMT in slots 0 and
      // 1 and an m_FieldCount of 2; the other three slots stay empty.
      if (name == "GSTIMES" || name == "CRC") continue;
      m_FieldNames[static_cast<size_t>(n++)] = std::move(name);
    }
    m_FieldCount = n;
    return true;
  } catch (...) {
    return false;
  }
}

// `read` runs while the recordset is open and must copy out what it needs. An exception skips both
// closes and reaches the calling lookup, which turns it into its failure code.
void CGs::RunLookup(const CSysCfg& config, std::string sql, std::vector<platform::Variant> params,
                    int32_t lock_type, const std::function<void(CSealRecordset&)>& read) {
  auto connection = OpenSealConnection(config.BaseMode, config.ServerName, config.SQLSealBase);
  auto recordset = std::make_shared<CSealRecordset>();
  recordset->COpen(sql, connection, db::rs::kOpenStatic, lock_type, db::cmd::kText, 1,
                   std::move(params));
  read(*recordset);
  recordset->CClose();
  connection->CClose();
}

// Makes a new settings object for each lookup, so nothing carries over from the previous load. The
// returned reference points into m_SysCfg, so it should not be kept across another reload.
const CSysCfg& CGs::ReloadSettings() {
  m_SysCfg = std::make_shared<CSysCfg>();
  failure_log::LoadSettings(*m_SysCfg);
  return *m_SysCfg;
}

// Returns the ZHDM found, -1 when there is no row and -2 on failure. The catch block returns -2
// itself because `result` may already be set when closing fails.
int32_t CGs::getzhdmfromzh(const std::string& zh) {
  int32_t result = -2;
  try {
    RunLookup(ReloadSettings(), "SELECT ZHDM, ACCNO FROM ZL WHERE ACCNO = ?", platform::Values(zh),
              db::rs::kLockReadOnly, [&](CSealRecordset& rs) {
                result = NoRows(rs) ? -1 : platform::StrictInt32(rs.GetFieldValue("ZHDM"));
              });
  } catch (...) {
    return -2;
  }
  return result;
}

// Returns 1 when rows were read, 0 when the row count is not positive, -1 for no rows and -2 on
// failure.
int32_t CGs::getYJZHDMfromZHDM(int32_t zhdm, std::string& YJZHDM, std::string& YJKH) {
  int32_t result = -2;
  try {
    RunLookup(ReloadSettings(),
              "SELECT YJZHDM, ZHDM, YJKNUMBER FROM YJZH WHERE ZHDM = ? AND YJKNUMBER <> ''",
              platform::Values(zhdm), db::rs::kLockReadOnly, [&](CSealRecordset& rs) {
                if (NoRows(rs)) {
                  result = -1;
                  return;
                }
                const int32_t count = rs.RecordCount();
                if (count <= 0) {
                  result = 0;
                  return;
                }
                CheckRowCount(count);
                // Works on copies, so a failure midway through the rows leaves the caller's
                // strings alone. The copies start with the text passed in, and the rows are added
                // after it.
                std::string codes = YJZHDM, cards = YJKH;
                for (int32_t i = 0; i < count; ++i) {
                  codes += rs.GetFieldValue("YJZHDM") + "#";
                  cards += rs.GetFieldValue("YJKNUMBER") + "#";
                  rs.MoveNext();
                }
                // At least one row was added, so the last character is a "#". From empty strings,
                // codes 12 and 15 give "12#15#" and then "12#15".
                codes.pop_back();
                cards.pop_back();
                YJZHDM = std::move(codes);
                YJKH = std::move(cards);
                result = 1;
              });
  } catch (...) {
    return -2;
  }
  return result;
}

// `sql` must select ACCNAME and take one parameter. The result is a heading line followed by one
// name per line, or exactly "-1" for no rows or "-2" on failure, so callers must test for those
// two first.
std::string CGs::NameList(std::string sql, const std::string& card) {
  std::string result = "-2";
  try {
    RunLookup(ReloadSettings(), std::move(sql), platform::Values(card), db::rs::kLockReadOnly,
              [&](CSealRecordset& rs) {
                if (NoRows(rs)) {
                  result = "-1";
                  return;
                }
                rs.MoveFirst();
                std::string names = "户名：\r\n";
                const int32_t count = rs.RecordCount();
                CheckRowCount(count);
                for (int32_t i = 0; i < count; ++i) {
                  names += rs.GetFieldValue("ACCNAME") + "\r\n";
                  rs.MoveNext();
                }
                result = std::move(names);
              });
  } catch (...) {
    return "-2";
  }
  return result;
}

// Returns names, not codes. XHSJ is tested for null separately because comparing null with '' is
// never true in SQL.
std::string CGs::getYJZHDMfromYJKH_KVRT(const std::string& YJKH) {
  return NameList("SELECT ACCNAME FROM ZL WHERE (XHSJ = '' OR XHSJ IS NULL) AND YJKNUMBER = ?",
                  YJKH);
}

std::string CGs::getACCNAMEfromYJKH(const std::string& YJKH) {
  return NameList(
      "SELECT ACCNAME FROM ZL WHERE ZHDM IN (SELECT ZHDM FROM YJZH WHERE YJKNUMBER = ?)", YJKH);
}

// The account number is used as a LIKE pattern, so % and _ in it act as wildcards. When several
// rows match, only the first one returned is used, and the query sets no order.
std::string CGs::getACCNAMEfromACCNO(const std::string& accno) {
  std::string result = "-2";
  try {
    RunLookup(ReloadSettings(), "SELECT ACCNAME FROM ZL WHERE ACCNO LIKE ?",
              platform::Values(accno), db::rs::kLockReadOnly, [&](CSealRecordset& rs) {
                if (NoRows(rs)) {
                  result = "-1";
                  return;
                }
                rs.MoveFirst();
                result = rs.GetFieldValue("ACCNAME");
              });
  } catch (...) {
    return "-2";
  }
  return result;
}

// Uses the first row only. Returns -1 for no rows, 0 when the row count is not positive and -2 on
// failure.
int32_t CGs::getYJZHDMfromYJKH(const std::string& YJKH) {
  int32_t result = -2;
  try {
    RunLookup(ReloadSettings(), "SELECT YJZHDM FROM YJZH WHERE YJKNUMBER = ?",
              platform::Values(YJKH), db::rs::kLockReadOnly, [&](CSealRecordset& rs) {
                if (NoRows(rs)) {
                  result = -1;
                  return;
                }
                rs.MoveFirst();
                result =
                    rs.RecordCount() <= 0 ? 0 : platform::StrictInt32(rs.GetFieldValue("YJZHDM"));
              });
  } catch (...) {
    return -2;
  }
  return result;
}

// Returns the highest GSTIMES for the three keys, or 0 when there is no row. Failure is -1 here,
// not -2 as in the other lookups.
int32_t CGs::getGsTimes(int32_t myZHDM, const std::string& myZPH, int16_t myPZLX) {
  int32_t result = -1;
  try {
    // A local settings object, so this lookup leaves m_SysCfg as it was.
    CSysCfg config;
    failure_log::LoadSettings(config);
    RunLookup(
        config,
        "SELECT * FROM GS WHERE GSZHDM = ? AND GSZPH = ? AND PZLX = ? "
        // A missing count sorts after every number on every backend, as SQL Server
        // sorts a descending order (PostgreSQL would put it first).
        "ORDER BY CASE WHEN GSTIMES IS NULL THEN 1 ELSE 0 END, GSTIMES DESC",
        platform::Values(myZHDM, myZPH, myPZLX), db::rs::kLockOptimistic, [&](CSealRecordset& rs) {
          // The first row holds the answer: counts of 3, null and 7 sort as 7, 3, null, giving 7.
          result =
              rs.IsBof() && rs.IsEof() ? 0 : platform::StrictInt32(rs.GetFieldValue("GSTIMES"));
        });
  } catch (...) {
    return -1;
  }
  return result;
}

// Uses the connection GsIni opened, so GsIni must have run first. A failure is raised, not
// returned, because false already means the account is not local.
bool CGs::IsLocalByWdh(const std::string& accno, const platform::Variant& /*IsYwChl*/) {
  try {
    CSealRecordset rs;
    std::string sql = "SELECT wdh FROM ZL WHERE ACCNO = ?";
    rs.COpen(sql, m_GsConn, db::rs::kOpenStatic, db::rs::kLockReadOnly, db::cmd::kText, 1,
             platform::Values(accno));
    // The row count is tested first so that no field is read from an empty result.
    const bool local = rs.RecordCount() > 0 && rs.GetFieldValue("wdh") == m_SysCfg->DepartID;
    rs.CClose();
    return local;
  } catch (...) {
    modErrorHandling::RaiseAppError(kLocalityError, "CAccControl:IsLocalByWdh Method");
  }
}

bool CGs::IsLocal(const std::string& accno, const platform::Variant& IsYwChl) {
  try {
    // An error raised by IsLocalByWdh passes through the catch below and is raised again under
    // this method's name.
    if (m_SysCfg->m_nIsLocalByWdh == 1) return IsLocalByWdh(accno, IsYwChl);
    const std::vector<std::string> patterns = m_SysCfg->GetAccNoType();
    for (int16_t i = 0; i < m_SysCfg->TotalAccNo; ++i) {
      // The first matching pattern decides. at() turns a TotalAccNo larger than the list into an
      // exception, and so into kLocalityError, instead of a read past the end.
      if (platform::MatchesLikePattern(accno, patterns.at(static_cast<size_t>(i)))) return true;
    }
    return false;
  } catch (...) {
    modErrorHandling::RaiseAppError(kLocalityError, "CAccControl:IsLocal Method");
  }
}

}  // namespace pindrel

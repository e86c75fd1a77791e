#include "lookups/CGs.h"

#include "config/CSysCfg.h"
#include "data/CSealConnection.h"
#include "data/CSealRecordset.h"
#include "data/SealDatabase.h"
#include "platform/convert.h"
#include "platform/error.h"

namespace pindrel {
namespace {

constexpr int32_t kStatic = 3;
constexpr int32_t kReadOnly = 1;
constexpr int32_t kOptimistic = 3;
constexpr int32_t kMaxRows = 32768;  // the rows are counted in 16 bits

bool NoRows(CSealRecordset& rs) { return rs.IsBof() || rs.IsEof(); }

void CheckRowCount(int32_t count) {
  if (count > kMaxRows) platform::RaiseStandard(platform::errnum::kOverflow, "CGs");
}

}  // namespace

CGs::CGs() : m_SysCfg(std::make_shared<CSysCfg>()) {}
CGs::~CGs() = default;

void CGs::RunLookup(const CSysCfg& config, std::string sql, std::vector<platform::Variant> params,
                    int32_t lock_type, const std::function<void(CSealRecordset&)>& read) {
  auto connection = OpenSealConnection(config.BaseMode, config.ServerName, config.SQLSealBase);
  auto recordset = std::make_shared<CSealRecordset>();
  recordset->COpen(sql, connection, kStatic, lock_type, 1, 1, std::move(params));
  read(*recordset);
  recordset->CClose();
  connection->CClose();
}

const CSysCfg& CGs::ReloadSettings() {
  m_SysCfg = std::make_shared<CSysCfg>();
  m_SysCfg->GetParameter();
  return *m_SysCfg;
}

int32_t CGs::getzhdmfromzh(const std::string& zh) {
  int32_t result = -2;
  try {
    RunLookup(ReloadSettings(), "SELECT ZHDM, ACCNO FROM ZL WHERE ACCNO = ?", {zh}, kReadOnly,
              [&](CSealRecordset& rs) {
                result = NoRows(rs) ? -1 : platform::StrictInt32(rs.GetFieldValue("ZHDM"));
              });
  } catch (...) {
    return -2;
  }
  return result;
}

int32_t CGs::getYJZHDMfromZHDM(int32_t zhdm, std::string& YJZHDM, std::string& YJKH) {
  int32_t result = -2;
  try {
    RunLookup(ReloadSettings(),
              "SELECT YJZHDM, ZHDM, YJKNUMBER FROM YJZH WHERE ZHDM = ? AND YJKNUMBER <> ''", {zhdm},
              kReadOnly, [&](CSealRecordset& rs) {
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
                std::string codes = YJZHDM, cards = YJKH;
                for (int32_t i = 0; i < count; ++i) {
                  codes += rs.GetFieldValue("YJZHDM") + "#";
                  cards += rs.GetFieldValue("YJKNUMBER") + "#";
                  rs.MoveNext();
                }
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

std::string CGs::NameList(std::string sql, const std::string& card) {
  std::string result = "-2";
  try {
    RunLookup(ReloadSettings(), std::move(sql), {card}, kReadOnly, [&](CSealRecordset& rs) {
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

std::string CGs::getYJZHDMfromYJKH_KVRT(const std::string& YJKH) {
  return NameList("SELECT ACCNAME FROM ZL WHERE (XHSJ = '' OR XHSJ IS NULL) AND YJKNUMBER = ?", YJKH);
}

std::string CGs::getACCNAMEfromYJKH(const std::string& YJKH) {
  return NameList(
      "SELECT ACCNAME FROM ZL WHERE ZHDM IN (SELECT ZHDM FROM YJZH WHERE YJKNUMBER = ?)", YJKH);
}

std::string CGs::getACCNAMEfromACCNO(const std::string& accno) {
  std::string result = "-2";
  try {
    RunLookup(ReloadSettings(), "SELECT ACCNAME FROM ZL WHERE ACCNO LIKE ?", {accno}, kReadOnly,
              [&](CSealRecordset& rs) {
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

int32_t CGs::getYJZHDMfromYJKH(const std::string& YJKH) {
  int32_t result = -2;
  try {
    RunLookup(ReloadSettings(), "SELECT YJZHDM FROM YJZH WHERE YJKNUMBER = ?", {YJKH}, kReadOnly,
              [&](CSealRecordset& rs) {
                if (NoRows(rs)) {
                  result = -1;
                  return;
                }
                rs.MoveFirst();
                result = rs.RecordCount() <= 0 ? 0 : platform::StrictInt32(rs.GetFieldValue("YJZHDM"));
              });
  } catch (...) {
    return -2;
  }
  return result;
}

int32_t CGs::getGsTimes(int32_t myZHDM, const std::string& myZPH, int16_t myPZLX) {
  int32_t result = -1;
  try {
    CSysCfg config;
    config.GetParameter();
    RunLookup(config,
              "SELECT * FROM GS WHERE GSZHDM = ? AND GSZPH = ? AND PZLX = ? ORDER BY GSTIMES DESC",
              {myZHDM, myZPH, myPZLX}, kOptimistic, [&](CSealRecordset& rs) {
                result = rs.IsBof() && rs.IsEof() ? 0
                                                  : platform::StrictInt32(rs.GetFieldValue("GSTIMES"));
              });
  } catch (...) {
    return -1;
  }
  return result;
}

}  // namespace pindrel

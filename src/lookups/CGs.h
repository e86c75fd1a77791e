// Account and loss-report lookups on the seal database. Each lookup opens its own
// connection and recordset with freshly loaded settings, reads one result and closes both;
// no lookup raises: each answers with fixed values for nothing found and for failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/variant.h"

namespace pindrel {

class CSealRecordset;
class CSysCfg;

class CGs {
 public:
  CGs();
  ~CGs();

  // The configuration object; replaced by a freshly loaded one by every lookup except
  // getGsTimes.
  std::shared_ptr<CSysCfg> m_SysCfg;

  // ZHDM of the account with number `zh`: -1 when there is none, -2 on failure.
  int32_t getzhdmfromzh(const std::string& zh);
  // Appends "code#…" and "card#…" of the seal-card links of account `zhdm` (the final "#"
  // cut): 1; 0 when the record count is not positive; -1 when nothing; -2 on failure.
  int32_t getYJZHDMfromZHDM(int32_t zhdm, std::string& YJZHDM, std::string& YJKH);
  // "户名：" + CR LF + each account name of the seal card not yet cancelled + CR LF;
  // "-1" when nothing, "-2" on failure.
  std::string getYJZHDMfromYJKH_KVRT(const std::string& YJKH);
  // The same list for the accounts linked to the seal card through YJZH.
  std::string getACCNAMEfromYJKH(const std::string& YJKH);
  // The name of the first account whose number matches the like-pattern `accno`.
  std::string getACCNAMEfromACCNO(const std::string& accno);
  // YJZHDM of the first link of seal card `YJKH`: -1 when nothing, 0 when the record count
  // is not positive, -2 on failure.
  int32_t getYJZHDMfromYJKH(const std::string& YJKH);
  // The highest loss-report count of the cheque: 0 when it has none, -1 on failure.
  int32_t getGsTimes(int32_t myZHDM, const std::string& myZPH, int16_t myPZLX);

 private:
  // Runs one lookup: opens the seal database with `config`'s settings, runs `sql` with
  // `params`, and hands the open recordset to `read`. Closes everything before returning.
  // Any failure on the way raises to the caller.
  static void RunLookup(const CSysCfg& config, std::string sql, std::vector<platform::Variant> params,
                        int32_t lock_type, const std::function<void(CSealRecordset&)>& read);
  // Replaces m_SysCfg by a newly loaded configuration object.
  const CSysCfg& ReloadSettings();
  // The name list shared by the two seal-card name lookups.
  std::string NameList(std::string sql, const std::string& card);
};

}  // namespace pindrel

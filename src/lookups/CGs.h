// Account and loss-report lookups on the seal database, a one-row record for inserting into
// a table of it (made for the loss-report table GS), and the checks whether an account
// belongs to this site. Each lookup opens its own connection and recordset with freshly
// loaded settings, reads one result and closes both; no lookup raises: each answers with
// fixed values for nothing found and for failure. The locality checks raise their failures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/variant.h"

namespace pindrel {

class CSealConnection;
class CSealRecordset;
class CSysCfg;

class CGs {
 public:
  CGs();
  ~CGs();

  // The configuration object; replaced by a freshly loaded one by every lookup except
  // getGsTimes. The record and the locality checks read it as it stands.
  std::shared_ptr<CSysCfg> m_SysCfg;

  // The record: the connection and the (empty, open) recordset of GsIni, through which the
  // row is added; IsLocalByWdh queries over the same connection. Null before GsIni.
  std::shared_ptr<CSealConnection> m_GsConn;
  std::shared_ptr<CSealRecordset> m_GsRs;
  // Names in use in m_FieldNames: the table's upper-case column names in table order,
  // GSTIMES and CRC left out. Both lists have the table's column count + 1 positions, those
  // beyond the names in use empty; a value belongs to the name at its position.
  int16_t m_FieldCount = 0;
  std::vector<std::string> m_FieldNames;
  std::vector<std::string> m_FieldValues;

  // Upper-cases FieldName (the caller's variable receives it) and stores FieldValue at the
  // first of the positions 0 to m_FieldCount whose name equals it. True also when no name
  // does (GSTIMES and CRC never do); false when GsIni has not made the lists.
  bool SetFieldValue(std::string& FieldName, const std::string& FieldValue);
  // Opens m_GsConn with the settings of m_SysCfg (loaded afresh) and m_GsRs on the empty
  // result of the table BaseFlag, then FieldInit. BaseFlag must be a plain name (letters,
  // digits, "_"); any other text, like a missing table or a failed open, leaves m_GsRs
  // closed and the lists with their single empty position.
  void GsIni(const std::string& BaseFlag);
  // Adds a row to m_GsRs with the values of positions 1 to m_FieldCount - 1 as text (the
  // name at position 0, the table's key, is not written), GSTIMES = gstimes unless 0 (then
  // the database's default), and writes it. On any failure, the refused add or write
  // included, an operator notice shows the standard text of the error's number and the
  // result is false; the unwritten row stays pending and m_GsRs's ErrorNum tells the error.
  bool WriteFieldValueToDatabase(int32_t gstimes);
  // Makes the lists anew from the columns of InitRecordset (none when it is not open) and
  // sets m_FieldCount. False on failure, with the lists as far as they were filled.
  bool FieldInit(CSealRecordset& InitRecordset);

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

  // Whether the first ZL row of account `accno`, read over m_GsConn, has the branch number
  // wdh equal to m_SysCfg's DepartID; false when there is no row. IsYwChl plays no part.
  // Raises application error 9999 ("CAccControl:IsLocalByWdh Method") on any failure,
  // also when GsIni has not run.
  bool IsLocalByWdh(const std::string& accno, const platform::Variant& IsYwChl);
  // IsLocalByWdh when m_SysCfg's m_nIsLocalByWdh is 1; otherwise whether `accno` matches
  // one of its account-number like-patterns. Raises application error 9999
  // ("CAccControl:IsLocal Method") on any failure, one of IsLocalByWdh included.
  bool IsLocal(const std::string& accno, const platform::Variant& IsYwChl);

 private:
  // Runs one lookup: opens the seal database with `config`'s settings, runs `sql` with
  // `params`, and hands the open recordset to `read`. Closes everything before returning.
  // Any failure on the way raises to the caller.
  static void RunLookup(const CSysCfg& config, std::string sql,
                        std::vector<platform::Variant> params, int32_t lock_type,
                        const std::function<void(CSealRecordset&)>& read);
  // Replaces m_SysCfg by a newly loaded configuration object.
  const CSysCfg& ReloadSettings();
  // The name list shared by the two seal-card name lookups.
  std::string NameList(std::string sql, const std::string& card);
};

}  // namespace pindrel

// The configuration object: single-key access to the INI files, the settings table of
// "seal.ini" loaded into public members, and read access to the lists the load builds.
// Every class that needs a setting creates its own instance.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"

namespace pindrel {
namespace platform {
class ProfileSnapshot;
}

// A condition on the column ACCNO with "?" placeholders, and the values to bind to them in
// placeholder order.
struct LocalQuery {
  std::string condition;
  std::vector<std::string> values;
};

class CSysCfg {
 public:
  // The instance's "seal.ini" is the one beside the library's file when it exists, else the
  // path in "CONVERT.INI" [SYSTEM] INITCFG, else "SEAL.INI" in the Windows folder; it is
  // chosen when the instance first reads or writes it, so an instance made to read another
  // file (CONVERT.INI) never looks for it.
  CSysCfg();

  // Reads one key. A file argument "seal.ini" in any letter case means the instance's file;
  // any other name is used as given (a bare name lives in the Windows folder). A missing
  // file, section or key, or an empty value, gives lpDefault. The result has surrounding
  // spaces removed. Never fails.
  std::string GetINIData(std::string lpApplicationName, std::string lpKeyName,
                         std::string lpDefault, std::string lpFileName) const;

  // Writes one key (file argument as in GetINIData), creating file, section and key when
  // missing. A failed write is not reported and leaves the file as it was.
  void SetIniData(std::string lpApplicationName, std::string lpKeyName, std::string lpString,
                  std::string lpFileName) const;

  // The instance's "seal.ini" as chosen at first use: the one beside the library when it
  // exists, else CONVERT.INI [SYSTEM] INITCFG, else "SEAL.INI" of the Windows folder.
  const std::string& SealIniFile() const { return IniPath(); }

  // [LOGIN] CURHY of the instance's file, read afresh at every call.
  std::string CurHy() const;

  // Loads the settings table into the members below and rebuilds the lists, reading one
  // snapshot of the instance's file taken at the start (so one load sees one version of the
  // file and looks at it once). Returns -1 after a complete load. On any failure the load stops at
  // the failing key, an operator notice titled "系统提示" tells "初始化系统参数错误！" with the
  // error's description and, in parentheses, the file and key, and the result is 0; members read
  // before the failing key keep their new values, the others what they held.
  //
  // A load that finds the same parsed content of the file as the thread's last complete load,
  // on an instance whose members that a load may leave untouched hold what they held then,
  // takes that load's outcome instead of reading every key again: the same outcome, since a
  // load depends on nothing else. A load that wrote to the file is never reused.
  int16_t GetParameter();

  // The description of the error that stopped this instance's last load; empty when that
  // load completed or none ran. Every stopped load also counts in ProcessFailures().
  const std::string& LoadFailure() const { return load_failure_; }
  // The same error with the file and key named: description "<file> [SECTION] KEY=value:
  // <description>" (only "<file>: <description>" when a list or a profile failed).
  const platform::ErrorInfo& LoadError() const { return load_error_; }

  // The account-number patterns of the last load (a copy; empty before the first load).
  std::vector<std::string> GetAccNoType() const;

  // Entries of the lists of the last load. An index at or beyond the list's count gives
  // empty text (GetAccNoLen: -1, GetCheckUsefulLifeKinds: 0); a negative index raises
  // subscript out of range (9).
  std::string GetAccNo(int16_t index) const;
  int16_t GetAccNoLen(int16_t index) const;  // the pattern's length in characters
  std::string GetBankAccNo(int16_t index) const;
  std::string GetAccType(int16_t index) const;
  std::string GetAccUse(int16_t index) const;
  std::string GetAccState(int16_t index) const;
  int16_t GetCheckUsefulLifeKinds(int16_t index) const;

  // The double-seal quota of cheque type nPztype: the first special quota listed for it,
  // else the general quota m_DoubleSealQuota.
  double GetDoubleSealQuotaByPztype(int16_t nPztype) const;

  // "(ACCNO LIKE ? OR ...)", one test per account-number pattern in index order, each value
  // the pattern trimmed with "?" turned into "_" and "*" into "%". Raises invalid argument
  // (5) when there is no pattern (no load yet).
  LocalQuery GetLocalQueryString() const;

  // Database settings ([DATABASESET], [SQLSERVER]); SealBase, YwBase and LocalBase are
  // copies of SQLSealBase, SQLYwBase and SQLLocalBase.
  std::string BaseMode;
  std::string SealSource;
  std::string LocalSource;
  std::string YwSource;
  std::string SQLSealBase;
  std::string SQLYwBase;
  std::string SQLLocalBase;
  std::string ServerName;
  std::string SealBase;
  std::string YwBase;
  std::string LocalBase;

  // [BANKPARAM]
  int16_t m_nIsLocalByWdh = 0;
  int16_t DepartIdLength = 0;
  std::string Shdh;
  int16_t IFDOWNLOADPARAM = 0;
  int16_t IFDOWNLOADJKBZDEF = 0;
  int16_t IFDOWNLOADPZTYPE = 0;
  int16_t IFCENTRE = 0;
  std::string DepartID;
  std::string DQH;
  std::string m_strAreaId;
  std::string JKJWDH;
  int16_t MANAGEPARAM = 0;
  int16_t TotalAccNo = 0;
  int32_t MaxAccNoLen = 0;  // the longest account-number pattern, in characters
  int16_t TotalBankAccno = 0;
  int16_t TotalAccType = 0;
  int16_t TotalAccUse = 0;
  int16_t TotalAccState = 0;
  std::string ChequeNoLength;
  int16_t ChgSealDelay = 0;
  std::string YjCardID;
  int16_t BankLevel = 0;
  int16_t IFDOWLOADWDDZ = 0;
  int16_t WDHLEN = 0;
  int16_t WDHMAXLEN = 0;
  int16_t WDHMINLEN = 0;

  // [SEALMODE], [XTCHX]
  int16_t iSealMode = 0;
  int16_t HideChkMod = 0;
  int16_t IFQUERYCENTRE = 0;
  int16_t IFJCCENTRE = 0;
  int16_t IFSHOWTODAYZL = 0;  // a second read of [XTCHX] IFQUERYCENTRE
  int16_t SHOWWFH = 0;

  // [YWCHL]
  int16_t m_nAutoGenerateYjknumber = 0;
  int16_t m_nIfGetMaxYjknumberFromCenter = 0;
  int16_t m_nWdhBeginInAccno = 0;
  int16_t m_nInputWdh = 0;
  int16_t m_nIfWriteYjkLogToYwLog = 0;
  int16_t m_nYjkQysjEnable = 0;
  int32_t m_MaxBoundAccNum = 0;
  int16_t m_CommunityYjk = 0;
  int16_t IfAllowOtherManModifyAccInfo = 0;
  int16_t IsXtwh = 0;
  int16_t IFSETCALENDER = 0;
  int16_t IFLOCKHYLOGIN = 0;
  int16_t IFDownLoadYWLog = 0;
  int16_t IFQueryCentreLog = 0;
  std::string SealDrive;
  int16_t IsNeedConfirm = 0;
  int16_t IsAdmPC = 0;
  std::string UpdbPath;
  int16_t CheckYzh = 0;
  std::string BackupPath;
  int16_t IsCentre = 0;
  int16_t PARAMETER = 0;
  int16_t ACCTRANSFER = 0;
  int16_t HYTREE = 0;
  std::string AccNoFilePath;

  // [NETPARAM] (with [BANKPARAM] PRINTLINES, PRINTFONT)
  int16_t HaveMainHost = 0;
  std::string MainHostIP;
  std::string PARAMETERIP;
  std::string MainPort;
  std::string HostIP;
  std::string Port;
  std::string LoginID;
  std::string YwID;
  int16_t IsMaster = 0;
  int16_t LocalPcID = 0;
  int16_t IsSingle = 0;
  std::string BatPort;
  std::string ZhHost;
  int16_t PrintLines = 0;
  int16_t PrintFont = 0;
  std::string HOSTBASEMODE;
  std::string HOSTSEALBASE;
  std::string HOSTYWBASE;
  std::string HOSTLOCALBASE;
  std::string HOSTSERVER;

  // [ONLINEPARAM], [CENTRE]
  std::string OnlineHostIP;
  std::string OnlinePort;
  int16_t m_nIfWriteInterfaceData = 0;
  std::string RevPath;
  std::string SendPath;
  std::string UnpackPath;
  std::string SavePath;
  int16_t IfdownloadAllYj = 0;
  int16_t m_nDownloadSealDelay = 0;

  // [AUTOTRAN]; PassWord is a credential, copied as the file holds it and never shown.
  std::string ClientUser;
  std::string PassWord;
  std::string rev_SrcFile;
  std::string rev_DesFile;
  std::string snd_SrcFile;
  std::string snd_DesFile;
  std::string snd_SrcLogFile;
  std::string snd_DesLogFile;
  std::string LogFilePath;

  // [HYADM]
  int16_t HydhLen = 0;
  int16_t HypwdLen = 0;
  int32_t TranPort = 0;
  bool IsFixedQx = false;
  bool IsRManHY = false;
  int16_t AuditHy = 0;
  int16_t SFZHLEN = 0;
  int16_t IFDOWNLOADALLHY = 0;
  int16_t ContrMimaCount = 0;
  bool ISControlMimaCount = false;
  bool IsBDMANAGEHY = false;
  int16_t HYOPMODE = 0;
  int16_t HYMANAGEMODE = 0;

  // [YWSH]
  int16_t IfAllowOtherManModifyShFlag = 0;
  int16_t IfGetAccnoByF8 = 0;
  int16_t IfAllowManualPassedAudit = 0;
  int16_t IfBranchCheck = 0;
  int16_t WDFHENABLE = 0;
  int16_t IfShowOldYjk = 0;

  // [DOWNLOADFTP], [UPLOADTOFTP]; the passwords are credentials, never shown.
  std::string DOWNURL;
  std::string DOWNDIR;
  std::string URLUserName;
  std::string URLPassWord;
  std::string FTPUserName;
  std::string FTPPassWord;
  std::string FTPUPLOADURL;
  std::string UPLOADTIME;
  std::string UPLOADFilePath;

  // [GSMK]
  int16_t m_nYjkGsTerm = 0;
  std::string GsSQBFILE;
  int16_t IFXF = 0;
  int16_t IFYJKGSJG = 0;
  int16_t IFPJGSJG = 0;
  int16_t IFZHDJJD = 0;
  int16_t MIMAGS = 0;
  std::string XFSQBFILE;
  std::string GSHostIP;
  std::string GSPort;
  int16_t IFDownLoadGS = 0;

  // [SBMK]
  int16_t m_nIfShowSealSeriesNo = 0;
  int16_t DelTmpDoubleSeal = 0;
  int16_t YYZCS = 0;
  int16_t YYRate = 0;
  int16_t m_nTotalSpecialDoubleSealQuota = 0;
  int16_t m_nIfSendPjsblogToCenter = 0;
  int16_t m_nMoneyLen = 0;
  int16_t m_IfChequeLenMustEqualMaxLen = 0;
  int16_t m_CheckUsefulLife = 0;
  int16_t m_TotalCheckUsefulLifeKind = 0;
  int16_t m_nIfContinueByCheckUsefulLife = 0;
  int16_t m_IfQueryBlackListAndGs = 0;
  int16_t m_IfAllowPjReSeal = 0;
  double m_DoubleSealQuota = 0;
  int16_t m_DoubleSeal = 0;
  int16_t m_ZxDelay = 0;

  // [YJK], [gzseal], [ssCenter], [agent]
  int16_t m_nIfAllowModiSameYjkno = 0;
  int16_t IfHintContinueDuplicateYjk = 0;
  int16_t YJKLEN = 0;
  int16_t m_GzEnable = 0;
  int16_t m_nCurdayManualSet = 0;
  int16_t m_nIfWriteHistoryZl = 0;

  // [USER]: the customer-profile number of MODE (0 for a text that is no label) and the
  // sub-mode of SubMode (unchanged for a text that is no label).
  int16_t Usermode = 0;
  int16_t m_SubUserMode = 0;

  // [HALVERN], loaded only for customer profile 47.
  int16_t m_nFontSize = 0;
  int32_t m_nCurrentX = 0;
  int32_t m_nCurrentY = 0;

  // [CORVELLE], loaded only for customer profile 51.
  std::string m_crvlHostIp;
  std::string m_crvlPort;

 private:
  struct LoadStep;
  static std::span<const LoadStep> LoadOrder();
  // The largest of entries 0 to n-1 of `list`, or 0 when none is larger than 0.
  static int32_t GetMaxLen(const std::vector<int16_t>& list, int32_t n);

  // The instance's file for a file argument "seal.ini" in any letter case, else the argument.
  const std::string& FileFor(const std::string& lpFileName) const;
  const std::string& IniPath() const;  // chooses m_strIniPath on first use

  // The load's steps; each reads from `file`, the snapshot of the instance's file.
  using Snapshot = platform::ProfileSnapshot;
  struct RememberedLoad;
  static std::array<std::optional<RememberedLoad>, 2>& LastLoads();  // this thread's
  // Every member equal: what the load starts from, whichever members its steps touch.
  bool operator==(const CSysCfg&) const = default;
  void TakeLoad(const CSysCfg& loaded);
  void RunStep(const LoadStep& step, const Snapshot& file);
  void CopyDatabaseNames(const Snapshot& file);
  void LoadAccNoTypes(const Snapshot& file);
  void LoadBankAccNos(const Snapshot& file);
  void LoadAccTypes(const Snapshot& file);
  void LoadAccUses(const Snapshot& file);
  void LoadAccStates(const Snapshot& file);
  void LoadSpecialDoubleSealQuotas(const Snapshot& file);
  void LoadCheckUsefulLifeKinds(const Snapshot& file);
  void LoadUserMode(const Snapshot& file);
  void LoadSubUserMode(const Snapshot& file);

  // Makes `list` `count` entries long and reads them from the numbered keys prefix0),
  // prefix1), ... of `section` with `convert` applied to each text; `fallback(i)` is the
  // default of key i. A failing entry leaves the ones before it read and the rest empty.
  template <class T, class Fallback, class Convert>
  static void ReadNumbered(std::vector<T>& list, const Snapshot& file, const char* section,
                           const char* prefix, int count, Fallback fallback, Convert convert);

  // Full path or bare name of the instance's "seal.ini"; empty until IniPath() chose it.
  mutable std::optional<std::string> m_strIniPath;
  bool load_wrote_ = false;  // the running load wrote to the file
  std::string load_failure_;
  platform::ErrorInfo load_error_;
  std::string load_key_;  // "[SECTION] KEY=value" of the running load's current key

  std::vector<std::string> AccNoType;
  std::vector<int16_t> AccNoLen;
  std::vector<std::string> BankAccNo;
  std::vector<std::string> AccType;
  std::vector<std::string> AccUse;
  std::vector<std::string> AccState;
  std::vector<int16_t> m_SpecialDoubleSealPztype;
  std::vector<double> m_SpecialDoubleSealQuota;
  std::vector<int16_t> m_CheckUsefulLifeKind;
};

}  // namespace pindrel

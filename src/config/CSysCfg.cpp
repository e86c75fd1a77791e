/*
 * Loads a settings object from an INI file, reads and writes single keys, and answers lookups on
 * the loaded lists. A load takes one snapshot of the file and runs a table of steps over it in
 * order; a step may rely on members filled earlier, as defaults, list sizes or the profile that
 * enables it. Each thread remembers up to two loads that wrote nothing and copies their result
 * when the same document meets an equal object. An exception during the steps is caught, recorded
 * in the object and shown as a notice, and the caller gets 0 instead of -1.
 */
#include "config/CSysCfg.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/convert.h"
#include "platform/error.h"
#include "platform/file_view.h"
#include "platform/notice.h"
#include "platform/paths.h"
#include "platform/process_counters.h"
#include "platform/profile.h"

namespace pindrel {
namespace {
namespace fs = std::filesystem;

// The buffer the profile read is given: values are cut to 255 bytes of their ANSI form.
constexpr size_t kProfileBuffer = 256;

// Customer profiles that read a section of their own.
constexpr int16_t kHalvernProfile = 47;
constexpr int16_t kCorvelleProfile = 51;

// The default of every account-number pattern: the digits 201 and any nine characters.
constexpr const char* kDefaultAccNoPattern = "201?????????";

// The conversions of the load: "number" is the leading-number read rounded to 16 bits.
int16_t Number(const std::string& text) { return platform::ToInt16(platform::LeadingNumber(text)); }
double Real(const std::string& text) { return platform::LeadingNumber(text); }
// Changes nothing; it lets text lists pass through ReadNumbered like the numeric ones.
std::string Text(std::string text) { return text; }

// A key's value as GetINIData gives it: the value read, else the default; trimmed.
std::string ReadKey(const platform::ProfileSnapshot& file, std::string_view section,
                    std::string_view key, std::string fallback) {
  std::string value;
  // The default is chosen before trimming. It is therefore trimmed as well, and a value that trims
  // to nothing does not bring the default back.
  if (file.Read(section, key, kProfileBuffer, value) == 0) value = std::move(fallback);
  return platform::Trim(value);
}

// A list sized by a count read from the file cannot have fewer than `minimum` entries.
void RequireCount(int count, int minimum) {
  // Stops a negative count before ReadNumbered casts it to size_t, where -1 would become an
  // enormous size. With a minimum of 0 a count of 0 passes; with a minimum of 1 it raises.
  if (count < minimum) platform::RaiseStandard(platform::errnum::kSubscriptOutOfRange);
}

// The labels of [USER] MODE and their customer-profile numbers; no label gives 21. The
// profiles without a name of their own are labelled "客户" and their two-digit number.
const std::vector<std::pair<std::string, int16_t>>& CustomerProfiles() {
  // Built on first use and then shared by later loads.
  static const std::vector<std::pair<std::string, int16_t>> table = [] {
    std::vector<std::pair<std::string, int16_t>> t = {
        {"普通银行", 0}, {"银行1", 1},     {"银行2", 2},    {"银行3", 3},
        {"银行4", 4},    {"银行5", 5},     {"银行6", 6},    {"日志输出", 26},
        {"HALVERN", 47}, {"MERROWAY", 50}, {"CORVELLE", 51}};
    // Fills in the numbers that have no label above: 7 becomes "客户07" and 12 becomes "客户12", while
    // 21, 26, 47, 50 and 51 are passed over.
    for (int16_t n = 7; n <= 52; ++n) {
      bool named = std::any_of(t.begin(), t.end(), [n](const auto& e) { return e.second == n; });
      if (n == 21 || named) continue;
      t.emplace_back((n < 10 ? "客户0" : "客户") + std::to_string(n), n);
    }
    return t;
  }();
  return table;
}

// Entry `index` of `list` when it lies below `count`, else `none`; a negative index is
// out of range.
template <class T>
T EntryOrNone(const std::vector<T>& list, int count, int16_t index, T none) {
  // With four entries and a count of 4, index 3 gives the last entry, 4 gives `none` and -1
  // raises. The list size is checked as well as the count, because the two are separate members
  // and can differ after a load that failed between them.
  if (index < 0) platform::RaiseStandard(platform::errnum::kSubscriptOutOfRange);
  if (index >= count || static_cast<size_t>(index) >= list.size()) return none;
  return list[static_cast<size_t>(index)];
}

}  // namespace

// One step of the settings load: a key read into a member with a conversion, or a
// procedure for the blocks that are more than one key (lists, copies, label tables). A step
// with a profile runs only when Usermode, loaded before it, equals that profile.
struct CSysCfg::LoadStep {
  // Selects the conversion in RunStep. It must agree with the member type held in `target`,
  // because RunStep fetches the member with std::get, which throws on a mismatch.
  enum class Kind { kText, kNumber, kLongNumber, kStrictNumber, kFlag, kReal, kProcedure };
  // A literal default, or a member already loaded (a 16-bit one written as decimal text).
  using Default = std::variant<const char*, std::string CSysCfg::*, int16_t CSysCfg::*>;
  using Target =
      std::variant<std::string CSysCfg::*, int16_t CSysCfg::*, int32_t CSysCfg::*, bool CSysCfg::*,
                   double CSysCfg::*, void (CSysCfg::*)(const Snapshot&)>;
  // Cannot collide with a real profile, since LoadUserMode assigns numbers from 0 to 52.
  static constexpr int16_t kEveryProfile = -1;

  Kind kind;
  const char* section;
  const char* key;
  Default fallback;
  Target target;
  int16_t profile = kEveryProfile;
};

// Returns the steps in the order they must run. The list procedures need the count read just
// before them, WDHMAXLEN and WDHMINLEN fall back on WDHLEN, the HOST names fall back on the SQL
// names, and the last steps need Usermode. A step moved above one it depends on would work with
// the value the object held before the load.
std::span<const CSysCfg::LoadStep> CSysCfg::LoadOrder() {
  using C = CSysCfg;
  using K = LoadStep::Kind;
  using D = LoadStep::Default;
  // This helper and those after it tie a kind to its member type, so a key paired with a member of
  // the wrong type does not compile.
  auto text = [](const char* s, const char* k, D d, std::string C::*m) {
    return LoadStep{K::kText, s, k, d, m};
  };
  auto number = [](const char* s, const char* k, D d, int16_t C::*m) {
    return LoadStep{K::kNumber, s, k, d, m};
  };
  auto long_number = [](const char* s, const char* k, D d, int32_t C::*m) {
    return LoadStep{K::kLongNumber, s, k, d, m};
  };
  auto strict = [](const char* s, const char* k, D d, int16_t C::*m) {
    return LoadStep{K::kStrictNumber, s, k, d, m};
  };
  auto flag = [](const char* s, const char* k, D d, bool C::*m) {
    return LoadStep{K::kFlag, s, k, d, m};
  };
  auto real = [](const char* s, const char* k, D d, double C::*m) {
    return LoadStep{K::kReal, s, k, d, m};
  };
  // Section, key and default stay blank because RunStep does not look at them for a procedure.
  auto run = [](void (C::*procedure)(const Snapshot&)) {
    return LoadStep{K::kProcedure, "", "", "", procedure};
  };
  auto only = [](int16_t profile, LoadStep step) {
    step.profile = profile;
    return step;
  };
  // Static, so the returned span stays valid after the call. The steps hold member pointers, not
  // values, which lets one table serve every object.
  static const LoadStep kSteps[] = {
      text("DATABASESET", "BASEMODE", "ACCESS", &C::BaseMode),
      text("SQLSERVER", "SEALSOURCE", "SEALSET", &C::SealSource),
      text("SQLSERVER", "LOCALSOURCE", "LOCALSET", &C::LocalSource),
      text("SQLSERVER", "YWSOURCE", "YWSET", &C::YwSource),
      text("SQLSERVER", "SEALBASE", "SEAL", &C::SQLSealBase),
      text("SQLSERVER", "YWBASE", "YW", &C::SQLYwBase),
      text("SQLSERVER", "LOCALBASE", "LOCAL", &C::SQLLocalBase),
      text("SQLSERVER", "SERVER", "localhost", &C::ServerName),
      run(&C::CopyDatabaseNames),

      number("BANKPARAM", "IsLocalByWdh", "0", &C::m_nIsLocalByWdh),
      number("BANKPARAM", "DepartIdLength", "8", &C::DepartIdLength),
      text("BANKPARAM", "SHDH", "", &C::Shdh),
      number("BANKPARAM", "IFDOWNLOADPARAM", "0", &C::IFDOWNLOADPARAM),
      number("BANKPARAM", "IFDOWNLOADJKBZDEF", "0", &C::IFDOWNLOADJKBZDEF),
      number("BANKPARAM", "IFDOWNLOADPZTYPE", "0", &C::IFDOWNLOADPZTYPE),
      number("BANKPARAM", "IFCENTRE", "0", &C::IFCENTRE),
      text("BANKPARAM", "DEPARTID", "1", &C::DepartID),
      text("BANKPARAM", "DQH", "1", &C::DQH),
      text("BANKPARAM", "AreaId", "000", &C::m_strAreaId),
      text("BANKPARAM", "JKJWDH", "", &C::JKJWDH),
      number("BANKPARAM", "MANAGEPARAM", "0", &C::MANAGEPARAM),

      strict("BANKPARAM", "TOTALACCNO", "1", &C::TotalAccNo),
      run(&C::LoadAccNoTypes),
      strict("BANKPARAM", "TOTALBANKACCNO", "-1", &C::TotalBankAccno),
      run(&C::LoadBankAccNos),
      strict("BANKPARAM", "TOTALACCTYPE", "4", &C::TotalAccType),
      run(&C::LoadAccTypes),
      strict("BANKPARAM", "TotalAccUse", "0", &C::TotalAccUse),
      run(&C::LoadAccUses),
      strict("BANKPARAM", "TotalAccState", "0", &C::TotalAccState),
      run(&C::LoadAccStates),

      text("BANKPARAM", "CHEQUENOLENGTH", "4", &C::ChequeNoLength),
      strict("BANKPARAM", "CHGSEALDELAY", "10", &C::ChgSealDelay),
      text("BANKPARAM", "YJCARDID", "8", &C::YjCardID),
      number("BANKPARAM", "BankLevel", "0", &C::BankLevel),
      number("BANKPARAM", "IFDOWLOADWDDZ", "0", &C::IFDOWLOADWDDZ),
      number("BANKPARAM", "WDHLEN", "6", &C::WDHLEN),
      number("BANKPARAM", "WDHMAXLEN", &C::WDHLEN, &C::WDHMAXLEN),
      number("BANKPARAM", "WDHMINLEN", &C::WDHLEN, &C::WDHMINLEN),

      number("SEALMODE", "IFONLINE", "0", &C::iSealMode),
      number("SEALMODE", "HideChkMod", "0", &C::HideChkMod),
      number("XTCHX", "IFQUERYCENTRE", "0", &C::IFQUERYCENTRE),
      number("XTCHX", "IFJCCENTRE", "0", &C::IFJCCENTRE),
      number("XTCHX", "IFQUERYCENTRE", "0", &C::IFSHOWTODAYZL),
      number("XTCHX", "SHOWWFH", "0", &C::SHOWWFH),

      number("YWCHL", "AutoGenerateYjknumber", "0", &C::m_nAutoGenerateYjknumber),
      number("YWCHL", "IfGetMaxYjknumberFromCenter", "0", &C::m_nIfGetMaxYjknumberFromCenter),
      number("YWCHL", "WdhBeginInAccno", "1", &C::m_nWdhBeginInAccno),
      number("YWCHL", "InputWdh", "0", &C::m_nInputWdh),
      number("YWCHL", "IfWriteYjkLogToYwLog", "0", &C::m_nIfWriteYjkLogToYwLog),
      number("YWCHL", "YjkQysjEnable", "0", &C::m_nYjkQysjEnable),
      long_number("YWCHL", "MaxBoundAccNum", "100", &C::m_MaxBoundAccNum),
      number("YWCHL", "CommunityYjk", "0", &C::m_CommunityYjk),
      number("YWCHL", "IfAllowOtherManModifyAccInfo", "0", &C::IfAllowOtherManModifyAccInfo),
      number("YWCHL", "XTWH", "0", &C::IsXtwh),
      number("YWCHL", "IFSETCALENDER", "0", &C::IFSETCALENDER),
      number("YWCHL", "IFLOCKHYLOGIN", "0", &C::IFLOCKHYLOGIN),
      number("YWCHL", "IFDownLoadYWLog", "0", &C::IFDownLoadYWLog),
      number("YWCHL", "IFQueryCentreLog", "0", &C::IFQueryCentreLog),
      text("YWCHL", "SEALDRIVE", "C:", &C::SealDrive),
      strict("YWCHL", "NEEDCONFIRM", "1", &C::IsNeedConfirm),
      strict("YWCHL", "ADMPC", "0", &C::IsAdmPC),
      text("YWCHL", "UPDBPATH", "C:\\SEAL\\STORE", &C::UpdbPath),
      strict("YWCHL", "CHECKYZH", "0", &C::CheckYzh),
      text("YWCHL", "BACKUPPATH", "c:\\backup", &C::BackupPath),
      number("YWCHL", "ISCENTRE", "0", &C::IsCentre),
      number("YWCHL", "PARAMETER", "0", &C::PARAMETER),
      number("YWCHL", "ACCTRANSFER", "0", &C::ACCTRANSFER),
      number("YWCHL", "HYTREE", "0", &C::HYTREE),
      text("YWCHL", "AccNoFilePath", "c:\\quilbers\\accno.txt", &C::AccNoFilePath),

      strict("NETPARAM", "HAVEMAINHOST", "0", &C::HaveMainHost),
      text("NETPARAM", "MAINHOST", "", &C::MainHostIP),
      text("NETPARAM", "PARAMETERIP", "", &C::PARAMETERIP),
      text("NETPARAM", "MAINPORT", "1600", &C::MainPort),
      text("NETPARAM", "HOST", "", &C::HostIP),
      text("NETPARAM", "PORT", "1600", &C::Port),
      text("NETPARAM", "LOGINID", "", &C::LoginID),
      text("NETPARAM", "TRANSID", "", &C::YwID),
      number("NETPARAM", "MASTER", "0", &C::IsMaster),
      number("NETPARAM", "PCNO", "1", &C::LocalPcID),
      number("NETPARAM", "IsSingle", "0", &C::IsSingle),
      text("NETPARAM", "BATPORT", "1900", &C::BatPort),
      text("NETPARAM", "ZHHOST", "", &C::ZhHost),
      strict("BANKPARAM", "PRINTLINES", "60", &C::PrintLines),
      strict("BANKPARAM", "PRINTFONT", "10", &C::PrintFont),
      text("NETPARAM", "HOSTBASEMODE", &C::BaseMode, &C::HOSTBASEMODE),
      text("NETPARAM", "HOSTSEALBASE", &C::SQLSealBase, &C::HOSTSEALBASE),
      text("NETPARAM", "HOSTYWBASE", &C::SQLYwBase, &C::HOSTYWBASE),
      text("NETPARAM", "HOSTLOCALBASE", &C::SQLLocalBase, &C::HOSTLOCALBASE),
      text("NETPARAM", "HOSTSERVER", &C::HostIP, &C::HOSTSERVER),

      text("ONLINEPARAM", "HOST", "", &C::OnlineHostIP),
      text("ONLINEPARAM", "PORT", "1600", &C::OnlinePort),
      number("CENTRE", "IfWriteInterFaceData", "0", &C::m_nIfWriteInterfaceData),
      text("CENTRE", "RECEIVEPATH", "C:\\RECEIVE", &C::RevPath),
      text("CENTRE", "SENDPATH", "C:\\SEND", &C::SendPath),
      text("CENTRE", "UNPACKPATH", "C:\\UNPACK", &C::UnpackPath),
      text("CENTRE", "SAVEPATH", "C:\\SAVE", &C::SavePath),
      number("CENTRE", "IfDownloadAllYj", "0", &C::IfdownloadAllYj),
      number("CENTRE", "DownloadSealDelay", "0", &C::m_nDownloadSealDelay),

      text("AUTOTRAN", "USER", "", &C::ClientUser),
      text("AUTOTRAN", "PASSWORD", "", &C::PassWord),
      text("AUTOTRAN", "REV_SRCFILE", "", &C::rev_SrcFile),
      text("AUTOTRAN", "REV_DESFILE", "", &C::rev_DesFile),
      text("AUTOTRAN", "SND_SRCFILE", "", &C::snd_SrcFile),
      text("AUTOTRAN", "SND_DESFILE", "", &C::snd_DesFile),
      text("AUTOTRAN", "SND_LOGSRCFILE", "", &C::snd_SrcLogFile),
      text("AUTOTRAN", "SND_LOGDESFILE", "", &C::snd_DesLogFile),
      text("AUTOTRAN", "LOGFILEPATH", "", &C::LogFilePath),

      strict("HYADM", "HYDHLEN", "4", &C::HydhLen),
      strict("HYADM", "HYPWDLEN", "6", &C::HypwdLen),
      long_number("HYADM", "TRANPORT", "1700", &C::TranPort),
      flag("HYADM", "FIXEDQX", "0", &C::IsFixedQx),
      flag("HYADM", "RMANHY", "0", &C::IsRManHY),
      number("HYADM", "AUDITHY", "0", &C::AuditHy),
      number("HYADM", "SFZHLEN", "18", &C::SFZHLEN),
      number("HYADM", "IFDOWNLOADALLHY", "0", &C::IFDOWNLOADALLHY),
      number("HYADM", "CONTRMIMACOUNT", "3", &C::ContrMimaCount),
      flag("HYADM", "ISCONTRMIMACOUNT", "0", &C::ISControlMimaCount),
      flag("HYADM", "BDMANAGEHY", "0", &C::IsBDMANAGEHY),
      number("HYADM", "HYOPMODE", "0", &C::HYOPMODE),
      number("HYADM", "HYMANAGEMODE", "0", &C::HYMANAGEMODE),

      number("YWSH", "IfAllowOtherManModifyShFlag", "0", &C::IfAllowOtherManModifyShFlag),
      number("YWSH", "IfGetAccnoByF8", "1", &C::IfGetAccnoByF8),
      number("YWSH", "IfAllowManualPassedAudit", "0", &C::IfAllowManualPassedAudit),
      strict("YWSH", "IfBranchCheck", "0", &C::IfBranchCheck),
      number("YWSH", "WDFHENABLE", "0", &C::WDFHENABLE),
      number("YWSH", "IfShowOldYjk", "0", &C::IfShowOldYjk),

      text("DOWNLOADFTP", "DOWNURL", "", &C::DOWNURL),
      text("DOWNLOADFTP", "DOWNDIR", "", &C::DOWNDIR),
      text("DOWNLOADFTP", "UserName", "", &C::URLUserName),
      text("DOWNLOADFTP", "PassWord", "", &C::URLPassWord),
      text("UPLOADTOFTP", "FTPUserName", "", &C::FTPUserName),
      text("UPLOADTOFTP", "FTPPassWord", "", &C::FTPPassWord),
      text("UPLOADTOFTP", "FTPUPLOADURL", "", &C::FTPUPLOADURL),
      text("UPLOADTOFTP", "UPLOADTIME", "", &C::UPLOADTIME),
      text("UPLOADTOFTP", "UPLOADFilePath", "", &C::UPLOADFilePath),

      number("GSMK", "YjkGsTerm", "3", &C::m_nYjkGsTerm),
      text("GSMK", "GSSQBFILE", "C:\\QUILBERS\\bin\\Excels\\GS.xls", &C::GsSQBFILE),
      number("GSMK", "IFXF", "0", &C::IFXF),
      number("GSMK", "IFYJKGSJG", "0", &C::IFYJKGSJG),
      number("GSMK", "IFPJGSJG", "0", &C::IFPJGSJG),
      number("GSMK", "IFZHDJJD", "0", &C::IFZHDJJD),
      number("GSMK", "MIMAGS", "0", &C::MIMAGS),
      text("GSMK", "XFSQBFILE", "C:\\QUILBERS\\bin\\Excels\\XF.xls", &C::XFSQBFILE),
      text("GSMK", "GSHOST", &C::HostIP, &C::GSHostIP),
      text("GSMK", "GSPORT", "8080", &C::GSPort),
      strict("GSMK", "IFDOWNLOADGS", "0", &C::IFDownLoadGS),

      number("SBMK", "IfShowSealSeriesNo", "0", &C::m_nIfShowSealSeriesNo),
      number("SBMK", "DelTmpDoubleSeal", "1", &C::DelTmpDoubleSeal),
      number("SBMK", "YYZCS", "1000", &C::YYZCS),
      number("SBMK", "YYRate", "100", &C::YYRate),
      number("sbmk", "TotalSpecialDoubleSealQuota", "0", &C::m_nTotalSpecialDoubleSealQuota),
      run(&C::LoadSpecialDoubleSealQuotas),
      number("SBMK", "IfSendPjsblogToCenter", "0", &C::m_nIfSendPjsblogToCenter),
      number("SBMK", "MoneyLen", "10", &C::m_nMoneyLen),
      number("SBMK", "IfChequeLenMustEqualMaxLen", "1", &C::m_IfChequeLenMustEqualMaxLen),
      number("SBMK", "CheckUsefulLife", "10", &C::m_CheckUsefulLife),
      strict("SBMK", "TotalCheckUsefulLifeKind", "1", &C::m_TotalCheckUsefulLifeKind),
      run(&C::LoadCheckUsefulLifeKinds),
      number("SBMK", "IfContinueByCheckUsefulLife", "0", &C::m_nIfContinueByCheckUsefulLife),
      number("SBMK", "IfQueryBlackListAndGs", "0", &C::m_IfQueryBlackListAndGs),
      number("SBMK", "IfAllowPjReSeal", "1", &C::m_IfAllowPjReSeal),
      real("SBMK", "DoubleSealQuota", "0", &C::m_DoubleSealQuota),
      number("SBMK", "DoubleSeal", "0", &C::m_DoubleSeal),
      number("SBMK", "ZxDelay", "0", &C::m_ZxDelay),

      number("YJK", "IfAllowModiSameYjkno", "0", &C::m_nIfAllowModiSameYjkno),
      number("YJK", "IfHintContinueDuplicateYjk", "0", &C::IfHintContinueDuplicateYjk),
      number("YJK", "YJKLENGTH", "8", &C::YJKLEN),
      number("gzseal", "gzenable", "0", &C::m_GzEnable),
      number("ssCenter", "CurdayManualSet", "0", &C::m_nCurdayManualSet),
      number("agent", "IfWriteHistoryZl", "0", &C::m_nIfWriteHistoryZl),

      run(&C::LoadUserMode),
      run(&C::LoadSubUserMode),
      only(kHalvernProfile, number("HALVERN", "FontSize", "12", &C::m_nFontSize)),
      only(kHalvernProfile, long_number("HALVERN", "CurrentX", "100", &C::m_nCurrentX)),
      only(kHalvernProfile, long_number("HALVERN", "CurrentY", "100", &C::m_nCurrentY)),
      only(kCorvelleProfile, text("CORVELLE", "HostIp", "localhost", &C::m_crvlHostIp)),
      only(kCorvelleProfile, text("CORVELLE", "Port", "2000", &C::m_crvlPort)),
  };
  return kSteps;
}

CSysCfg::CSysCfg() = default;

const std::string& CSysCfg::IniPath() const {
  // The choice is made at the first call and kept by the object, so a seal.ini that appears later
  // does not move it to another file.
  if (!m_strIniPath) {
    // Every configuration object of a request makes the same choice: it is made once per view.
    thread_local platform::ViewMemo<std::string> chosen;
    m_strIniPath = chosen.Get({}, [this] {
      const auto beside = platform::ResolveFile((platform::ModuleFolder() / "seal.ini").string());
      // The seal.ini beside the module comes first; otherwise INITCFG in CONVERT.INI names the
      // file, with SEAL.INI as the default. Asking for CONVERT.INI does not lead back into
      // IniPath, because FileFor redirects the name SEAL.INI alone.
      return beside ? beside->string() : GetINIData("SYSTEM", "INITCFG", "SEAL.INI", "CONVERT.INI");
    });
  }
  return *m_strIniPath;
}

// "seal.ini" in whatever case leads to the chosen file, while "CONVERT.INI" comes back unchanged.
// The result refers either to the object's own path or to the argument, so it must not be used
// after either is gone.
const std::string& CSysCfg::FileFor(const std::string& lpFileName) const {
  // The name is handed on as given, not upper-cased: the file lookup itself ignores case.
  return platform::UpperCase(lpFileName) == "SEAL.INI" ? IniPath() : lpFileName;
}

std::string CSysCfg::GetINIData(std::string lpApplicationName, std::string lpKeyName,
                                std::string lpDefault, std::string lpFileName) const {
  // Takes a snapshot for this one read, where GetParameter uses a single snapshot for the whole
  // load.
  return ReadKey(platform::ProfileSnapshot(FileFor(lpFileName)), lpApplicationName, lpKeyName,
                 std::move(lpDefault));
}

// Changes the file but not the members already loaded; those follow at the next load.
void CSysCfg::SetIniData(std::string lpApplicationName, std::string lpKeyName, std::string lpString,
                         std::string lpFileName) const {
  platform::WriteProfileString(lpApplicationName, lpKeyName, lpString, FileFor(lpFileName));
}

// Reads the file at the time of the call instead of returning a loaded member.
std::string CSysCfg::CurHy() const { return GetINIData("LOGIN", "CURHY", "", IniPath()); }

// A complete load without a write: the content it read, the whole instance before it and
// after it. A load is a function of those two alone, so a load that starts from an equal
// instance on the same content ends as this one did, whatever members its steps leave alone.
struct CSysCfg::RememberedLoad {
  // Compared by pointer, not by content. Holding the document here keeps it alive, so its address
  // cannot be reused by a different one while the entry exists.
  std::shared_ptr<const platform::ProfileDocument> document;
  CSysCfg before;
  CSysCfg after;
};

// Two entries: a request's fresh instances and an instance loaded again each find theirs.
std::array<std::optional<CSysCfg::RememberedLoad>, 2>& CSysCfg::LastLoads() {
  // One pair per thread, so no lock is needed, and a load made on one thread is not found by
  // another.
  thread_local std::array<std::optional<RememberedLoad>, 2> last;
  return last;
}

void CSysCfg::TakeLoad(const CSysCfg& loaded) {
  // The assignment below overwrites the whole object, so its own choice of file is set aside first
  // and put back afterwards.
  std::optional<std::string> own_file = std::move(m_strIniPath);
  *this = loaded;
  m_strIniPath = std::move(own_file);
}

// Returns -1 on success and 0 on failure. After a failure the members set by earlier steps keep
// their new values and the later ones their old, so the object should not be used as if it were
// loaded.
int16_t CSysCfg::GetParameter() {
  try {
    // Cleared before the comparison and before the copy into `before`, so an earlier failure is
    // not carried into a remembered load.
    load_failure_.clear();
    load_error_ = {};
    load_key_.clear();
    const platform::ProfileSnapshot file(IniPath());
    auto& loads = LastLoads();
    for (const std::optional<RememberedLoad>& load : loads) {
      // Both conditions are needed: some steps leave members alone, so the same document can give
      // different results for objects that started out different.
      if (load && load->document == file.Document() && load->before == *this) {
        TakeLoad(load->after);
        return -1;
      }
    }
    // Copied before the first step, since the steps change this object directly.
    CSysCfg before = *this;
    load_wrote_ = false;
    for (const LoadStep& step : LoadOrder()) RunStep(step, file);
    // A step that wrote has changed the file after the snapshot was taken, so the remembered loads
    // are dropped and this one is not kept.
    if (load_wrote_) {
      for (std::optional<RememberedLoad>& load : loads) load.reset();
    } else {
      // The newest load goes first; the previous one moves to the second place and pushes out what
      // was there.
      loads[1] = std::move(loads[0]);
      loads[0] = RememberedLoad{file.Document(), std::move(before), *this};
    }
    return -1;
  } catch (...) {
    load_error_ = platform::CurrentError();
    // Keeps the bare description, while the one in load_error_ gets file and key in front. A
    // failure while HYDHLEN held "abc" would begin with the path, then "[HYADM] HYDHLEN=abc: ".
    load_failure_ = load_error_.description;
    // Which file and key: the notice keeps its text and adds them after it.
    const std::string where = IniPath() + (load_key_.empty() ? "" : " " + load_key_);
    load_error_.description = where + ": " + load_failure_;
    platform::Bump(platform::ProcessFailures().settings_load_failures);
    platform::ShowNotice("系统提示", "初始化系统参数错误！" + load_failure_ + " (" + where + ")");
    return 0;
  }
}

// Performs one step: checks its profile, works out the default, reads the key, then converts the
// text and stores it in the member.
void CSysCfg::RunStep(const LoadStep& step, const Snapshot& file) {
  using K = LoadStep::Kind;
  // Relies on LoadUserMode having run earlier in the same load; otherwise Usermode would still
  // hold its previous value.
  if (step.profile != LoadStep::kEveryProfile && step.profile != Usermode) return;
  if (step.kind == K::kProcedure) {
    // A procedure may read several keys, so the key of the step before it is cleared. A failure
    // inside the procedure then names the file alone.
    load_key_.clear();
    (this->*std::get<void (CSysCfg::*)(const Snapshot&)>(step.target))(file);
    return;
  }
  // Member defaults are looked up when the step runs. If WDHLEN was loaded as 6 and WDHMAXLEN
  // takes its default, the fallback is the text "6", which is converted like a value from the
  // file.
  std::string fallback = std::visit(
      [this](const auto& d) -> std::string {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, const char*>) {
          return d;
        } else if constexpr (std::is_same_v<D, std::string CSysCfg::*>) {
          return this->*d;
        } else {
          return platform::NumberText(this->*d);
        }
      },
      step.fallback);
  std::string text = ReadKey(file, step.section, step.key, std::move(fallback));
  // Recorded before the conversion, so that a conversion that raises is reported with the key and
  // text it failed on. It also has to come before `text` is moved away below.
  load_key_ = "[" + std::string(step.section) + "] " + std::string(step.key) + "=" + text;
  switch (step.kind) {
    case K::kText:
      this->*std::get<std::string CSysCfg::*>(step.target) = std::move(text);
      break;
    case K::kNumber:
      this->*std::get<int16_t CSysCfg::*>(step.target) = Number(text);
      break;
    case K::kLongNumber:
      this->*std::get<int32_t CSysCfg::*>(step.target) =
          platform::ToInt32(platform::LeadingNumber(text));
      break;
    case K::kStrictNumber:
      // Hands over the whole text, where kNumber first reduces it to its leading number.
      this->*std::get<int16_t CSysCfg::*>(step.target) = platform::StrictInt16(text);
      break;
    case K::kFlag:
      // A leading number other than zero switches the flag on, so "1" and "-1" both mean true.
      this->*std::get<bool CSysCfg::*>(step.target) = platform::LeadingNumber(text) != 0;
      break;
    case K::kReal:
      this->*std::get<double CSysCfg::*>(step.target) = Real(text);
      break;
    // Already handled by the return above; listed so that the switch covers each kind.
    case K::kProcedure:
      break;
  }
}

// Runs right after the SQLSERVER names are read. The copies are independent: changing SQLSealBase
// later does not change SealBase, the name OpenSealWithSchema opens.
void CSysCfg::CopyDatabaseNames(const Snapshot&) {
  SealBase = SQLSealBase;
  YwBase = SQLYwBase;
  LocalBase = SQLLocalBase;
}

// Reads `count` keys numbered from 0 into a list. The prefix carries the opening bracket, so
// "ACCNOTYPE(" with a count of 2 reads ACCNOTYPE(0) and ACCNOTYPE(1). `fallback` gives the default
// for an index and `convert` makes the entry from the text. The count must not be negative.
template <class T, class Fallback, class Convert>
void CSysCfg::ReadNumbered(std::vector<T>& list, const Snapshot& file, const char* section,
                           const char* prefix, int count, Fallback fallback, Convert convert) {
  // The list is sized first and filled entry by entry, so a failing entry leaves those
  // before it with their new values and the rest empty.
  list.assign(static_cast<size_t>(count), T{});
  for (int i = 0; i < count; ++i) {
    std::string key = prefix + std::to_string(i) + ")";
    list[static_cast<size_t>(i)] = convert(ReadKey(file, section, key, fallback(i)));
  }
}

void CSysCfg::LoadAccNoTypes(const Snapshot& file) {
  // A count of 0 is replaced by 1 in memory and in the file, so this load goes on with one pattern
  // and the next load finds the corrected count.
  if (TotalAccNo == 0) {
    TotalAccNo = 1;
    SetIniData("BANKPARAM", "TOTALACCNO", "1", IniPath());
    // Tells GetParameter that the file has changed since the snapshot, so it remembers nothing
    // from this load.
    load_wrote_ = true;
  }
  // Zero was replaced above, so this raises for negative counts.
  RequireCount(TotalAccNo, 0);
  ReadNumbered<std::string>(
      AccNoType, file, "BANKPARAM", "ACCNOTYPE(", TotalAccNo,
      [](int) { return kDefaultAccNoPattern; }, Text);
  // Rebuilt from the patterns so that both lists share their indexes. The lengths count
  // characters, wildcards included: the default pattern gives 12.
  AccNoLen.clear();
  for (const std::string& pattern : AccNoType) {
    AccNoLen.push_back(static_cast<int16_t>(platform::CharCount(pattern)));
  }
  MaxAccNoLen = GetMaxLen(AccNoLen, TotalAccNo);
}

void CSysCfg::LoadBankAccNos(const Snapshot& file) {
  // -1, which is also the default, means no separate bank list. The account-number patterns are
  // copied instead, so LoadAccNoTypes must have run before.
  if (TotalBankAccno == -1) {
    TotalBankAccno = TotalAccNo;
    BankAccNo = AccNoType;
    return;
  }
  // With -1 handled above, 0 and the other negative counts raise here.
  RequireCount(TotalBankAccno, 1);
  ReadNumbered<std::string>(
      BankAccNo, file, "BANKPARAM", "BANKACCNOTYPE(", TotalBankAccno,
      [](int) { return kDefaultAccNoPattern; }, Text);
}

void CSysCfg::LoadAccTypes(const Snapshot& file) {
  // The four standard account types are the defaults of the first four entries.
  static constexpr const char* kStandardTypes[] = {"基本", "一般", "临时", "专用"};
  RequireCount(TotalAccType, 1);
  ReadNumbered<std::string>(
      AccType, file, "BANKPARAM", "ACCTYPE(", TotalAccType,
      [](int i) {
        // Entries past the fourth default to empty text: with a count of 6, entries 4 and 5 stay
        // empty unless the file names them.
        return i < static_cast<int>(std::size(kStandardTypes)) ? kStandardTypes[i] : "";
      },
      Text);
}

void CSysCfg::LoadAccUses(const Snapshot& file) {
  // Emptied first, so a reload with a count of 0 leaves no old entries. Unlike the account types,
  // a count of zero or below is accepted and means no list.
  AccUse.clear();
  if (TotalAccUse > 0) {
    ReadNumbered<std::string>(
        AccUse, file, "BANKPARAM", "AccUse(", TotalAccUse, [](int) { return ""; }, Text);
  }
}

void CSysCfg::LoadAccStates(const Snapshot& file) {
  // Follows the same rule as the account uses: a count of zero or below gives an empty list.
  AccState.clear();
  if (TotalAccState > 0) {
    ReadNumbered<std::string>(
        AccState, file, "BANKPARAM", "AccState(", TotalAccState, [](int) { return ""; }, Text);
  }
}

void CSysCfg::LoadSpecialDoubleSealQuotas(const Snapshot& file) {
  const int count = m_nTotalSpecialDoubleSealQuota;
  // Both lists are emptied together, which leaves the general quota to answer each lookup.
  if (count <= 0) {
    m_SpecialDoubleSealPztype.clear();
    m_SpecialDoubleSealQuota.clear();
    return;
  }
  // Two parallel lists: entry i of the types belongs to entry i of the quotas, and
  // GetDoubleSealQuotaByPztype pairs them by index.
  ReadNumbered<int16_t>(
      m_SpecialDoubleSealPztype, file, "SBMK", "SpecialDoubleSealPztype(", count,
      [](int) { return ""; }, Number);
  ReadNumbered<double>(
      m_SpecialDoubleSealQuota, file, "SBMK", "SpecialDoubleSealQuota(", count,
      [](int) { return ""; }, Real);
}

void CSysCfg::LoadCheckUsefulLifeKinds(const Snapshot& file) {
  // A count of zero or below leaves the list empty, and GetCheckUsefulLifeKinds then returns 0 for
  // indexes from 0 up.
  m_CheckUsefulLifeKind.clear();
  if (m_TotalCheckUsefulLifeKind > 0) {
    ReadNumbered<int16_t>(
        m_CheckUsefulLifeKind, file, "SBMK", "CheckUsefulLifeKind(", m_TotalCheckUsefulLifeKind,
        [](int) { return ""; }, Number);
  }
}

void CSysCfg::LoadUserMode(const Snapshot& file) {
  const std::string label = ReadKey(file, "USER", "MODE", "普通银行");
  const auto& profiles = CustomerProfiles();
  auto it = std::find_if(profiles.begin(), profiles.end(),
                         [&](const auto& entry) { return entry.first == label; });
  // The label must match exactly. An unknown one gives 0, the same profile as the default label,
  // and the profile steps at the end of the load are then skipped.
  Usermode = it == profiles.end() ? 0 : it->second;
}

// A label other than these two assigns nothing, so an object loaded again keeps its earlier value.
// This is one reason why a remembered load compares the object as it was before.
void CSysCfg::LoadSubUserMode(const Snapshot& file) {
  const std::string label = ReadKey(file, "USER", "SubMode", "普通网点");
  if (label == "普通网点") {
    m_SubUserMode = 0;
  } else if (label == "信贷建库机") {
    m_SubUserMode = 1;
  }
}

// Looks at the first n entries or at the whole list, whichever is shorter. Lengths 12 and 15 with
// n = 1 give 12; an empty list gives 0.
int32_t CSysCfg::GetMaxLen(const std::vector<int16_t>& list, int32_t n) {
  int32_t longest = 0;
  for (size_t i = 0; i < list.size() && static_cast<int32_t>(i) < n; ++i) {
    longest = std::max<int32_t>(longest, list[i]);
  }
  return longest;
}

std::vector<std::string> CSysCfg::GetAccNoType() const { return AccNoType; }

// An index past the last pattern gives empty text, so a caller can count up from 0 until it meets
// one; a negative index raises.
std::string CSysCfg::GetAccNo(int16_t index) const {
  return EntryOrNone<std::string>(AccNoType, TotalAccNo, index, "");
}

// Past the end the answer is -1 and not 0, because an empty pattern has length 0.
int16_t CSysCfg::GetAccNoLen(int16_t index) const {
  return EntryOrNone<int16_t>(AccNoLen, TotalAccNo, index, -1);
}

std::string CSysCfg::GetBankAccNo(int16_t index) const {
  return EntryOrNone<std::string>(BankAccNo, TotalBankAccno, index, "");
}

std::string CSysCfg::GetAccType(int16_t index) const {
  return EntryOrNone<std::string>(AccType, TotalAccType, index, "");
}

std::string CSysCfg::GetAccUse(int16_t index) const {
  return EntryOrNone<std::string>(AccUse, TotalAccUse, index, "");
}

std::string CSysCfg::GetAccState(int16_t index) const {
  return EntryOrNone<std::string>(AccState, TotalAccState, index, "");
}

// The 0 returned past the end can also be a value from the file, so it does not prove that the
// entry is missing.
int16_t CSysCfg::GetCheckUsefulLifeKinds(int16_t index) const {
  return EntryOrNone<int16_t>(m_CheckUsefulLifeKind, m_TotalCheckUsefulLifeKind, index, 0);
}

double CSysCfg::GetDoubleSealQuotaByPztype(int16_t nPztype) const {
  // The lists can differ in length when a load failed after filling the first, so the search stays
  // within the shorter one.
  const size_t listed = std::min(m_SpecialDoubleSealPztype.size(), m_SpecialDoubleSealQuota.size());
  for (size_t i = 0; i < listed && static_cast<int>(i) < m_nTotalSpecialDoubleSealQuota; ++i) {
    // The first match wins if a type is listed twice. With types 3 and 5 and quotas 1000 and 2000,
    // type 5 gives 2000, and type 7 falls through to the general quota.
    if (m_SpecialDoubleSealPztype[i] == nPztype) return m_SpecialDoubleSealQuota[i];
  }
  return m_DoubleSealQuota;
}

// Builds a condition that matches the configured account numbers. The patterns travel as bound
// values, one per placeholder and in the same order, and do not become part of the SQL text.
LocalQuery CSysCfg::GetLocalQueryString() const {
  const size_t count =
      std::min(AccNoType.size(), static_cast<size_t>(std::max<int>(TotalAccNo, 0)));
  // Without a pattern the condition would be "()", which is not valid SQL, so an object with no
  // patterns loaded raises instead.
  if (count == 0) platform::RaiseStandard(platform::errnum::kInvalidArgument);
  LocalQuery query;
  query.condition = "(";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) query.condition += " OR ";
    query.condition += "ACCNO LIKE ?";
    std::string like = platform::Trim(AccNoType[i]);
    std::replace(like.begin(), like.end(), '?', '_');
    std::replace(like.begin(), like.end(), '*', '%');
    query.values.push_back(std::move(like));
  }
  // Two patterns give "(ACCNO LIKE ? OR ACCNO LIKE ?)". The brackets keep the OR terms together
  // when the condition is joined to others with AND.
  query.condition += ")";
  return query;
}

}  // namespace pindrel

/*
 * Checks how CSysCfg finds its settings file, reads and writes single keys, and loads a whole
 * seal.ini into its members. Tests put INI files into the folders of an IniFolder, create a
 * CSysCfg and compare its members, its getters or the bytes left on disk. A load is a call of
 * GetParameter(), which gives -1 when it runs through and 0 when a key stops it. Several tests
 * load the same instance twice, because members that a load does not reach keep their former
 * values.
 */
#include "config/CSysCfg.h"

#include <gtest/gtest.h>

#include <string>

#include "helpers/ini_folder.h"

namespace pindrel {
namespace {
namespace fs = std::filesystem;
using pindrel::testing::IniFolder;

class CSysCfgTest : public ::testing::Test {
 protected:
  // Writes the module folder's seal.ini.
  void WriteSealIni(std::string_view utf8) const { IniFolder::Write(seal_ini(), utf8); }
  fs::path seal_ini() const { return folder_.module() / "seal.ini"; }

  // gtest builds a new fixture object for each test, so the folders are set up before the body
  // runs. No seal.ini is written until a test calls WriteSealIni(); a test that leaves it out runs
  // on the defaults.
  IniFolder folder_;
};

// The order of choice is the module folder, then the path in INITCFG of CONVERT.INI, then the
// Windows folder. An INITCFG that names a missing file does not fall through to the Windows
// folder: that case expects "" although SEAL.INI exists there. Its section and key are in small
// letters, so the same "" also shows that they are matched without regard to case; otherwise the
// result would be "windows".
TEST(CSysCfgFileTest, ChoosesTheSettingsFile) {
  struct Case {
    const char* name;
    const char* beside_module;  // name of the file beside the module, nullptr: none
    const char* convert_ini;    // nullptr: no CONVERT.INI
    bool d_cfg_exists;
    const char* expected;  // value of [WHO] FILE, "" when no file is read
  } cases[] = {
      {"beside the module wins", "seal.ini", "[SYSTEM]\nINITCFG=D:\\cfg\\seal.ini\n", true,
       "module"},
      {"beside the module in capitals", "SEAL.INI", nullptr, true, "module"},
      {"INITCFG names the file", nullptr, "[SYSTEM]\nINITCFG=D:\\cfg\\seal.ini\n", true, "d-cfg"},
      {"INITCFG names a missing file", nullptr, "[system]\ninitcfg=d:\\CFG\\seal.ini\n", false, ""},
      {"no INITCFG key", nullptr, "[SYSTEM]\nDBUSER=1\n", true, "windows"},
      {"no CONVERT.INI", nullptr, nullptr, true, "windows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new set of folders for each case keeps a file of one row from deciding the result of the
    // next.
    IniFolder folder;
    if (c.beside_module)
      IniFolder::Write(folder.module() / c.beside_module, "[WHO]\nFILE=module\n");
    if (c.convert_ini) IniFolder::Write(folder.win() / "CONVERT.INI", c.convert_ini);
    if (c.d_cfg_exists) IniFolder::Write(folder.drive('d') / "cfg/seal.ini", "[WHO]\nFILE=d-cfg\n");
    // Written in every case, so a wrong fallback to the Windows folder shows up as "windows"
    // instead of passing as an empty value.
    IniFolder::Write(folder.win() / "SEAL.INI", "[WHO]\nFILE=windows\n");
    CSysCfg cfg;
    EXPECT_EQ(cfg.GetINIData("WHO", "FILE", "", "seal.ini"), c.expected);
    EXPECT_EQ(cfg.GetINIData("WHO", "FILE", "", "SeAl.InI"), c.expected);
  }
}

// The instance is created while only the Windows file exists, so a choice made in the constructor
// would give "windows". After the module file is removed, a choice repeated at each read would
// also give "windows"; the expected "" shows that the path is kept.
TEST_F(CSysCfgTest, TheSettingsFileIsChosenAtItsFirstUse) {
  IniFolder::Write(folder_.win() / "SEAL.INI", "[WHO]\nFILE=windows\n");
  CSysCfg cfg;
  WriteSealIni("[WHO]\nFILE=module\n");
  EXPECT_EQ(cfg.GetINIData("WHO", "FILE", "", "seal.ini"), "module");
  fs::remove(seal_ini());
  EXPECT_EQ(cfg.GetINIData("WHO", "FILE", "", "seal.ini"), "");  // chosen once, now missing
}

// A key that is present but empty counts like a missing one, and the fallback is trimmed like a
// value: "  7 " comes back as "7" in both cases. DBUSER is found in CONVERT.INI but not in
// seal.ini, so the file argument really selects the file.
TEST_F(CSysCfgTest, GetINIDataTrimsAndFallsBackToTheDefault) {
  WriteSealIni(
      "[A]\nspaced=   value with spaces   \nempty=\nchinese=信贷建库机\n[LOGIN]\nCURHY=0001\n");
  IniFolder::Write(folder_.win() / "CONVERT.INI", "[SYSTEM]\nDBUSER=2\n");
  CSysCfg cfg;
  struct Case {
    const char* section;
    const char* key;
    const char* fallback;
    const char* file;
    const char* expected;
  } cases[] = {
      {"A", "spaced", "d", "seal.ini", "value with spaces"},
      {"A", "empty", "  7 ", "SEAL.INI", "7"},
      {"A", "missing", "  7 ", "seal.ini", "7"},
      {"NOSECTION", "spaced", "", "seal.ini", ""},
      {"A", "chinese", "", "Seal.Ini", "信贷建库机"},
      {"SYSTEM", "DBUSER", "0", "CONVERT.INI", "2"},
      {"SYSTEM", "DBUSER", "0", "seal.ini", "0"},
      {"A", "spaced", "d", "nosuch.ini", "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key + " in " + c.file);
    EXPECT_EQ(cfg.GetINIData(c.section, c.key, c.fallback, c.file), c.expected);
  }
  // The instance's file by its full path is the same file.
  EXPECT_EQ(cfg.GetINIData("A", "spaced", "", seal_ini().string()), "value with spaces");
}

// CurHy() follows the file without another load: the rewrite from 0001 to 0002 behind the
// instance's back is seen at once. The file argument of SetIniData is matched without regard to
// case, as in GetINIData.
TEST_F(CSysCfgTest, CurHyAndSetIniDataWorkOnTheInstanceFile) {
  WriteSealIni("[LOGIN]\r\nCURHY=0001\r\n");
  CSysCfg cfg;
  EXPECT_EQ(cfg.CurHy(), "0001");
  IniFolder::Write(seal_ini(), "[LOGIN]\r\nCURHY=0002\r\n");
  EXPECT_EQ(cfg.CurHy(), "0002");
  cfg.SetIniData("login", "curhy", "0003", "SEAL.ini");
  cfg.SetIniData("NEW", "KEY", "中文", "seal.ini");
  EXPECT_EQ(cfg.CurHy(), "0003");
  // Comparing bytes pins the format of a write: an existing key keeps its place and its spelling
  // in capitals although "curhy" was passed, a new section goes to the end, lines end in CRLF and
  // text is stored in the ANSI code page.
  EXPECT_EQ(IniFolder::ReadBytes(seal_ini()),
            "[LOGIN]\r\nCURHY=0003\r\n[NEW]\r\nKEY=" + platform::ToAnsi("中文") + "\r\n");
  // A write that missed the instance's file and went to the Windows folder would leave this file
  // behind.
  EXPECT_FALSE(fs::exists(folder_.win() / "SEAL.INI"));
}

// The three base names are each loaded into two members, one with the SQL prefix and one without,
// and both must agree. The spaces around SQLSERVER are trimmed off.
TEST_F(CSysCfgTest, LoadsTheDatabaseSettings) {
  WriteSealIni(
      "[DATABASESET]\nBASEMODE= SQLSERVER \n"
      "[SQLSERVER]\nSEALSOURCE=S1\nLOCALSOURCE=L1\nYWSOURCE=Y1\nSEALBASE=SEALDB\n"
      "YWBASE=YWDB\nLOCALBASE=LOCALDB\nSERVER=db.bank\n");
  CSysCfg cfg;
  EXPECT_EQ(cfg.BaseMode, "");  // nothing before the load
  ASSERT_EQ(cfg.GetParameter(), -1);
  EXPECT_EQ(cfg.BaseMode, "SQLSERVER");
  EXPECT_EQ(cfg.SealSource, "S1");
  EXPECT_EQ(cfg.LocalSource, "L1");
  EXPECT_EQ(cfg.YwSource, "Y1");
  EXPECT_EQ(cfg.SQLSealBase, "SEALDB");
  EXPECT_EQ(cfg.SQLYwBase, "YWDB");
  EXPECT_EQ(cfg.SQLLocalBase, "LOCALDB");
  EXPECT_EQ(cfg.ServerName, "db.bank");
  EXPECT_EQ(cfg.SealBase, "SEALDB");
  EXPECT_EQ(cfg.YwBase, "YWDB");
  EXPECT_EQ(cfg.LocalBase, "LOCALDB");
}

TEST_F(CSysCfgTest, LoadOnAMachineWithoutSettingsFiles) {
  CSysCfg cfg;
  ASSERT_EQ(cfg.GetParameter(), -1);
  EXPECT_EQ(cfg.BaseMode, "ACCESS");
  EXPECT_EQ(cfg.SealSource, "SEALSET");
  EXPECT_EQ(cfg.LocalSource, "LOCALSET");
  EXPECT_EQ(cfg.YwSource, "YWSET");
  EXPECT_EQ(cfg.SQLSealBase, "SEAL");
  EXPECT_EQ(cfg.SealBase, "SEAL");
  EXPECT_EQ(cfg.YwBase, "YW");
  EXPECT_EQ(cfg.LocalBase, "LOCAL");
  EXPECT_EQ(cfg.ServerName, "localhost");
  EXPECT_TRUE(fs::is_empty(folder_.win()));  // the load creates no file
}

}  // namespace
}  // namespace pindrel

namespace pindrel {
namespace {

// Loads a fresh instance from a module-folder seal.ini holding `ini`; `result` receives the
// load's result. Each call replaces the file.
class LoadTest : public CSysCfgTest {
 protected:
  // Uses EXPECT because a gtest ASSERT needs a function that returns void. The instance is
  // returned, so a test can write another seal.ini and load it again to see what stays from the
  // first load.
  CSysCfg Load(std::string_view ini, int16_t expected_result = -1) {
    WriteSealIni(ini);
    CSysCfg cfg;
    EXPECT_EQ(cfg.GetParameter(), expected_result) << ini;
    return cfg;
  }
};

// The value of a member of a loaded instance, as a double.
#define MEMBER(name) [](const CSysCfg& c) -> double { return c.name; }

// Halves round to the even neighbour: 7.5 gives 8, but 6.5 gives 6 and 2.5 gives 2. Some keys take
// the leading number of a text, so 1abc gives 1 and abc gives 0, and &H10 is read as hexadecimal
// 16. The flags turn any non-zero number, even -1, into 1. FontSize stays 0 because no MODE
// selects the profile that reads [HALVERN].
TEST_F(LoadTest, ConvertsEachKind) {
  struct Case {
    const char* ini;
    // The lambdas made by MEMBER capture nothing and so convert to this plain function pointer,
    // which lets members of different types share one table.
    double (*member)(const CSysCfg&);
    double expected;
  } cases[] = {
      {"[BANKPARAM]\nIsLocalByWdh=1abc", MEMBER(m_nIsLocalByWdh), 1},
      {"[BANKPARAM]\nDepartIdLength=7.5", MEMBER(DepartIdLength), 8},
      {"[BANKPARAM]\nDepartIdLength=6.5", MEMBER(DepartIdLength), 6},
      {"[BANKPARAM]\nDepartIdLength= - 3", MEMBER(DepartIdLength), -3},
      {"[YWCHL]\nCommunityYjk=abc", MEMBER(m_CommunityYjk), 0},
      {"[YWCHL]\nMaxBoundAccNum=2000000000", MEMBER(m_MaxBoundAccNum), 2e9},
      {"[HYADM]\nTRANPORT=&H10", MEMBER(TranPort), 16},
      {"[BANKPARAM]\nCHGSEALDELAY= 12 ", MEMBER(ChgSealDelay), 12},
      {"[GSMK]\nIFDOWNLOADGS=2.5", MEMBER(IFDownLoadGS), 2},
      {"[HYADM]\nFIXEDQX=2", MEMBER(IsFixedQx), 1},
      {"[HYADM]\nFIXEDQX=0.0", MEMBER(IsFixedQx), 0},
      {"[HYADM]\nRMANHY=-1", MEMBER(IsRManHY), 1},
      {"[SBMK]\nDoubleSealQuota=1.5", MEMBER(m_DoubleSealQuota), 1.5},
      {"[xtchx]\nifquerycentre=3", MEMBER(IFSHOWTODAYZL), 3},
      {"[HALVERN]\nFontSize=20", MEMBER(m_nFontSize), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    CSysCfg cfg = Load(c.ini);
    EXPECT_EQ(c.member(cfg), c.expected);
  }
}
#undef MEMBER

// The notice keeps its text, then names the file and the key that stopped the load (only the
// file when a list built from several keys failed); LoadError() carries the same.
TEST_F(LoadTest, AFailingKeyStopsTheLoadWithANotice) {
  // NEEDCONFIRM=1abc fails here although IsLocalByWdh=1abc loads as 1: how strict the conversion
  // is depends on the key. 40000 is above the 16-bit limit of 32767 and 3000000000 above the
  // 32-bit limit of 2147483647. The last case has a password in the file; as the whole notice is
  // compared, any trace of it would fail the test.
  struct Case {
    const char* ini;
    const char* description;
    const char* key;  // "" when the file alone is named
  } cases[] = {
      {"[YWCHL]\nNEEDCONFIRM=1abc", "Type mismatch", " [YWCHL] NEEDCONFIRM=1abc"},
      {"[BANKPARAM]\nTOTALACCNO=abc", "Type mismatch", " [BANKPARAM] TOTALACCNO=abc"},
      {"[BANKPARAM]\nWDHLEN=40000", "Overflow", " [BANKPARAM] WDHLEN=40000"},
      {"[YWCHL]\nMaxBoundAccNum=3000000000", "Overflow", " [YWCHL] MaxBoundAccNum=3000000000"},
      {"[BANKPARAM]\nTOTALACCNO=-1", "Subscript out of range", ""},
      {"[BANKPARAM]\nTOTALBANKACCNO=0", "Subscript out of range", ""},
      {"[BANKPARAM]\nTOTALBANKACCNO=-2", "Subscript out of range", ""},
      {"[BANKPARAM]\nTOTALACCTYPE=0", "Subscript out of range", ""},
      {"[AUTOTRAN]\nPASSWORD=s3cret\n[HYADM]\nHYDHLEN=x3", "Type mismatch", " [HYADM] HYDHLEN=x3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    ::testing::internal::CaptureStderr();
    // The capture of stderr has to begin before this load, which prints the notice while it runs.
    CSysCfg cfg = Load(c.ini, 0);
    const std::string where = seal_ini().string() + c.key;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("系统提示: 初始化系统参数错误！") + c.description + " (" + where + ")\n");
    EXPECT_EQ(cfg.LoadFailure(), c.description);
    // The same parts in another order: the notice ends with the place in brackets, LoadError()
    // begins with it.
    EXPECT_EQ(cfg.LoadError().description, where + ": " + c.description);
  }
}

// The first load sets known values, then the second stops at WDHLEN=40000. A load therefore
// changes the instance step by step and takes nothing back when it fails, so the members end up as
// a mix of both files.
TEST_F(LoadTest, MembersBeforeTheFailingKeyKeepTheirNewValues) {
  CSysCfg cfg = Load("[BANKPARAM]\nCHEQUENOLENGTH=6\nWDHLEN=7\n[USER]\nMODE=银行3\n");
  WriteSealIni("[BANKPARAM]\nCHEQUENOLENGTH=8\nWDHLEN=40000\nWDHMAXLEN=9\n[USER]\nMODE=银行4\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(cfg.GetParameter(), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(cfg.ChequeNoLength, "8");  // before the failing key
  EXPECT_EQ(cfg.WDHLEN, 7);            // the failing key itself
  // This 7 is the default taken from WDHLEN in the first load; the 9 of the second file was not
  // reached.
  EXPECT_EQ(cfg.WDHMAXLEN, 7);         // after it
  EXPECT_EQ(cfg.Usermode, 3);
}

// Entry 0 is stored before 99999 stops the load at entry 1. Entry 2 then reads as 0 although the
// file holds 6 for it.
TEST_F(LoadTest, AListEntryThatFailsKeepsTheEntriesReadBeforeIt) {
  WriteSealIni(
      "[SBMK]\nTotalCheckUsefulLifeKind=3\nCheckUsefulLifeKind(0)=4\n"
      "CheckUsefulLifeKind(1)=99999\nCheckUsefulLifeKind(2)=6\n");
  CSysCfg cfg;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(cfg.GetParameter(), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(cfg.GetCheckUsefulLifeKinds(0), 4);
  EXPECT_EQ(cfg.GetCheckUsefulLifeKinds(2), 0);
}

// These counts may be zero or negative without stopping the load, unlike TOTALACCNO=-1, and the
// entries written in the file are then ignored.
TEST_F(LoadTest, CountsOfZeroOrBelowBuildNoList) {
  CSysCfg cfg = Load(
      "[BANKPARAM]\nTotalAccUse=0\nAccUse(0)=u\nTotalAccState=-3\nAccState(0)=s\n"
      "[SBMK]\nTotalSpecialDoubleSealQuota=-1\nSpecialDoubleSealPztype(0)=3\n"
      "SpecialDoubleSealQuota(0)=9\nDoubleSealQuota=1\nTotalCheckUsefulLifeKind=0\n"
      "CheckUsefulLifeKind(0)=5\n");
  EXPECT_EQ(cfg.GetAccUse(0), "");
  EXPECT_EQ(cfg.GetAccState(0), "");
  // With no special list, type 3 gets the general DoubleSealQuota of 1 and not the 9 written for
  // it.
  EXPECT_EQ(cfg.GetDoubleSealQuotaByPztype(3), 1);
  EXPECT_EQ(cfg.GetCheckUsefulLifeKinds(0), 0);
  // A second load with positive counts builds them; a third with counts of 0 drops them.
  cfg = Load(
      "[BANKPARAM]\nTotalAccUse=2\nAccUse(0)=u0\nAccUse(1)=u1\nTotalAccState=1\nAccState(0)=s0\n"
      "[SBMK]\nTotalCheckUsefulLifeKind=2\nCheckUsefulLifeKind(0)=5\n");
  EXPECT_EQ(cfg.GetAccUse(1), "u1");
  EXPECT_EQ(cfg.GetAccUse(2), "");
  EXPECT_EQ(cfg.GetAccState(0), "s0");
  EXPECT_EQ(cfg.GetCheckUsefulLifeKinds(0), 5);
  EXPECT_EQ(cfg.GetCheckUsefulLifeKinds(1), 0);  // missing key
  WriteSealIni("[BANKPARAM]\nTotalAccUse=0\nAccUse(0)=u0\n");
  ASSERT_EQ(cfg.GetParameter(), -1);
  EXPECT_EQ(cfg.GetAccUse(0), "");
}

// TOTALACCNO=0 is raised to 1 and written back to the file. The default pattern has three digits
// and nine question marks, which makes the length of 12.
TEST_F(LoadTest, AccountNumberPatterns) {
  CSysCfg cfg = Load("[BANKPARAM]\r\nTOTALACCNO=0\r\n");
  EXPECT_EQ(cfg.TotalAccNo, 1);
  EXPECT_EQ(cfg.GetAccNoType(), std::vector<std::string>{"201?????????"});
  EXPECT_EQ(cfg.MaxAccNoLen, 12);
  EXPECT_EQ(IniFolder::ReadBytes(seal_ini()), "[BANKPARAM]\r\nTOTALACCNO=1\r\n");

  // Entry 0 has no key and takes the default pattern, entry 1 is trimmed to "3*" with length 2,
  // and ACCNOTYPE(2) lies beyond the count. The longest of 12 and 2 gives MaxAccNoLen.
  cfg = Load("[BANKPARAM]\nTOTALACCNO=2\nACCNOTYPE(1)= 3* \nBANKACCNOTYPE(0)=9*\nACCNOTYPE(2)=x\n");
  EXPECT_EQ(cfg.GetAccNoType(), (std::vector<std::string>{"201?????????", "3*"}));
  EXPECT_EQ(cfg.GetAccNoLen(0), 12);
  EXPECT_EQ(cfg.GetAccNoLen(1), 2);
  EXPECT_EQ(cfg.MaxAccNoLen, 12);
  // No TOTALBANKACCNO: the bank patterns are the account patterns, whatever else is written.
  EXPECT_EQ(cfg.TotalBankAccno, 2);
  EXPECT_EQ(cfg.GetBankAccNo(0), "201?????????");
  EXPECT_EQ(cfg.GetBankAccNo(1), "3*");

  cfg = Load(
      "[BANKPARAM]\nTOTALACCNO=1\nACCNOTYPE(0)=账号??\nTOTALBANKACCNO=2\nBANKACCNOTYPE(0)=9*\n");
  EXPECT_EQ(cfg.GetAccNoLen(0), 4);  // characters, not bytes
  EXPECT_EQ(cfg.MaxAccNoLen, 4);
  EXPECT_EQ(cfg.GetBankAccNo(0), "9*");
  // With TOTALBANKACCNO set, the bank list stands on its own: its missing entry takes the default
  // pattern and not the account pattern of this file. An index beyond the count gives "".
  EXPECT_EQ(cfg.GetBankAccNo(1), "201?????????");
  EXPECT_EQ(cfg.GetBankAccNo(2), "");
}

// A missing entry takes the default of its own position. With a count of 5 and only ACCTYPE(0)=A,
// entries 1 to 3 keep the built-in names and entry 4, which has none, is empty.
TEST_F(LoadTest, AccountTypes) {
  struct Case {
    const char* ini;
    std::vector<std::string> types;
  } cases[] = {
      {"", {"基本", "一般", "临时", "专用"}},
      {"[BANKPARAM]\nTOTALACCTYPE=2\nACCTYPE(1)=对公\nACCTYPE(2)=x", {"基本", "对公"}},
      {"[BANKPARAM]\nTOTALACCTYPE=5\nACCTYPE(0)=A", {"A", "一般", "临时", "专用", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    CSysCfg cfg = Load(c.ini);
    ASSERT_EQ(cfg.TotalAccType, static_cast<int16_t>(c.types.size()));
    for (size_t i = 0; i < c.types.size(); ++i) EXPECT_EQ(cfg.GetAccType(int16_t(i)), c.types[i]);
    EXPECT_EQ(cfg.GetAccType(int16_t(c.types.size())), "");
  }
}

// Some keys default to a member loaded earlier, so the order of reading matters: WDHLEN has to be
// known before WDHMAXLEN and WDHMINLEN, and HOST before HOSTSERVER and GSHostIP. The second load
// shows that a written key overrides only its own member: WDHMINLEN is 5 while WDHMAXLEN still
// follows WDHLEN with 7.
TEST_F(LoadTest, DefaultsTakenFromMembersLoadedBefore) {
  CSysCfg cfg = Load(
      "[BANKPARAM]\nWDHLEN=7\n[DATABASESET]\nBASEMODE=DB2\n[SQLSERVER]\nSEALBASE=S\nYWBASE=Y\n"
      "LOCALBASE=L\n[NETPARAM]\nHOST=10.1.1.1\n");
  EXPECT_EQ(cfg.WDHLEN, 7);
  EXPECT_EQ(cfg.WDHMAXLEN, 7);
  EXPECT_EQ(cfg.WDHMINLEN, 7);
  EXPECT_EQ(cfg.HOSTSERVER, "10.1.1.1");
  EXPECT_EQ(cfg.GSHostIP, "10.1.1.1");
  EXPECT_EQ(cfg.HOSTBASEMODE, "DB2");
  EXPECT_EQ(cfg.HOSTSEALBASE, "S");
  EXPECT_EQ(cfg.HOSTYWBASE, "Y");
  EXPECT_EQ(cfg.HOSTLOCALBASE, "L");

  cfg = Load(
      "[BANKPARAM]\nWDHLEN=7\nWDHMINLEN=5\n[NETPARAM]\nHOST=h\nHOSTSERVER=hs\nHOSTBASEMODE="
      "SQLSERVER\n"
      "[GSMK]\nGSHOST=g\n");
  EXPECT_EQ(cfg.WDHMAXLEN, 7);
  EXPECT_EQ(cfg.WDHMINLEN, 5);
  EXPECT_EQ(cfg.HOSTSERVER, "hs");
  EXPECT_EQ(cfg.GSHostIP, "g");
  EXPECT_EQ(cfg.HOSTBASEMODE, "SQLSERVER");
}

// The label is trimmed and then compared exactly, case included, so "merroway" falls back to 0.
// The number in a label is not simply parsed: 客户20 gives 20, but 客户21 and 银行7 are unknown and give
// 0.
TEST_F(LoadTest, CustomerProfileLabels) {
  struct Case {
    const char* mode;  // nullptr: no MODE key
    int16_t usermode;
  } cases[] = {
      {nullptr, 0},    {"普通银行", 0},  {" 银行3 ", 3},  {"银行6", 6},     {"日志输出", 26},
      {"HALVERN", 47}, {"MERROWAY", 50}, {"merroway", 0}, {"CORVELLE", 51}, {"客户07", 7},
      {"客户20", 20},  {"客户22", 22},   {"客户46", 46},  {"客户48", 48},   {"客户52", 52},
      {"客户21", 0},   {"银行7", 0},     {"其他银行", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode ? c.mode : "(none)");
    // The null check comes first because building a std::string from a null pointer is undefined;
    // without a mode the file is empty.
    CSysCfg cfg = Load(c.mode ? std::string("[USER]\nMODE=") + c.mode : std::string());
    EXPECT_EQ(cfg.Usermode, c.usermode);
  }
}

// One instance is loaded three times under different profiles. A known sub-mode sets
// m_SubUserMode, 1 for 信贷建库机 and 0 for 普通网点, while an unknown one leaves the former value. 70000
// shows that CurrentX takes more than 16 bits.
TEST_F(LoadTest, SubModeAndProfileSections) {
  CSysCfg cfg = Load(
      "[USER]\nMODE=HALVERN\nSubMode=信贷建库机\n[HALVERN]\nFontSize=14\nCurrentX=70000\n"
      "[CORVELLE]\nHostIp=10.0.0.9\n");
  EXPECT_EQ(cfg.m_SubUserMode, 1);
  EXPECT_EQ(cfg.m_nFontSize, 14);
  EXPECT_EQ(cfg.m_nCurrentX, 70000);
  EXPECT_EQ(cfg.m_nCurrentY, 100);
  EXPECT_EQ(cfg.m_crvlHostIp, "");  // only profile 51 reads [CORVELLE]

  // Another profile and an unknown sub-mode leave the members of profile 47 and the sub-mode.
  WriteSealIni("[USER]\nMODE=普通银行\nSubMode=分行\n[HALVERN]\nFontSize=9\nCurrentX=1\n");
  ASSERT_EQ(cfg.GetParameter(), -1);
  EXPECT_EQ(cfg.Usermode, 0);
  EXPECT_EQ(cfg.m_SubUserMode, 1);
  EXPECT_EQ(cfg.m_nFontSize, 14);
  EXPECT_EQ(cfg.m_nCurrentX, 70000);

  WriteSealIni("[USER]\nMODE=CORVELLE\nSubMode=普通网点\n[CORVELLE]\nPort=2100\n");
  ASSERT_EQ(cfg.GetParameter(), -1);
  EXPECT_EQ(cfg.m_SubUserMode, 0);
  // Profile 51 now reads its section: the missing HostIp turns from "" into its default, while
  // Port comes from the file.
  EXPECT_EQ(cfg.m_crvlHostIp, "localhost");
  EXPECT_EQ(cfg.m_crvlPort, "2100");
}

// Guards any reuse of an earlier load's result. WDHLEN=7 and WDHLEN=8 give files of equal size, so
// size alone must not decide that a file is unchanged.
TEST_F(LoadTest, AReusedLoadIsTheLoadOfTheInstance) {
  // A change that keeps the file's size is seen by the next load.
  EXPECT_EQ(Load("[BANKPARAM]\nWDHLEN=7\n").WDHLEN, 7);
  EXPECT_EQ(Load("[BANKPARAM]\nWDHLEN=8\n").WDHLEN, 8);

  // The same content on an instance whose untouched members differ: they stay its own.
  WriteSealIni("[USER]\nMODE=普通银行\nSubMode=分行\n[HALVERN]\nFontSize=9\n");
  CSysCfg fresh;
  ASSERT_EQ(fresh.GetParameter(), -1);
  EXPECT_EQ(fresh.m_SubUserMode, 0);
  CSysCfg preset;
  // These values differ from those of the fresh instance that has just loaded the same file. The
  // unknown sub-mode and the unread profile section must leave 1 and 14 alone, while WDHLEN=99 is
  // replaced by its default of 6.
  preset.m_SubUserMode = 1;
  preset.m_nFontSize = 14;
  preset.WDHLEN = 99;
  ASSERT_EQ(preset.GetParameter(), -1);
  EXPECT_EQ(preset.m_SubUserMode, 1);
  EXPECT_EQ(preset.m_nFontSize, 14);
  EXPECT_EQ(preset.WDHLEN, 6);  // a member every load sets
  // The reverse direction: the values preset on one instance must not reach the next one that
  // loads the same content.
  CSysCfg again;
  ASSERT_EQ(again.GetParameter(), -1);
  EXPECT_EQ(again.m_SubUserMode, 0);
  EXPECT_EQ(again.m_nFontSize, 0);
}

TEST_F(LoadTest, ALoadThatWritesIsNeverReused) {
  // TOTALACCNO=0 makes every load write 1 back; while the file is read-only the write fails
  // and the content stays, but the first load after the file is writable again writes.
  WriteSealIni("[BANKPARAM]\r\nTOTALACCNO=0\r\n");
  fs::permissions(seal_ini(), fs::perms::owner_read | fs::perms::group_read);
  CSysCfg cfg;
  // The second round meets unchanged content and would be the first chance to reuse a result. A
  // failed write does not fail the load: it still gives -1 and TotalAccNo is 1 in memory.
  for (int load = 0; load < 2; ++load) {
    ASSERT_EQ(cfg.GetParameter(), -1);
    EXPECT_EQ(cfg.TotalAccNo, 1);
  }
  EXPECT_EQ(IniFolder::ReadBytes(seal_ini()), "[BANKPARAM]\r\nTOTALACCNO=0\r\n");
  fs::permissions(seal_ini(), fs::perms::owner_read | fs::perms::owner_write);
  // The content is still that of the earlier loads, so the 1 reaches the file only if this load
  // really runs.
  ASSERT_EQ(cfg.GetParameter(), -1);
  EXPECT_EQ(IniFolder::ReadBytes(seal_ini()), "[BANKPARAM]\r\nTOTALACCNO=1\r\n");
}

TEST_F(LoadTest, EmptyMachineGivesTheDefaults) {
  CSysCfg cfg;  // no seal.ini anywhere, no CONVERT.INI
  ASSERT_EQ(cfg.GetParameter(), -1);
  EXPECT_EQ(cfg.BaseMode, "ACCESS");
  EXPECT_EQ(cfg.SQLSealBase, "SEAL");
  EXPECT_EQ(cfg.SealBase, "SEAL");
  EXPECT_EQ(cfg.ChequeNoLength, "4");
  EXPECT_EQ(cfg.DepartID, "1");
  EXPECT_EQ(cfg.Usermode, 0);
  EXPECT_EQ(cfg.m_nIsLocalByWdh, 0);
  // A missing TOTALACCNO also gives 1, but nothing is written back for it; the folder checks at
  // the end depend on that.
  EXPECT_EQ(cfg.TotalAccNo, 1);
  EXPECT_EQ(cfg.GetAccNo(0), "201?????????");
  EXPECT_EQ(cfg.TotalBankAccno, 1);
  EXPECT_EQ(cfg.TotalAccType, 4);
  EXPECT_EQ(cfg.WDHMAXLEN, 6);
  EXPECT_EQ(cfg.HOSTBASEMODE, "ACCESS");
  EXPECT_EQ(cfg.UpdbPath, "C:\\SEAL\\STORE");
  EXPECT_EQ(cfg.GsSQBFILE, "C:\\QUILBERS\\bin\\Excels\\GS.xls");
  EXPECT_EQ(cfg.m_MaxBoundAccNum, 100);
  EXPECT_EQ(cfg.TranPort, 1700);
  EXPECT_EQ(cfg.YYZCS, 1000);
  EXPECT_EQ(cfg.m_TotalCheckUsefulLifeKind, 1);
  EXPECT_EQ(cfg.GetCheckUsefulLifeKinds(0), 0);
  EXPECT_EQ(cfg.m_IfAllowPjReSeal, 1);
  EXPECT_EQ(cfg.YJKLEN, 8);
  EXPECT_EQ(cfg.m_SubUserMode, 0);
  EXPECT_EQ(cfg.m_nFontSize, 0);
  EXPECT_EQ(cfg.m_crvlPort, "");
  EXPECT_TRUE(fs::is_empty(folder_.win()));
  EXPECT_TRUE(fs::is_empty(folder_.module()));
}

}  // namespace
}  // namespace pindrel

#include "config/CSysCfg.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ini_folder.h"

namespace pindrel {
namespace {
namespace fs = std::filesystem;
using pindrel::testing::IniFolder;

class CSysCfgTest : public ::testing::Test {
 protected:
  // Writes the module folder's seal.ini.
  void WriteSealIni(std::string_view utf8) const { IniFolder::Write(seal_ini(), utf8); }
  fs::path seal_ini() const { return folder_.module() / "seal.ini"; }

  IniFolder folder_;
};

TEST(CSysCfgFileTest, ChoosesTheSettingsFile) {
  struct Case {
    const char* name;
    bool beside_module;
    const char* convert_ini;  // nullptr: no CONVERT.INI
    bool d_cfg_exists;
    const char* expected;  // value of [WHO] FILE, "" when no file is read
  } cases[] = {
      {"beside the module wins", true, "[SYSTEM]\nINITCFG=D:\\cfg\\seal.ini\n", true, "module"},
      {"INITCFG names the file", false, "[SYSTEM]\nINITCFG=D:\\cfg\\seal.ini\n", true, "d-cfg"},
      {"INITCFG names a missing file", false, "[system]\ninitcfg=d:\\CFG\\seal.ini\n", false, ""},
      {"no INITCFG key", false, "[SYSTEM]\nDBUSER=1\n", true, "windows"},
      {"no CONVERT.INI", false, nullptr, true, "windows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IniFolder folder;
    if (c.beside_module) IniFolder::Write(folder.module() / "seal.ini", "[WHO]\nFILE=module\n");
    if (c.convert_ini) IniFolder::Write(folder.win() / "CONVERT.INI", c.convert_ini);
    if (c.d_cfg_exists) IniFolder::Write(folder.drive('d') / "cfg/seal.ini", "[WHO]\nFILE=d-cfg\n");
    IniFolder::Write(folder.win() / "SEAL.INI", "[WHO]\nFILE=windows\n");
    CSysCfg cfg;
    EXPECT_EQ(cfg.GetINIData("WHO", "FILE", "", "seal.ini"), c.expected);
    EXPECT_EQ(cfg.GetINIData("WHO", "FILE", "", "SeAl.InI"), c.expected);
  }
}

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

TEST_F(CSysCfgTest, CurHyAndSetIniDataWorkOnTheInstanceFile) {
  WriteSealIni("[LOGIN]\r\nCURHY=0001\r\n");
  CSysCfg cfg;
  EXPECT_EQ(cfg.CurHy(), "0001");
  IniFolder::Write(seal_ini(), "[LOGIN]\r\nCURHY=0002\r\n");
  EXPECT_EQ(cfg.CurHy(), "0002");
  cfg.SetIniData("login", "curhy", "0003", "SEAL.ini");
  cfg.SetIniData("NEW", "KEY", "中文", "seal.ini");
  EXPECT_EQ(cfg.CurHy(), "0003");
  EXPECT_EQ(IniFolder::ReadBytes(seal_ini()),
            "[LOGIN]\r\nCURHY=0003\r\n[NEW]\r\nKEY=" + platform::ToAnsi("中文") + "\r\n");
  EXPECT_FALSE(fs::exists(folder_.win() / "SEAL.INI"));
}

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

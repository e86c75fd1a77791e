// Reply's dispatch between the two message formats, and GETKEY, on a service with no
// database behind it.
#include <gtest/gtest.h>

#include "pindrel/clsCheckMa.h"
#include "support/call_message.h"
#include "support/ini_folder.h"
#include "support/xml_texts.h"

namespace pindrel {
namespace {

using testing::CallMessage;
using testing::ResultOf;

class ReplyTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteSettings((folder_.root() / "keys").string()); }
  void WriteSettings(const std::string& key_path) {
    testing::IniFolder::WriteIni(folder_.module() / "seal.ini",
                                 {{"MIMASYSTEM", {{"KEYPATH", key_path}}}});
  }
  void WriteKey(const std::vector<std::string>& lines) {
    testing::IniFolder::WriteLines(folder_.root() / "keys" / "vrk.dat", lines);
  }
  std::string Ask(std::string request) {
    clsCheckMa service;
    EXPECT_EQ(service.Reply(request), 0);
    return request;
  }

  testing::IniFolder folder_;
};

TEST_F(ReplyTest, UnservedFunctionNamesAreRefused) {
  for (const char* function : {"CHECK", "updatezpgl", "UPDATEZPGL", ""}) {
    SCOPED_TRACE(function);
    auto [value, message] = ResultOf(Ask(CallMessage(function, {})));
    EXPECT_EQ(value, "0");
    EXPECT_EQ(message, "远程调用方法名错误!");
  }
}

TEST_F(ReplyTest, GetKeyHandsOutTheFirstLineAsStored) {
  WriteKey({"  密钥 KEY 1  ", "second line"});
  for (const char* function : {"GETKEY", "getkey", "GetKey"}) {
    SCOPED_TRACE(function);
    auto [value, message] = ResultOf(Ask(CallMessage(function, {})));
    EXPECT_EQ(value, "1");
    EXPECT_EQ(message, "  密钥 KEY 1  ");
  }
}

TEST_F(ReplyTest, GetKeyWithoutKeyFileOrWithEmptyFirstLine) {
  EXPECT_EQ(ResultOf(Ask(CallMessage("GETKEY", {}))).second, "中心密钥文件丢失!");
  WriteKey({"", "not the first line"});
  auto [value, message] = ResultOf(Ask(CallMessage("GETKEY", {})));
  EXPECT_EQ(value, "0");
  EXPECT_EQ(message, "中心密钥文件丢失!");
}

TEST_F(ReplyTest, KeyPathWithTrailingSeparatorFindsTheSameFile) {
  WriteKey({"K"});
  WriteSettings((folder_.root() / "keys").string() + "\\");
  EXPECT_EQ(ResultOf(Ask(CallMessage("GETKEY", {}))),
            std::make_pair(std::string("1"), std::string("K")));
}

TEST_F(ReplyTest, TheKeyFileIsFoundInAnyLetterCaseAndNeverAsAFolder) {
  const auto keys = folder_.root() / "keys";
  testing::IniFolder::WriteLines(keys / "VRK.DAT", {"upper"});
  EXPECT_EQ(ResultOf(Ask(CallMessage("GETKEY", {}))).second, "upper");
  std::filesystem::remove(keys / "VRK.DAT");
  std::filesystem::create_directories(keys / "vrk.dat");
  EXPECT_EQ(ResultOf(Ask(CallMessage("GETKEY", {}))).second, "中心密钥文件丢失!");
}

TEST_F(ReplyTest, AnEmptyKeyFileLeavesTheRequestUnchanged) {
  WriteKey({});
  const std::string request = CallMessage("GETKEY", {});
  EXPECT_EQ(Ask(request), request);
}

TEST_F(ReplyTest, RequestsWithoutResultFieldsComeBackUnchanged) {
  const std::string no_message =
      "<REQUEST><FILELIST/><CALLFUNC><COM NAME=\"x\" FUNCTION=\"GETKEY\"><PARAMLIST/></COM>"
      "<RETURN><VALUE/><ERROR/></RETURN></CALLFUNC></REQUEST>";
  const std::string no_function = "<REQUEST><CALLFUNC><COM NAME=\"x\"/></CALLFUNC></REQUEST>";
  for (const std::string& request : {no_message, no_function}) EXPECT_EQ(Ask(request), request);
}

TEST_F(ReplyTest, IllFormedTextIsAnsweredInAFreshCallMessage) {
  WriteKey({"K"});
  for (const testing::XmlText& c : testing::IllFormedTexts()) {
    SCOPED_TRACE(c.kind);
    auto [value, message] = ResultOf(Ask(c.text));
    EXPECT_EQ(value, "0");
    EXPECT_EQ(message, "载入网点传输串出错!");
  }
}

TEST_F(ReplyTest, EveryLegalFeatureOfATextIsServed) {
  WriteKey({"K"});
  for (const testing::XmlText& c : testing::WellFormedTexts()) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(ResultOf(Ask(c.text)), std::make_pair(std::string("1"), std::string("K")));
  }
}

TEST_F(ReplyTest, TheReplyKeepsEverythingTheBranchSent) {
  WriteKey({"K"});
  const std::string request =
      "<REQUEST><FILELIST><F>x</F></FILELIST><CALLFUNC><COM NAME=\"分行\" FUNCTION=\"GETKEY\">"
      "<PARAMLIST><A>1</A></PARAMLIST></COM><RETURN><VALUE>9</VALUE><ERROR><MESSAGE>old</MESSAGE>"
      "</ERROR></RETURN></CALLFUNC></REQUEST>";
  std::string expected = request;
  expected.replace(expected.find("<VALUE>9"), 8, "<VALUE>1");
  expected.replace(expected.find(">old<"), 5, ">K<");
  EXPECT_EQ(Ask(request), expected);
}

TEST_F(ReplyTest, DirectCallsOnAFreshInstanceFail) {
  clsCheckMa service;
  std::string error;
  EXPECT_EQ(service.IsExistZPID(error), 0);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(service.UpdateZPGL(), -1);
}

}  // namespace
}  // namespace pindrel

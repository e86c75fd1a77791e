// Reply's dispatch between the two message formats, and GETKEY, on a service with no
// database behind it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "pindrel/clsCheckMa.h"
#include "platform/xml_check.h"
#include "helpers/call_message.h"
#include "helpers/ini_folder.h"
#include "helpers/xml_texts.h"

namespace pindrel {
namespace {

using testing::CallMessage;
using testing::ResultOf;

// GoogleTest builds a new fixture for each test, and SetUp writes only the settings. A test that
// needs a centre key must therefore call WriteKey itself before its first Ask; the tests for a
// missing key rely on no key file being there.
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
  // Reply writes its answer into the string it is given, so the request is taken by value and the
  // caller's text stays intact for comparison. The check is an EXPECT because ASSERT macros need a
  // function that returns void.
  std::string Ask(std::string request) {
    clsCheckMa service;
    EXPECT_EQ(service.Reply(request), 0);
    return request;
  }

  testing::IniFolder folder_;
};

TEST_F(ReplyTest, UnservedFunctionNamesAreRefused) {
  // "CHECK" is only the beginning of CHECKMA, and the two middle names differ from UpdateZPGL in
  // letter case alone, so a name has to match as a whole and this one in its exact case.
  for (const char* function : {"CHECK", "updatezpgl", "UPDATEZPGL", ""}) {
    SCOPED_TRACE(function);
    auto [value, message] = ResultOf(Ask(CallMessage(function, {})));
    EXPECT_EQ(value, "0");
    EXPECT_EQ(message, "远程调用方法名错误!");
  }
}

TEST_F(ReplyTest, GetKeyHandsOutTheFirstLineAsStored) {
  // The blanks at both ends and the Chinese characters show that the line is neither trimmed nor
  // garbled on its way into the answer.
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
  // A first line that is present but empty gives the same message as a missing file, and the
  // second line is not used in its place.
  WriteKey({"", "not the first line"});
  auto [value, message] = ResultOf(Ask(CallMessage("GETKEY", {})));
  EXPECT_EQ(value, "0");
  EXPECT_EQ(message, "中心密钥文件丢失!");
}

TEST_F(ReplyTest, KeyPathWithTrailingSeparatorFindsTheSameFile) {
  WriteKey({"K"});
  // On a POSIX system a backslash is an ordinary file name character, so the service has to treat
  // it as a separator for vrk.dat to be found.
  WriteSettings((folder_.root() / "keys").string() + "\\");
  EXPECT_EQ(ResultOf(Ask(CallMessage("GETKEY", {}))),
            std::make_pair(std::string("1"), std::string("K")));
}

TEST_F(ReplyTest, TheKeyFileIsFoundInAnyLetterCaseAndNeverAsAFolder) {
  const auto keys = folder_.root() / "keys";
  testing::IniFolder::WriteLines(keys / "VRK.DAT", {"upper"});
  EXPECT_EQ(ResultOf(Ask(CallMessage("GETKEY", {}))).second, "upper");
  // The upper-case file has to go first; otherwise it could still answer the last request and hide
  // how the folder named vrk.dat is treated.
  std::filesystem::remove(keys / "VRK.DAT");
  std::filesystem::create_directories(keys / "vrk.dat");
  EXPECT_EQ(ResultOf(Ask(CallMessage("GETKEY", {}))).second, "中心密钥文件丢失!");
}

TEST_F(ReplyTest, AnEmptyKeyFileLeavesTheRequestUnchanged) {
  // An empty list gives a file without a first line, unlike {""} above, which gives one empty
  // line. Here no error message is written, yet Reply still returns 0, which Ask checks.
  WriteKey({});
  const std::string request = CallMessage("GETKEY", {});
  EXPECT_EQ(Ask(request), request);
}

TEST_F(ReplyTest, RequestsWithoutResultFieldsComeBackUnchanged) {
  // This text has a VALUE but no MESSAGE. VALUE must stay empty too, so an answer is not filled in
  // halfway.
  const std::string no_message =
      "<REQUEST><FILELIST/><CALLFUNC><COM NAME=\"x\" FUNCTION=\"GETKEY\"><PARAMLIST/></COM>"
      "<RETURN><VALUE/><ERROR/></RETURN></CALLFUNC></REQUEST>";
  const std::string no_function = "<REQUEST><CALLFUNC><COM NAME=\"x\"/></CALLFUNC></REQUEST>";
  for (const std::string& request : {no_message, no_function}) EXPECT_EQ(Ask(request), request);
}

TEST_F(ReplyTest, IllFormedTextIsAnsweredInAFreshCallMessage) {
  // With a usable key in place, a refusal can only come from the text itself.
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

// Vm* figure `name` ("VmRSS:") of /proc/self/status in bytes; 0 where it is missing.
size_t ProcessMemory(const char* name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel writes lines such as "VmRSS:   2048 kB". std::stoull skips the blanks after the
    // label and stops at the unit, so this line gives 2048 * 1024 = 2097152.
    if (line.starts_with(name)) return std::stoull(line.substr(std::strlen(name))) * 1024;
  }
  return 0;
}

// A request is checked and parsed once, and only the call message gets a copy of its
// document: the peak stays within about ten times the text's size. The parameters are of a
// realistic size (128 bytes each); texts made of many tiny elements cost more per byte, since
// every element of a document takes a fixed-size node.
TEST_F(ReplyTest, ALargeRequestPeaksAtLessThanTenTimesItsSize) {
#if defined(__SANITIZE_ADDRESS__)  // GCC's mark; clang's is a feature test
  GTEST_SKIP() << "the address sanitizer's shadow memory and quarantine dominate the peak";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  // The feature test stands in an #if of its own because a compiler without __has_feature could
  // not parse it in the same condition as defined().
  GTEST_SKIP() << "the address sanitizer's shadow memory and quarantine dominate the peak";
#endif
#endif
  // 256 Ki parameters: 32 MiB, far above what the process held before.
  std::string params;
  const std::string value(116, 'v');
  // The digit keeps each name two characters long, so a round adds 4 + 116 + 5 = 125 bytes and all
  // rounds together 32,768,000.
  for (int i = 0; i < 256 * 1024; ++i) {
    const std::string name = "P" + std::to_string(i % 10);
    params += "<" + name + ">" + value + "</" + name + ">";
  }
  std::string request = testing::GetKeyMessage(params);
  // Taken now because Reply replaces the string with its answer.
  const size_t size = request.size();
  WriteKey({"K"});
  clsCheckMa service;
  // Resets the high water mark to the current resident size.
  std::ofstream("/proc/self/clear_refs") << "5";
  const size_t before = ProcessMemory("VmRSS:");
  ASSERT_EQ(service.Reply(request), 0);
  // Read directly after Reply: ResultOf below works on the large answer as well and could raise
  // the mark.
  const size_t peak = ProcessMemory("VmHWM:");
  // Must come before the subtraction, which is unsigned and would wrap around if only the peak
  // were missing.
  if (before == 0 || peak == 0) GTEST_SKIP() << "no memory figures in /proc/self/status";
  EXPECT_EQ(ResultOf(request).first, "1");
  const double ratio = static_cast<double>(peak - before) / static_cast<double>(size);
  std::printf("request of %zu bytes: peak %zu bytes above the start, %.2f times its size\n", size,
              peak - before, ratio);
  EXPECT_LE(ratio, 10.0);
}

// A request of either format, drawn from the features a branch's text can have: declarations
// of every form, processing instructions and comments around the root, attributes that look
// like a declaration's, escaped and Chinese text.
std::string GeneratedRequest(std::mt19937& random) {
  // Takes one draw per call. A choice listed twice is twice as likely: UpdateZPGL fills two of six
  // places below, so it comes up about one time in three.
  auto pick = [&](std::initializer_list<const char*> choices) {
    return std::string(choices.begin()[random() % choices.size()]);
  };
  std::string text = pick({"", "\xEF\xBB\xBF"}) +
                     pick({"", "<?xml version=\"1.0\"?>", "<?xml version='1.0' encoding='GBK'?>\n",
                           "<?xml version=\"1.1\"?>", "<?xml version=\"1.0\" standalone=\"yes\"?>",
                           "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n"}) +
                     pick({"", "<?app version=\"1.0\"?>", "<!-- version=\"1.0\" -->", "\n",
                           "<?xml-stylesheet href=\"a\"?>"});
  text +=
      "<REQUEST" + pick({"", " version=\"1.0\"", " a=\"&gt;&lt;\"", " xmlns:b=\"urn:b\""}) + ">";
  text += "<FILELIST>" + pick({"", "<FILE PATH=\"c:\\账\\a.dat\" SIZE=\"1\"/>"}) + "</FILELIST>";
  text += "<CALLFUNC><COM NAME=\"" + pick({"", "分行", "a&amp;b"}) + "\" FUNCTION=\"" +
          pick({"UpdateZPGL", "UpdateZPGL", "GETKEY", "CHECKMA", "updatezpgl", "ISEXISTZPID"}) +
          "\"><PARAMLIST>";
  for (int i = static_cast<int>(random() % 4); i > 0; --i) {
    // The values are legal as written, but decoded they hold markup: "]]&gt;" becomes the end mark
    // of a CDATA section and must be escaped again in an answer.
    text += "<PARAM " + pick({"Accno", "ZH", "xml:lang"}) + "=\"" +
            pick({"1", "&#x4E2D;&quot;", "&lt;![CDATA[", "]]&gt;", "中文"}) + "\"/>";
  }
  text += "</PARAMLIST></COM>" +
          pick({"", "<RETURN><VALUE/><ERROR><MESSAGE/></ERROR></RETURN>",
                "<RETURN><VALUE><![CDATA[x]]></VALUE></RETURN>"}) +
          "</CALLFUNC></REQUEST>";
  return text + pick({"", "\n", "<!-- end -->", "<?done?>"});
}

TEST_F(ReplyTest, EveryAnswerIsWellFormed) {
  WriteKey({"K"});
  // The seed is fixed, but the compiler chooses the order in which the operands of a + chain draw,
  // so another build may get other texts. Failures therefore print the request.
  std::mt19937 random(20261224);
  // One instance answers all 300 requests, so anything a request leaves behind in it is covered
  // too.
  clsCheckMa service;
  for (int i = 0; i < 300; ++i) {
    const std::string request = GeneratedRequest(random);
    // Checks the generator first, so that a malformed answer cannot be put down to a malformed
    // request.
    ASSERT_EQ(platform::WellFormednessProblem(request), "") << request;
    std::string answer = request;
    service.Reply(answer);
    EXPECT_EQ(platform::WellFormednessProblem(answer), "") << request << "\n -> " << answer;
  }
}

TEST_F(ReplyTest, TheReplyKeepsEverythingTheBranchSent) {
  WriteKey({"K"});
  const std::string request =
      "<REQUEST><FILELIST><F>x</F></FILELIST><CALLFUNC><COM NAME=\"分行\" FUNCTION=\"GETKEY\">"
      "<PARAMLIST><A>1</A></PARAMLIST></COM><RETURN><VALUE>9</VALUE><ERROR><MESSAGE>old</MESSAGE>"
      "</ERROR></RETURN></CALLFUNC></REQUEST>";
  std::string expected = request;
  // The counts are the lengths of the searched texts, 8 and 5. Apart from these two values the
  // answer must equal the request byte for byte.
  expected.replace(expected.find("<VALUE>9"), 8, "<VALUE>1");
  expected.replace(expected.find(">old<"), 5, ">K<");
  EXPECT_EQ(Ask(request), expected);
}

TEST_F(ReplyTest, DirectCallsOnAFreshInstanceFail) {
  // No request has gone through Reply here. The two methods signal failure differently: 0 with a
  // text in `error`, and -1.
  clsCheckMa service;
  std::string error;
  EXPECT_EQ(service.IsExistZPID(error), 0);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(service.UpdateZPGL(), -1);
}

}  // namespace
}  // namespace pindrel

// Both message formats load exactly the texts a conforming XML 1.0 + Namespaces parser
// accepts, from text and from a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "messages/CCltRequst.h"
#include "messages/CTranXml.h"
#include "helpers/xml_texts.h"

namespace pindrel {
namespace {

// Loads `text` every way the two formats offer; each result is reported by name.
struct LoadResults {
  bool call_message;
  bool responses_info;
  bool tran_xml_string;
  bool request_template;
  std::string err_msg;  // of LoadResponesInfo
  std::string call_message_after;
};

// Runs one text through four loaders and records each verdict, so a test can require that they all
// agree. The error text and the remaining message are kept too, because a failed load must also
// leave a reason and an empty message.
LoadResults LoadEveryWay(const std::string& text) {
  LoadResults r{};
  CTranXml call;
  // The message gets content before the load. Without it, an empty GetXML() after a failure would
  // not show that the load cleared anything.
  call.CreateXml("c", "f");
  r.call_message = call.LoadXml(text);
  r.call_message_after = call.GetXML();

  CCltRequst request;
  // ErrMsg() is read from the object that did the load, so this one needs a name. The two loads on
  // temporaries report only their result.
  r.responses_info = request.LoadResponesInfo(text);
  r.err_msg = request.ErrMsg();
  r.tran_xml_string = CCltRequst().LoadTranXmlString(text);

  // Tests run in parallel processes: each writes its own file.
  const auto file = std::filesystem::path(::testing::TempDir()) /
                    ("pindrel_gate_template_" + std::to_string(::getpid()) + ".xml");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // next line loads it. Binary mode keeps its bytes equal to `text`.
  std::ofstream(file, std::ios::binary) << text;
  r.request_template = CCltRequst().LoadRequestTemplate(file.string());
  std::filesystem::remove(file);
  return r;
}

TEST(WellFormedness, IllFormedTextsLoadNowhere) {
  for (const testing::XmlText& c : testing::IllFormedTexts()) {
    SCOPED_TRACE(c.kind);
    LoadResults r = LoadEveryWay(c.text);
    EXPECT_FALSE(r.call_message);
    EXPECT_EQ(r.call_message_after, "") << "a failed load leaves the message empty";
    EXPECT_FALSE(r.responses_info);
    EXPECT_NE(r.err_msg, "");
    EXPECT_FALSE(r.tran_xml_string);
    EXPECT_FALSE(r.request_template);
  }
}

TEST(WellFormedness, EveryLegalFeatureLoadsEverywhere) {
  for (const testing::XmlText& c : testing::WellFormedTexts()) {
    SCOPED_TRACE(c.kind);
    LoadResults r = LoadEveryWay(c.text);
    EXPECT_TRUE(r.call_message);
    EXPECT_TRUE(r.responses_info);
    EXPECT_EQ(r.err_msg, "");
    EXPECT_TRUE(r.tran_xml_string);
    EXPECT_TRUE(r.request_template);
  }
}

TEST(WellFormedness, TheReasonSaysWhatWasRefusedAndWhere) {
  CCltRequst request;
  EXPECT_FALSE(request.LoadResponesInfo("<!DOCTYPE REQUEST><REQUEST/>"));
  // The declaration fills columns 1 to 18, so the reported position is its closing ">".
  EXPECT_EQ(request.ErrMsg(), "A document type declaration is not allowed at line 1, column 18");
  EXPECT_FALSE(request.LoadResponesInfo("<REQUEST>\n<A B=\"1\" B=\"2\"/></REQUEST>"));
  EXPECT_EQ(request.ErrMsg(), "duplicate attribute at line 2, column 10");
}

TEST(WellFormedness, ACopiedDocumentIsIndependentOfItsSource) {
  CCltRequst request;
  ASSERT_TRUE(request.LoadResponesInfo(testing::GetKeyMessage()));
  CTranXml call;
  ASSERT_TRUE(call.LoadXml(request.Document()));
  // Each side is now changed in its own way, the copy by a result and the source by a name. The
  // searches below then check that neither change shows up in the other.
  call.SetResult("1", "K");
  request.SetServerComName("changed");
  EXPECT_EQ(call.GetXML().find("changed"), std::string::npos);
  EXPECT_NE(request.GetRequestString().find("changed"), std::string::npos);
  EXPECT_EQ(request.GetRequestString().find(">K<"), std::string::npos);

  // Both objects hold a good document at this point, so the failures that follow must replace it,
  // not keep the older content.
  EXPECT_FALSE(request.LoadResponesInfo("<broken"));
  EXPECT_FALSE(call.LoadXml(request.Document())) << "the copy of a failed load";
  EXPECT_EQ(call.GetXML(), "");
}

}  // namespace
}  // namespace pindrel

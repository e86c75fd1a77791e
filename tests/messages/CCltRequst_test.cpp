/*
 * Checks the XML request and answer that a branch and the server exchange through CCltRequst, on
 * strings and small temporary files without any network. The fixture gives each test a fresh
 * template, which the test then edits or replaces by loading a document, and most results are
 * compared as whole markup so that element order counts. The tests pin down two kinds of failure:
 * lookups that return 0 when nothing is found, and operations that raise an error when a node they
 * need is missing. They also follow the current return object, a piece of state that loads,
 * removals and failed searches reset.
 */
#include "messages/CCltRequst.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/error.h"
#include "helpers/error_of.h"

namespace pindrel {
namespace {

using platform::Error;

// Markup cuts off exactly this many bytes, so the text has to equal the declaration that
// GetRequestString writes, down to the last character.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"GB2312\"?>";

// A cheque-register request as a branch sends it.
constexpr const char* kUpdateRequest =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n"
    "<REQUEST><FILELIST><FILE PATH=\"c:\\a.txt\" SIZE=\"10\"/></FILELIST><CALLFUNC>"
    "<COM NAME=\"Pindrel.clsCheckMa\" FUNCTION=\"UpdateZPGL\"><PARAMLIST>"
    "<PARAM Accno=\"110001\"/><PARAM CheckNoF=\"00000001\"/><PARAM CheckNoL=\"00000025\"/>"
    "<PARAM PzTypeNo=\"1\"/><PARAM OpCode=\"0301\"/><PARAM SHHY=\"张三\"/>"
    "<PARAM OpDate=\"2024-05-06\"/><PARAM OpTime=\"10:11:12\"/></PARAMLIST></COM>"
    "</CALLFUNC></REQUEST>";

// The answer's frame: the request with both lists emptied and `ret` appended to CALLFUNC.
std::string Answer(const std::string& ret) {
  return std::string(kDeclaration) +
         "<REQUEST><FILELIST/><CALLFUNC><COM NAME=\"Pindrel.clsCheckMa\" FUNCTION=\"UpdateZPGL\">"
         "<PARAMLIST/></COM>" +
         ret + "</CALLFUNC></REQUEST>";
}

// The template is made under ASSERT_TRUE, because a fatal failure in SetUp keeps the test body
// from running on an empty document.
class CCltRequstTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(req_.MakeRequestTemplate()); }
  // Leaves out the declaration, so that comparisons show only the elements. It relies on
  // GetRequestString putting the declaration first, even for an empty document.
  std::string Markup() const { return req_.GetRequestString().substr(strlen(kDeclaration)); }

  CCltRequst req_;
};

// Follows a whole exchange: the server loads the request, reads it, empties both lists, adds an
// error and a value, and a second object reads the answer back. The text declares GB2312 while its
// characters are held as UTF-8, so a load from a string must not convert by the declaration.
TEST_F(CCltRequstTest, ServerAnswersAFailedRegisterWithErrorThenValue) {
  ASSERT_TRUE(req_.LoadResponesInfo(kUpdateRequest));
  EXPECT_EQ(req_.ErrMsg(), "");
  std::string method, accno, shhy;
  // Return codes differ by kind of call: here the reading and clearing methods give 1 on success,
  // while SetServerErrorMsg and SetReturnValue give 0.
  EXPECT_EQ(req_.GetServerMethodName(method), 1);
  EXPECT_EQ(method, "UpdateZPGL");
  EXPECT_EQ(req_.GetParam("Accno", accno), 1);
  EXPECT_EQ(accno, "110001");
  EXPECT_EQ(req_.GetParam("SHHY", shhy), 1);
  EXPECT_EQ(shhy, "张三");
  EXPECT_EQ(req_.GetParamCount(), 8);

  EXPECT_EQ(req_.ClearFileList(), 1);
  EXPECT_EQ(req_.ClearParamlist(), 1);
  // ERROR comes before VALUE in the answer because it is set first. Within ERROR the message is
  // written ahead of the number, the reverse of the argument order.
  EXPECT_EQ(req_.SetServerErrorMsg(2006, "支票号已登记"), 0);
  EXPECT_EQ(req_.SetReturnValue("-1"), 0);
  const std::string answer = req_.GetRequestString();
  EXPECT_EQ(answer, Answer("<RETURN><ERROR><MESSAGE>支票号已登记</MESSAGE><NUMBER>2006</NUMBER>"
                           "</ERROR><VALUE>-1</VALUE></RETURN>"));

  // The branch reads the answer back.
  CCltRequst client;
  ASSERT_TRUE(client.LoadResponesInfo(answer));
  int32_t number = 0;
  std::string message, value;
  EXPECT_EQ(client.GetServerErrorMsg(number, message), 1);
  EXPECT_EQ(number, 2006);
  EXPECT_EQ(message, "支票号已登记");
  EXPECT_EQ(client.GetReturnValue(value), 1);
  EXPECT_EQ(value, "-1");
}

// Without a call to SetServerErrorMsg the answer has no ERROR element at all, not an empty one.
TEST_F(CCltRequstTest, ServerAnswersASuccessfulRegisterWithValueOnly) {
  ASSERT_TRUE(req_.LoadResponesInfo(kUpdateRequest));
  req_.ClearFileList();
  req_.ClearParamlist();
  req_.SetReturnValue("0");
  EXPECT_EQ(req_.GetRequestString(), Answer("<RETURN><VALUE>0</VALUE></RETURN>"));
}

// Only a real XML declaration is replaced, together with the line break after it. Processing
// instructions whose names merely resemble it, such as xml-stylesheet, stay in place, and so does
// a version attribute on the root element.
TEST_F(CCltRequstTest, RequestStringCarriesExactlyOneGb2312Declaration) {
  struct Case {
    const char* loaded;  // nullptr: the fresh template
    std::string expected;
  } cases[] = {
      {nullptr, std::string(kDeclaration) +
                    "<REQUEST><FILELIST/><CALLFUNC><COM NAME=\"\" FUNCTION=\"\"><PARAMLIST/>"
                    "</COM></CALLFUNC></REQUEST>"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<REQUEST/>",
       std::string(kDeclaration) + "<REQUEST/>"},
      {"<?xml version='1.0' encoding='GBK' standalone='yes'?><REQUEST/>",
       std::string(kDeclaration) + "<REQUEST/>"},
      {"<REQUEST A=\"1\"/>", std::string(kDeclaration) + "<REQUEST A=\"1\"/>"},
      {"<?xml version=\"1.1\"?><REQUEST/>", std::string(kDeclaration) + "<REQUEST/>"},
      {"<REQUEST version=\"1.0\"/>", std::string(kDeclaration) + "<REQUEST version=\"1.0\"/>"},
      {"<?app version=\"1.0\"?><REQUEST/>",
       std::string(kDeclaration) + "<?app version=\"1.0\"?><REQUEST/>"},
      {"<?xml-stylesheet href=\"s\" version=\"1.0\"?><REQUEST/>",
       std::string(kDeclaration) + "<?xml-stylesheet href=\"s\" version=\"1.0\"?><REQUEST/>"},
      {"<malformed", kDeclaration},  // a failed load leaves the document empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loaded ? c.loaded : "template");
    // The case with nullptr has to come first: it reads the template made in SetUp, which the
    // first load replaces.
    if (c.loaded) req_.LoadTranXmlString(c.loaded);
    EXPECT_EQ(req_.GetRequestString(), c.expected);
  }
  EXPECT_EQ(CCltRequst().GetRequestString(), kDeclaration);
}

// Only LoadResponesInfo and LoadRequestTemplate touch ErrMsg: they set it on failure and clear it
// on success. After a failed LoadTranXmlString it still holds the reason of an earlier load, so
// there the return value is the only sign.
TEST_F(CCltRequstTest, LoadsReportTheParseErrorOnlyWhereTheyShould) {
  EXPECT_FALSE(req_.LoadResponesInfo("<REQUEST><A></REQUEST>"));
  const std::string reason = req_.ErrMsg();
  EXPECT_NE(reason, "");
  EXPECT_FALSE(req_.LoadTranXmlString("<REQUEST/><REQUEST/>"));
  EXPECT_EQ(req_.ErrMsg(), reason);  // LoadTranXmlString leaves it alone
  EXPECT_FALSE(req_.LoadResponesInfo(""));
  EXPECT_NE(req_.ErrMsg(), "");
  EXPECT_TRUE(req_.LoadResponesInfo("<REQUEST/>"));
  EXPECT_EQ(req_.ErrMsg(), "");

  // Suites of several build folders may run at once: each process writes its own file.
  const std::filesystem::path file =
      std::filesystem::path(::testing::TempDir()) /
      ("pindrel_request_template_" + std::to_string(::getpid()) + ".xml");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the load opens the file.
  std::ofstream(file) << kUpdateRequest;
  EXPECT_TRUE(req_.LoadRequestTemplate(file.string()));
  EXPECT_EQ(req_.ErrMsg(), "");
  EXPECT_EQ(req_.GetParamCount(), 8);
  std::filesystem::remove(file);
  EXPECT_FALSE(req_.LoadRequestTemplate(file.string()));
  EXPECT_NE(req_.ErrMsg(), "");
  // The failed load also dropped the eight parameters read before; the old document does not
  // survive it.
  EXPECT_EQ(req_.GetParamCount(), 0);
}

// Unlike a load from a string, a load from a file converts the bytes by the encoding named in the
// declaration, and takes them as UTF-8 when none is named. Whatever the file used, names and
// values come back as UTF-8.
TEST_F(CCltRequstTest, ATemplateFileIsReadInTheEncodingItDeclares) {
  auto request = [](const std::string& name, const std::string& value) {
    return "<REQUEST><CALLFUNC><COM NAME=\"\" FUNCTION=\"\"><PARAMLIST><PARAM " + name + "=\"" +
           value + "\"/></PARAMLIST></COM></CALLFUNC></REQUEST>";
  };
  // Both bodies say the same thing, here in UTF-8 and below in GBK bytes. The attribute name is
  // Chinese as well, so the conversion must reach the markup and not only the values.
  const std::string body = request("户名", "普通银行");
  const std::string gbk = request("\xBB\xA7\xC3\xFB", "\xC6\xD5\xCD\xA8\xD2\xF8\xD0\xD0");
  struct Case {
    const char* name;
    std::string bytes;
    bool loads;
  } cases[] = {
      {"GB2312", "<?xml version=\"1.0\" encoding=\"GB2312\"?>" + gbk, true},
      {"gbk in single quotes", "<?xml version='1.0' encoding='gbk'?>\r\n" + gbk, true},
      {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body, true},
      {"no declaration", body, true},
      {"no encoding named", "<?xml version=\"1.0\"?>" + body, true},
      {"GBK bytes without a declaration", gbk, false},
      {"bytes not valid in the declared encoding",
       "<?xml version=\"1.0\" encoding=\"GB2312\"?><REQUEST>\x81\x20</REQUEST>", false},
      {"an encoding iconv lacks", "<?xml version=\"1.0\" encoding=\"X-NONE\"?>" + body, false},
  };
  const std::filesystem::path file =
      std::filesystem::path(::testing::TempDir()) /
      ("pindrel_encoded_template_" + std::to_string(::getpid()) + ".xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Binary mode keeps the bytes and the \r\n as written, and opening the stream empties the file
    // of the case before. In the invalid case 0x81 starts a two-byte GBK character that 0x20
    // cannot complete.
    std::ofstream(file, std::ios::binary) << c.bytes;
    EXPECT_EQ(req_.LoadRequestTemplate(file.string()), c.loads) << req_.ErrMsg();
    std::string value;
    if (c.loads) {
      EXPECT_EQ(req_.GetParam("户名", value), 1);
      EXPECT_EQ(value, "普通银行");
    } else {
      EXPECT_NE(req_.ErrMsg(), "");
    }
  }
  std::filesystem::remove(file);
}

// SetParam looks for the pair of name and value, not for the name alone. Setting Accno to "1"
// twice leaves one PARAM, but setting it to "2" adds another, and GetParam goes on giving the
// first, "1".
TEST_F(CCltRequstTest, ParamsAreAddedReplacedAndReadByExactNameAndValue) {
  req_.SetParam("Accno", "1");
  req_.SetParam("Accno", "1");
  EXPECT_EQ(req_.GetParamCount(), 1);
  req_.SetParam("Accno", "2");
  req_.SetParam("中文名", "值");
  EXPECT_EQ(Markup(),
            "<REQUEST><FILELIST/><CALLFUNC><COM NAME=\"\" FUNCTION=\"\"><PARAMLIST>"
            "<PARAM Accno=\"1\"/><PARAM Accno=\"2\"/><PARAM 中文名=\"值\"/></PARAMLIST></COM>"
            "</CALLFUNC></REQUEST>");

  std::string value = "untouched";
  EXPECT_EQ(req_.GetParam("Accno", value), 1);
  EXPECT_EQ(value, "1");
  value = "untouched";
  // Names are compared as plain text and with regard to letter case, so a name that contains
  // quotes and an "or" simply finds nothing. A miss leaves the output value as it was.
  for (const char* name : {"accno", "Accno' or '1'='1", "", "Acc no"}) {
    EXPECT_EQ(req_.GetParam(name, value), 0) << name;
  }
  EXPECT_EQ(value, "untouched");

  std::string name = "n";
  value = "v";
  EXPECT_EQ(req_.GetParamNameAndValue(2, name, value), 1);
  EXPECT_EQ(name, "中文名");
  EXPECT_EQ(value, "值");
  // Three parameters make 0 to 2 the valid indexes. Outside that range the call returns 0 and
  // empties the name, yet leaves the value alone, so a caller must go by the result and not by the
  // value.
  for (int32_t index : {-1, 3}) {
    name = "n";
    EXPECT_EQ(req_.GetParamNameAndValue(index, name, value), 0);
    EXPECT_EQ(name, "");
    EXPECT_EQ(value, "值");
  }

  // An attribute name that is no XML name is refused before anything changes.
  const std::string before = Markup();
  EXPECT_THROW(req_.SetParam("a b", "1"), Error);
  EXPECT_EQ(Markup(), before);
}

// The path is the key here: setting a.txt again changes its SIZE from 1 to 3 and keeps its place
// before b.txt. DownFileName counts from 0 and gives an empty string outside the range instead of
// raising.
TEST_F(CCltRequstTest, SameFilePathIsReplacedInPlace) {
  req_.SetUploadFile("c:\\a.txt", 1);
  req_.SetUploadFile("c:\\b.txt", 2);
  req_.SetUploadFile("c:\\a.txt", 3);
  EXPECT_EQ(req_.GetDownFileCount(), 2);
  EXPECT_EQ(Markup(),
            "<REQUEST><FILELIST><FILE PATH=\"c:\\a.txt\" SIZE=\"3\"/>"
            "<FILE PATH=\"c:\\b.txt\" SIZE=\"2\"/></FILELIST><CALLFUNC><COM NAME=\"\" "
            "FUNCTION=\"\"><PARAMLIST/></COM></CALLFUNC></REQUEST>");
  EXPECT_EQ(req_.DownFileName(1), "c:\\b.txt");
  EXPECT_EQ(req_.DownFileName(-1), "");
  EXPECT_EQ(req_.DownFileName(2), "");
}

// A document without the lists still counts as cleared and gives 1, because there is no FILE or
// PARAM to remove.
TEST_F(CCltRequstTest, ClearingEmptyListsChangesNothing) {
  const std::string before = Markup();
  EXPECT_EQ(req_.ClearParamlist(), 1);
  EXPECT_EQ(req_.ClearFileList(), 1);
  EXPECT_EQ(Markup(), before);
  ASSERT_TRUE(req_.LoadTranXmlString("<REQUEST/>"));  // no lists at all
  EXPECT_EQ(req_.ClearParamlist(), 1);
  EXPECT_EQ(req_.ClearFileList(), 1);
}

// The two setters treat a second call differently. The first error stays and a later one is
// ignored as a whole, number included, while the return value is overwritten each time.
TEST_F(CCltRequstTest, ResultItemsAreWrittenOnce) {
  req_.SetServerErrorMsg(2006, "first");
  req_.SetServerErrorMsg(7, "second");
  req_.SetReturnValue("a");
  req_.SetReturnValue("b");
  EXPECT_EQ(Markup(),
            "<REQUEST><FILELIST/><CALLFUNC><COM NAME=\"\" FUNCTION=\"\"><PARAMLIST/></COM>"
            "<RETURN><ERROR><MESSAGE>first</MESSAGE><NUMBER>2006</NUMBER></ERROR>"
            "<VALUE>b</VALUE></RETURN></CALLFUNC></REQUEST>");
}

// The setters fill attributes that the template already has. Reading gives 0 and leaves the output
// alone when FUNCTION is absent, and also when COM stands outside CALLFUNC.
TEST_F(CCltRequstTest, ServerNamesAreSetOnTheFirstCom) {
  EXPECT_EQ(req_.SetServerComName("Pindrel.clsCheckMa"), 1);
  EXPECT_EQ(req_.SetServerMethodName("UpdateZPGL"), 1);
  std::string method;
  EXPECT_EQ(req_.GetServerMethodName(method), 1);
  EXPECT_EQ(method, "UpdateZPGL");

  struct Case {
    const char* doc;
    int32_t result;
  } reads[] = {{"<REQUEST><CALLFUNC><COM NAME=\"n\"/></CALLFUNC></REQUEST>", 0},
               {"<REQUEST><COM FUNCTION=\"F\"/></REQUEST>", 0}};
  for (const Case& c : reads) {
    ASSERT_TRUE(req_.LoadTranXmlString(c.doc));
    method = "untouched";
    EXPECT_EQ(req_.GetServerMethodName(method), c.result) << c.doc;
    EXPECT_EQ(method, "untouched");
  }
}

// Each document lacks just the node that the call needs, and the error must name the method and
// the path it looked for. ClearFileList raises here because a FILE exists without a FILELIST to
// remove it from; with no FILE at all the same call succeeds.
TEST_F(CCltRequstTest, PropagatingOperationsNameTheMissingNode) {
  int32_t number = 0;
  std::string text;
  struct Case {
    const char* doc;
    std::function<void()> call;
    const char* source;
    const char* missing;
  } cases[] = {
      {"<REQUEST/>", [&] { req_.SetServerMethodName("F"); }, "CCltRequst.SetServerMethodName",
       "//CALLFUNC/COM"},
      {"<REQUEST><CALLFUNC><COM/></CALLFUNC></REQUEST>", [&] { req_.SetServerComName("C"); },
       "CCltRequst.SetServerComName", "//CALLFUNC/COM/@NAME"},
      {"<REQUEST/>", [&] { req_.SetParam("A", "1"); }, "CCltRequst.SetParam", "//PARAMLIST"},
      {"<REQUEST/>", [&] { req_.SetUploadFile("f", 1); }, "CCltRequst.SetUploadFile", "//FILELIST"},
      {"<REQUEST/>", [&] { req_.SetReturnValue("0"); }, "CCltRequst.SetReturnValue", "//CALLFUNC"},
      {"<REQUEST/>", [&] { req_.SetServerErrorMsg(1, "m"); }, "CCltRequst.SetServerErrorMsg",
       "//CALLFUNC"},
      {"<REQUEST><CALLFUNC><RETURN><ERROR><MESSAGE>m</MESSAGE></ERROR></RETURN></CALLFUNC>"
       "</REQUEST>",
       [&] { req_.GetServerErrorMsg(number, text); }, "CCltRequst.GetServerErrorMsg",
       "//CALLFUNC/RETURN/ERROR/NUMBER"},
      {"<REQUEST><FILE/></REQUEST>", [&] { req_.ClearFileList(); }, "CCltRequst.ClearFileList",
       "//FILELIST"},
      {"<REQUEST><FILELIST><FILE/></FILELIST></REQUEST>", [&] { req_.DownFileName(0); },
       "CCltRequst.DownFileName", "//FILELIST/FILE/@PATH"},
      {"<REQUEST><PARAMLIST><PARAM/></PARAMLIST></REQUEST>",
       [&] {
         std::string n, v;
         req_.GetParamNameAndValue(0, n, v);
       },
       "CCltRequst.GetParamNameAndValue", "//PARAMLIST/PARAM/@*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    ASSERT_TRUE(req_.LoadTranXmlString(c.doc));
    // The calls capture req_ by reference, so each acts on the document loaded just above.
    Error e = testing::ErrorOf(c.call);
    EXPECT_EQ(e.Number(), platform::errnum::kObjectNotSet);
    EXPECT_EQ(e.Source(), c.source);
    EXPECT_EQ(e.Description(),
              std::string("Object variable or With block variable not set: no node matches ") +
                  c.missing);
  }
  EXPECT_EQ(text, "m");  // GetServerErrorMsg set the message before NUMBER was found missing

  // A PARAM outside the first PARAMLIST cannot be removed from it.
  ASSERT_TRUE(req_.LoadTranXmlString("<REQUEST><PARAM A=\"1\"/><PARAMLIST/></REQUEST>"));
  // The list does exist here, so the error is an invalid argument and not a missing object: the
  // PARAM found is no child of that PARAMLIST.
  EXPECT_EQ(testing::ErrorOf([&] { req_.ClearParamlist(); }).Number(),
            platform::errnum::kInvalidArgument);
}

// CreateReturnObject and GetReturnObject choose the current object, and the attribute methods then
// act on it. Names and the value searched for are trimmed, so " ROW " makes a ROW and " 2 " finds
// ID 2.
TEST_F(CCltRequstTest, ReturnObjectsAreCreatedFoundAndRead) {
  req_.CreateReturnObject(" ROW ", false);
  req_.SetReturnObjectAttribute("ID", "1");
  req_.SetReturnObjectAttribute("NAME", "甲");
  req_.CreateReturnObject("ROW", false);
  req_.SetReturnObjectAttribute("ID", "2");
  // With false a new element is always added; with true an existing one of that name is taken. The
  // next line therefore changes NAME on the row with ID 1, although the row with ID 2 was current
  // until now.
  req_.CreateReturnObject("ROW", true);  // reuses the first ROW
  req_.SetReturnObjectAttribute("NAME", "乙");
  EXPECT_EQ(Markup(),
            "<REQUEST><FILELIST/><CALLFUNC><COM NAME=\"\" FUNCTION=\"\"><PARAMLIST/></COM>"
            "<RETURN><ROW ID=\"1\" NAME=\"乙\"/><ROW ID=\"2\"/></RETURN></CALLFUNC></REQUEST>");

  std::string value = "untouched";
  EXPECT_EQ(req_.GetReturnObject("ROW", " ID ", " 2 "), 1);
  // The second ROW was never given a NAME, so the read gives 0 and leaves the output untouched.
  EXPECT_EQ(req_.GetReturnObjectAttribute("NAME", value), 0);
  EXPECT_EQ(value, "untouched");
  EXPECT_EQ(req_.GetReturnObjectAttribute("ID", value), 1);
  EXPECT_EQ(value, "2");
  // An empty attribute name drops that condition, and the first ROW is chosen.
  EXPECT_EQ(req_.GetReturnObject("ROW", "", ""), 1);
  EXPECT_EQ(req_.GetReturnObjectAttribute("ID", value), 1);
  EXPECT_EQ(value, "1");
  EXPECT_EQ(req_.GetReturnObject("ROW", "ID", "1' or '1'='1"), 0);
  EXPECT_EQ(req_.GetReturnObject("ROW", "ID", "3"), 0);  // and no object is current now
  EXPECT_EQ(testing::ErrorOf([&] { req_.GetReturnObjectAttribute("ID", value); }).Description(),
            "CCltRequst.GetReturnObjectAttribute[当前中心返回对象为空]");
}

// Methods for return objects wrap every failure tested here in number 2000 with the class as
// source. The method name and the inner reason, such as the path of a missing node, are found only
// in the description.
TEST_F(CCltRequstTest, ReturnObjectFailuresAreRaisedAsError2000) {
  std::string value;
  struct Case {
    const char* doc;
    std::function<void()> call;
    const char* description;
  } cases[] = {
      {nullptr, [&] { req_.SetReturnObjectAttribute("A", "1"); },
       "CCltRequst.SetReturnObjectAttribute[返回对象为空]"},
      {nullptr, [&] { req_.GetReturnObjectAttribute("A", value); },
       "CCltRequst.GetReturnObjectAttribute[当前中心返回对象为空]"},
      {nullptr, [&] { req_.CreateReturnObject("  ", true); },
       "CCltRequst.CreateReturnObject['' is not a valid XML name]"},
      {"<REQUEST/>", [&] { req_.CreateReturnObject("ROW", true); },
       "CCltRequst.CreateReturnObject[Object variable or With block variable not set: "
       "no node matches //CALLFUNC]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // A null document keeps the template from SetUp, which has no current object. Those cases
    // stand before the one that loads a document of its own.
    if (c.doc) {
      ASSERT_TRUE(req_.LoadTranXmlString(c.doc));
    }
    Error e = testing::ErrorOf(c.call);
    EXPECT_EQ(e.Number(), 2000);
    EXPECT_EQ(e.Source(), "CCltRequst");
    EXPECT_EQ(e.Description(), c.description);
  }
}

TEST_F(CCltRequstTest, ReturnObjectThatLeftTheDocumentIsNoLongerCurrent) {
  // A reload or a removal takes the object away; using it then is the empty-object error.
  std::string value;
  req_.CreateReturnObject("ROW", false);
  ASSERT_TRUE(req_.LoadResponesInfo(kUpdateRequest));
  EXPECT_EQ(testing::ErrorOf([&] { req_.SetReturnObjectAttribute("A", "1"); }).Number(), 2000);

  // The freed element's memory is reused by the next load; the old object must not come
  // to name one of the new elements.
  req_.CreateReturnObject("ROW", false);
  std::string many = "<REQUEST><CALLFUNC><COM/><RETURN>";
  // Many small elements make it likely that one of them gets the address of the freed ROW, which a
  // bare pointer kept from before would then take for its own.
  for (int i = 0; i < 64; ++i) many += "<Z/>";
  ASSERT_TRUE(req_.LoadResponesInfo(many + "</RETURN></CALLFUNC></REQUEST>"));
  EXPECT_EQ(testing::ErrorOf([&] { req_.SetReturnObjectAttribute("B", "2"); }).Number(), 2000);
  // The error alone is not enough: the document must also show that no new element received the
  // attribute.
  EXPECT_EQ(req_.GetRequestString().find("B=\"2\""), std::string::npos);

  ASSERT_TRUE(req_.LoadResponesInfo(kUpdateRequest));
  // The search with true is not limited to RETURN, so an element of the parameter list can become
  // the current object. Clearing the list then removes it, which has to reset the current object
  // just as a load does.
  req_.CreateReturnObject("PARAM", true);  // picks the first PARAM of the list
  req_.ClearParamlist();
  EXPECT_EQ(testing::ErrorOf([&] { req_.GetReturnObjectAttribute("Accno", value); }).Description(),
            "CCltRequst.GetReturnObjectAttribute[当前中心返回对象为空]");
}

}  // namespace
}  // namespace pindrel

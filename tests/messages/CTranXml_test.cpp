/*
 * Checks CTranXml, which builds a call message, reads parameters from it and writes the result
 * into it. A message starts either from CreateXml or from LoadXml, and the other methods then work
 * on that one document. Built messages hold the result elements from the start, so SetResult only
 * fills nodes that exist, and a loaded document without them makes it raise. The tests compare
 * complete markup to show what a call leaves alone, and check the source and path in the errors
 * for missing nodes.
 */
#include "messages/CTranXml.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/error.h"

namespace pindrel {
namespace {

using platform::Error;

// A CHECKMA request as a branch sends it (no whitespace between elements).
constexpr const char* kCheckRequest =
    "<REQUEST><FILELIST/><CALLFUNC><COM NAME=\"Pindrel.clsCheckMa\" FUNCTION=\"checkma\">"
    "<PARAMLIST><ZH>110001</ZH><ZHDM>7</ZHDM><ZPH>00012345</ZPH><ZPLX>1</ZPLX><ZPMA/>"
    "<HM>北京某某有限公司</HM></PARAMLIST></COM>"
    "<RETURN><VALUE/><ERROR><MESSAGE/></ERROR></RETURN></CALLFUNC></REQUEST>";

// AddParam always appends: two calls for ZH give two elements, and GetParam returns the first.
TEST(CTranXml, BuiltMessageHasTheCallMessageShape) {
  CTranXml msg;
  msg.CreateXml("Pindrel.clsCheckMa", "CHECKMA");
  msg.AddParam("ZH", "1");
  msg.AddParam("ZH", "2");
  msg.AddParam("HM", "张三");
  EXPECT_EQ(msg.GetParam("ZH"), "1");
  EXPECT_EQ(msg.GetParam("HM"), "张三");
  EXPECT_EQ(msg.GetFunctionName(), "CHECKMA");
  EXPECT_EQ(msg.GetXML(),
            "<REQUEST><FILELIST/><CALLFUNC>"
            "<COM NAME=\"Pindrel.clsCheckMa\" FUNCTION=\"CHECKMA\">"
            "<PARAMLIST><ZH>1</ZH><ZH>2</ZH><HM>张三</HM></PARAMLIST></COM>"
            "<RETURN><VALUE/><ERROR><MESSAGE/></ERROR></RETURN></CALLFUNC></REQUEST>");

  // A second CreateXml starts from an empty message again.
  msg.CreateXml("c", "GetKey");
  EXPECT_EQ(msg.GetFunctionName(), "GETKEY");
  // The parameters of the earlier message are gone, so the lookup raises instead of returning the
  // old "1".
  EXPECT_THROW(msg.GetParam("ZH"), Error);
}

// GetFunctionName gives CHECKMA for a request that says checkma, but the upper-casing is done on
// the value read. The expected text still has the lower-case name, so the loaded document is not
// altered by reading.
TEST(CTranXml, AnswerChangesOnlyValueAndMessage) {
  CTranXml msg;
  ASSERT_TRUE(msg.LoadXml(kCheckRequest));
  EXPECT_EQ(msg.GetFunctionName(), "CHECKMA");
  EXPECT_EQ(msg.GetParam("ZPMA"), "");
  EXPECT_EQ(msg.GetParam("HM"), "北京某某有限公司");
  msg.SetResult("0", "该支票已挂失!");

  std::string expected = kCheckRequest;
  // The lengths 8 and 10 are those of <VALUE/> and <MESSAGE/>; everything else is taken from the
  // request unchanged.
  expected.replace(expected.find("<VALUE/>"), 8, "<VALUE>0</VALUE>");
  expected.replace(expected.find("<MESSAGE/>"), 10, "<MESSAGE>该支票已挂失!</MESSAGE>");
  EXPECT_EQ(msg.GetXML(), expected);

  std::string err;
  EXPECT_EQ(msg.GetResult(err), 0);
  EXPECT_EQ(err, "该支票已挂失!");

  // Writing again replaces the whole content, markup included.
  CTranXml marked;
  ASSERT_TRUE(marked.LoadXml(
      "<REQUEST><CALLFUNC><RETURN><VALUE>x<B>y</B></VALUE><ERROR><MESSAGE>old</MESSAGE>"
      "</ERROR></RETURN></CALLFUNC></REQUEST>"));
  // The old VALUE mixes text with a child element, and both have to go. An empty message leaves
  // the element in place without content.
  marked.SetResult("1", "");
  EXPECT_EQ(marked.GetXML(),
            "<REQUEST><CALLFUNC><RETURN><VALUE>1</VALUE><ERROR><MESSAGE/></ERROR></RETURN>"
            "</CALLFUNC></REQUEST>");
}

// The ZH directly under COM is passed over because its parent is no PARAMLIST. Of the two that
// qualify, the nested one starts earlier in the text and wins, although it lies deeper.
TEST(CTranXml, GetParamTakesTheFirstChildOfAnyParamlistInDocumentOrder) {
  CTranXml msg;
  ASSERT_TRUE(
      msg.LoadXml("<REQUEST><CALLFUNC><COM FUNCTION=\"X\"><ZH>not a parameter</ZH><PARAMLIST>"
                  "<A><PARAMLIST><ZH>nested</ZH></PARAMLIST></A><ZH>direct</ZH></PARAMLIST></COM>"
                  "</CALLFUNC></REQUEST>"));
  EXPECT_EQ(msg.GetParam("ZH"), "nested");
}

TEST(CTranXml, ResultValueIsReadAsALeadingNumber) {
  struct Case {
    const char* value;
    int16_t expected;
  } cases[] = {{"", 0}, {"1", 1}, {"-1", -1}, {"12abc", 12}, {"2.5", 2}, {"3.5", 4}, {"x1", 0}};
  for (const Case& c : cases) {
    CTranXml msg;
    msg.CreateXml("c", "f");
    msg.SetResult(c.value, std::string("m") + c.value);
    std::string err;
    EXPECT_EQ(msg.GetResult(err), c.expected) << c.value;
    EXPECT_EQ(err, std::string("m") + c.value);
  }

  CTranXml big;
  big.CreateXml("c", "f");
  // 40000 is above 32767, the largest value the 16-bit result can hold.
  big.SetResult("40000", "m");
  std::string err = "untouched";
  try {
    big.GetResult(err);
    FAIL() << "no overflow";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), platform::errnum::kOverflow);
  }
  // The number is converted before the message is handed out, so an overflow leaves the caller's
  // text as it was.
  EXPECT_EQ(err, "untouched");
}

// Each case pairs a document with a call that needs a node the document lacks. The path in the
// error repeats the parameter name exactly as passed, even when it is empty or contains path
// syntax.
TEST(CTranXml, MissingNodesRaiseObjectNotSet) {
  constexpr const char* kNoReturn =
      "<REQUEST><CALLFUNC><COM NAME=\"n\"><PARAMLIST/></COM></CALLFUNC></REQUEST>";
  constexpr const char* kNoMessage =
      "<REQUEST><CALLFUNC><COM FUNCTION=\"F\"/><RETURN><VALUE/><ERROR/></RETURN></CALLFUNC>"
      "</REQUEST>";
  std::string err;
  struct Case {
    const char* doc;
    std::function<void(CTranXml&)> call;
    const char* source;
    const char* missing;
  } cases[] = {
      {kNoReturn, [](CTranXml& m) { m.GetFunctionName(); }, "CTranXml.GetFunctionName",
       "//COM/@FUNCTION"},
      {kCheckRequest, [](CTranXml& m) { m.GetParam("ZPMB"); }, "CTranXml.GetParam",
       "//PARAMLIST/ZPMB"},
      // Expression text in a name is compared as a name, never evaluated.
      {kCheckRequest, [](CTranXml& m) { m.GetParam("ZH|//ZPH"); }, "CTranXml.GetParam",
       "//PARAMLIST/ZH|//ZPH"},
      {kCheckRequest, [](CTranXml& m) { m.GetParam(""); }, "CTranXml.GetParam", "//PARAMLIST/"},
      {kNoReturn, [&](CTranXml& m) { m.GetResult(err); }, "CTranXml.GetResult", "//RETURN/VALUE"},
      {kNoMessage, [&](CTranXml& m) { m.GetResult(err); }, "CTranXml.GetResult",
       "//RETURN/ERROR/MESSAGE"},
      {kNoReturn, [](CTranXml& m) { m.SetResult("1", ""); }, "CTranXml.SetResult",
       "//RETURN/VALUE"},
      {kNoMessage, [](CTranXml& m) { m.AddParam("ZH", "1"); }, "CTranXml.AddParam",
       "//COM/PARAMLIST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    CTranXml msg;
    ASSERT_TRUE(msg.LoadXml(c.doc));
    try {
      c.call(msg);
      // FAIL ends the test function without throwing under the default settings, so the catch
      // below sees only errors raised by the call.
      FAIL() << "no error raised";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), platform::errnum::kObjectNotSet);
      EXPECT_EQ(e.Source(), c.source);
      EXPECT_EQ(e.Description(),
                std::string("Object variable or With block variable not set: no node matches ") +
                    c.missing);
    }
  }
}

// SetResult writes VALUE before it looks for MESSAGE and does not undo it. A caller that catches
// the error is left with a document that is already half changed.
TEST(CTranXml, SetResultKeepsTheValueWhenTheMessageIsMissing) {
  CTranXml msg;
  ASSERT_TRUE(
      msg.LoadXml("<REQUEST><CALLFUNC><RETURN><VALUE/><ERROR/></RETURN></CALLFUNC></REQUEST>"));
  EXPECT_THROW(msg.SetResult("1", "m"), Error);
  EXPECT_EQ(msg.GetXML(),
            "<REQUEST><CALLFUNC><RETURN><VALUE>1</VALUE><ERROR/></RETURN></CALLFUNC></REQUEST>");
}

// The name becomes an element name, so it must be valid XML. It is refused before anything is
// added, which the still empty PARAMLIST shows.
TEST(CTranXml, AddParamRejectsANameThatIsNoXmlName) {
  CTranXml msg;
  msg.CreateXml("c", "f");
  for (const char* name : {"", "1ZH", "Z H", "ZH>"}) {
    EXPECT_THROW(msg.AddParam(name, "v"), Error) << name;
  }
  EXPECT_EQ(msg.GetXML().find("<PARAMLIST/>") != std::string::npos, true);
}

// A document needs exactly one root element and no text around it, while comments and blank space
// beside the root are allowed. A declaration counts only at the very start, so one leading space
// is enough to make the load fail.
TEST(CTranXml, LoadAcceptsOnlyOneWellFormedDocument) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"<REQUEST/>", true},
      {"<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<REQUEST/>\n", true},
      {"<!-- branch 12 --><REQUEST/>", true},
      {"", false},
      {"   ", false},
      {"REQUEST", false},
      {"<!-- only a comment -->", false},
      {"<REQUEST>", false},
      {"<REQUEST><A></REQUEST>", false},
      {"<REQUEST/><REQUEST/>", false},
      {"text<REQUEST/>", false},
      {"<REQUEST/>text", false},
      {"<REQUEST/><?xml version=\"1.0\"?>", false},
      {" <?xml version=\"1.0\"?><REQUEST/>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CTranXml msg;
    // The object holds a message before the load, so the empty text expected after a failure shows
    // that the old message was discarded.
    msg.CreateXml("c", "f");
    EXPECT_EQ(msg.LoadXml(c.text), c.ok);
    if (!c.ok) {
      EXPECT_EQ(msg.GetXML(), "");
    }
  }
}

}  // namespace
}  // namespace pindrel

/*
 * Keeps one request document through its whole exchange: the calling side builds or loads the
 * skeleton, fills in the component, function, parameters and files and turns it into text, and the
 * answering side loads that text, reads it and writes its answer under RETURN. Every setter works
 * directly on the shared document, and the COM, parameter and file setters expect the skeleton to
 * be there already. The current return object is a handle into that document, so loads, rebuilds
 * and removals must drop it before it can dangle. It has to be chosen by creating or finding one
 * before its attributes are read or set.
 */
#include "messages/CCltRequst.h"

#include <string_view>

#include "platform/convert.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace pindrel {

using platform::XmlNode;

namespace {

constexpr int32_t kReturnObjectError = 2000;
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"GB2312\"?>";

// `what` is used only as text in the description, so callers can also name attribute paths they
// tested in another way, such as "//CALLFUNC/COM/@FUNCTION".
[[noreturn]] void RaiseMissing(const std::string& what, const char* operation) {
  platform::Raise(
      platform::errnum::kObjectNotSet, std::string("CCltRequst.") + operation,
      platform::StandardDescription(platform::errnum::kObjectNotSet) + ": no node matches " + what);
}

// Runs a return-object operation; any failure is raised again as error 2000 whose
// description is `prefix` + the failure's description + "]".
template <class Body>
int32_t ReRaised(const char* prefix, Body&& body) {
  // Catches the errors of RaiseMissing and CurrentReturnObject too. The original error number is
  // replaced by 2000, so only the description tells the causes apart. Each prefix ends in an
  // opening bracket that is closed here, giving for example "CCltRequst.GetReturnObject[" +
  // description + "]".
  try {
    return body();
  } catch (...) {
    platform::Raise(kReturnObjectError, "CCltRequst",
                    prefix + platform::CurrentError().description + "]");
  }
}

}  // namespace

// For nodes whose absence is an error. Methods that answer 0 for a missing node call SelectNode
// themselves instead.
XmlNode CCltRequst::Require(const char* xpath, const char* operation) const {
  XmlNode node = m_RequestDoc.SelectNode(xpath);
  if (!node) RaiseMissing(xpath, operation);
  return node;
}

XmlNode CCltRequst::FindChildElement(const std::string& name, const char* parent_name,
                                     const std::function<bool(const XmlNode&)>& also) const {
  // Caller texts are compared here, never joined into an expression.
  if (!platform::XmlDocument::IsName(name)) return {};
  // The tests run in this order, so `also` sees only elements whose own name and parent name
  // already fit. GetParam depends on that, because its predicate also records a value.
  return m_RequestDoc.FindElement([&](const XmlNode& e) {
    return m_RequestDoc.Name(e) == name &&
           m_RequestDoc.Name(m_RequestDoc.Parent(e)) == parent_name && also(e);
  });
}

std::string CCltRequst::DownFileName(int32_t index) const {
  std::vector<XmlNode> files = m_RequestDoc.SelectNodes("//FILELIST/FILE");
  // With two FILE elements, indexes 0 and 1 yield a path, while -1 and 2 yield empty text. The
  // list is selected afresh on every call, so an index is good only until the files change.
  if (index < 0 || static_cast<size_t>(index) >= files.size()) return {};
  std::optional<std::string> path = m_RequestDoc.Attribute(files[index], "PATH");
  if (!path) RaiseMissing("//FILELIST/FILE/@PATH", "DownFileName");
  return *path;
}

bool CCltRequst::LoadRequestTemplate(const std::string& szTemplateFileName) {
  bool loaded = m_RequestDoc.LoadFile(platform::ResolvePath(szTemplateFileName));
  m_ReturnObject = XmlNode();  // the load freed the element it named
  // Copied right after the load, so ErrMsg goes on describing this load even when
  // LoadTranXmlString later reads another document.
  err_msg_ = m_RequestDoc.LoadError();
  return loaded;
}

bool CCltRequst::MakeRequestTemplate() {
  try {
    m_RequestDoc.Clear();
    m_ReturnObject = XmlNode();
    XmlNode request = m_RequestDoc.AppendElement(m_RequestDoc.DocumentNode(), "REQUEST");
    m_RequestDoc.AppendElement(request, "FILELIST");
    XmlNode callfunc = m_RequestDoc.AppendElement(request, "CALLFUNC");
    // NAME and FUNCTION must exist even while empty: SetServerComName and SetServerMethodName only
    // overwrite these attributes and raise when one is absent.
    XmlNode com = m_RequestDoc.AppendElement(callfunc, "COM", {{"NAME", ""}, {"FUNCTION", ""}});
    m_RequestDoc.AppendElement(com, "PARAMLIST");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool CCltRequst::LoadTranXmlString(const std::string& szTranXml) {
  // Dropped whatever the load returns, since a failed load replaces the old document as well.
  m_ReturnObject = XmlNode();
  return m_RequestDoc.LoadText(szTranXml);
}

bool CCltRequst::LoadResponesInfo(const std::string& szResponse) {
  m_ReturnObject = XmlNode();
  bool loaded = m_RequestDoc.LoadText(szResponse);
  err_msg_ = m_RequestDoc.LoadError();
  return loaded;
}

std::string CCltRequst::GetRequestString() const {
  std::string markup = m_RequestDoc.Serialise();
  // Only a leading XML declaration gives way to ours: a root element or processing
  // instruction that carries version="1.0" stays, and a declaration of any version goes, so
  // that the text never holds two declarations.
  const bool declared = markup.starts_with("<?xml") && markup.size() > 5 &&
                        (markup[5] == '?' || markup[5] == ' ' || markup[5] == '\t' ||
                         markup[5] == '\r' || markup[5] == '\n');
  // Cuts up to and including the first ">", which ends the declaration: in <?xml
  // version="1.0"?><A/> it stands at index 20, so 21 characters go and <A/> remains. If there were
  // no ">", npos + 1 would wrap to 0 and nothing would be erased.
  if (declared) markup.erase(0, markup.find('>') + 1);
  return std::string(kDeclaration) + markup;
}

int32_t CCltRequst::SetServerMethodName(const std::string& szMethodName) {
  XmlNode com = Require("//CALLFUNC/COM", "SetServerMethodName");
  // Tested before writing, so the document is unchanged when the error is raised.
  if (!m_RequestDoc.Attribute(com, "FUNCTION")) {
    RaiseMissing("//CALLFUNC/COM/@FUNCTION", "SetServerMethodName");
  }
  m_RequestDoc.SetAttribute(com, "FUNCTION", szMethodName);
  return 1;
}

int32_t CCltRequst::GetServerMethodName(std::string& szMethodName) const {
  XmlNode com = m_RequestDoc.SelectNode("//CALLFUNC/COM");
  if (!com) return 0;
  std::optional<std::string> name = m_RequestDoc.Attribute(com, "FUNCTION");
  if (!name) return 0;
  szMethodName = *name;
  return 1;
}

int32_t CCltRequst::SetServerComName(const std::string& szComName) {
  XmlNode com = Require("//CALLFUNC/COM", "SetServerComName");
  if (!m_RequestDoc.Attribute(com, "NAME")) {
    RaiseMissing("//CALLFUNC/COM/@NAME", "SetServerComName");
  }
  m_RequestDoc.SetAttribute(com, "NAME", szComName);
  return 1;
}

int32_t CCltRequst::SetParam(const std::string& szParamName, const std::string& szParamValue) {
  XmlNode list = m_RequestDoc.SelectNode("//PARAMLIST");
  // Both name and value must match for a replacement. Setting A to "1" and then to "2" therefore
  // leaves two PARAM elements, and GetParam for A still returns "1".
  XmlNode same = FindChildElement("PARAM", "PARAMLIST", [&](const XmlNode& e) {
    return m_RequestDoc.Attribute(e, szParamName) == szParamValue;
  });
  if (same) {
    // CreateReturnObject can make any element of the document current, a PARAM included, so the
    // handle must be checked before the replacement frees this element.
    ForgetReturnObjectWithin(same);
    m_RequestDoc.ReplaceElement(same, "PARAM", {{szParamName, szParamValue}});
    return 1;
  }
  // Checked only now, because a replacement in place does not need the list.
  if (!list) RaiseMissing("//PARAMLIST", "SetParam");
  m_RequestDoc.AppendElement(list, "PARAM", {{szParamName, szParamValue}});
  return 1;
}

int32_t CCltRequst::GetParam(const std::string& szParamName, std::string& szParamValue) const {
  std::optional<std::string> value;
  // The predicate does the real work: it stores the attribute of each candidate and stops the
  // search at the first one that has it. A candidate without it resets `value`, so nothing is left
  // over when the search fails.
  FindChildElement("PARAM", "PARAMLIST", [&](const XmlNode& e) {
    value = m_RequestDoc.Attribute(e, szParamName);
    return value.has_value();
  });
  if (!value) return 0;
  szParamValue = *value;
  return 1;
}

int32_t CCltRequst::RemoveAll(const char* item_xpath, const char* list_xpath,
                              const char* operation) {
  size_t count = m_RequestDoc.SelectNodes(item_xpath).size();
  // Returning before the list is looked up makes clearing succeed on a document that has neither
  // items nor a list.
  if (count == 0) return 1;
  XmlNode list = Require(list_xpath, operation);
  for (size_t i = 0; i < count; ++i) {
    // Selected again in each round, because the previous first item is gone. Three items take
    // three rounds, each removing the first one left.
    XmlNode item = m_RequestDoc.SelectNode(item_xpath);
    ForgetReturnObjectWithin(item);
    m_RequestDoc.RemoveChild(list, item);
  }
  return 1;
}

int32_t CCltRequst::ClearParamlist() {
  return RemoveAll("//PARAM", "//PARAMLIST", "ClearParamlist");
}

int32_t CCltRequst::ClearFileList() { return RemoveAll("//FILE", "//FILELIST", "ClearFileList"); }

int32_t CCltRequst::SetUploadFile(const std::string& szUpFileName, int32_t lFileSize) {
  XmlNode list = m_RequestDoc.SelectNode("//FILELIST");
  std::string size = std::to_string(lFileSize);
  // Only the path identifies a file: setting the same path with size 10 and then 20 leaves one
  // FILE with SIZE 20, at its old index for DownFileName.
  XmlNode same = FindChildElement("FILE", "FILELIST", [&](const XmlNode& e) {
    return m_RequestDoc.Attribute(e, "PATH") == szUpFileName;
  });
  if (same) {
    ForgetReturnObjectWithin(same);
    m_RequestDoc.ReplaceElement(same, "FILE", {{"PATH", szUpFileName}, {"SIZE", size}});
    return 1;
  }
  if (!list) RaiseMissing("//FILELIST", "SetUploadFile");
  m_RequestDoc.AppendElement(list, "FILE", {{"PATH", szUpFileName}, {"SIZE", size}});
  return 1;
}

int32_t CCltRequst::GetServerErrorMsg(int32_t& lErrorNum, std::string& szErrorMsg) const {
  // The message is stored first, so when NUMBER is missing the error leaves `szErrorMsg` changed
  // and `lErrorNum` as it was.
  szErrorMsg = m_RequestDoc.Text(Require("//CALLFUNC/RETURN/ERROR/MESSAGE", "GetServerErrorMsg"));
  lErrorNum = platform::ToInt32(platform::LeadingNumber(
      m_RequestDoc.Text(Require("//CALLFUNC/RETURN/ERROR/NUMBER", "GetServerErrorMsg"))));
  return 1;
}

// Creates RETURN on demand but not CALLFUNC, without which it raises in the name of the calling
// operation.
XmlNode CCltRequst::EnsureReturn(const char* operation) {
  XmlNode ret = m_RequestDoc.SelectNode("//CALLFUNC/RETURN");
  if (ret) return ret;
  return m_RequestDoc.AppendElement(Require("//CALLFUNC", operation), "RETURN");
}

// The first error stays: after calls with 5, "x" and then 7, "y" the document still holds 5 and
// "x". MESSAGE and NUMBER are tested separately, so if just one is present only the other is
// added.
int32_t CCltRequst::SetServerErrorMsg(int32_t lErrorNum, const std::string& szErrorMsg) {
  XmlNode ret = EnsureReturn("SetServerErrorMsg");
  XmlNode error = m_RequestDoc.SelectNode("//CALLFUNC/RETURN/ERROR");
  if (!error) error = m_RequestDoc.AppendElement(ret, "ERROR");
  if (!m_RequestDoc.SelectNode("//CALLFUNC/RETURN/ERROR/MESSAGE")) {
    m_RequestDoc.SetText(m_RequestDoc.AppendElement(error, "MESSAGE"), szErrorMsg);
  }
  if (!m_RequestDoc.SelectNode("//CALLFUNC/RETURN/ERROR/NUMBER")) {
    m_RequestDoc.SetText(m_RequestDoc.AppendElement(error, "NUMBER"), std::to_string(lErrorNum));
  }
  return 0;
}

int32_t CCltRequst::GetReturnValue(std::string& szValue) const {
  XmlNode value = m_RequestDoc.SelectNode("//CALLFUNC/RETURN/VALUE");
  if (!value) return 0;
  szValue = m_RequestDoc.Text(value);
  return 1;
}

// A repeated call overwrites the earlier text, unlike SetServerErrorMsg, which keeps the first.
int32_t CCltRequst::SetReturnValue(const std::string& szValue) {
  XmlNode ret = EnsureReturn("SetReturnValue");
  XmlNode value = m_RequestDoc.SelectNode("//VALUE");
  if (!value) value = m_RequestDoc.AppendElement(ret, "VALUE");
  m_RequestDoc.SetText(value, szValue);
  return 0;
}

// Valid indexes for DownFileName run from 0 to this count minus 1.
int32_t CCltRequst::GetDownFileCount() const {
  return static_cast<int32_t>(m_RequestDoc.SelectNodes("//FILELIST/FILE").size());
}

int32_t CCltRequst::CreateReturnObject(const std::string& ObjectName, bool IfOverlay) {
  return ReRaised("CCltRequst.CreateReturnObject[", [&] {
    // Runs before the search, so RETURN exists afterwards even when an element already present is
    // reused.
    XmlNode ret = EnsureReturn("CreateReturnObject");
    std::string name = platform::Trim(ObjectName);
    m_ReturnObject = platform::XmlDocument::IsName(name)
                         ? m_RequestDoc.FindElement(
                               [&](const XmlNode& e) { return m_RequestDoc.Name(e) == name; })
                         : XmlNode();
    // Without IfOverlay the element found is ignored and a further one of the same name is
    // appended, which is how a list of like-named objects is built.
    if (IfOverlay && m_ReturnObject) return 0;
    m_ReturnObject = m_RequestDoc.AppendElement(ret, name);
    return 0;
  });
}

// Must run before the removal, while parents can still be followed. It climbs from the current
// object to the root: if that object is a child of the removed FILE, the second step meets the
// FILE and the handle is dropped. With no current object the loop does not run.
void CCltRequst::ForgetReturnObjectWithin(const XmlNode& removed) {
  for (XmlNode node = m_ReturnObject; node; node = m_RequestDoc.Parent(node)) {
    if (node == removed) {
      m_ReturnObject = XmlNode();
      return;
    }
  }
}

// Both callers run inside ReRaised, so this error reaches their caller as 2000 with
// `empty_message` between the brackets.
XmlNode CCltRequst::CurrentReturnObject(const char* empty_message) const {
  if (!m_ReturnObject) {
    platform::Raise(platform::errnum::kObjectNotSet, "CCltRequst", empty_message);
  }
  return m_ReturnObject;
}

int32_t CCltRequst::SetReturnObjectAttribute(const std::string& AttName,
                                             const std::string& AttValue) {
  return ReRaised("CCltRequst.SetReturnObjectAttribute[", [&] {
    m_RequestDoc.SetAttribute(CurrentReturnObject("返回对象为空"), AttName, AttValue);
    return 0;
  });
}

int32_t CCltRequst::GetReturnObject(const std::string& ObjectName, const std::string& IndexName,
                                    const std::string& IndexValue) {
  return ReRaised("CCltRequst.GetReturnObject[", [&] {
    std::string index_name = platform::Trim(IndexName);
    std::string index_value = platform::Trim(IndexValue);
    // Assigned even when nothing is found, so later attribute calls raise instead of touching the
    // former object. An element lacking the index attribute never matches, not even an empty
    // IndexValue, because an empty optional is unequal to any string.
    m_ReturnObject = FindChildElement(platform::Trim(ObjectName), "RETURN", [&](const XmlNode& e) {
      return m_RequestDoc.Name(m_RequestDoc.Parent(m_RequestDoc.Parent(e))) == "CALLFUNC" &&
             (IndexName.empty() || m_RequestDoc.Attribute(e, index_name) == index_value);
    });
    return m_ReturnObject ? 1 : 0;
  });
}

int32_t CCltRequst::GetReturnObjectAttribute(const std::string& AttName,
                                             std::string& AttValue) const {
  return ReRaised("CCltRequst.GetReturnObjectAttribute[", [&] {
    std::optional<std::string> value =
        m_RequestDoc.Attribute(CurrentReturnObject("当前中心返回对象为空"), AttName);
    // A missing attribute is an ordinary answer of 0, whereas a missing current object raises.
    if (!value) return 0;
    AttValue = *value;
    return 1;
  });
}

int32_t CCltRequst::GetParamNameAndValue(int32_t index, std::string& szParamName,
                                         std::string& szParamValue) const {
  std::vector<XmlNode> params = m_RequestDoc.SelectNodes("//PARAMLIST/PARAM");
  if (index < 0 || static_cast<size_t>(index) >= params.size()) {
    szParamName.clear();
    return 0;
  }
  // The parameter's name is the attribute's name: SetParam with A and "1" writes PARAM A="1",
  // which comes back as "A" and "1". Out of range, `szParamValue` keeps its old content.
  std::optional<platform::XmlAttribute> first = m_RequestDoc.AttributeAt(params[index], 0);
  if (!first) RaiseMissing("//PARAMLIST/PARAM/@*", "GetParamNameAndValue");
  szParamName = first->local_name;
  szParamValue = first->value;
  return 1;
}

// Counts the same selection that GetParamNameAndValue indexes, so a loop from 0 to this count
// minus 1 visits every parameter.
int32_t CCltRequst::GetParamCount() const {
  return static_cast<int32_t>(m_RequestDoc.SelectNodes("//PARAMLIST/PARAM").size());
}

}  // namespace pindrel

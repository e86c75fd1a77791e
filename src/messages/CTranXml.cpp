/*
 * Builds and reads a call message in which each parameter is an element named after it, with the
 * value as its text. The asking side creates the skeleton, adds parameters and takes the text; the
 * answering side loads it, reads function and parameters and fills in the result, which the asker
 * loads and reads back. All state is the one document. Apart from creation and the adding of
 * parameters, methods add no elements, so the skeleton must be in place first.
 */
#include "messages/CTranXml.h"

#include "platform/convert.h"
#include "platform/error.h"

namespace pindrel {

namespace {

[[noreturn]] void RaiseMissing(const std::string& what, const char* method) {
  platform::Raise(
      platform::errnum::kObjectNotSet, std::string("CTranXml.") + method,
      platform::StandardDescription(platform::errnum::kObjectNotSet) + ": no node matches " + what);
}

}  // namespace

platform::XmlNode CTranXml::Require(const char* xpath, const char* method) const {
  platform::XmlNode node = m_objDoc.SelectNode(xpath);
  if (!node) RaiseMissing(xpath, method);
  return node;
}

bool CTranXml::LoadXml(const std::string& sXml) { return m_objDoc.LoadText(sXml); }

bool CTranXml::LoadXml(const platform::XmlDocument& loaded) {
  m_objDoc.CopyFrom(loaded);
  if (m_objDoc.SelectNode("/*")) return true;
  m_objDoc.Clear();
  return false;
}

void CTranXml::CreateXml(const std::string& sComName, const std::string& sFuncName) {
  m_objDoc.Clear();
  platform::XmlNode request = m_objDoc.AppendElement(m_objDoc.DocumentNode(), "REQUEST");
  m_objDoc.AppendElement(request, "FILELIST");
  platform::XmlNode callfunc = m_objDoc.AppendElement(request, "CALLFUNC");
  platform::XmlNode com =
      m_objDoc.AppendElement(callfunc, "COM", {{"NAME", sComName}, {"FUNCTION", sFuncName}});
  m_objDoc.AppendElement(com, "PARAMLIST");
  // The answer's nodes are made together with the request because SetResult only writes into
  // existing ones.
  platform::XmlNode ret = m_objDoc.AppendElement(callfunc, "RETURN");
  m_objDoc.AppendElement(ret, "VALUE");
  platform::XmlNode error = m_objDoc.AppendElement(ret, "ERROR");
  m_objDoc.AppendElement(error, "MESSAGE");
}

std::string CTranXml::GetFunctionName() const {
  return platform::UpperCase(m_objDoc.Text(Require("//COM/@FUNCTION", "GetFunctionName")));
}

// Does not look for an earlier parameter of the same name: adding one twice leaves two elements,
// and GetParam returns the first.
void CTranXml::AddParam(const std::string& sParamName, const std::string& sParamValue) {
  platform::XmlNode list = Require("//COM/PARAMLIST", "AddParam");
  m_objDoc.SetText(m_objDoc.AppendElement(list, sParamName), sParamValue);
}

std::string CTranXml::GetParam(const std::string& sParamName) const {
  // Compared by iteration, so the caller's name never becomes part of an expression; the
  // result is the node "//PARAMLIST/<name>" selects. A text that is no XML name matches none.
  platform::XmlNode param;
  if (platform::XmlDocument::IsName(sParamName)) {
    param = m_objDoc.FindElement([&](const platform::XmlNode& e) {
      return m_objDoc.Name(e) == sParamName && m_objDoc.Name(m_objDoc.Parent(e)) == "PARAMLIST";
    });
  }
  // A text that is no XML name and a parameter that is absent both leave `param` empty and end in
  // the same error.
  if (!param) RaiseMissing("//PARAMLIST/" + sParamName, "GetParam");
  return m_objDoc.Text(param);
}

int16_t CTranXml::GetResult(std::string& sErr) const {
  // Converted before `sErr` is assigned: a value of 40000 does not fit 16 bits and raises with
  // `sErr` untouched.
  int16_t value = platform::ToInt16(
      platform::LeadingNumber(m_objDoc.Text(Require("//RETURN/VALUE", "GetResult"))));
  sErr = m_objDoc.Text(Require("//RETURN/ERROR/MESSAGE", "GetResult"));
  return value;
}

// Overwrites both texts, so the last result set is the one sent.
void CTranXml::SetResult(const std::string& sVal, const std::string& sErr) {
  m_objDoc.SetText(Require("//RETURN/VALUE", "SetResult"), sVal);
  m_objDoc.SetText(Require("//RETURN/ERROR/MESSAGE", "SetResult"), sErr);
}

std::string CTranXml::GetXML() const { return m_objDoc.Serialise(); }

}  // namespace pindrel

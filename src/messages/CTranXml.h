// The call message: the document in which a branch asks for one function and gets its answer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/xml.h"

namespace pindrel {

// Holds one call message. No method captures errors: a selection that finds no node where
// a method needs one raises error 91 naming the missing node, with source "CTranXml.<method>".
class CTranXml {
 public:
  // Loads `sXml` as the message; true when it is a well-formed document. After false the
  // message is empty.
  bool LoadXml(const std::string& sXml);
  // Makes the message a copy of `loaded`, a document some other load already checked and
  // parsed, as if its text had been loaded here: true when it holds a document element; false
  // with the message empty for an empty document (such as the result of a failed load).
  bool LoadXml(const platform::XmlDocument& loaded);
  // Replaces the message with an empty one for component `sComName` and function `sFuncName`.
  void CreateXml(const std::string& sComName, const std::string& sFuncName);
  // The FUNCTION attribute of the first COM element, upper-cased.
  std::string GetFunctionName() const;
  // Appends a parameter element `sParamName` with text `sParamValue` to COM/PARAMLIST.
  void AddParam(const std::string& sParamName, const std::string& sParamValue);
  // The text of the first element named `sParamName` that is a child of a PARAMLIST.
  std::string GetParam(const std::string& sParamName) const;
  // The result value read as a number and rounded to 16 bits (overflow raises 6); the
  // result message goes to `sErr`.
  int16_t GetResult(std::string& sErr) const;
  // Writes the result value, then the result message (a missing MESSAGE raises after VALUE
  // was written).
  void SetResult(const std::string& sVal, const std::string& sErr);
  // The whole message as XML text; empty text for an empty message.
  std::string GetXML() const;

 private:
  platform::XmlNode Require(const char* xpath, const char* method) const;

  platform::XmlDocument m_objDoc;
};

}  // namespace pindrel

// The client request message: files, the server component and function to call, named
// parameters and, once answered, the call's result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/xml.h"

namespace pindrel {

// Holds one client request message; serves the client and the server end of an exchange.
// "Propagates" below: a missing node the operation needs raises error 91 naming it, with
// source "CCltRequst.<operation>". The return-object family raises error 2000 instead.
class CCltRequst {
 public:
  // Parse-error reason of the last LoadRequestTemplate / LoadResponesInfo; empty after
  // a successful one.
  const std::string& ErrMsg() const { return err_msg_; }
  // PATH of the FILE at `index` (0-based) among //FILELIST/FILE; empty when out of range.
  // Propagates (a FILE without PATH).
  std::string DownFileName(int32_t index) const;

  // Loads the document from a file (a configured path); ErrMsg gets the reason.
  bool LoadRequestTemplate(const std::string& szTemplateFileName);
  // Replaces the document with the empty request: REQUEST(FILELIST, CALLFUNC(COM(PARAMLIST)))
  // with NAME and FUNCTION of COM empty. False if a step failed.
  bool MakeRequestTemplate();
  // Loads the document from text; ErrMsg is left as it is.
  bool LoadTranXmlString(const std::string& szTranXml);
  // Loads the document from text; ErrMsg gets the reason.
  bool LoadResponesInfo(const std::string& szResponse);
  // The document as the last load or edit left it (empty after a failed load).
  const platform::XmlDocument& Document() const { return m_RequestDoc; }
  // "<?xml version="1.0" encoding="GB2312"?>" followed by the markup, in place of the
  // document's XML declaration when it has one. Propagates.
  std::string GetRequestString() const;

  // Sets FUNCTION of the first CALLFUNC/COM; 1. Propagates (no COM, or no FUNCTION).
  int32_t SetServerMethodName(const std::string& szMethodName);
  // FUNCTION of the first CALLFUNC/COM into `szMethodName`: 1; 0 with the output untouched
  // when there is no such COM or attribute.
  int32_t GetServerMethodName(std::string& szMethodName) const;
  // Sets NAME of the first CALLFUNC/COM; 1. Propagates.
  int32_t SetServerComName(const std::string& szComName);

  // Adds PARAM(szParamName=szParamValue), replacing in place the first PARAM that carries
  // exactly that name and value; otherwise appends it to the first PARAMLIST. 1. Propagates.
  int32_t SetParam(const std::string& szParamName, const std::string& szParamValue);
  // The value of the first PARAM under a PARAMLIST carrying attribute `szParamName`: 1;
  // 0 with the output untouched when none does.
  int32_t GetParam(const std::string& szParamName, std::string& szParamValue) const;
  // Removes every PARAM from the first PARAMLIST; 1. Propagates.
  int32_t ClearParamlist();
  // Removes every FILE from the first FILELIST; 1. Propagates.
  int32_t ClearFileList();
  // Adds FILE(PATH, SIZE), replacing in place the first FILE under a FILELIST with that PATH;
  // otherwise appends it to the first FILELIST. 1. Propagates.
  int32_t SetUploadFile(const std::string& szUpFileName, int32_t lFileSize);

  // Text of CALLFUNC/RETURN/ERROR/MESSAGE into `szErrorMsg`, then the leading number of
  // CALLFUNC/RETURN/ERROR/NUMBER rounded to 32 bits into `lErrorNum`; 1. Propagates.
  int32_t GetServerErrorMsg(int32_t& lErrorNum, std::string& szErrorMsg) const;
  // Creates RETURN, ERROR, MESSAGE and NUMBER as far as missing (existing ones keep their
  // text); 0. Propagates.
  int32_t SetServerErrorMsg(int32_t lErrorNum, const std::string& szErrorMsg);
  // Text of CALLFUNC/RETURN/VALUE into `szValue`: 1; 0 with the output untouched when missing.
  int32_t GetReturnValue(std::string& szValue) const;
  // Sets the text of the first VALUE, creating RETURN and VALUE as needed; 0. Propagates.
  int32_t SetReturnValue(const std::string& szValue);
  // Number of //FILELIST/FILE elements.
  int32_t GetDownFileCount() const;

  // Makes the first element named `ObjectName` (trimmed) current when `IfOverlay` and one
  // exists; otherwise appends a new one to RETURN and makes it current. 0.
  int32_t CreateReturnObject(const std::string& ObjectName, bool IfOverlay);
  // Sets (or adds) attribute `AttName` of the current return object; 0.
  int32_t SetReturnObjectAttribute(const std::string& AttName, const std::string& AttValue);
  // Makes current the first child of CALLFUNC/RETURN named `ObjectName` whose attribute
  // `IndexName` equals `IndexValue` (any such child when `IndexName` is empty; all three
  // trimmed): 1; 0 and no current object when there is none.
  int32_t GetReturnObject(const std::string& ObjectName, const std::string& IndexName,
                          const std::string& IndexValue);
  // Attribute `AttName` of the current return object into `AttValue`: 1; 0 with the output
  // untouched when it has none.
  int32_t GetReturnObjectAttribute(const std::string& AttName, std::string& AttValue) const;

  // Name (local name of the first attribute) and value of the PARAM at `index` among
  // //PARAMLIST/PARAM: 1. Out of range: `szParamName` emptied, 0. Propagates.
  int32_t GetParamNameAndValue(int32_t index, std::string& szParamName,
                               std::string& szParamValue) const;
  // Number of //PARAMLIST/PARAM elements.
  int32_t GetParamCount() const;

 private:
  platform::XmlNode Require(const char* xpath, const char* operation) const;
  platform::XmlNode EnsureReturn(const char* operation);
  // The first element named `name` whose parent is `parent_name`, and which `also` accepts.
  platform::XmlNode FindChildElement(
      const std::string& name, const char* parent_name,
      const std::function<bool(const platform::XmlNode&)>& also) const;
  int32_t RemoveAll(const char* item_xpath, const char* list_xpath, const char* operation);
  platform::XmlNode CurrentReturnObject(const char* empty_message) const;
  // Drops the current return object when it is `removed` or lies inside it.
  void ForgetReturnObjectWithin(const platform::XmlNode& removed);

  platform::XmlDocument m_RequestDoc;
  std::string err_msg_;
  // None once a load, a template build or a removal has freed the element it named.
  platform::XmlNode m_ReturnObject;
};

}  // namespace pindrel

// Creation of the service and the two-way dispatch of Reply between the client request
// message ("UpdateZPGL") and the call message (CHECKMA, GETKEY, ISEXISTZPID).
#include "pindrel/clsCheckMa.h"

#include "config/CSysCfg.h"
#include "messages/CCltRequst.h"
#include "messages/CTranXml.h"
#include "platform/convert.h"
#include "platform/error.h"

namespace pindrel {
namespace {

constexpr char kUnknownFunction[] = "远程调用方法名错误!";
constexpr char kIllFormedRequest[] = "载入网点传输串出错!";
constexpr int32_t kRegisterErrorNumber = 2006;

}  // namespace

clsCheckMa::clsCheckMa()
    : m_objTranXml(std::make_shared<CTranXml>()), m_objSysCfg(std::make_shared<CSysCfg>()) {
  m_objSysCfg->GetParameter();
}

clsCheckMa::~clsCheckMa() = default;

CCltRequst& clsCheckMa::CltRequst() {
  if (!m_objCltRequst) m_objCltRequst = std::make_shared<CCltRequst>();
  return *m_objCltRequst;
}

int32_t clsCheckMa::Reply(std::string& szReqXml) {
  try {
    std::string message;
    int16_t result = 0;

    CCltRequst& request = CltRequst();
    std::string method;
    const bool loaded = request.LoadResponesInfo(szReqXml);
    if (loaded) request.GetServerMethodName(method);

    if (loaded && method == "UpdateZPGL") {
      if (UpdateZPGL() != 0) {
        request.ClearFileList();
        request.ClearParamlist();
        request.SetServerErrorMsg(kRegisterErrorNumber, m_strErrMsg);
        request.SetReturnValue("-1");
      } else {
        request.SetReturnValue("0");
      }
      szReqXml = request.GetRequestString();
      return 0;
    }

    // The text was checked and parsed once, above; the call message gets its own copy of
    // that document, which is empty when the text did not load.
    if (!m_objTranXml->LoadXml(request.Document())) {
      // Not well-formed: the answer goes back in a fresh call message, since the failed
      // load left no document with result fields to write into.
      CTranXml answer;
      answer.CreateXml("", "");
      answer.SetResult("0", kIllFormedRequest);
      szReqXml = answer.GetXML();
      return 0;
    }

    const std::string function = platform::UpperCase(m_objTranXml->GetFunctionName());
    if (function == "CHECKMA") {
      result = CheckMa(message);
    } else if (function == "GETKEY") {
      result = GetKey(message);
    } else if (function == "ISEXISTZPID") {
      result = IsExistZPID(message);
    } else {
      result = 0;
      message = kUnknownFunction;
    }
    m_objTranXml->SetResult(std::to_string(result), message);
    szReqXml = m_objTranXml->GetXML();
  } catch (...) {
    // Reply never reports a failure to its host; the text stays as it was passed.
  }
  return 0;
}

}  // namespace pindrel

// Creation of the service and the two-way dispatch of Reply between the client request
// message ("UpdateZPGL") and the call message (CHECKMA, GETKEY, ISEXISTZPID).
#include "pindrel/clsCheckMa.h"

#include "config/CSysCfg.h"
#include "messages/CCltRequst.h"
#include "messages/CTranXml.h"
#include "platform/convert.h"
#include "platform/db/errors.h"
#include "platform/error.h"
#include "platform/file_view.h"
#include "platform/process_counters.h"
#include "service/service_core.h"
#include "support/failure_log.h"

namespace pindrel {
namespace {

constexpr char kUnknownFunction[] = "远程调用方法名错误!";
constexpr char kIllFormedRequest[] = "载入网点传输串出错!";
constexpr int32_t kRegisterErrorNumber = 2006;

}  // namespace

clsCheckMa::clsCheckMa() : core_(std::make_unique<ServiceCore>()) {}
clsCheckMa::~clsCheckMa() = default;
int32_t clsCheckMa::Reply(std::string& szReqXml) { return core_->Reply(szReqXml); }
int32_t clsCheckMa::UpdateZPGL() { return core_->UpdateZPGL(); }
int16_t clsCheckMa::IsExistZPID(std::string& sError) { return core_->IsExistZPID(sError); }
const ReplyOutcome& clsCheckMa::LastOutcome() const noexcept { return core_->LastOutcome(); }
const SettingsLoad& clsCheckMa::LastSettingsLoad() const noexcept {
  return core_->LastSettingsLoad();
}

ServiceCore::ServiceCore()
    : m_objTranXml(std::make_shared<CTranXml>()), m_objSysCfg(std::make_shared<CSysCfg>()) {
  settings_load_.loaded = failure_log::LoadSettings(*m_objSysCfg) != 0;
  settings_load_.failure = m_objSysCfg->LoadFailure();
}

ServiceCore::~ServiceCore() = default;

CCltRequst& ServiceCore::CltRequst() {
  if (!m_objCltRequst) m_objCltRequst = std::make_shared<CCltRequst>();
  return *m_objCltRequst;
}

void ServiceCore::Refuse(Refusal reason, int32_t error_number) noexcept {
  refusal_ = reason;
  refusal_error_ = error_number;
  if (reason == Refusal::kDatabaseFailure) {
    platform::Bump(platform::ProcessFailures().database_failures);
  }
}

void ServiceCore::RefuseForCurrentError() noexcept {
  const int32_t number = platform::CurrentError().number;
  Refuse(platform::db::IsDatabaseErrorNumber(number) ? Refusal::kDatabaseFailure
                                                     : Refusal::kRequestError,
         number);
}

int32_t ServiceCore::Reply(std::string& szReqXml) {
  outcome_ = ReplyOutcome{};
  refusal_ = Refusal::kNone;
  refusal_error_ = 0;
  // The outcome is complete only once the answer text is in place: a raised error before
  // that leaves answered false and the error as the refusal.
  auto answered = [this](int32_t value) {
    outcome_.value = value;
    outcome_.refusal = refusal_;
    outcome_.error_number = refusal_error_;
    outcome_.answered = true;
  };
  try {
    // One request reads the settings files, folders and credentials as they were when it
    // first looked at each: a change is seen from the next request on.
    const platform::ConsistentView view;
    std::string message;
    int16_t result = 0;

    CCltRequst& request = CltRequst();
    std::string method;
    const bool loaded = request.LoadResponesInfo(szReqXml);
    if (loaded) request.GetServerMethodName(method);

    if (loaded && method == "UpdateZPGL") {
      outcome_.function = ServedFunction::kUpdateZPGL;
      int32_t value = 0;
      if (UpdateZPGL() != 0) {
        request.ClearFileList();
        request.ClearParamlist();
        request.SetServerErrorMsg(kRegisterErrorNumber, m_strErrMsg);
        request.SetReturnValue("-1");
        value = -1;
      } else {
        request.SetReturnValue("0");
      }
      szReqXml = request.GetRequestString();
      answered(value);
      return 0;
    }

    // The text was checked and parsed once, above; the call message gets its own copy of
    // that document, which is empty when the text did not load.
    if (!m_objTranXml->LoadXml(request.Document())) {
      // Not well-formed: the answer goes back in a fresh call message, since the failed
      // load left no document with result fields to write into.
      outcome_.function = ServedFunction::kIllFormed;
      CTranXml reply;
      reply.CreateXml("", "");
      reply.SetResult("0", kIllFormedRequest);
      szReqXml = reply.GetXML();
      Refuse(Refusal::kIllFormedRequest);
      answered(0);
      return 0;
    }

    const std::string function = platform::UpperCase(m_objTranXml->GetFunctionName());
    if (function == "CHECKMA") {
      outcome_.function = ServedFunction::kCheckMa;
      result = CheckMa(message);
    } else if (function == "GETKEY") {
      outcome_.function = ServedFunction::kGetKey;
      result = GetKey(message);
    } else if (function == "ISEXISTZPID") {
      outcome_.function = ServedFunction::kIsExistZPID;
      result = IsExistZPID(message);
    } else {
      outcome_.function = ServedFunction::kUnknown;
      result = 0;
      message = kUnknownFunction;
      Refuse(Refusal::kUnknownFunction);
    }
    m_objTranXml->SetResult(std::to_string(result), message);
    szReqXml = m_objTranXml->GetXML();
    answered(result);
  } catch (...) {
    // Reply never reports a failure to its host; the text stays as it was passed. The
    // operator learns of it.
    failure_log::Report("clsCheckMa.Reply", platform::CurrentError());
    RefuseForCurrentError();
    outcome_.refusal = refusal_;
    outcome_.error_number = refusal_error_;
  }
  return 0;
}

}  // namespace pindrel

// The state and the operations of one service instance, behind the public clsCheckMa. Each
// operation file (payment_code.cpp, centre_key.cpp, cheque_register.cpp, old_code.cpp)
// implements its members; clsCheckMa.cpp creates the instance and dispatches Reply.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pindrel/outcome.h"

namespace pindrel {

class CCltRequst;
class CSysCfg;
class CTranXml;

class ServiceCore {
 public:
  ServiceCore();
  ~ServiceCore();
  ServiceCore(const ServiceCore&) = delete;
  ServiceCore& operator=(const ServiceCore&) = delete;

  int32_t Reply(std::string& szReqXml);
  int32_t UpdateZPGL();
  int16_t IsExistZPID(std::string& sError);

  const ReplyOutcome& LastOutcome() const noexcept { return outcome_; }
  const SettingsLoad& LastSettingsLoad() const noexcept { return settings_load_; }

 private:
  int16_t CheckMa(std::string& message);
  int16_t GetKey(std::string& message);
  int16_t IsChequeLost(const std::string& zhdm, const std::string& zplx, const std::string& zph);
  std::string ReadCentreKey();
  int16_t CheckOldMima(const std::string& zh, const std::string& zph, const std::string& zhdm,
                       const std::string& zplx, const std::string& zpma);
  int16_t FindOldMima(const std::string& zh, const std::string& zph, const std::string& zhdm,
                      const std::string& zplx, const std::string& zpma);
  CCltRequst& CltRequst();  // the client request object, made on first use

  // Records why the operation being served refuses (or fails), at the point it decides.
  void Refuse(Refusal reason, int32_t error_number = 0) noexcept;
  // Records the exception being handled as the refusal: a database failure when the
  // database platform raised it, else a request error. Call only inside a catch block.
  void RefuseForCurrentError() noexcept;

  std::shared_ptr<CCltRequst> m_objCltRequst;
  std::shared_ptr<CTranXml> m_objTranXml;
  std::string m_strErrMsg;
  std::shared_ptr<CSysCfg> m_objSysCfg;

  Refusal refusal_ = Refusal::kNone;  // what the operation being served decided
  int32_t refusal_error_ = 0;
  ReplyOutcome outcome_;
  SettingsLoad settings_load_;
};

}  // namespace pindrel

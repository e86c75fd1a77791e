// The payment-code service: the one class a host creates. Each instance is used by the
// thread that created it, one call at a time; instances share nothing but the settings
// files and the database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pindrel/export.h"

namespace pindrel {

class CCltRequst;
class CSysCfg;
class CTranXml;

class PINDREL_EXPORT clsCheckMa {
 public:
  // Creates the call-message object and the configuration object and loads all settings
  // once. A failure while doing so (a broken settings file) raises to the creator.
  clsCheckMa();
  ~clsCheckMa();
  clsCheckMa(const clsCheckMa&) = delete;
  clsCheckMa& operator=(const clsCheckMa&) = delete;

  // Answers the request in `szReqXml` and replaces the text with the answer. Returns 0
  // for every input; the outcome travels in the text only. When no answer can be written,
  // the text is left as it was passed.
  int32_t Reply(std::string& szReqXml);

  // Registers the run of cheque numbers of the client request last loaded by Reply, in one
  // transaction. 0 on success; -1 on failure, with the description in the error message.
  int32_t UpdateZPGL();

  // Checks the cheque-number range of the call message last loaded by Reply: 1 when no
  // registered cheque lies in it, else 0 with the reason in `sError`.
  int16_t IsExistZPID(std::string& sError);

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

  std::shared_ptr<CCltRequst> m_objCltRequst;
  std::shared_ptr<CTranXml> m_objTranXml;
  std::string m_strErrMsg;
  std::shared_ptr<CSysCfg> m_objSysCfg;
};

}  // namespace pindrel

// The payment-code service: the one class a host creates. Each instance is used by the
// thread that created it, one call at a time; instances share nothing but the settings
// files, the database and the process's counters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pindrel/export.h"
#include "pindrel/outcome.h"

namespace pindrel {

class ServiceCore;

class PINDREL_EXPORT clsCheckMa {
 public:
  // Creates the call-message object and the configuration object and loads all settings
  // once. A failed load does not make the creation fail: it is told to the operator in a
  // notice, LastSettingsLoad() reports it, and the instance answers with the settings read
  // before the failing key. Only a failure to allocate raises (std::bad_alloc).
  clsCheckMa();
  ~clsCheckMa();
  clsCheckMa(const clsCheckMa&) = delete;
  clsCheckMa& operator=(const clsCheckMa&) = delete;

  // Answers the request in `szReqXml` and replaces the text with the answer. Returns 0
  // for every input; the outcome travels in the text, and LastOutcome() tells it to the
  // host. When no answer can be written, the text is left as it was passed.
  int32_t Reply(std::string& szReqXml);

  // Registers the run of cheque numbers of the client request last loaded by Reply, in one
  // transaction. 0 on success; -1 on failure, with the description in the error message.
  int32_t UpdateZPGL();

  // Checks the cheque-number range of the call message last loaded by Reply: 1 when no
  // registered cheque lies in it, else 0 with the reason in `sError`.
  int16_t IsExistZPID(std::string& sError);

  // The outcome of the last Reply (function kNone before the first). A direct call of
  // UpdateZPGL or IsExistZPID does not change it.
  const ReplyOutcome& LastOutcome() const noexcept;

  // The outcome of the settings load run at creation.
  const SettingsLoad& LastSettingsLoad() const noexcept;

 private:
  std::unique_ptr<ServiceCore> core_;
};

}  // namespace pindrel

// The cipher component that computes payment codes, fed with its eight inputs in order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pindrel {

namespace platform {
class ComponentObject;
}

class PaymentCipher {
 public:
  // Creates the component "Ciphercom.Cipher". nullptr when the creation yields no
  // object; raises when the component cannot be loaded.
  static std::unique_ptr<PaymentCipher> Create();

  // Starts a computation and adds, in this order: account number, cheque number, cheque
  // type, the decimal text of the loss-report count, and the four 16-character pieces of
  // the centre key transformed by ReverseKey and trimmed.
  void Feed(const std::string& zh, const std::string& zph, const std::string& zplx,
            int32_t loss_count, const std::string& centre_key);

  // The code computed from the inputs fed; its rightmost characters are the payment code.
  std::string Code();

 private:
  explicit PaymentCipher(std::shared_ptr<platform::ComponentObject> object);
  std::shared_ptr<platform::ComponentObject> object_;
};

}  // namespace pindrel

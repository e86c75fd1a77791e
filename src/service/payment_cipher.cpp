/*
 * Computes a payment code by driving an external cipher object. Create obtains the object, Feed
 * hands it the payment fields and then the rewritten centre key, and Code reads the result. The
 * object holds the input between calls, so Feed has to come before Code.
 */
#include "service/payment_cipher.h"

#include "platform/codepage.h"
#include "platform/components.h"
#include "platform/convert.h"

namespace pindrel {
namespace {

constexpr size_t kKeyPieceLength = 16;
constexpr size_t kKeyPieces = 4;

// The centre key as the cipher takes it: rewritten by ReverseKey in the ANSI code page
// (same length), converted back, blanks removed at both ends.
std::string TransformKey(const std::string& key) {
  // Blanks go before the key is cut up, since one leading blank would shift every piece by a
  // character.
  return platform::Trim(platform::FromAnsi(platform::CallReverseKey(platform::ToAnsi(key))));
}

}  // namespace

PaymentCipher::PaymentCipher(std::shared_ptr<platform::ComponentObject> object)
    : object_(std::move(object)) {}

// Gives null when the object cannot be created, so the caller must test the result.
std::unique_ptr<PaymentCipher> PaymentCipher::Create() {
  auto object = platform::CreateObject("Ciphercom.Cipher");
  if (!object) return nullptr;
  return std::unique_ptr<PaymentCipher>(new PaymentCipher(std::move(object)));
}

void PaymentCipher::Feed(const std::string& zh, const std::string& zph, const std::string& zplx,
                         int32_t loss_count, const std::string& centre_key) {
  object_->Call("initzhongzhi", {});
  for (const std::string& input : {zh, zph, zplx, std::to_string(loss_count)}) {
    object_->Call("addzhongzhi", platform::Values(input));
  }
  const std::string key = TransformKey(centre_key);
  // Positions count from 1, so the pieces start at 1, 17, 33 and 49; characters after the 64th are
  // not fed.
  for (size_t piece = 0; piece < kKeyPieces; ++piece) {
    object_->Call("addzhongzhi", platform::Values(platform::MidChars(
                                     key, 1 + piece * kKeyPieceLength, kKeyPieceLength)));
  }
}

std::string PaymentCipher::Code() { return object_->Call("getmima", {}).ToText(); }

}  // namespace pindrel

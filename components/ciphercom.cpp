// The reference payment-code cipher "Ciphercom.Cipher"; the computation is documented in
// include/pindrel/component_cipher.h.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "length_prefixed.h"
#include "pindrel/component_cipher.h"

namespace {
using pindrel::components::AppendLengthPrefixed;

struct Cipher {
  // Kept in the order added, which matters because both the HMAC key and the message are built
  // from it.
  std::vector<std::string> inputs;
  std::string result;  // the last code, kept for the host to copy
  std::string error;
};

using Body = int32_t (*)(Cipher&, const pindrel_value*, int32_t, pindrel_value*);

// Runs a member body with the ABI's promises: the error text is reset, and no exception leaves.
template <Body body>
int32_t Member(void* self, const pindrel_value* args, int32_t argc,
               pindrel_value* result) noexcept {
  Cipher& cipher = *static_cast<Cipher*>(self);
  try {
    // Cleared before the body runs, so after a successful call LastError gives an empty text.
    cipher.error.clear();
    return body(cipher, args, argc, result);
  } catch (const std::exception& e) {
    try {
      cipher.error = e.what();
    } catch (...) {  // no room even for the text: the status alone must do
    }
    return PINDREL_STATUS_FAILED;
  }
}

int32_t Refuse(Cipher& cipher, const char* why) {
  cipher.error = why;
  return PINDREL_STATUS_BAD_ARGUMENTS;
}

// Drops the inputs but leaves the last code in place, so a text pointer handed out earlier
// survives a new start.
int32_t Init(Cipher& cipher, const pindrel_value*, int32_t argc, pindrel_value*) {
  if (argc != 0) return Refuse(cipher, "initzhongzhi takes no arguments");
  cipher.inputs.clear();
  return PINDREL_STATUS_OK;
}

int32_t Add(Cipher& cipher, const pindrel_value* args, int32_t argc, pindrel_value*) {
  // The count is tested first, so args[0] is not read when there are no arguments.
  if (argc != 1 || args[0].kind != PINDREL_VALUE_TEXT) {
    return Refuse(cipher, "addzhongzhi takes one text");
  }
  // The text is copied, so the caller's buffer need not outlive the call. A null text still counts
  // as an input, an empty one.
  cipher.inputs.emplace_back(args[0].text ? args[0].text : "");
  return PINDREL_STATUS_OK;
}

// Ten decimal digits of eight big-endian bytes.
std::string TenDigits(const unsigned char* bytes) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
  char digits[11];
  // The remainder is at most 9,999,999,999, so ten digits and the terminator fill the buffer
  // exactly. Smaller values get leading zeros: 256 gives 0000000256.
  std::snprintf(digits, sizeof digits, "%010llu",
                static_cast<unsigned long long>(value % 10'000'000'000ULL));
  return digits;
}

// Leaves the inputs as they are, so a repeated call gives the same code and a later add extends
// the same list.
int32_t Code(Cipher& cipher, const pindrel_value*, int32_t argc, pindrel_value* result) {
  if (argc != 0) return Refuse(cipher, "getmima takes no arguments");
  const size_t n = cipher.inputs.size();
  std::string key, message;
  // The key is made of the last four inputs, or all when there are fewer: with six, i starts at 2.
  // The comparison keeps the unsigned n - 4 from wrapping. The message takes every input.
  for (size_t i = n < 4 ? 0 : n - 4; i < n; ++i) AppendLengthPrefixed(key, cipher.inputs[i]);
  for (const std::string& input : cipher.inputs) AppendLengthPrefixed(message, input);

  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  // Sixteen bytes are required because two groups of eight are read below.
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac,
            &mac_len) ||
      mac_len < 16) {
    cipher.error = "HMAC-SHA256 failed";
    return PINDREL_STATUS_FAILED;
  }
  // Two groups of ten digits make a 20-digit code. It is stored in the object because the host
  // gets only a pointer, good until the next code is computed or the object is destroyed.
  cipher.result = TenDigits(mac) + TenDigits(mac + 8);
  result->kind = PINDREL_VALUE_TEXT;
  result->text = cipher.result.c_str();
  return PINDREL_STATUS_OK;
}

void* Create() {
  try {
    return std::make_unique<Cipher>().release();  // owned by the host until Destroy
  } catch (...) {
    return nullptr;
  }
}

void Destroy(void* self) {
  const std::unique_ptr<Cipher> owner(static_cast<Cipher*>(self));  // released on return
}

// The pointer belongs to the object, and the next member call may change the text behind it.
const char* LastError(const void* self) { return static_cast<const Cipher*>(self)->error.c_str(); }

constexpr pindrel_member kMembers[] = {
    {PINDREL_CIPHER_INIT, Member<Init>},
    {PINDREL_CIPHER_ADD, Member<Add>},
    {PINDREL_CIPHER_CODE, Member<Code>},
};

constexpr pindrel_class kCipherClass = {PINDREL_OBJECT_ABI_VERSION,
                                        PINDREL_CIPHER_PROGID,
                                        kMembers,
                                        static_cast<int32_t>(std::size(kMembers)),
                                        Create,
                                        Destroy,
                                        LastError};

// The null entry marks the end of the list.
constexpr const pindrel_class* kClasses[] = {&kCipherClass, nullptr};

}  // namespace

const pindrel_class* const* pindrel_component_classes(void) { return kClasses; }

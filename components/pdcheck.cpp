// The reference pdcheck: 30-byte records of old-format payment codes, keyed by a key file.
// Layout, key and failure reporting are documented in include/pindrel/component_pdcheck.h.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "length_prefixed.h"
#include "pindrel/component_pdcheck.h"
#include "platform/environment.h"

namespace {
namespace fs = std::filesystem;
using pindrel::components::AppendLengthPrefixed;

constexpr uint8_t kVersion = 1;
constexpr size_t kSaltSize = 7;
// A record is the version in byte 0, the salt in bytes 1 to 7 and the check bytes from 8 to 29.
constexpr size_t kMacOffset = 1 + kSaltSize;
constexpr size_t kMacSize = PINDREL_PDCHECK_RECORD_SIZE - kMacOffset;  // 22

// One text per thread, so calls running in parallel do not overwrite each other's reason.
thread_local std::string last_error;

// Raised inside this library only, for a call that cannot do its work; never leaves it.
struct Failure {
  std::string why;
};

// A path in PINDREL_PDCHECK_KEY_FILE wins; otherwise pdcheck.key in the PINDREL_WINDIR folder is
// used. Errors from the lookup are rethrown as Failure with their text kept.
fs::path KeyFile() {
  try {
    if (auto file = pindrel::platform::env::Value("PINDREL_PDCHECK_KEY_FILE")) return *file;
    return fs::path(pindrel::platform::env::Text("PINDREL_WINDIR")) / "pdcheck.key";
  } catch (const std::exception& e) {
    throw Failure{e.what()};
  }
}

// The key: the key file's bytes without a trailing line end.
std::string ReadKey() {
  // The file is read anew for each call that needs the key, so a replaced key applies from the
  // next call, and records made with the old one then no longer match.
  const fs::path file = KeyFile();
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Failure{"cannot open the key file " + file.string()};
  std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Failure{"cannot read the key file " + file.string()};
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  // Tested after trimming, so a file holding only line ends counts as empty too.
  if (key.empty()) throw Failure{"the key file " + file.string() + " is empty"};
  return key;
}

// Must run before the texts are used, since building a string_view from a null pointer is
// undefined.
void RequireArguments(const char* login_date, const char* check_no, const uint8_t* code,
                      int32_t code_len, const uint8_t* record) {
  if (!login_date || !check_no || !code || !record) throw Failure{"a null argument"};
  if (code_len <= 0) throw Failure{"the code is empty"};
}

// The 22 check bytes of a record with this salt.
std::string Mac(const std::string& key, const char* login_date, const char* check_no,
                const uint8_t* salt, const uint8_t* code, int32_t code_len) {
  std::string message;
  AppendLengthPrefixed(message, login_date);
  AppendLengthPrefixed(message, check_no);
  // The salt goes in without a length because it is always 7 bytes; the fields of varying length
  // carry one, so bytes cannot shift from one field to the next unnoticed.
  message.append(reinterpret_cast<const char*>(salt), kSaltSize);
  AppendLengthPrefixed(message, std::string_view(reinterpret_cast<const char*>(code),
                                                 static_cast<size_t>(code_len)));
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac,
            &mac_len) ||
      mac_len < kMacSize) {
    throw Failure{"HMAC-SHA256 failed"};
  }
  // Keeps the first 22 of the 32 bytes HMAC-SHA256 yields, all that fits in the record after
  // version and salt.
  return std::string(reinterpret_cast<const char*>(mac), kMacSize);
}

// Keeps `why` as this thread's last error; without memory even for that, the result alone
// tells that the call failed.
void Remember(std::string_view why) noexcept {
  try {
    last_error.assign("pdcheck: ").append(why);
  } catch (...) {
  }
}

// Runs `body`, turning whatever it throws into `failed` and a text in last_error.
template <class Result, class Body>
Result Guarded(Result failed, Body body) noexcept {
  try {
    // Cleared first, so a text found after the call belongs to that call.
    last_error.clear();
    return body();
  } catch (const Failure& f) {
    Remember(f.why);
  } catch (const std::exception& e) {
    Remember(e.what());
  }
  return failed;
}

}  // namespace

uint32_t PdCheckAbiVersion(void) { return PINDREL_PDCHECK_ABI_VERSION; }

// Returns 1 for a match and 0 otherwise. A 0 with an empty last error means the record does not
// match; a 0 with a text means the check could not be done.
int16_t CheckPD(const char* login_date, const char* check_no, const uint8_t* record,
                int32_t record_len, const uint8_t* code, int32_t code_len) {
  return Guarded<int16_t>(0, [&]() -> int16_t {
    RequireArguments(login_date, check_no, code, code_len, record);
    if (record_len != PINDREL_PDCHECK_RECORD_SIZE) {
      throw Failure{"a record has 30 bytes, not " + std::to_string(record_len)};
    }
    // Decided before the key is read, so another version gives a plain 0 even when the key file is
    // missing.
    if (record[0] != kVersion) return 0;
    const std::string mac = Mac(ReadKey(), login_date, check_no, record + 1, code, code_len);
    // Compares in a time that does not depend on where the first difference lies.
    return CRYPTO_memcmp(mac.data(), record + kMacOffset, kMacSize) == 0 ? 1 : 0;
  });
}

// Each call draws a new salt, so the same inputs give different records, and CheckPD accepts each
// by reading the salt back from it. A buffer longer than 30 bytes is allowed; the return value
// tells how much was written.
int32_t MakePD(const char* login_date, const char* check_no, const uint8_t* code, int32_t code_len,
               uint8_t* record, int32_t record_len) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    RequireArguments(login_date, check_no, code, code_len, record);
    if (record_len < PINDREL_PDCHECK_RECORD_SIZE) {
      throw Failure{"the record buffer has fewer than 30 bytes"};
    }
    const std::string key = ReadKey();
    uint8_t salt[kSaltSize];
    if (RAND_bytes(salt, static_cast<int>(kSaltSize)) != 1) {
      throw Failure{"no random bytes for the salt"};
    }
    const std::string mac = Mac(key, login_date, check_no, salt, code, code_len);
    // Writing starts only after every step that can fail, so a failed call leaves the caller's
    // buffer untouched.
    record[0] = kVersion;
    std::memcpy(record + 1, salt, kSaltSize);
    std::memcpy(record + kMacOffset, mac.data(), kMacSize);
    return PINDREL_PDCHECK_RECORD_SIZE;
  });
}

// The pointer is valid until this thread's next CheckPD or MakePD call.
const char* PdCheckLastError(void) { return last_error.c_str(); }

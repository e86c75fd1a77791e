// An independent HMAC-SHA256 over length-prefixed parts, for checking the documented formats
// of the reference components against their output.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

namespace pindrel::testing {

// The 4-byte big-endian length of `part` followed by its bytes.
inline std::string LengthPrefixed(const std::string& part) {
  const auto n = static_cast<uint32_t>(part.size());
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 8), static_cast<char>(n)} +
         part;
}

inline std::string HmacSha256(const std::string& key, const std::string& message) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &len);
  return std::string(reinterpret_cast<const char*>(mac), len);
}

}  // namespace pindrel::testing

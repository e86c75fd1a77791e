// The length-prefixed encoding the reference components hash: a 4-byte big-endian length and
// then the bytes, so that no two lists of inputs encode alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pindrel::components {

inline void AppendLengthPrefixed(std::string& out, std::string_view bytes) {
  const auto n = static_cast<uint32_t>(bytes.size());
  out += static_cast<char>(n >> 24);
  out += static_cast<char>(n >> 16);
  out += static_cast<char>(n >> 8);
  out += static_cast<char>(n);
  out += bytes;
}

}  // namespace pindrel::components

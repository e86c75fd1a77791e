// The address the host listens on: parsing "HOST:PORT" and opening the listening socket.
#pragma once

#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

struct sockaddr;

namespace pindrel::host {

struct ListenAddress {
  std::string host;  // a name or a numeric address, without brackets
  uint16_t port = 0;
};

// Parses "HOST:PORT", "[IPV6]:PORT" included. Raises std::invalid_argument naming the text
// when it has no port or the port is not a number from 0 to 65535.
ListenAddress ParseListenAddress(const std::string& text);

// "HOST:PORT", with brackets around an IPv6 address.
std::string FormatAddress(const ListenAddress& address);

// A non-blocking TCP socket bound to `address` and listening. Raises std::runtime_error
// "cannot listen on HOST:PORT: REASON" when the name does not resolve or the bind fails.
platform::UniqueFd OpenListener(const ListenAddress& address);

// The address a socket is bound to.
ListenAddress BoundAddress(int fd);
// The address held in a socket address structure.
ListenAddress AddressOf(const ::sockaddr* address);

}  // namespace pindrel::host

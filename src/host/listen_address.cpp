/*
 * Turns "HOST:PORT" text into a listening socket, and socket addresses back into host and port.
 * ParseListenAddress yields the bracketless host that OpenListener resolves and binds, and
 * FormatAddress puts the brackets back for messages. With port 0 the kernel picks the port, so the
 * real one is known once OpenListener has returned and BoundAddress has asked the socket.
 */
#include "host/listen_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace pindrel::host {
namespace {

constexpr int kBacklog = 1024;

struct AddrInfoFree {
  void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

}  // namespace

ListenAddress ParseListenAddress(const std::string& text) {
  const auto bad = [&text](const char* why) {
    return std::invalid_argument("listen address \"" + text + "\": " + why);
  };
  // The last colon splits the text, so "[::1]:8480" gives "[::1]" and "8480"; the brackets come
  // off below.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size()) throw bad("expected HOST:PORT");
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    throw bad("an IPv6 address goes in brackets, as [::1]:8480");
  }
  if (host.empty()) throw bad("expected HOST:PORT");
  const std::string port = text.substr(colon + 1);
  // The length and digit tests run before std::stoul, which would otherwise raise its own
  // exceptions or accept a sign. "65536" passes both and fails the range test.
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(port) > 65535) {
    throw bad("the port must be a number from 0 to 65535");
  }
  return ListenAddress{host, static_cast<uint16_t>(std::stoul(port))};
}

std::string FormatAddress(const ListenAddress& address) {
  const bool v6 = address.host.find(':') != std::string::npos;
  return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

platform::UniqueFd OpenListener(const ListenAddress& address) {
  const auto fail = [&address](const std::string& why) {
    return std::runtime_error("cannot listen on " + FormatAddress(address) + ": " + why);
  };
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* raw = nullptr;
  const std::string port = std::to_string(address.port);
  if (int rc = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &raw); rc != 0) {
    throw fail(gai_strerror(rc));
  }
  std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
  // Setting both flags at creation leaves no moment in which a concurrent exec could inherit the
  // descriptor.
  platform::UniqueFd fd(
      socket(raw->ai_family, raw->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, raw->ai_protocol));
  if (!fd) throw fail(std::strerror(errno));
  const int on = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // With V6ONLY a listener on [::] takes no IPv4 connections, whatever the system default is.
  if (raw->ai_family == AF_INET6) setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  // The message is built from errno before unwinding destroys fd, so closing cannot change the
  // reason reported.
  if (bind(fd.get(), raw->ai_addr, raw->ai_addrlen) != 0 || listen(fd.get(), kBacklog) != 0) {
    throw fail(std::strerror(errno));
  }
  return fd;
}

ListenAddress AddressOf(const sockaddr* address) {
  // The "?" stays as the host for a family other than IPv4 and IPv6.
  char text[INET6_ADDRSTRLEN] = "?";
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return ListenAddress{text, ntohs(in->sin_port)};
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    return ListenAddress{text, ntohs(in6->sin6_port)};
  }
  return ListenAddress{text, 0};
}

ListenAddress BoundAddress(int fd) {
  // sockaddr_storage has room and alignment for either family, which is unknown until getsockname
  // fills it.
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  auto* address = reinterpret_cast<sockaddr*>(&storage);
  if (getsockname(fd, address, &length) != 0) {
    return ListenAddress{"?", 0};
  }
  return AddressOf(address);
}

}  // namespace pindrel::host

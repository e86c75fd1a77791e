// The socket watchdog on real loopback connections: a connection's socket is found from the
// addresses its server reports, and a call past its deadline sees the socket shut down.
#include "platform/db/socket_deadline.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace pindrel::platform::db {
namespace {

// A connected pair on the loopback of `family`: the client's socket and the server's.
struct LoopbackPair {
  UniqueFd client{-1};
  UniqueFd server{-1};
  TcpEnds ends;  // as the server would report them
};

std::optional<LoopbackPair> Connect(int family) {
  UniqueFd listener(::socket(family, SOCK_STREAM, 0));
  sockaddr_storage address{};
  socklen_t size = 0;
  if (family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof v4;
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    size = sizeof v6;
  }
  auto* any = reinterpret_cast<sockaddr*>(&address);
  if (!listener || ::bind(listener.get(), any, size) != 0 || ::listen(listener.get(), 1) != 0 ||
      ::getsockname(listener.get(), any, &size) != 0) {
    return std::nullopt;
  }
  UniqueFd client(::socket(family, SOCK_STREAM, 0));
  if (::connect(client.get(), any, size) != 0) return std::nullopt;
  UniqueFd server(::accept(listener.get(), nullptr, nullptr));
  sockaddr_storage local{};
  socklen_t local_size = sizeof local;
  ::getsockname(client.get(), reinterpret_cast<sockaddr*>(&local), &local_size);
  const bool v4 = family == AF_INET;
  const std::string host = v4 ? "127.0.0.1" : "::1";
  const auto port = [&](const sockaddr_storage& s) {
    return ntohs(v4 ? reinterpret_cast<const sockaddr_in&>(s).sin_port
                    : reinterpret_cast<const sockaddr_in6&>(s).sin6_port);
  };
  return LoopbackPair{
      std::move(client), std::move(server), {host, port(local), host, port(address)}};
}

ino_t Inode(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

TEST(SocketDeadlineTest, FindsTheClientSocketOfTheReportedEnds) {
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    std::optional<LoopbackPair> pair = Connect(family);
    if (!pair) {
      // A machine may run without IPv6; without an IPv4 loopback nothing here can work.
      if (family == AF_INET) {
        ADD_FAILURE() << "no IPv4 loopback connection";
      } else {
        std::printf("the IPv6 case is not run: no IPv6 loopback on this machine\n");
      }
      continue;
    }
    const UniqueFd found = FindSocket(pair->ends);
    ASSERT_TRUE(found);
    EXPECT_NE(found.get(), pair->client.get());  // a duplicate of its own
    EXPECT_EQ(Inode(found.get()), Inode(pair->client.get()));

    // Ends as a relay or address translation leaves them match no socket: the client's port
    // as the server saw it is another, or the server's address is another host's.
    TcpEnds relayed = pair->ends;
    relayed.client_port = static_cast<uint16_t>(relayed.client_port + 1);
    EXPECT_FALSE(FindSocket(relayed));
    TcpEnds elsewhere = pair->ends;
    elsewhere.server_address = family == AF_INET ? "192.0.2.7" : "2001:db8::7";
    EXPECT_FALSE(FindSocket(elsewhere));
  }
  EXPECT_FALSE(FindSocket({"not an address", 1, "127.0.0.1", 2}));
}

TEST(SocketDeadlineTest, ACallPastItsDeadlineSeesItsSocketShutDown) {
  std::optional<LoopbackPair> pair = Connect(AF_INET);
  ASSERT_TRUE(pair);
  SocketDeadline deadline(FindSocket(pair->ends));
  EXPECT_FALSE(deadline.Arm(0));  // no time-out, no deadline
  ASSERT_TRUE(deadline.Arm(1));
  EXPECT_FALSE(deadline.Arm(1));  // an enclosing call's deadline bounds an inner one
  // The peer never answers: only the watchdog ends the wait.
  char byte = 0;
  EXPECT_EQ(::recv(pair->client.get(), &byte, 1, 0), 0);
  EXPECT_TRUE(deadline.Disarm());

  // A call that ends in time is not cut.
  std::optional<LoopbackPair> other = Connect(AF_INET);
  ASSERT_TRUE(other);
  SocketDeadline in_time(FindSocket(other->ends));
  ASSERT_TRUE(in_time.Arm(1));
  ASSERT_EQ(::send(other->server.get(), "x", 1, 0), 1);
  EXPECT_EQ(::recv(other->client.get(), &byte, 1, 0), 1);
  EXPECT_FALSE(in_time.Disarm());
}

}  // namespace
}  // namespace pindrel::platform::db

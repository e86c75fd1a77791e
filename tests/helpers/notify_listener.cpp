// notify_listener SOCKET SECONDS: stands for systemd's end of the readiness protocol. Binds a
// datagram socket at SOCKET (writable by every user, so that a service under another user
// can reach it), prints every message it receives, and exits 0 once a message holds the line
// READY=1, 1 when none did within SECONDS.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: notify_listener SOCKET SECONDS\n");
    return 2;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(argv[1]) >= sizeof address.sun_path) {
    std::fprintf(stderr, "notify_listener: socket path too long\n");
    return 2;
  }
  std::strcpy(address.sun_path, argv[1]);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  unlink(argv[1]);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      chmod(argv[1], 0666) != 0) {
    std::perror("notify_listener");
    return 2;
  }
  std::printf("listening\n");
  std::fflush(stdout);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t size = recv(fd, buffer, sizeof buffer, 0);
    if (size <= 0) continue;
    const std::string message(buffer, static_cast<size_t>(size));
    std::printf("%s\n", message.c_str());
    std::fflush(stdout);
    std::istringstream lines(message);
    for (std::string line; std::getline(lines, line);) {
      if (line == "READY=1") return 0;
    }
  }
  std::printf("no READY=1 within %s s\n", argv[2]);
  return 1;
}

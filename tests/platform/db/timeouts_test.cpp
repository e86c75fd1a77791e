// Database calls are bounded in time: a server that accepts and never answers, a lock that
// another session holds, and a server that stops answering in the middle of a transaction each
// end in an error that names the time-out, and the service works again afterwards.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "helpers/error_of.h"
#include "helpers/pg_server.h"
#include "helpers/scoped_env.h"
#include "platform/db/connection.h"
#include "platform/db/deadline_session.h"
#include "platform/db/errors.h"
#include "platform/db/odbc/odbc.h"
#include "platform/db/session_pool.h"
#include "platform/db/sqlite/sqlite_session.h"

namespace pindrel::platform::db {
namespace {

using testing::ErrorOf;

// A loopback listener whose connections the kernel accepts and nobody ever reads or answers.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "cannot listen on the loopback";
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  int fd() const { return fd_; }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

using testing::PgServer;

TEST(TimeoutTest, DefaultsComeFromTheEnvironment) {
  unsetenv("PINDREL_DB_COMMAND_TIMEOUT");
  unsetenv("PINDREL_DB_CONNECT_TIMEOUT");
  Connection plain;
  EXPECT_EQ(plain.CommandTimeout(), 30);
  EXPECT_EQ(plain.ConnectionTimeout(), 15);
  setenv("PINDREL_DB_COMMAND_TIMEOUT", "7", 1);
  setenv("PINDREL_DB_CONNECT_TIMEOUT", "0", 1);
  Connection tuned;
  EXPECT_EQ(tuned.CommandTimeout(), 7);
  EXPECT_EQ(tuned.ConnectionTimeout(), 0);
  setenv("PINDREL_DB_COMMAND_TIMEOUT", "soon", 1);
  EXPECT_NE(
      ErrorOf([] { Connection refused; }).Description().find("PINDREL_DB_COMMAND_TIMEOUT=soon"),
      std::string::npos);
  unsetenv("PINDREL_DB_COMMAND_TIMEOUT");
  unsetenv("PINDREL_DB_CONNECT_TIMEOUT");
}

TEST(TimeoutTest, ALoginThatIsNeverAnsweredEndsAtTheConnectTimeout) {
  std::optional<PgServer> server;
  PINDREL_PG_SERVER_OR_SKIP(server);
  SilentListener silent;
  Connection c;
  c.ConnectionTimeout(1);
  const std::string silent_string =
      "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=" + std::to_string(silent.port()) +
      ";DATABASE=seal;";
  const auto e = ErrorOf([&] { c.Open(silent_string, server->user, server->password, -1); });
  EXPECT_EQ(e.Number(), dberr::kOpenFailed);
  EXPECT_NE(e.Description().find("timeout expired"), std::string::npos) << e.Description();
  EXPECT_NE(e.Description().find("connect time-out of 1 s, PINDREL_DB_CONNECT_TIMEOUT"),
            std::string::npos)
      << e.Description();
  EXPECT_EQ(e.Description().find(server->password), std::string::npos);
  EXPECT_EQ(c.State(), 0);
  // The same object opens on a server that answers.
  c.Open(server->connection, server->user, server->password, -1);
  EXPECT_EQ(c.Execute("SELECT 1", {}).front().rows.at(0).at(0).ToDouble(), 1.0);
  c.Close();
}

TEST(TimeoutTest, AStatementWaitingOnALockEndsAtTheCommandTimeout) {
  std::optional<PgServer> server;
  PINDREL_PG_SERVER_OR_SKIP(server);
  SessionPool::Instance().Clear();
  auto holder = odbc::OpenSession(server->connection, server->user, server->password);
  holder->Execute("DROP TABLE IF EXISTS t_lock_wait", {});
  holder->Execute("CREATE TABLE t_lock_wait (k integer)", {});
  holder->Begin();
  holder->Execute("LOCK TABLE t_lock_wait IN ACCESS EXCLUSIVE MODE", {});

  Connection c;
  c.Open(server->connection, server->user, server->password, -1);
  c.CommandTimeout(1);
  const auto e = ErrorOf([&] { c.Execute("SELECT count(*) FROM t_lock_wait", {}); });
  EXPECT_EQ(e.Number(), dberr::kStatement);
  EXPECT_NE(e.Description().find("57014"), std::string::npos) << e.Description();
  EXPECT_NE(e.Description().find("command time-out of 1 s, PINDREL_DB_COMMAND_TIMEOUT"),
            std::string::npos)
      << e.Description();

  holder->Rollback();  // the lock goes; the same connection works again
  EXPECT_EQ(c.Execute("SELECT count(*) FROM t_lock_wait", {}).front().rows.at(0).at(0).ToDouble(),
            0.0);
  c.Close();
  holder->Execute("DROP TABLE t_lock_wait", {});
}

// Stops a server process (SIGSTOP) for as long as it lives: the kernel still holds its
// connections open and acknowledges what is sent, but nothing is answered.
class StoppedProcess {
 public:
  explicit StoppedProcess(pid_t pid) : pid_(pid) { EXPECT_EQ(::kill(pid_, SIGSTOP), 0); }
  ~StoppedProcess() { Resume(); }
  void Resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = 0;
  }

 private:
  pid_t pid_;
};

// A loopback relay to `target_port`, in a process of its own, that passes the bytes of one
// connection at a time both ways: the server sees the relay's address, not the client's, and
// no socket of this process has it. Given `silent_on`, it stops passing anything on, holding
// both connections open, once the client has sent that text.
class Relay {
 public:
  explicit Relay(int target_port, std::string silent_on = "")
      : target_port_(target_port), silent_on_(std::move(silent_on)) {
    child_ = ::fork();
    if (child_ == 0) {
      Serve();
      ::_exit(0);
    }
    EXPECT_GT(child_, 0) << "cannot start the relay";
  }
  ~Relay() {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  int port() const { return listener_.port(); }
  // `connection` (to the relay's target port) led through the relay instead.
  std::string Route(std::string connection) const {
    const std::string target = "PORT=" + std::to_string(target_port_) + ";";
    return connection.replace(connection.find(target), target.size(),
                              "PORT=" + std::to_string(port()) + ";");
  }

 private:
  void Serve() {
    while (true) {
      const int client = ::accept(listener_.fd(), nullptr, nullptr);
      if (client < 0) return;
      const int server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(target_port_));
      if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        Pump(client, server);
      }
      ::close(server);
      ::close(client);
    }
  }
  void Pump(int client, int server) const {
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[65536];
    std::string sent;  // what the client sent, while there is a text to watch for
    while (::poll(ends, 2, -1) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (ends[i].revents == 0) continue;
        const ssize_t n = ::read(ends[i].fd, buffer, sizeof buffer);
        if (n <= 0) return;
        if (i == 0 && !silent_on_.empty()) {
          sent.append(buffer, static_cast<size_t>(n));
          if (sent.find(silent_on_) != std::string::npos) {
            while (true) ::pause();  // until the test kills the relay
          }
        }
        if (::write(ends[1 - i].fd, buffer, static_cast<size_t>(n)) != n) return;
      }
    }
  }

  int target_port_;
  std::string silent_on_;
  SilentListener listener_;
  pid_t child_ = -1;
};

// Polls `done` every 100 ms for up to 30 s; whether it came true.
template <class Done>
bool WaitUntil(Done done) {
  for (int i = 0; i < 300; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// A call on a server that has stopped answering ends at the command time-out, on a connection
// whose socket the session finds (direct) as through a relay (a thread of its own bounds it).
class DeadlineTest : public ::testing::TestWithParam<bool> {};

TEST_P(DeadlineTest, ACallTheServerNeverAnswersEndsAtItsDeadline) {
  const bool through_relay = GetParam();
  std::optional<PgServer> server;
  PINDREL_PG_SERVER_OR_SKIP(server);
  const int pg_port = std::atoi(getenv("PINDREL_TEST_PG_PORT"));
  std::optional<Relay> relay;
  std::string connection = server->connection;
  if (through_relay) connection = relay.emplace(pg_port).Route(connection);
  const std::string table = through_relay ? "t_deadline_relay" : "t_deadline_direct";
  auto observer = odbc::OpenSession(server->connection, server->user, server->password);
  observer->Execute("DROP TABLE IF EXISTS " + table, {});
  observer->Execute("CREATE TABLE " + table + " (k integer)", {});
  auto session = odbc::OpenSession(connection, server->user, server->password);
  session->CommandTimeout(1);
  const auto backend = static_cast<pid_t>(
      *session->Execute("SELECT pg_backend_pid()", {}).at(0).rows.at(0).at(0).ExactInteger());
  session->Begin();
  session->Execute("INSERT INTO " + table + " VALUES (1)", {});

  StoppedProcess stopped(backend);
  try {
    session->Execute("INSERT INTO " + table + " VALUES (2)", {});
    ADD_FAILURE() << "a stopped server answered";
  } catch (const DeadlinePassedError& e) {
    EXPECT_EQ(e.Number(), dberr::kOpenFailed);
    EXPECT_TRUE(IsTimeout(e.Cause()));
    EXPECT_NE(e.Description().find("command time-out of 1 s, PINDREL_DB_COMMAND_TIMEOUT"),
              std::string::npos)
        << e.Description();
  } catch (const Error& e) {
    ADD_FAILURE() << "not the deadline's error: " << e.what();
  }
  EXPECT_EQ(AbandonedSessionCount(), through_relay ? 1u : 0u);
  // The session is done with: the pool drops it, and no call waits on it again.
  EXPECT_FALSE(session->Reset());
  EXPECT_THROW(session->Execute("SELECT 1", {}), LinkLostError);
  session.reset();

  // Once the server runs again, it sees the connection end, which ends the transaction without
  // committing it; an abandoned call returns, and its thread closes the connection.
  stopped.Resume();
  EXPECT_TRUE(WaitUntil([] { return AbandonedSessionCount() == 0; }))
      << AbandonedSessionCount() << " sessions still abandoned";
  const std::string count = "SELECT count(*) FROM " + table;
  WaitUntil([&] {
    return observer
               ->Execute("SELECT count(*) FROM pg_stat_activity WHERE pid = " +
                             std::to_string(backend),
                         {})
               .at(0)
               .rows.at(0)
               .at(0) == Variant(int64_t{0});
  });
  EXPECT_EQ(*observer->Execute(count, {}).at(0).rows.at(0).at(0).ExactInteger(), 0);
  observer->Execute("DROP TABLE " + table, {});
}

// A server that stops answering right after the login: the question a new session finds its
// socket by is bounded too, so the open ends at the deadline instead of holding its caller.
TEST(ConnectDeadlineTest, AServerSilentRightAfterTheLoginEndsTheOpenAtTheDeadline) {
  std::optional<PgServer> server;
  PINDREL_PG_SERVER_OR_SKIP(server);
  const int pg_port = std::atoi(getenv("PINDREL_TEST_PG_PORT"));
  std::optional<Relay> relay(std::in_place, pg_port, "inet_client_addr");
  const std::string connection = relay->Route(server->connection);
  const testing::ScopedEnv timeout("PINDREL_DB_COMMAND_TIMEOUT", "1");

  try {
    odbc::OpenSession(connection, server->user, server->password);
    ADD_FAILURE() << "a session opened on a server that stopped answering";
  } catch (const DeadlinePassedError& e) {
    EXPECT_TRUE(IsTimeout(e.Cause())) << e.what();
  } catch (const Error& e) {
    ADD_FAILURE() << "not the deadline's error: " << e.what();
  }
  EXPECT_EQ(AbandonedSessionCount(), 1u);

  // With the relay gone the driver sees its connection end, and the abandoned open returns.
  relay.reset();
  EXPECT_TRUE(WaitUntil([] { return AbandonedSessionCount() == 0; }))
      << AbandonedSessionCount() << " sessions still abandoned";
}

INSTANTIATE_TEST_SUITE_P(Connections, DeadlineTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ThroughARelay" : "Direct"; });

TEST(TimeoutTest, SqliteWaitsForALockUpToTheCommandTimeout) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("pindrel-lock-" + std::to_string(::getpid()) + ".db");
  std::filesystem::remove(file);
  auto holder = sqlite::OpenSession(file.string(), true);
  holder->Execute("CREATE TABLE t (k INTEGER)", {});
  holder->Begin();  // BEGIN IMMEDIATE: the write lock until the end of the transaction
  holder->Execute("INSERT INTO t VALUES (1)", {});

  Connection c;
  c.Provider("Microsoft.Jet.OLEDB.4.0");
  c.Open("Database=" + file.string(), "", "", -1);
  c.CommandTimeout(1);
  const auto e = ErrorOf([&] { c.Execute("INSERT INTO t VALUES (2)", {}); });
  EXPECT_TRUE(IsLockConflict(e.Cause()));
  EXPECT_NE(e.Description().find("database is locked"), std::string::npos) << e.Description();
  EXPECT_NE(e.Description().find("command time-out of 1 s"), std::string::npos) << e.Description();

  holder->Commit();
  c.Execute("INSERT INTO t VALUES (2)", {});
  EXPECT_EQ(c.Execute("SELECT count(*) FROM t", {}).front().rows.at(0).at(0).ToDouble(), 2.0);
  c.Close();
  holder.reset();
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace pindrel::platform::db

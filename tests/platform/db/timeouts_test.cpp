// Database calls are bounded in time: a server that accepts and never answers, a lock that
// another session holds, and a server that stops answering in the middle of a transaction each
// end in an error that names the time-out, and the service works again afterwards.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "helpers/error_of.h"
#include "helpers/pg_server.h"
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

TEST(TimeoutTest, ACallTheServerNeverAnswersIsAbandonedAtItsDeadline) {
  std::optional<PgServer> server;
  PINDREL_PG_SERVER_OR_SKIP(server);
  auto observer = odbc::OpenSession(server->connection, server->user, server->password);
  observer->Execute("DROP TABLE IF EXISTS t_abandoned", {});
  observer->Execute("CREATE TABLE t_abandoned (k integer)", {});
  auto session = odbc::OpenSession(server->connection, server->user, server->password);
  session->CommandTimeout(1);
  const auto backend = static_cast<pid_t>(
      *session->Execute("SELECT pg_backend_pid()", {}).at(0).rows.at(0).at(0).ExactInteger());
  session->Begin();
  session->Execute("INSERT INTO t_abandoned VALUES (1)", {});

  StoppedProcess stopped(backend);
  try {
    session->Execute("INSERT INTO t_abandoned VALUES (2)", {});
    ADD_FAILURE() << "a stopped server answered";
  } catch (const LinkLostError& e) {
    ADD_FAILURE() << "an abandoned call must not be retried on a new session: " << e.what();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), dberr::kOpenFailed);
    EXPECT_TRUE(IsTimeout(e.Cause()));
    EXPECT_NE(e.Description().find("command time-out of 1 s, PINDREL_DB_COMMAND_TIMEOUT"),
              std::string::npos)
        << e.Description();
  }
  EXPECT_EQ(AbandonedSessionCount(), 1u);
  // The session is done with: the pool drops it and nothing more is sent on it.
  EXPECT_FALSE(session->InTransaction());
  EXPECT_FALSE(session->Reset());
  EXPECT_THROW(session->Execute("SELECT 1", {}), LinkLostError);
  session.reset();

  // Once the server answers, the abandoned call returns and its connection closes, which ends
  // the transaction it left open without committing it.
  stopped.Resume();
  for (int i = 0; i < 300 && AbandonedSessionCount() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(AbandonedSessionCount(), 0u);
  EXPECT_EQ(*observer->Execute("SELECT count(*) FROM t_abandoned", {})
                 .at(0)
                 .rows.at(0)
                 .at(0)
                 .ExactInteger(),
            0);
  observer->Execute("DROP TABLE t_abandoned", {});
}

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

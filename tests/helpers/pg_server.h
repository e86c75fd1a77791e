// The PostgreSQL server of the test run, which scripts/test.sh starts and describes in
// PINDREL_TEST_PG_CONNECTION, _USER and _PASSWORD.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace pindrel::testing {

struct PgServer {
  std::string connection;  // an ODBC connection string
  std::string user;
  std::string password;
};

// The test server; nullopt when the harness did not provide one.
inline std::optional<PgServer> TestPgServer() {
  const char* connection = getenv("PINDREL_TEST_PG_CONNECTION");
  const char* user = getenv("PINDREL_TEST_PG_USER");
  const char* password = getenv("PINDREL_TEST_PG_PASSWORD");
  if (!connection || !user || !password) return std::nullopt;
  return PgServer{connection, user, password};
}

// True in CI, where the harness must always provide the server.
inline bool InCi() {
  const char* ci = getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

}  // namespace pindrel::testing

// Sets `server` (a std::optional<PgServer>) to the test server; without one, skips the test
// (SetUp or body) it is used in, or fails it in CI.
#define PINDREL_PG_SERVER_OR_SKIP(server)                                                     \
  do {                                                                                        \
    (server) = ::pindrel::testing::TestPgServer();                                            \
    if (!(server)) {                                                                          \
      if (::pindrel::testing::InCi()) {                                                       \
        FAIL() << "PINDREL_TEST_PG_* are not set; run through scripts/test.sh";               \
      }                                                                                       \
      GTEST_SKIP() << "no PostgreSQL: PINDREL_TEST_PG_* not set (scripts/test.sh sets them)"; \
    }                                                                                         \
  } while (0)

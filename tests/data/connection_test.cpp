// What the connection wrapper does before and around the platform's open: provider choice,
// the DB2 rewrite, the login slot read at creation, debug ids.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "data/CSealCommand.h"
#include "data/CSealConnection.h"
#include "data/CSealRecordset.h"
#include "data/SealDatabase.h"
#include "data/modClassIDGenerator.h"
#include "data/seal_backend.h"
#include "platform/db/credentials.h"
#include "platform/db/provider.h"
#include "platform/error.h"

namespace pindrel {
namespace {

using testing::ErrorOf;

// Gives each test a folder of its own that serves as Windows and data folder, and points the
// server options at a port where an open fails. What a connection does before the platform's open
// can so be tested without a server.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart, the test name keeps the tests of one
    // process apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("pindrel-conn-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    setenv("PINDREL_WINDIR", dir_.c_str(), 1);
    setenv("PINDREL_DATADIR", dir_.c_str(), 1);
    setenv("PINDREL_MODULE_DIR", (dir_ / "module").c_str(), 1);
    unsetenv("PINDREL_CREDENTIALS");  // the credentials file of the Windows folder
    // Nothing listens on port 1 of the loopback: every server open fails at once.
    setenv("PINDREL_ODBC_OPTIONS", "PORT=1;", 1);
    // Slot 0 is the one that PINDREL_DB_USER_0 and PINDREL_DB_PASSWORD_0 fill. The file must exist
    // before a test creates a connection, since DBUSER is read at that moment.
    SetDbUser("0");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The unnamed stream is closed at the end of the statement, so the text is on disk before the
  // next connection reads it. An earlier CONVERT.INI is replaced.
  void SetDbUser(const std::string& value) {
    std::ofstream(dir_ / "CONVERT.INI") << "[SYSTEM]\r\nDBUSER=" << value << "\r\n";
  }

  std::filesystem::path dir_;
};

// The mode is matched without regard to case; an empty one means SQL Server and an unknown one
// such as ORACLE goes to MSDASQL. For DB2 the first "database" in the text becomes "DSN", even
// inside a value: Server=mydatabase;Database=D turns into Server=myDSN;Database=D. A string that
// names the SQL Server driver shrinks to the DSN alone, and one without any "database" is an
// invalid argument.
TEST_F(ConnectionTest, ModeSelectsTheProviderAndRewritesDb2Strings) {
  struct Case {
    const char* mode;
    const char* string;
    const char* provider;
    const char* stored;  // the connection string after COpen
    int32_t error;       // 0: any outcome of the platform's open
  } cases[] = {
      {"SQLSERVER", "Server=127.0.0.1;Database=D1", "SQLOLEDB", "Server=127.0.0.1;Database=D1", 0},
      {"sqlserver", "Server=127.0.0.1;Database=D1", "SQLOLEDB", "Server=127.0.0.1;Database=D1", 0},
      {"", "Server=127.0.0.1;Database=D1", "SQLOLEDB", "Server=127.0.0.1;Database=D1", 0},
      {"SQLOLEDB", "Server=127.0.0.1;Database=D1", "SQLOLEDB", "Server=127.0.0.1;Database=D1", 0},
      {"DB2", "Server=S1;Database=D1", "MSDASQL", "Server=S1;DSN=D1", 0},
      {"Db2", "DRIVER={SQL SERVER};DATABASE=X", "MSDASQL", "DSN=X", 0},
      {"DB2", "Server=mydatabase;Database=D", "MSDASQL", "Server=myDSN;Database=D", 0},
      {"DB2", "A=1;driver={sql server};DATABASE=X", "MSDASQL", "DSN=X", 0},
      {"DB2", "Server=S1", "MSDASQL", "", platform::errnum::kInvalidArgument},
      {"ACCESS", "Server=x;Database=missing", "Microsoft.Jet.OLEDB.4.0",
       "Server=x;Database=missing", 0},
      {"ORACLE", "DSN=nothing", "MSDASQL", "DSN=nothing", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " / " + c.string);
    CSealConnection connection;
    EXPECT_EQ(connection.ProviderName(), "MSDASQL");  // the platform's default, not the mode
    connection.ProviderName(c.mode);
    // The mode stays as it was written, while ProviderName() gives the provider's name after
    // COpen.
    EXPECT_EQ(connection.m_DbMode, c.mode);
    connection.COpen(c.string, "ignored", "ignored", db::option::kUnspecified);
    EXPECT_EQ(connection.ProviderName(), c.provider);
    EXPECT_EQ(connection.GetState(), 0);  // no server and no file here
    EXPECT_NE(connection.ErrorNum(), 0);
    if (c.error != 0) {
      EXPECT_EQ(connection.ErrorNum(), c.error);
    } else {
      // Compared only where the rewrite succeeds; the empty string in the row with an error code
      // is not checked.
      EXPECT_EQ(connection.ConnectString(), c.stored);
    }
  }
}

TEST_F(ConnectionTest, UnreachableServerIsRecordedWithoutThePassword) {
  setenv("PINDREL_DB_USER_0", "sa", 1);
  // The semicolon would end a value in a plain connection string. The search below looks for the
  // part before it, so a message that showed only a cut-off password would fail too.
  setenv("PINDREL_DB_PASSWORD_0", "Secret;Pw1", 1);
  CSealConnection connection;
  connection.ProviderName("SQLSERVER");
  connection.COpen("Server=127.0.0.1;Database=SEAL", "", "", db::option::kUnspecified);
  EXPECT_NE(connection.ErrorNum(), 0);
  EXPECT_FALSE(connection.ErrorMsg().empty());
  EXPECT_EQ(connection.ErrorMsg().find("Secret"), std::string::npos) << connection.ErrorMsg();
  EXPECT_EQ(connection.GetState(), 0);
  connection.CClose();  // never opened: only the error fields are cleared
  EXPECT_EQ(connection.ErrorNum(), 0);
  EXPECT_EQ(connection.ErrorMsg(), "");
  // Environment variables outlive the fixture. Left set, they would override the file's login that
  // CredentialsFileReadableByOthersIsRefused expects for slot 0.
  unsetenv("PINDREL_DB_USER_0");
  unsetenv("PINDREL_DB_PASSWORD_0");
}

// COpen falls back to the string set through ConnectString() when its own is empty. The file is
// created first because opening a missing database fails.
TEST_F(ConnectionTest, EmptyStringOpensWithTheWrittenOne) {
  std::filesystem::path file = dir_ / "written.db";
  platform::db::CreateSqliteDatabase(file.string());
  CSealConnection connection;
  connection.ProviderName("ACCESS");
  connection.ConnectString("Database=" + file.string());
  connection.COpen("", "", "", db::option::kUnspecified);
  EXPECT_EQ(connection.ErrorNum(), 0) << connection.ErrorMsg();
  EXPECT_EQ(connection.GetState(), 1);
  connection.CClose();
  // Closing a second time is allowed and leaves the state at 0.
  connection.CClose();
  EXPECT_EQ(connection.GetState(), 0);
}

// A name cut at the semicolon would ask for "seal", which was not created, and the open would
// fail.
TEST_F(ConnectionTest, TheSealDatabaseNameMayHoldASemicolon) {
  platform::db::CreateSqliteDatabase("seal;2026");
  auto connection = OpenSealConnection("ACCESS", "", "seal;2026");
  EXPECT_EQ(connection->ErrorNum(), 0) << connection->ErrorMsg();
  EXPECT_EQ(connection->GetState(), 1);
}

// The constructor itself throws, because it reads the slot number; ErrorOf hands back the error
// that the lambda raised. 70000 is a number but exceeds the 16-bit limit of 32767, hence overflow
// and not type mismatch.
TEST_F(ConnectionTest, DbuserThatIsNoSixteenBitNumberFailsTheCreation) {
  struct Case {
    const char* text;
    int32_t error;
  } cases[] = {{"abc", platform::errnum::kTypeMismatch}, {"70000", platform::errnum::kOverflow}};
  for (const Case& c : cases) {
    SetDbUser(c.text);
    EXPECT_EQ(ErrorOf([] { CSealConnection connection; }).Number(), c.error) << c.text;
  }
}

// The group's read bit is enough to refuse the file. The error has to help the user, with the path
// and the chmod command, but must not repeat the password.
TEST_F(ConnectionTest, CredentialsFileReadableByOthersIsRefused) {
  std::filesystem::path file = dir_ / "credentials.ini";
  std::ofstream(file) << "[SLOT0]\nUSER=fileuser\nPASSWORD=topsecret\n";
  std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  platform::Error e = ErrorOf([] { CSealConnection connection; });
  EXPECT_NE(e.Description().find(file.string()), std::string::npos) << e.Description();
  EXPECT_NE(e.Description().find("chmod 600"), std::string::npos);
  EXPECT_EQ(e.Description().find("topsecret"), std::string::npos);

  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Each call reads the file and the environment again, so the changes below are seen without a
  // restart. The environment wins field by field: the password becomes "fromenv" while the user is
  // still the file's.
  auto slots = platform::db::LoadLoginSlots();
  EXPECT_EQ(slots[0].user, "fileuser");
  EXPECT_EQ(slots[0].password, "topsecret");
  setenv("PINDREL_DB_PASSWORD_0", "fromenv", 1);
  EXPECT_EQ(platform::db::LoadLoginSlots()[0].password, "fromenv");  // the environment wins
  EXPECT_EQ(platform::db::LoadLoginSlots()[0].user, "fileuser");
  unsetenv("PINDREL_DB_PASSWORD_0");
  // Only the names of slots 0 to 4 count; an empty value still replaces the file's.
  setenv("PINDREL_DB_USER_4", "four", 1);
  setenv("PINDREL_DB_USER_5", "five", 1);
  // Must not be taken for slot 0 although 00 equals 0 as a number; slot 0 has to show the empty
  // value set in the next line.
  setenv("PINDREL_DB_USER_00", "zero", 1);
  setenv("PINDREL_DB_USER_0", "", 1);
  slots = platform::db::LoadLoginSlots();
  EXPECT_EQ(slots[4].user, "four");
  EXPECT_EQ(slots[0].user, "");
  EXPECT_EQ(slots[0].password, "topsecret");
  for (const char* name :
       {"PINDREL_DB_USER_0", "PINDREL_DB_USER_4", "PINDREL_DB_USER_5", "PINDREL_DB_USER_00"}) {
    unsetenv(name);
  }
}

// A new thread starts counting at 1, whatever earlier tests created on the main thread. The three
// wrappers share one counter, so their ids follow the order of creation.
TEST_F(ConnectionTest, DebugIdsCountOnePerThreadAcrossTheWrappers) {
  std::vector<int32_t> ids;
  std::thread([&] {
    CSealConnection connection;
    CSealRecordset recordset;
    CSealCommand command;
    ids = {connection.ClassDebugID(), recordset.ClassDebugID(), command.ClassDebugID()};
  }).join();
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
  // The join before the comparison makes the write to ids visible here and rules out a race.
  std::thread([&] { ids = {modClassIDGenerator::NextClassDebugID()}; }).join();
  EXPECT_EQ(ids, std::vector<int32_t>{1});
}

}  // namespace
}  // namespace pindrel

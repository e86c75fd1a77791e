/*
 * Checks how settings are read from the environment: a default when unset, the value when good,
 * and an error naming the variable when bad. The fixture's tests change the environment of the
 * whole process, so it clears the variables they use before and after each one, and gives them a
 * scratch folder for settings that hold paths. The last two tests set nothing; they read the
 * source tree, comparing the README with the list of variables and searching the code for direct
 * reads.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "platform/error.h"

namespace pindrel::platform::env {
namespace {

namespace fs = std::filesystem;

class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value from the caller's shell would replace a default that a test expects. TearDown unsets
    // the variables again and does not restore what the shell had set.
    for (const char* name : kTouched) unsetenv(name);
    dir_ = fs::temp_directory_path() / ("pindrel-env-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "folder");
    std::ofstream(dir_ / "file") << "x";
  }
  void TearDown() override {
    for (const char* name : kTouched) unsetenv(name);
    fs::remove_all(dir_);
  }
  // A variable that a test sets, or whose default it expects, belongs in this list; otherwise its
  // value carries over into the next test in the process.
  static constexpr const char* kTouched[] = {
      "PINDREL_DB_POOL_IDLE",  "PINDREL_CODEPAGE",           "PINDREL_CREDENTIALS",
      "PINDREL_WINDIR",        "PINDREL_DB_COMMAND_TIMEOUT", "PINDREL_DB_CONNECT_TIMEOUT",
      "PINDREL_DB_PASSWORD_1", "PINDREL_DB_USER_3"};
  fs::path dir_;
};

TEST_F(EnvironmentTest, BadValuesAreRefusedNamingTheVariable) {
  const std::string file = (dir_ / "file").string();
  const std::string folder = (dir_ / "folder").string();
  const std::string missing = (dir_ / "missing.ini").string();
  struct Case {
    const char* name;
    std::string value;
    const char* why;  // part of the message
  } const cases[] = {
      {"PINDREL_DB_POOL_IDLE", "abc", "whole number from 0 to 10000"},
      {"PINDREL_DB_POOL_IDLE", "-5", "whole number"},
      {"PINDREL_DB_POOL_IDLE", "99999999999999999999", "whole number"},
      {"PINDREL_DB_COMMAND_TIMEOUT", "1.5", "seconds"},
      {"PINDREL_DB_COMMAND_TIMEOUT", "86401", "from 0 to 86400"},
      {"PINDREL_CODEPAGE", "NO-SUCH-PAGE", "not a code page"},
      {"PINDREL_CREDENTIALS", missing, "names no existing file"},
      {"PINDREL_CREDENTIALS", folder, "is a folder"},
      {"PINDREL_WINDIR", file, "is not a folder"},
  };
  // One variable is bad at a time and is unset at the end of its round, because Check() must then
  // report exactly one problem.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    setenv(c.name, c.value.c_str(), 1);
    try {
      Value(c.name);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), errnum::kInvalidArgument);
      // The message gives the name, the value as set and a colon before the reason, as in
      // "PINDREL_DB_POOL_IDLE=-5: ".
      EXPECT_NE(e.Description().find(std::string(c.name) + "=" + c.value + ": "), std::string::npos)
          << e.Description();
      EXPECT_NE(e.Description().find(c.why), std::string::npos) << e.Description();
    }
    // Check() finds the same bad value but returns it in a list instead of throwing.
    const std::vector<Problem> problems = Check();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].variable, c.name);
    unsetenv(c.name);
  }
  EXPECT_TRUE(Check().empty());
}

TEST_F(EnvironmentTest, GoodValuesAndDefaults) {
  EXPECT_EQ(Number("PINDREL_DB_POOL_IDLE"), 8);
  EXPECT_EQ(Number("PINDREL_DB_COMMAND_TIMEOUT"), 30);
  EXPECT_EQ(Number("PINDREL_DB_CONNECT_TIMEOUT"), 15);
  EXPECT_EQ(Text("PINDREL_WINDIR"), "/etc/pindrel");
  EXPECT_EQ(CodePage("PINDREL_CODEPAGE"), "GBK");
  // This setting has no default, so unset reads as an empty optional.
  EXPECT_FALSE(Value("PINDREL_CREDENTIALS"));

  setenv("PINDREL_DB_POOL_IDLE", "0", 1);
  EXPECT_EQ(Number("PINDREL_DB_POOL_IDLE"), 0);
  // A bare number is taken as a code page number and gets the prefix: "936" reads as "CP936".
  setenv("PINDREL_CODEPAGE", "936", 1);
  EXPECT_EQ(CodePage("PINDREL_CODEPAGE"), "CP936");
  setenv("PINDREL_CREDENTIALS", (dir_ / "file").c_str(), 1);
  EXPECT_EQ(Value("PINDREL_CREDENTIALS"), (dir_ / "file").string());
  setenv("PINDREL_WINDIR", (dir_ / "not-yet").c_str(), 1);  // a folder made later is fine
  EXPECT_EQ(Text("PINDREL_WINDIR"), (dir_ / "not-yet").string());
  setenv("PINDREL_CODEPAGE", "", 1);  // empty counts as not set
  EXPECT_EQ(CodePage("PINDREL_CODEPAGE"), "GBK");
  EXPECT_TRUE(Check().empty());

  setenv("PINDREL_DB_PASSWORD_1", "p;w", 1);
  setenv("PINDREL_DB_USER_3", "", 1);  // set empty: overrides the file with an empty user
  // The number that ends the name is the index, so PINDREL_DB_PASSWORD_1 fills slot 1 and slot 0
  // stays without a value. A slot set to empty text differs from one not set: users[3] holds "",
  // which an empty optional would not equal.
  const auto passwords = Slots("PINDREL_DB_PASSWORD_");
  const auto users = Slots("PINDREL_DB_USER_");
  EXPECT_EQ(passwords[1], "p;w");
  EXPECT_FALSE(passwords[0]);
  EXPECT_EQ(users[3], "");
  // A name the unit does not know is a mistake in the calling code, so it raises std::logic_error
  // rather than reading as unset.
  EXPECT_THROW(Value("PINDREL_NO_SUCH_SETTING"), std::logic_error);
}

// The README's table of environment settings lists exactly the variables of this unit.
TEST(EnvironmentDocs, ReadmeTableListsEveryVariable) {
  std::ifstream readme(fs::path(PINDREL_SOURCE_DIR) / "README.md");
  ASSERT_TRUE(readme) << "README.md not found";
  std::set<std::string> documented;
  // The "<n>" of a numbered setting stays outside the first group, so a row for
  // PINDREL_DB_USER_<n> is recorded as PINDREL_DB_USER_, the prefix that Slots takes.
  const std::regex row(R"(^\| `(PINDREL_[A-Z0-9_]+)(<n>)?` \|)");
  for (std::string line; std::getline(readme, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row)) documented.insert(m[1]);
  }
  std::set<std::string> listed;
  for (const Variable& v : Variables()) listed.insert(std::string(v.name));
  // Comparing whole sets catches both a variable without a row and a row without a variable.
  EXPECT_EQ(documented, listed);
}

// Only this unit reads the environment: no other source of the service or its components does.
TEST(EnvironmentDocs, NoOtherUnitReadsTheEnvironment) {
  // An underscore counts as a word character, so \bgetenv does not match inside secure_getenv,
  // which needs its own alternative. The closing \b keeps "environment" from matching as environ.
  const std::regex reads(R"(\bgetenv\s*\(|\benviron\b|secure_getenv)");
  for (const char* top : {"src", "components"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(PINDREL_SOURCE_DIR) / top)) {
      const fs::path& p = entry.path();
      if (p.extension() != ".cpp" && p.extension() != ".h") continue;
      if (p.filename() == "environment.cpp") continue;
      std::ifstream in(p);
      std::stringstream text;
      text << in.rdbuf();
      const std::string body = text.str();
      // Comments may speak of the environment; code may not read it.
      std::string code;
      std::istringstream lines(body);
      for (std::string line; std::getline(lines, line);) {
        // Without a "//" the position is npos, and substr then keeps the whole line.
        const size_t comment = line.find("//");
        code += line.substr(0, comment) + "\n";
      }
      EXPECT_FALSE(std::regex_search(code, reads)) << p;
    }
  }
}

}  // namespace
}  // namespace pindrel::platform::env

/*
 * Tests how components are found by ProgID or library name, loaded, and called across their C
 * interface. The fixture points PINDREL_WINDIR at a private folder, and a components.ini written
 * there redirects names to other libraries, while unlisted names fall back to the bundled ones. A
 * test therefore writes the registry before it creates the object or calls the routine that
 * depends on it. The alternative library echoes its inputs, which makes it visible both which
 * library answered and what reached it.
 */
#include "platform/components.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "platform/component_registry.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/shared_library.h"

namespace pindrel::platform {
namespace {
namespace fs = std::filesystem;

// Built beside the test by tests/platform/CMakeLists.txt.
const fs::path kAlt = PINDREL_ALT_COMPONENT;
// The same source as the alternative library, but reporting ABI version 2, so that loading it must
// be refused.
const fs::path kFuture = PINDREL_FUTURE_COMPONENT;

class ComponentsTest : public ::testing::Test {
 protected:
  // The process id in the folder name keeps test processes running in parallel from sharing a
  // registry. The variable must be set before a test looks anything up.
  void SetUp() override {
    windir_ = fs::temp_directory_path() / ("pindrel-components-" + std::to_string(::getpid()));
    fs::create_directories(windir_);
    setenv("PINDREL_WINDIR", windir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("PINDREL_WINDIR");
    fs::remove_all(windir_);
  }
  // Opening the stream truncates the file, so each call replaces the whole registry, and an empty
  // text leaves a file without entries. The stream is closed when the statement ends, before a
  // lookup can read it.
  void WriteRegistry(const std::string& text) { std::ofstream(windir_ / "components.ini") << text; }
  static fs::path Bundled(const char* file) { return ComponentFolder() / file; }

  fs::path windir_;
};

// Neither the ProgID nor the member names are written in the case the library declares. ProgId()
// still returns the declared spelling, not the one passed in.
TEST_F(ComponentsTest, BundledCipherIsCreatedByNameAndCalledByMemberInAnyCase) {
  EXPECT_EQ(ComponentFolder(), ModuleFolder() / "components");
  auto cipher = CreateObject("CIPHERCOM.cipher");
  ASSERT_NE(cipher, nullptr);
  EXPECT_EQ(cipher->ProgId(), "Ciphercom.Cipher");
  EXPECT_TRUE(cipher->Call("INITZHONGZHI").IsEmpty());
  EXPECT_TRUE(cipher->Call("AddZhongZhi", platform::Values("622200")).IsEmpty());
  const Variant code = cipher->Call("getMIMA");
  ASSERT_TRUE(code.IsText());
  EXPECT_EQ(code.Text().size(), 20u);
}

TEST_F(ComponentsTest, RegistryFileOverridesTheBundledLibraries) {
  fs::create_directories(windir_ / "bank");
  fs::copy_file(kAlt, windir_ / "bank" / "cipher.so");
  // The text mixes what the parser has to accept: a comment line, section names in unusual case,
  // blanks around a key, a backslash in a path, and a path relative to the registry's folder
  // beside an absolute one.
  WriteRegistry(
      "; the bank's own builds\n[progid]\n  ciphercom.cipher = bank\\cipher.so\n"
      "[Libraries]\nKEYDLL.DLL=" +
      kAlt.string() + "\n");
  auto echo = CreateObject("Ciphercom.Cipher");
  echo->Call("initzhongzhi");
  // The empty input counts as a value of its own. The echo joins its inputs with "|", so the third
  // one shows up as the trailing bar in the result.
  for (const char* input : {"622200", "中文", ""})
    echo->Call("addzhongzhi", platform::Values(input));
  EXPECT_EQ(echo->Call("getmima"), Variant("622200|中文|"));
  // Upper-casing shows that the replacement library answered. The control byte in the middle has
  // to pass through unchanged.
  EXPECT_EQ(CallReverseKey("ab\x01z"), "AB\x01Z");
  // Names the file does not list keep their bundled library.
  EXPECT_EQ(NamedLibrary("pdcheck.dll"), Bundled("pdcheck.so"));
}

TEST_F(ComponentsTest, AFactoryThatMakesNoObjectGivesNull) {
  // The class is found and its ABI version fits, but its factory returns null. That gives a null
  // object, while a class that cannot be found raises an error.
  WriteRegistry("[PROGID]\nNull.Factory=" + kAlt.string() + "\n");
  EXPECT_EQ(CreateObject("Null.Factory"), nullptr);
}

// Integers of every width come back as int64, so an int16 -7 returns as an int64 -7.
// 9007199254740993 is 2^53 + 1, which a double cannot hold, so it would change if integers
// travelled as doubles.
TEST_F(ComponentsTest, ValuesCrossTheBoundaryUnchanged) {
  WriteRegistry("[PROGID]\nCiphercom.Cipher=" + kAlt.string() + "\n");
  struct Case {
    Variant in, out;
  } const cases[] = {
      {Variant("中文 text"), Variant("中文 text")},
      {Variant(int16_t{-7}), Variant(int64_t{-7})},
      {Variant(int32_t{2147483647}), Variant(int64_t{2147483647})},
      {Variant(int64_t{9007199254740993}), Variant(int64_t{9007199254740993})},
      {Variant(2.5), Variant(2.5)},
      {Variant(true), Variant(true)},
      {Variant::Null(), Variant::Null()},
      {Variant(), Variant()},
  };
  // One object serves all the cases, so a text result from an earlier call must not leak into a
  // later one.
  auto echo = CreateObject("Ciphercom.Cipher");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.ToTextOrEmpty());
    EXPECT_EQ(echo->Call("same", platform::Values(c.in)), c.out);
  }
}

// Each case gives a registry, an action, the error number and the words its description must
// contain. The words name the ProgID, file or member at fault, so that a user can tell which entry
// to correct.
TEST_F(ComponentsTest, FailuresRaiseClearErrors) {
  const fs::path garbage = windir_ / "garbage.so";
  std::ofstream(garbage) << "not a shared library";
  struct Case {
    const char* name;
    std::string registry;
    std::function<void()> action;
    int32_t number;
    std::vector<std::string> mentions;
  } const cases[] = {
      {"unknown progid", "", [] { CreateObject("No.Such"); }, 429, {"No.Such", "components.ini"}},
      {"missing file",
       "[PROGID]\nCiphercom.Cipher=/nonexistent/c.so",
       [] { CreateObject("Ciphercom.Cipher"); },
       429,
       {"Ciphercom.Cipher", "/nonexistent/c.so"}},
      {"not a library",
       "[PROGID]\nCiphercom.Cipher=" + garbage.string(),
       [] { CreateObject("Ciphercom.Cipher"); },
       429,
       {garbage.string(), "Error in loading DLL"}},
      {"no class export",
       "[PROGID]\nCiphercom.Cipher=" + Bundled("keydll.so").string(),
       [] { CreateObject("Ciphercom.Cipher"); },
       429,
       {"keydll.so", "pindrel_component_classes"}},
      {"class missing",
       "[PROGID]\nOther.Class=" + kAlt.string(),
       [] { CreateObject("Other.Class"); },
       429,
       {"Other.Class", "no class"}},
      {"object ABI version",
       "[PROGID]\nCiphercom.Cipher=" + kFuture.string(),
       [] { CreateObject("Ciphercom.Cipher"); },
       429,
       {"version 2, expected 1"}},
      {"unknown member",
       "",
       [] { CreateObject("Ciphercom.Cipher")->Call("nope"); },
       438,
       {"Ciphercom.Cipher.nope"}},
      {"member refuses arguments",
       "",
       [] {
         // An integer can cross the boundary, so here the member itself refuses it and its own
         // message is expected. The byte string further down is a type mismatch, number 13, with
         // another message.
         CreateObject("Ciphercom.Cipher")
             ->Call("addzhongzhi", platform::Values(Variant(int32_t{1})));
       },
       450,
       {"addzhongzhi takes one text"}},
      {"member fails",
       "[PROGID]\nCiphercom.Cipher=" + kAlt.string(),
       [] { CreateObject("Ciphercom.Cipher")->Call("Fail"); },
       440,
       {"failed on purpose"}},
      {"byte argument",
       "",
       [] {
         CreateObject("Ciphercom.Cipher")->Call("addzhongzhi", platform::Values(Variant(Bytes{1})));
       },
       13,
       {"addzhongzhi cannot take a byte string"}},
      {"unknown library", "", [] { NamedLibrary("nolib.dll"); }, 53, {"nolib.dll", "[LIBRARIES]"}},
      {"missing library file",
       "[LIBRARIES]\nKeyDll=/nonexistent/k.so",
       [] { CallReverseKey("abc"); },
       53,
       {"/nonexistent/k.so", "KeyDll"}},
      {"library without version export",
       "[LIBRARIES]\nKeyDll=" + Bundled("ciphercom.so").string(),
       [] { CallReverseKey("abc"); },
       453,
       {"ciphercom.so", "KeyDllAbiVersion"}},
      {"library ABI version",
       "[LIBRARIES]\npdcheck=" + kFuture.string(),
       [] { CallCheckPD("d", "c", Bytes(37), 30, Bytes(9), 6); },
       48,
       {"pdcheck.dll ABI version 2"}},
      {"length beyond buffer",
       "",
       [] { CallCheckPD("d", "c", Bytes(29), 30, Bytes(9), 6); },
       5,
       {"record 30 of 29"}},
      {"no MakePD",
       "[LIBRARIES]\npdcheck.dll=" + kAlt.string(),
       [] { CallMakePD("d", "c", Bytes(6)); },
       453,
       {"MakePD", "cannot issue"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The registry is replaced inside a running process, so the cases depend on every lookup
    // seeing the current file.
    WriteRegistry(c.registry);
    try {
      c.action();
      // Reached only if the action returned normally. It raises no Error, so the handler does not
      // run.
      ADD_FAILURE() << "no error raised";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), c.number) << e.Description();
      for (const std::string& m : c.mentions) {
        EXPECT_NE(e.Description().find(m), std::string::npos) << e.Description();
      }
    }
  }
}

TEST_F(ComponentsTest, ReplacedLibrariesAnswerThroughTheTypedRoutines) {
  WriteRegistry("[LIBRARIES]\npdcheck.dll=" + kAlt.string() + "\n");
  // Nine bytes are passed with a length of 6. The alternative CheckPD compares only the first six,
  // so the zero padding plays no part.
  const Bytes code = {'1', '2', '3', '4', '5', '6', 0, 0, 0};
  Bytes record(37);
  std::copy(code.begin(), code.begin() + 6, record.begin());
  EXPECT_EQ(CallCheckPD("2024-01-02", "00012345", record, 30, code, 6), 1);
  // Index 5 is the last byte compared, so changing '6' to '0' there is just enough to turn the
  // answer from 1 to 0.
  record[5] = '0';
  EXPECT_EQ(CallCheckPD("2024-01-02", "00012345", record, 30, code, 6), 0);
}

TEST_F(ComponentsTest, EachLibraryIsLoadedOncePerProcess) {
  const fs::path keydll = Bundled("keydll.so");
  // The second path names the same file through an extra "." component. Equal results show that a
  // library is recognised by its file and not by the spelling of its path.
  EXPECT_EQ(SharedLibrary::Open(keydll),
            SharedLibrary::Open(keydll.parent_path() / "." / "keydll.so"));

  // Sized in full before the threads start and not resized afterwards, so the reference each
  // thread holds stays valid. Each thread writes only its own element.
  std::vector<std::string> codes(8);
  std::vector<std::thread> threads;
  for (std::string& code : codes) {
    threads.emplace_back([&code] {
      auto cipher = CreateObject("Ciphercom.Cipher");
      cipher->Call("initzhongzhi");
      cipher->Call("addzhongzhi", platform::Values("622200"));
      code = cipher->Call("getmima").Text();
    });
  }
  // All threads must have finished before the codes are read. Equal inputs then have to give equal
  // codes, whichever thread came first to load the library.
  for (std::thread& t : threads) t.join();
  for (const std::string& code : codes) EXPECT_EQ(code, codes.front());
}

}  // namespace
}  // namespace pindrel::platform

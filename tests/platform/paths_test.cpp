/*
 * Checks how Windows-style names become local paths. LocalPath rewrites drive prefixes and
 * separators and keeps the letter case as written, ResolvePath also matches what exists on disk
 * ignoring case, and ResolveFile accepts the result only if it is a regular file.
 * ResolveProfileFile adds the rule that a bare name lives in the Windows folder. The fixture
 * supplies both roots through environment variables and creates the folder Keys with a capital
 * letter, so that case matching has something to find.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace pindrel::platform {
namespace {
namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("pindrel-paths-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "win");
    fs::create_directories(root_ / "drives" / "c" / "Keys");
    setenv("PINDREL_WINDIR", (root_ / "win").c_str(), 1);
    setenv("PINDREL_DRIVES", (root_ / "drives").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("PINDREL_WINDIR");
    unsetenv("PINDREL_DRIVES");
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(PathsTest, DrivePrefixesAndBackslashesMapToLocalPaths) {
  EXPECT_EQ(LocalPath("c:\\\\vrk.dat"), root_ / "drives/c/vrk.dat");
  // The folder on disk is Keys, yet the result says keys: this mapping does not consult the disk.
  EXPECT_EQ(LocalPath("C:\\keys\\vrk.dat"), root_ / "drives/c/keys/vrk.dat");
  EXPECT_EQ(LocalPath("/srv/keys\\vrk.dat"), fs::path("/srv/keys/vrk.dat"));
  EXPECT_EQ(LocalPath("/srv/keys/\\vrk.dat"), fs::path("/srv/keys/vrk.dat"));
  EXPECT_EQ(LocalPath("rel\\a"), fs::path("rel/a"));
}

TEST_F(PathsTest, ExistingComponentsMatchIgnoringCase) {
  std::ofstream(root_ / "drives/c/Keys/VRK.dat") << "k";
  EXPECT_EQ(ResolvePath("C:\\KEYS\\vrk.DAT"), root_ / "drives/c/Keys/VRK.dat");
  // A component that does not exist in any case stays as written.
  EXPECT_EQ(ResolvePath("c:\\Keys\\new.ini"), root_ / "drives/c/Keys/new.ini");
}

TEST_F(PathsTest, ResolveFileNamesOnlyRegularFiles) {
  std::ofstream(root_ / "drives/c/Keys/VRK.dat") << "k";
  struct Case {
    const char* configured;
    std::optional<fs::path> expected;
  } cases[] = {
      {"C:\\Keys\\VRK.dat", root_ / "drives/c/Keys/VRK.dat"},
      {"c:\\keys\\vrk.dat", root_ / "drives/c/Keys/VRK.dat"},
      {"C:\\Keys", std::nullopt},  // a folder
      {"C:\\Keys\\none.dat", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    EXPECT_EQ(ResolveFile(c.configured), c.expected);
  }
}

TEST_F(PathsTest, BareNamesLiveInTheWindowsFolder) {
  std::ofstream(root_ / "win/convert.ini") << "";
  EXPECT_EQ(ResolveProfileFile("CONVERT.INI"), root_ / "win/convert.ini");
  EXPECT_EQ(ResolveProfileFile("SEAL.INI"), root_ / "win/SEAL.INI");
  // There is no folder for drive d here, and the name is still mapped under drives, not put into
  // the Windows folder, because it carries a path.
  EXPECT_EQ(ResolveProfileFile("d:\\cfg\\seal.ini"), root_ / "drives/d/cfg/seal.ini");
  // convert.ini exists at this point, but the name as written keeps its capitals.
  EXPECT_EQ(ProfileFileAsWritten("CONVERT.INI"), (root_ / "win/CONVERT.INI").string());
  EXPECT_EQ(ProfileFileAsWritten("d:\\cfg\\seal.ini"), (root_ / "drives/d/cfg/seal.ini").string());
}

TEST_F(PathsTest, AFileCreatedRightAfterALookupIsFound) {
  // A remembered miss would break the second lookup, and a remembered hit the third, after the
  // file is removed.
  EXPECT_EQ(ResolveProfileFile("LATE.INI"), root_ / "win/LATE.INI");
  std::ofstream(root_ / "win/late.ini") << "";
  EXPECT_EQ(ResolveProfileFile("LATE.INI"), root_ / "win/late.ini");
  fs::remove(root_ / "win/late.ini");
  EXPECT_EQ(ResolveProfileFile("LATE.INI"), root_ / "win/LATE.INI");
}

}  // namespace
}  // namespace pindrel::platform

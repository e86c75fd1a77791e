/*
 * Checks how long facts about files may be remembered: inside a ConsistentView a thread keeps the
 * first answer it got, and outside one each look takes fresh facts. The fixture points
 * PINDREL_WINDIR at a folder of its own, so a bare name such as view.ini lands there. Changes made
 * directly through std::filesystem stay unseen until the view ends, while WriteProfileString and
 * FileSystemChanged make the thread's remembered facts stale at once. ViewMemo is held to the same
 * rule, with a counter in place of files.
 */
#include "platform/file_view.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/paths.h"
#include "platform/profile.h"

namespace pindrel::platform {
namespace {
namespace fs = std::filesystem;

class FileViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("pindrel-view-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "win");
    setenv("PINDREL_WINDIR", (root_ / "win").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("PINDREL_WINDIR");
    fs::remove_all(root_);
  }
  std::string Read(const std::string& key) {
    std::string value;
    ReadProfileString("S", key, 256, value, "view.ini");
    return value;
  }
  fs::path root_;
};

TEST_F(FileViewTest, AViewSeesOthersChangesOnlyAfterItEnds) {
  const fs::path file = root_ / "win" / "Found.txt";
  std::ofstream(file) << "x";
  {
    const ConsistentView view;
    EXPECT_TRUE(IsRegularFile(file.string()));
    EXPECT_EQ(ResolvePath((root_ / "win" / "FOUND.TXT").string()), file);
    fs::remove(file);  // as another process would: not through the platform
    EXPECT_TRUE(IsRegularFile(file.string()));
  }
  EXPECT_FALSE(IsRegularFile(file.string()));
  EXPECT_FALSE(PathExists(file.string()));
}

TEST_F(FileViewTest, AThreadAlwaysSeesItsOwnWrites) {
  const ConsistentView view;
  // Reading before the first write puts the absence of the key into the view, so the next read
  // shows whether a write replaces an answer already remembered.
  EXPECT_EQ(Read("K"), "");
  ASSERT_TRUE(WriteProfileString("S", "K", "first", "view.ini"));
  EXPECT_EQ(Read("K"), "first");
  ASSERT_TRUE(WriteProfileString("S", "K", "second", "view.ini"));
  EXPECT_EQ(Read("K"), "second");
  {
    const ConsistentView inner;  // nested: the outer view decides, and the write still shows
    ASSERT_TRUE(WriteProfileString("S", "K", "third", "view.ini"));
    EXPECT_EQ(Read("K"), "third");
  }
  EXPECT_EQ(Read("K"), "third");
}

TEST_F(FileViewTest, WithoutAViewEveryLookTakesFreshFacts) {
  const fs::path file = root_ / "win" / "fresh.txt";
  EXPECT_FALSE(PathExists(file.string()));
  std::ofstream(file) << "x";
  EXPECT_TRUE(PathExists(file.string()));
  struct stat st {};
  fs::remove(file);
  EXPECT_FALSE(StatPath(file.string(), st));
  EXPECT_EQ(errno, ENOENT);
}

TEST(ViewMemoTest, AValueIsMadeOncePerKeyAndViewAndAgainAfterAChange) {
  ViewMemo<int> memo;
  int made = 0;
  auto make = [&] { return ++made; };
  EXPECT_EQ(memo.Get("a", make), 1);  // no view: made every time
  EXPECT_EQ(memo.Get("a", make), 2);
  {
    const ConsistentView view;
    EXPECT_EQ(memo.Get("a", make), 3);
    EXPECT_EQ(memo.Get("a", make), 3);
    EXPECT_EQ(memo.Get("b", make), 4);
    FileSystemChanged();  // what the thread wrote may change what it derives
    EXPECT_EQ(memo.Get("a", make), 5);
    // This lambda throws without touching the counter, so the next value made is 6.
    EXPECT_THROW(memo.Get("c", []() -> int { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_EQ(memo.Get("c", make), 6);  // a failed make keeps nothing
  }
  // A new view starts with nothing kept: the 5 held for "a" is not reused.
  const ConsistentView next;
  EXPECT_EQ(memo.Get("a", make), 7);
}

}  // namespace
}  // namespace pindrel::platform

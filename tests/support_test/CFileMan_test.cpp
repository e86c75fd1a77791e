/*
 * Runs CFileMan against a private folder that stands for drive C:, preparing and inspecting files
 * by local path while the calls under test take DOS style paths. Some operations report failure
 * through their result and ErrorNum, others raise platform::Error, and the tests pin down which
 * does what. RecordError plants a known error beforehand to show whether a call clears the fields
 * or leaves them. File numbers come from a table shared by all instances, so tests close what they
 * open; a leftover number would shift the ones expected later.
 */
#include "support/CFileMan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "helpers/error_of.h"
#include "helpers/ini_folder.h"
#include "platform/codepage.h"
#include "platform/error.h"

namespace pindrel {
namespace {
namespace fs = std::filesystem;
using pindrel::testing::IniFolder;
namespace errnum = platform::errnum;

// Bytes that differ from block to block, so a misplaced block shows.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // 4096 * 7 is a multiple of 256, so without the second term every 4096-byte block would be
  // identical. With it, byte 0 is 0 and byte 4096 is 1.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
  return bytes;
}

class CFileManTest : public ::testing::Test {
 protected:
  // The drive folder must exist before a test opens files directly below C:\.
  CFileManTest() { fs::create_directories(folder_.drive('c')); }
  // The local form of a path below C:\.
  fs::path C(const std::string& relative) const { return folder_.drive('c') / relative; }
  // Records an error in the instance, to see whether an operation leaves it alone.
  void RecordError() {
    // Depends on number 200 not being open. A failing ASSERT leaves only this helper, not the test
    // that called it.
    ASSERT_FALSE(files_.CloseFile(200));
    ASSERT_EQ(files_.ErrorNum(), errnum::kBadFileNameOrNumber);
  }

  IniFolder folder_;
  CFileMan files_;
};

TEST_F(CFileManTest, CopyFileBlockCopiesFullBlocksAndTheRest) {
  const std::string source = Pattern(12000);
  IniFolder::WriteBytes(C("src.bin"), source);
  // With blocks of 4096 bytes, 10000 is two blocks and 1808 bytes, 8192 is exactly two blocks,
  // 4095 falls one byte short of a block, and 0 copies nothing.
  for (int32_t size : {10000, 8192, 4095, 0}) {
    SCOPED_TRACE(size);
    fs::remove(C("dest.bin"));
    int16_t dest = files_.OpenFile("c:\\dest.bin", 3, true);
    ASSERT_EQ(dest, 1);
    // These three bytes show that the copy starts at the destination's current position: for 10000
    // bytes it ends at 10003.
    ASSERT_EQ(files_.FIXSTR_WriteFile(dest, "abc", 0, 1), 3);
    files_.CopyFileBlock("C:\\SRC.BIN", size, dest);
    EXPECT_EQ(files_.GetCurrentPos(dest), 3 + size);
    EXPECT_TRUE(files_.CloseFile(dest));
    EXPECT_EQ(IniFolder::ReadBytes(C("dest.bin")), "abc" + source.substr(0, size));
    // Mode 7 opens nothing and returns the lowest free number, so 1 means that no file is open any
    // more.
    EXPECT_EQ(files_.OpenFile("c:\\probe", 7, false), 1) << "the source was left open";
  }
}

TEST_F(CFileManTest, CopyFileBlockFailuresAreLoggedAndRaisedAgain) {
  IniFolder::WriteBytes(C("src.bin"), Pattern(100));
  // 134217728 / 4096 is 32768, one more than a signed 16-bit count can hold. The overflow comes
  // although the source has only 100 bytes, and the destination must still be empty afterwards.
  struct Case {
    const char* source;
    int32_t size;
    int32_t number;
    const char* description;
    platform::NativeCause cause;
  } cases[] = {
      {"c:\\src.bin", 134217728, errnum::kOverflow, "Overflow", {}},  // 32768 blocks
      {"c:\\nosuch.bin", 10, errnum::kFileNotFound, "File not found",
       platform::NativeCause::Errno(ENOENT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Removes the log of the previous case, since the check below expects this case's entry at the
    // very start of the file.
    fs::remove_all(C("errorpath"));
    const int16_t dest = files_.OpenFile("c:\\dest.bin", 3, true);
    // Has to follow OpenFile, which clears the error fields when it succeeds.
    RecordError();
    try {
      files_.CopyFileBlock(c.source, c.size, dest);
      ADD_FAILURE() << "nothing was raised";
    } catch (const platform::Error& e) {
      EXPECT_EQ(e.Number(), c.number);
      EXPECT_EQ(e.Source(), "CFileMan.CopyFileBlock");
      // rfind with position 0 tests for a prefix, so further text may follow the expected words.
      EXPECT_EQ(e.Description().rfind(c.description, 0), 0u) << e.Description();
      EXPECT_EQ(e.Cause(), c.cause) << platform::Describe(e.Cause());
    }
    EXPECT_EQ(files_.ErrorNum(), errnum::kBadFileNameOrNumber) << "error fields were touched";
    EXPECT_EQ(files_.GetOpenFileLength(dest), 0);
    EXPECT_TRUE(files_.CloseFile(dest));
    const std::string log = IniFolder::ReadBytes(C("errorpath/error.txt"));
    const std::string head =
        "CFileMan.CopyFileBlock  " + std::to_string(c.number) + "  " + c.description;
    EXPECT_EQ(log.rfind(head, 0), 0u) << log;
    EXPECT_EQ(files_.OpenFile("c:\\probe", 7, false), 1) << "a file was left open";
  }
}

TEST_F(CFileManTest, CopyFileToBlockExCopiesBetweenCurrentPositions) {
  const std::string source = Pattern(5000);
  IniFolder::WriteBytes(C("src.bin"), source);
  const int16_t from = files_.OpenFile("c:\\src.bin", 3, false);
  const int16_t to = files_.OpenFile("c:\\dest.bin", 3, false);
  int16_t skipped = 0;
  ASSERT_EQ(files_.INT_ReadFile(from, skipped, 1), 2);
  // Stored with the low byte first, this number is the text "abcd". The source now stands at 2 and
  // the destination at 4, so copying 4500 bytes ends at 4502 and 4504.
  ASSERT_EQ(files_.LONG_WriteFile(to, 0x64636261, 0), 4);
  files_.CopyFileToBlockEx(from, to, 4500);
  EXPECT_EQ(files_.GetCurrentPos(from), 4502);
  EXPECT_EQ(files_.GetCurrentPos(to), 4504);
  EXPECT_TRUE(files_.CloseFile(from));
  EXPECT_TRUE(files_.CloseFile(to));
  EXPECT_EQ(IniFolder::ReadBytes(C("dest.bin")), "abcd" + source.substr(2, 4500));

  // A failure reaches the caller unchanged and is not logged.
  const int16_t input = files_.OpenFile("c:\\src.bin", 0, false);
  const int16_t binary = files_.OpenFile("c:\\src.bin", 3, false);
  try {
    // The destination is open for input only, so the write fails. The error must not carry
    // CopyFileBlock as its source, and no log folder may appear.
    files_.CopyFileToBlockEx(binary, input, 10);
    ADD_FAILURE() << "wrote to an input file";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.Number(), errnum::kBadFileMode);
    EXPECT_NE(e.Source(), "CFileMan.CopyFileBlock");
  }
  EXPECT_FALSE(fs::exists(C("errorpath")));
  EXPECT_TRUE(files_.CloseFile(input));
  EXPECT_TRUE(files_.CloseFile(binary));
}

TEST_F(CFileManTest, TypedReadsAndWritesUseLittleEndianBytePositions) {
  IniFolder::WriteBytes(C("t.bin"), std::string("\x34\x12", 2) + "Hello, world");
  const int16_t file = files_.OpenFile("c:\\t.bin", 3, false);
  ASSERT_NE(file, 0) << files_.ErrorMsg();
  // Two ways of counting meet here: GetCurrentPos gives the number of bytes before the position,
  // starting at 0, while the position argument counts from 1 and uses 0 for "where the file
  // stands".
  EXPECT_EQ(files_.GetCurrentPos(file), 0);

  int16_t i16 = 0;
  EXPECT_EQ(files_.INT_ReadFile(file, i16, 1), 2);
  // The bytes 34 12 with the low byte first are 0x1234, which is 4660.
  EXPECT_EQ(i16, 4660);
  std::string text = "12345";
  // The length of the string passed in decides how much is read. After 2 + 5 bytes the position is
  // 7.
  EXPECT_EQ(files_.FIXSTR_ReadFile(file, text, 0), 5);  // five characters, five bytes
  EXPECT_EQ(text, "Hello");
  EXPECT_EQ(files_.GetCurrentPos(file), 7);

  // Covers bytes 5 to 8, the "llo," of the text, so the next write at the current position
  // replaces bytes 9 and 10, the blank and the "w".
  EXPECT_EQ(files_.LONG_WriteFile(file, -1, 5), 4);
  EXPECT_EQ(files_.GetCurrentPos(file), 8);
  int32_t i32 = 0;
  EXPECT_EQ(files_.LONG_ReadFile(file, i32, 5), 4);
  EXPECT_EQ(i32, -1);
  EXPECT_EQ(files_.INT_WriteFile(file, -2, 0), 2);             // at the current position, 9
  // The file has 14 bytes so far. Writing at 16 leaves byte 15 as the gap, and four bytes of text
  // make the length 19, while the result counts two characters.
  EXPECT_EQ(files_.FIXSTR_WriteFile(file, "中文", 16, 1), 2);  // past the end: the gap is 0
  EXPECT_EQ(files_.GetOpenFileLength(file), 19);
  EXPECT_TRUE(files_.IsEof(file));  // the position is the length
  text = "....";
  EXPECT_EQ(files_.FIXSTR_ReadFile(file, text, 16), 2);  // 4 bytes, 2 characters
  EXPECT_EQ(text, "中文");
  EXPECT_EQ(files_.INT_ReadFile(file, i16, 1), 2);
  EXPECT_FALSE(files_.IsEof(file));
  EXPECT_EQ(files_.ErrorNum(), 0);
  EXPECT_TRUE(files_.CloseFile(file));

  EXPECT_EQ(IniFolder::ReadBytes(C("t.bin")),
            std::string("\x34\x12He\xFF\xFF\xFF\xFF\xFE\xFF", 10) + "orld" + std::string(1, '\0') +
                platform::ToAnsi("中文"));
}

TEST_F(CFileManTest, ReadsPastTheEndGiveZeroBytesAndSetEndOfFile) {
  IniFolder::WriteBytes(C("short.bin"), "\x07");
  const int16_t file = files_.OpenFile("c:\\short.bin", 3, false);
  int16_t i16 = -1;
  // Only one of the two bytes exists. The missing high byte counts as 0, so 07 00 reads as 7, and
  // the result is still the full size of 2.
  EXPECT_EQ(files_.INT_ReadFile(file, i16, 1), 2);
  EXPECT_EQ(i16, 7);
  EXPECT_TRUE(files_.IsEof(file));
  // Starting from -1 shows that a read wholly past the end stores 0 instead of leaving the
  // variable alone.
  int32_t i32 = -1;
  EXPECT_EQ(files_.LONG_ReadFile(file, i32, 10), 4);
  EXPECT_EQ(i32, 0);
  std::string text = "abc";
  EXPECT_EQ(files_.FIXSTR_ReadFile(file, text, 1), 3);
  EXPECT_EQ(text, std::string("\x07\0\0", 3));
  EXPECT_EQ(files_.ErrorNum(), 0);
  EXPECT_EQ(files_.GetOpenFileLength(file), 1) << "a read must not extend the file";
  EXPECT_TRUE(files_.CloseFile(file));
}

TEST_F(CFileManTest, TextLinesGoToOutputAndAppendFiles) {
  const int16_t out = files_.OpenFile("c:\\lines.txt", 1, true);
  // With a last argument of 0 the text is written as a line. The result counts its characters,
  // without the line end and regardless of how many bytes they take in the code page.
  EXPECT_EQ(files_.FIXSTR_WriteFile(out, "第一行", 0, 0), 3);
  EXPECT_EQ(files_.FIXSTR_WriteFile(out, "second", 0, 0), 6);
  RecordError();
  // A last argument of 2 still returns the character count and clears the error fields, so neither
  // shows that nothing was written.
  EXPECT_EQ(files_.FIXSTR_WriteFile(out, "ignored", 0, 2), 7);  // writes nothing
  EXPECT_EQ(files_.ErrorNum(), 0);
  EXPECT_TRUE(files_.CloseFile(out));
  // The name in other letter case must reach the same file, or "third" would end up in a second
  // one.
  const int16_t append = files_.OpenFile("c:\\LINES.TXT", 2, true);
  EXPECT_EQ(files_.FIXSTR_WriteFile(append, "third", 0, 0), 5);
  EXPECT_TRUE(files_.CloseFile(append));
  EXPECT_EQ(IniFolder::ReadBytes(C("lines.txt")),
            platform::ToAnsi("第一行\r\nsecond\r\nthird\r\n"));
}

TEST_F(CFileManTest, OperationsOnTheWrongFileFailWithTheirNumber) {
  IniFolder::WriteBytes(C("data.bin"), "12345678");
  const int16_t input = files_.OpenFile("c:\\data.bin", 0, false);
  const int16_t output = files_.OpenFile("c:\\out.txt", 1, false);
  const int16_t binary = files_.OpenFile("c:\\data.bin", 3, false);
  // A value that no call would produce, so the checks after the loop can tell that failed reads
  // left both variables alone.
  int16_t i16 = 99;
  int32_t i32 = 99;
  // The value that signals failure depends on the method: 0 for reads, writes and closing, -1 for
  // lengths and positions, and true for IsEof, which lets a loop waiting for the end of a file
  // stop. A number like 70000 does not fit 16 bits and gives an overflow, not a bad file number.
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    int32_t result;
    int32_t number;
  } cases[] = {
      {"INT read of an output file", [&] { return files_.INT_ReadFile(output, i16, 1); }, 0,
       errnum::kBadFileMode},
      {"LONG write to an input file", [&] { return files_.LONG_WriteFile(input, 1, 1); }, 0,
       errnum::kBadFileMode},
      {"text line to a binary file", [&] { return files_.FIXSTR_WriteFile(binary, "x", 0, 0); }, 0,
       errnum::kBadFileMode},
      {"byte text to an output file", [&] { return files_.FIXSTR_WriteFile(output, "x", 1, 1); }, 0,
       errnum::kBadFileMode},
      {"negative position", [&] { return files_.LONG_ReadFile(binary, i32, -1); }, 0,
       errnum::kBadRecordNumber},
      {"number 0", [&] { return files_.INT_ReadFile(0, i16, 1); }, 0, errnum::kBadFileNameOrNumber},
      {"number beyond 16 bits", [&] { return files_.INT_WriteFile(70000, 1, 1); }, 0,
       errnum::kOverflow},
      {"length of a closed number", [&] { return files_.GetOpenFileLength(250); }, -1,
       errnum::kBadFileNameOrNumber},
      {"position of a closed number", [&] { return files_.GetCurrentPos(250); }, -1,
       errnum::kBadFileNameOrNumber},
      {"length of a missing file", [&] { return files_.GetFileLength("c:\\nosuch"); }, -1,
       errnum::kFileNotFound},
      {"end of a closed number", [&] { return int32_t{files_.IsEof(250)}; }, 1,
       errnum::kBadFileNameOrNumber},
      {"closing a closed number", [&] { return int32_t{files_.CloseFile(250)}; }, 0,
       errnum::kBadFileNameOrNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(files_.ErrorNum(), c.number) << files_.ErrorMsg();
    EXPECT_FALSE(files_.ErrorMsg().empty());
  }
  EXPECT_EQ(i16, 99) << "a failed read changed its buffer";
  EXPECT_EQ(i32, 99);
  EXPECT_EQ(files_.GetFileLength("C:\\DATA.BIN"), 8);
  // A successful GetFileLength clears what the last failing case recorded.
  EXPECT_EQ(files_.ErrorNum(), 0);
  for (int16_t f : {input, output, binary}) EXPECT_TRUE(files_.CloseFile(f));
}

// Modes as used here: 0 reads a file that must exist, 1 writes from an empty file, 2 appends, 3 is
// binary and creates a missing file, and 7 only returns the next free number. A result of 0 means
// failure, with the reason in ErrorNum.
TEST_F(CFileManTest, OpenFileModes) {
  RecordError();
  EXPECT_EQ(files_.OpenFile("c:\\never.txt", 7, true), 1);  // the free number, nothing opened
  EXPECT_EQ(files_.ErrorNum(), 0);
  EXPECT_EQ(files_.ErrorMsg(), "");
  EXPECT_FALSE(fs::exists(C("never.txt")));

  EXPECT_EQ(files_.OpenFile("c:\\missing.txt", 0, true), 0);
  EXPECT_EQ(files_.ErrorNum(), errnum::kFileNotFound);
  // A missing folder on the way has its own number, distinct from a missing file in an existing
  // folder.
  EXPECT_EQ(files_.OpenFile("c:\\nofolder\\x.txt", 1, true), 0);
  EXPECT_EQ(files_.ErrorNum(), errnum::kPathNotFound);

  IniFolder::WriteBytes(C("full.txt"), "old");
  const int16_t output = files_.OpenFile("c:\\full.txt", 1, false);
  EXPECT_EQ(files_.GetOpenFileLength(output), 0) << "output empties the file";
  EXPECT_TRUE(files_.CloseFile(output));
  const int16_t binary = files_.OpenFile("c:\\new.bin", 3, false);
  EXPECT_EQ(binary, 1);
  EXPECT_TRUE(fs::exists(C("new.bin")));
  EXPECT_TRUE(files_.IsEof(binary)) << "position 0 of an empty file is its end";
  EXPECT_TRUE(files_.CloseFile(binary));
}

TEST_F(CFileManTest, ASecondOpenOfAnOpenFile) {
  // Holds the 16-bit numbers 1 and 2. If both opens shared one position, the second read would
  // give 2.
  IniFolder::WriteBytes(C("shared.bin"), std::string("\x01\x00\x02\x00", 4));
  const int16_t first = files_.OpenFile("c:\\shared.bin", 3, false);
  const int16_t second = files_.OpenFile("c:\\shared.bin", 3, false);
  ASSERT_EQ(first, 1);
  ASSERT_EQ(second, 2);  // allowed, with a position of its own
  int16_t a = 0, b = 0;
  files_.INT_ReadFile(first, a, 0);
  files_.INT_ReadFile(second, b, 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);

  // The other letter case must be recognised as the same file. The unchanged length of 4 below
  // shows that the refused open did not empty it.
  EXPECT_EQ(files_.OpenFile("c:\\SHARED.BIN", 1, false), 0);  // output would empty it
  EXPECT_EQ(files_.ErrorNum(), errnum::kFileAlreadyOpen);
  EXPECT_EQ(files_.GetFileLength("c:\\shared.bin"), 4);
  const int16_t append = files_.OpenFile("c:\\shared.bin", 2, false);
  EXPECT_EQ(append, 3);
  for (int16_t f : {first, second, append}) EXPECT_TRUE(files_.CloseFile(f));
}

TEST_F(CFileManTest, FileNumbersRunFromOneTo255) {
  std::vector<int16_t> numbers;
  // Each open must give the lowest free number, so this also fails if an earlier test left a file
  // open.
  for (int i = 1; i <= 255; ++i) {
    numbers.push_back(files_.OpenFile("c:\\f" + std::to_string(i), 3, false));
    ASSERT_EQ(numbers.back(), i) << files_.ErrorMsg();
  }
  CFileMan other;  // the table is shared by every instance
  EXPECT_EQ(other.OpenFile("c:\\one-more", 3, false), 0);
  EXPECT_EQ(other.ErrorNum(), errnum::kTooManyFiles);
  // Even mode 7, which opens nothing, fails when there is no free number to return.
  EXPECT_EQ(other.OpenFile("c:\\one-more", 7, false), 0);
  EXPECT_EQ(other.ErrorNum(), errnum::kTooManyFiles);
  // Closes a file that files_ opened: numbers belong to the shared table and not to the instance
  // that obtained them.
  EXPECT_TRUE(other.CloseFile(100));
  EXPECT_EQ(other.OpenFile("c:\\reuse", 3, false), 100);  // the lowest free number
  numbers[99] = 100;
  for (int16_t f : numbers) EXPECT_TRUE(files_.CloseFile(f));
}

TEST_F(CFileManTest, CreatesFoldersOneLevelOrAlongThePath) {
  RecordError();
  EXPECT_TRUE(files_.CreateDir("c:\\logs"));
  EXPECT_TRUE(fs::is_directory(C("logs")));
  EXPECT_EQ(files_.ErrorNum(), 0);
  EXPECT_TRUE(files_.CreateDir("C:\\LOGS"));  // exists already
  // Only the last folder is created, so a missing parent raises an error here, where
  // CreateFullPath would create it.
  EXPECT_EQ(testing::ErrorOf([&] { files_.CreateDir("c:\\a\\b"); }).Number(),
            errnum::kPathNotFound);

  RecordError();
  EXPECT_TRUE(files_.CreateFullPath("c:\\x\\y\\z"));
  EXPECT_TRUE(fs::is_directory(C("x/y/z")));
  EXPECT_EQ(files_.ErrorNum(), errnum::kBadFileNameOrNumber) << "success leaves the fields";
  // The existing x and y must be found despite the other letter case; a second tree named X would
  // leave x/y/z/w missing. The separator at the end adds no further level.
  EXPECT_TRUE(files_.CreateFullPath("c:\\X\\Y\\z\\w\\"));
  EXPECT_TRUE(fs::is_directory(C("x/y/z/w")));
  EXPECT_TRUE(files_.CreateFullPath("c:/m/n\\o/p"));
  EXPECT_TRUE(fs::is_directory(C("m/n/o/p")));

  // A plain file in the middle of the path stops the creation. This failure is returned with an
  // error number, not raised.
  IniFolder::WriteBytes(C("p/blocker"), "file");
  EXPECT_FALSE(files_.CreateFullPath("c:\\p\\blocker\\r"));
  EXPECT_EQ(files_.ErrorNum(), errnum::kFileAlreadyExists);
}

TEST_F(CFileManTest, ListsTheActiveFolder) {
  // Before SetActiveDir has succeeded there is no folder to list, and the listing calls raise an
  // error instead of returning an empty name or 0.
  EXPECT_EQ(testing::ErrorOf([&] { files_.FilesInDir(0); }).Number(), errnum::kObjectNotSet);
  EXPECT_EQ(testing::ErrorOf([&] { files_.TotalSubFoldersInDir(); }).Number(),
            errnum::kObjectNotSet);
  EXPECT_EQ(testing::ErrorOf([&] { files_.SetActiveDir("c:\\nosuch"); }).Number(),
            errnum::kPathNotFound);

  // The names mix cases to test the order: a comparison by bytes would put "Sub2" before "sub1",
  // while the expected lists ignore case.
  for (const char* name : {"b.txt", "A.dat", "c"}) IniFolder::WriteBytes(C("list") / name, "");
  for (const char* name : {"Sub2", "sub1"}) fs::create_directories(C("list") / name);
  files_.SetActiveDir("C:\\LIST\\");
  EXPECT_EQ(files_.TotalFilesInDir(), 3);
  EXPECT_EQ(files_.TotalSubFoldersInDir(), 2);
  const std::vector<std::string> listed = {files_.FilesInDir(0), files_.FilesInDir(1),
                                           files_.FilesInDir(2)};
  EXPECT_EQ(listed, (std::vector<std::string>{"A.dat", "b.txt", "c"}));
  // An index outside the list gives an empty name, not an error, both just past the end and below
  // 0.
  EXPECT_EQ(files_.FilesInDir(3), "");  // index equal to the count
  EXPECT_EQ(files_.FilesInDir(-1), "");
  EXPECT_EQ(files_.SubfoldersInDir(0), "sub1");
  EXPECT_EQ(files_.SubfoldersInDir(1), "Sub2");
  EXPECT_EQ(files_.SubfoldersInDir(2), "");

  // Counts are read afresh; the file collection is the one taken at SetActiveDir.
  IniFolder::WriteBytes(C("list/d"), "");
  fs::create_directories(C("list/sub3"));
  EXPECT_EQ(files_.TotalFilesInDir(), 4);
  EXPECT_EQ(files_.FilesInDir(3), "");
  EXPECT_EQ(files_.SubfoldersInDir(2), "sub3");
}

TEST_F(CFileManTest, CopiesFilesWithWildcardsAndTheOverwriteFlag) {
  IniFolder::WriteBytes(C("src/a.txt"), "a");
  IniFolder::WriteBytes(C("src/B.TXT"), "b");
  IniFolder::WriteBytes(C("src/c.dat"), "c");
  fs::create_directories(C("dst"));

  // With a wildcard in the source, a destination without a closing separator is taken as a folder.
  // Without a wildcard the same "c:\\dst" is taken as a file name, which is the last failure case
  // below.
  EXPECT_TRUE(files_.CopyFiles("c:\\src\\*.Txt", "c:\\dst", false)) << files_.ErrorMsg();
  EXPECT_EQ(IniFolder::ReadBytes(C("dst/a.txt")), "a");
  EXPECT_EQ(IniFolder::ReadBytes(C("dst/B.TXT")), "b");
  EXPECT_FALSE(fs::exists(C("dst/c.dat")));

  // The changed content makes it visible whether the copy in dst was replaced.
  IniFolder::WriteBytes(C("src/a.txt"), "new");
  EXPECT_FALSE(files_.CopyFiles("c:\\src\\a.txt", "c:\\dst\\", false));
  EXPECT_EQ(files_.ErrorNum(), errnum::kFileAlreadyExists);
  EXPECT_EQ(IniFolder::ReadBytes(C("dst/a.txt")), "a");
  EXPECT_TRUE(files_.CopyFiles("c:\\src\\a.txt", "c:\\dst\\A.TXT", true));
  EXPECT_EQ(IniFolder::ReadBytes(C("dst/a.txt")), "new");
  EXPECT_FALSE(fs::exists(C("dst/A.TXT"))) << "the existing file is the one replaced";
  EXPECT_EQ(files_.ErrorNum(), 0);

  EXPECT_TRUE(files_.CopyFiles("c:\\src\\c.dat", "c:\\dst\\renamed.dat", false));
  EXPECT_EQ(IniFolder::ReadBytes(C("dst/renamed.dat")), "c");

  struct Case {
    const char* source;
    const char* destination;
    int32_t number;
  } failures[] = {
      {"c:\\src\\*.none", "c:\\dst\\", errnum::kFileNotFound},
      {"c:\\src\\missing.txt", "c:\\dst\\", errnum::kFileNotFound},
      {"c:\\src\\*.txt", "c:\\nofolder\\", errnum::kPathNotFound},
      {"c:\\src\\c.dat", "c:\\dst", errnum::kPermissionDenied},  // a folder, not a file name
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.source + std::string(" -> ") + c.destination);
    // Overwriting is allowed here, so none of these failures can come from an existing destination
    // file.
    EXPECT_FALSE(files_.CopyFiles(c.source, c.destination, true));
    EXPECT_EQ(files_.ErrorNum(), c.number) << files_.ErrorMsg();
  }
}

TEST_F(CFileManTest, DeletesFilesAndFolders) {
  for (const char* name : {"x.tmp", "Y.TMP", "keep.txt", "ro.lock"}) {
    IniFolder::WriteBytes(C("d") / name, "");
  }
  // On a POSIX system the right to delete a file depends on its folder, not on the file's own
  // write permission, so CFileMan has to check for read-only files itself.
  fs::permissions(C("d/ro.lock"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  RecordError();
  files_.DeleteFile("c:\\d\\*.tmp");
  EXPECT_FALSE(fs::exists(C("d/x.tmp")));
  EXPECT_FALSE(fs::exists(C("d/Y.TMP")));
  EXPECT_TRUE(fs::exists(C("d/keep.txt")));
  files_.DeleteFile("c:\\d\\ro.lock");  // read-only: not forced, and not reported
  files_.DeleteFile("c:\\d\\nosuch");
  EXPECT_TRUE(fs::exists(C("d/ro.lock")));
  EXPECT_EQ(files_.ErrorNum(), errnum::kBadFileNameOrNumber);

  files_.DeleteGroupFiles("c:\\d\\*.none");  // no match: nothing happens
  // Unlike DeleteFile, which ignored the same read-only file, DeleteGroupFiles raises the error. A
  // pattern without a match is not an error for either the call above or its caller.
  EXPECT_EQ(testing::ErrorOf([&] { files_.DeleteGroupFiles("c:\\d\\*.LOCK"); }).Number(),
            errnum::kPermissionDenied);
  files_.DeleteGroupFiles("c:\\d\\*.txt");
  EXPECT_FALSE(fs::exists(C("d/keep.txt")));

  IniFolder::WriteBytes(C("tree/a/b/file.txt"), "x");
  IniFolder::WriteBytes(C("tree/top.txt"), "x");
  // Removes the whole tree with its files and subfolders, found in spite of the other letter case.
  files_.DeleteFolder("C:\\Tree");
  EXPECT_FALSE(fs::exists(C("tree")));
  files_.DeleteFolder("c:\\tree");  // gone already: ignored
  EXPECT_EQ(files_.ErrorNum(), errnum::kBadFileNameOrNumber);

  // Deleting a link to a folder removes the link, never what it points at.
  IniFolder::WriteBytes(C("target/keep.txt"), "x");
  fs::create_directory_symlink(C("target"), C("link"));
  files_.DeleteFolder("c:\\link");
  // symlink_status looks at the link itself. A plain exists would follow it and report a link
  // whose target is gone as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(C("link"))));
  EXPECT_TRUE(fs::exists(C("target/keep.txt")));
}

TEST_F(CFileManTest, GetFileBaseName) {
  // The name is what follows the last separator or the drive's colon, cut at its last dot, so
  // "archive.tar.gz" keeps ".tar". A closing separator is dropped first, and a number is turned
  // into text.
  struct Case {
    platform::Variant path;
    const char* expected;
  } cases[] = {
      {platform::Variant("c:\\dir\\report.txt"), "report"},
      {platform::Variant("c:\\dir\\archive.tar.gz"), "archive.tar"},
      {platform::Variant("c:\\dir\\sub\\"), "sub"},
      {platform::Variant("noext"), "noext"},
      {platform::Variant("/var/log/error.txt"), "error"},
      {platform::Variant("c:名单.xls"), "名单"},
      {platform::Variant(int32_t{42}), "42"},
      {platform::Variant(""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(files_.GetFileBaseName(c.path), c.expected);
  }
}

}  // namespace
}  // namespace pindrel

/*
 * Checks reading and writing of INI files byte for byte: ReadProfileString, WriteProfileString and
 * ProfileSnapshot run against real files in a temporary Windows folder made by IniFolder. Texts
 * pass as UTF-8 while the files and byte counts are in the ANSI code page, so several tests
 * compare both. The later tests change files behind the reader's back, in place, by rename and
 * from a second thread, to show that reads follow each change and never meet a partly written
 * file.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "helpers/ini_folder.h"

namespace pindrel::platform {
namespace {
namespace fs = std::filesystem;
using pindrel::testing::IniFolder;

// What one read gave. `bytes` is the function's return value, counted in the ANSI code page and
// not in the UTF-8 of `value`: 普通银行 gives 8, although the string holds 12 bytes.
struct Read {
  std::string value;
  size_t bytes;
};

// `size` counts like a C buffer with room for a terminator, so the default of 256 lets at most 255
// bytes through.
Read ReadKey(std::string_view section, std::string_view key, std::string_view file,
             size_t size = 256) {
  Read r;
  r.bytes = ReadProfileString(section, key, size, r.value, file);
  return r;
}

TEST(ProfileTest, ReadsWithTheProfileRules) {
  IniFolder folder;
  IniFolder::Write(folder.win() / "rules.ini",
                   "orphan=before any section\r\n"
                   "[Bank]\r\n"
                   "Name = \t padded value\t \r\n"
                   "NAME=second key of the same name\r\n"
                   "Empty=\r\n"
                   "Blank=   \r\n"
                   "NoEquals\r\n"
                   "Label=普通银行\r\n"
                   "Eq=a=b\r\n"
                   "  [ Other ]  \r\n"
                   "k=1\r\n"
                   "[BANK]\r\n"
                   "Later=in a repeated section\r\n"
                   "[Quotes]\r\n"
                   "KEYPATH=\"c:\\keys\\\"\r\n"
                   "Single= 'x y' \r\n"
                   "Padded=\" x \"\r\n"
                   "Mixed=\"a'\r\n"
                   "Inner=a\"b\"\r\n"
                   "Lone=\"\r\n"
                   "Two=\"\"\r\n"
                   "Twice=\"\"x\"\"\r\n");
  // Mixes all three line ends. A lone CR ends a line, two in a row make an empty line, which does
  // not end the section, and the last line has no end at all.
  IniFolder::Write(folder.win() / "cr.ini", "[Mac]\rk=1\r\r  j = 2\r[Mixed]\r\nk=3\nl=4");
  // Rows to know before changing the parser: of two keys with the same name the first wins, blanks
  // around names and values are dropped, and then one pair of matching quotes is taken off. So " x
  // " in quotes keeps its blanks and gives 3 bytes, ""x"" loses only the outer pair, and a single
  // quote mark or a pair that does not match stays in the value.
  struct Case {
    const char* section;
    const char* key;
    const char* file;
    const char* value;
    size_t bytes;
  } cases[] = {
      {"bank", "name", "rules.ini", "padded value", 12},
      {"BANK", "NaMe", "RULES.INI", "padded value", 12},
      {"Bank", "Label", "rules.ini", "普通银行", 8},  // four GBK characters, two bytes each
      {"Bank", "Eq", "rules.ini", "a=b", 3},
      {"other", "K", "rules.ini", "1", 1},
      {"Bank", "Empty", "rules.ini", "", 0},
      {"Bank", "Blank", "rules.ini", "", 0},
      {"Bank", "NoEquals", "rules.ini", "", 0},
      {"Bank", "Missing", "rules.ini", "", 0},
      {"Bank", "Later", "rules.ini", "", 0},  // only the first [Bank] is searched
      {"", "orphan", "rules.ini", "", 0},
      {"Nowhere", "k", "rules.ini", "", 0},
      {"Bank", "Name", "missing.ini", "", 0},
      {"Quotes", "KEYPATH", "rules.ini", "c:\\keys\\", 8},
      {"Quotes", "Single", "rules.ini", "x y", 3},
      {"Quotes", "Padded", "rules.ini", " x ", 3},
      {"Quotes", "Mixed", "rules.ini", "\"a'", 3},
      {"Quotes", "Inner", "rules.ini", "a\"b\"", 4},
      {"Quotes", "Lone", "rules.ini", "\"", 1},
      {"Quotes", "Two", "rules.ini", "", 0},
      {"Quotes", "Twice", "rules.ini", "\"x\"", 3},
      {" quotes\t", " keypath ", "rules.ini", "c:\\keys\\", 8},
      {"Mac", "k", "cr.ini", "1", 1},
      {"Mac", "j", "cr.ini", "2", 1},
      {"Mixed", "k", "cr.ini", "3", 1},
      {"Mixed", "l", "cr.ini", "4", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key + " in " + c.file);
    Read r = ReadKey(c.section, c.key, c.file);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.bytes, c.bytes);
  }
  // A full path reads the same file as the bare name, in any letter case.
  EXPECT_EQ(ReadKey("Bank", "Name", (folder.win() / "rules.ini").string()).value, "padded value");
  EXPECT_EQ(ReadKey("Bank", "Name", (folder.win() / "Rules.INI").string()).value, "padded value");
}

TEST(ProfileTest, CutsValuesToTheBufferWithoutSplittingACharacter) {
  IniFolder folder;
  std::string ascii(300, 'x');
  std::string chinese = "ab";
  // Two ASCII bytes in front and then two-byte characters: the limit of 255 falls in the middle of
  // a character, which is the case under test.
  for (int i = 0; i < 200; ++i) chinese += "中";
  IniFolder::Write(folder.win() / "long.ini",
                   "[S]\nascii=" + ascii + "\nchinese=" + chinese + "\nshort=中文字\n");
  Read r = ReadKey("S", "ascii", "long.ini");
  EXPECT_EQ(r.bytes, 255u);
  EXPECT_EQ(r.value, std::string(255, 'x'));
  // "ab" + 126 characters is 254 bytes; one more would be 256.
  r = ReadKey("S", "chinese", "long.ini");
  EXPECT_EQ(r.bytes, 254u);
  EXPECT_EQ(ToAnsi(r.value).size(), 254u);
  // In UTF-8 each 中 takes three bytes, so the 254 ANSI bytes correspond to the first 2 + 378 = 380
  // bytes of the source string.
  EXPECT_EQ(r.value, chinese.substr(0, 2 + 126 * 3));
  // A size of 4 leaves room for three bytes: one character takes two, and a second would need
  // four.
  r = ReadKey("S", "short", "long.ini", 4);
  EXPECT_EQ(r.bytes, 2u);
  EXPECT_EQ(r.value, "中");
  // With size 0 there is no room even for a terminator, so a limit worked out as size - 1 in
  // size_t would wrap round to a huge number.
  EXPECT_EQ(ReadKey("S", "short", "long.ini", 0).bytes, 0u);
}

TEST(ProfileTest, WriteChangesOnlyTheKeyLine) {
  const std::string crlf =
      "; settings\r\n[Bank]\r\n  Total = 3 \r\nother=x\r\n\r\n[Net]\r\nHOST=h\r\n";
  // Each row compares the whole file, so a change to any other byte shows. On a replaced line
  // everything up to the '=' stays and the rest goes: "  Total = 3 " becomes "  Total =1". A new
  // key goes after the section's last line with text, before the blank line that separates it from
  // [Net]. Added lines follow the file's own line ends, with CRLF when it has none. Quoted or
  // blank-edged values get an extra pair of quotes, because a read takes one pair off.
  struct Case {
    const char* name;
    std::string before;  // ANSI bytes; empty for a new file
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"replaces in place, keeping the line's key spelling", crlf, "BANK", "total", "1",
       "; settings\r\n[Bank]\r\n  Total =1\r\nother=x\r\n\r\n[Net]\r\nHOST=h\r\n"},
      {"adds a key after the section's last line", crlf, "bank", "New", "v",
       "; settings\r\n[Bank]\r\n  Total = 3 \r\nother=x\r\nNew=v\r\n\r\n[Net]\r\nHOST=h\r\n"},
      {"adds a key at the end of the last section", crlf, "NET", "PORT", "1600",
       crlf + "PORT=1600\r\n"},
      {"appends a missing section", crlf, "USER", "MODE", "普通银行",
       crlf + "[USER]\r\nMODE=" + ToAnsi("普通银行") + "\r\n"},
      {"keeps LF line ends", "[A]\nk=1\n", "A", "k", "2", "[A]\nk=2\n"},
      {"ends an unterminated last line", "[A]\nk=1", "A", "j", "2", "[A]\nk=1\nj=2\n"},
      {"new sections of a file without line end", "[A]", "B", "k", "v", "[A]\r\n[B]\r\nk=v\r\n"},
      {"a key line without '='", "[A]\r\nflag\r\n", "A", "FLAG", "on", "[A]\r\nflag=on\r\n"},
      {"creates a file", "", "Bank", "Total", "1", "[Bank]\r\nTotal=1\r\n"},
      {"keeps CR line ends", "[A]\rk=1\r", "A", "k", "2", "[A]\rk=2\r"},
      {"adds a key to a file of CR lines", "[A]\rk=1", "A", "j", "2", "[A]\rk=1\rj=2\r"},
      {"adds a section after a bare CR", "[A]\rk=1\r", "B", "k", "v", "[A]\rk=1\r[B]\rk=v\r"},
      {"quotes a quoted value", "[A]\n", "A", "k", "\"q\"", "[A]\nk=\"\"q\"\"\n"},
      {"quotes a value with blanks at its ends", "[A]\n", "A", "k", " v\t", "[A]\nk=\" v\t\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IniFolder folder;
    fs::path file = folder.win() / "w.ini";
    // A row with an empty `before` starts with no file, so the write has to create it.
    if (!c.before.empty()) IniFolder::WriteBytes(file, c.before);
    EXPECT_TRUE(WriteProfileString(c.section, c.key, c.value, "w.ini"));
    EXPECT_EQ(IniFolder::ReadBytes(file), c.after);
    // The bytes may be as expected and still read differently, for instance where quotes were
    // added, so the value is also read back.
    EXPECT_EQ(ReadKey(c.section, c.key, "w.ini").value, c.value);
  }
}

TEST(ProfileTest, RefusedWritesLeaveTheFileAsItWas) {
  IniFolder folder;
  const std::string before = "[A]\r\nk=1\r\n";
  fs::path file = folder.win() / "w.ini";
  IniFolder::WriteBytes(file, before);
  // Written as it stands, this value would become a second line that sets k2.
  EXPECT_FALSE(WriteProfileString("A", "k", "1\r\nk2=injected", "w.ini"));
  // A reader splits the line at the first '=', so this key would come back as k with the value
  // "2=x".
  EXPECT_FALSE(WriteProfileString("A", "k=2", "x", "w.ini"));
  // Blanks in front are dropped on reading, so a line that starts this way could be taken for a
  // section header.
  EXPECT_FALSE(WriteProfileString("A", " [k", "x", "w.ini"));
  EXPECT_FALSE(WriteProfileString("A", "k", "\U0001F600", "w.ini"));  // no such GBK character
  EXPECT_FALSE(WriteProfileString("", "k", "x", "w.ini"));
  EXPECT_FALSE(WriteProfileString("A", "k", "x", (folder.root() / "no/such/dir/w.ini").string()));
  EXPECT_FALSE(fs::exists(folder.root() / "no"));
  // Replacing a file through a temporary one needs write permission only on the folder, so the
  // write has to respect the file's own permissions for this refusal to happen.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
  EXPECT_FALSE(WriteProfileString("A", "k", "2", "w.ini"));
  EXPECT_EQ(IniFolder::ReadBytes(file), before);
  // No temporary file is left behind by any of them.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.win()), fs::directory_iterator()), 1);
}

// Whatever the file held before and whatever the texts, a write that reports success is
// what the next read of that key gives.
TEST(ProfileTest, AWriteThatSucceedsIsReadBack) {
  IniFolder folder;
  // The fixed seed repeats the same inputs on each run of a build, so a failing round can be
  // reproduced.
  std::mt19937 random(1224);
  auto pick = [&](std::initializer_list<const char*> choices) {
    return std::string(choices.begin()[random() % choices.size()]);
  };
  // Joins zero to three pieces, chosen for what they mean to the parser: blanks, quotes, brackets,
  // '=', ';', a backslash and a two-byte character.
  auto text = [&] {
    std::string t;
    for (int n = static_cast<int>(random() % 4); n > 0; --n) {
      t += pick({"a", "B", " ", "\t", "\"", "'", "[", "]", "=", ";", "中", "\\"});
    }
    return t;
  };
  for (int i = 0; i < 200; ++i) {  // each write is synced to disk: a few ms
    std::string before;
    // Zero to four lines that may look like a header, a key line or neither. Some get no line end
    // and run into the next one.
    for (int n = static_cast<int>(random() % 5); n > 0; --n) {
      before +=
          pick({"[", ""}) + text() + pick({"]", "=", ""}) + text() + pick({"\r\n", "\n", "\r", ""});
    }
    const std::string section = text(), key = text(), value = text();
    SCOPED_TRACE(::testing::Message()
                 << "before \"" << before << "\" [" << section << "] " << key << "=" << value);
    IniFolder::WriteBytes(folder.win() / "p.ini", ToAnsi(before));
    // A refusal is a valid outcome for such texts; the promise covers only writes that report
    // success.
    if (!WriteProfileString(section, key, value, "p.ini")) continue;
    EXPECT_EQ(ReadKey(section, key, "p.ini").value, value);
  }
}

TEST(ProfileTest, WriteKeepsPermissionsAndWritesThroughLinks) {
  IniFolder folder;
  fs::path real = folder.root() / "real.ini";
  IniFolder::WriteBytes(real, "[A]\r\nk=1\r\n");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(real, folder.win() / "link.ini");
  EXPECT_TRUE(WriteProfileString("A", "k", "2", "link.ini"));
  // Had the write replaced the link with a regular file, this would fail and real.ini would still
  // hold k=1.
  EXPECT_TRUE(fs::is_symlink(folder.win() / "link.ini"));
  EXPECT_EQ(IniFolder::ReadBytes(real), "[A]\r\nk=2\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions. 0640 is what was set above; a
  // freshly created file would normally get other ones.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ProfileTest, ReadsSeeEveryChangeOfTheFile) {
  IniFolder folder;
  fs::path file = folder.win() / "c.ini";
  IniFolder::WriteBytes(file, "[A]\nk=1\n");
  EXPECT_EQ(ReadKey("A", "k", "c.ini").value, "1");
  // Rewritten in place: same size, same inode, most likely within the same clock tick.
  IniFolder::WriteBytes(file, "[A]\nk=2\n");
  EXPECT_EQ(ReadKey("A", "k", "c.ini").value, "2");
  // Here the name comes to stand for a different file of the same length, the reverse of the case
  // above, where the file stayed and its content changed.
  IniFolder::WriteBytes(folder.win() / "c.new", "[A]\nk=3\n");
  fs::rename(folder.win() / "c.new", file);
  EXPECT_EQ(ReadKey("A", "k", "c.ini").value, "3");
  ASSERT_TRUE(WriteProfileString("A", "k", "4", "c.ini"));
  EXPECT_EQ(ReadKey("A", "k", "c.ini").value, "4");
  fs::remove(file);
  EXPECT_EQ(ReadKey("A", "k", "c.ini").bytes, 0u);
}

TEST(ProfileTest, ASnapshotKeepsTheVersionItWasTakenFrom) {
  IniFolder folder;
  fs::path file = folder.win() / "v.ini";
  IniFolder::WriteBytes(file, "[A]\nk=1\n");
  ProfileSnapshot first("v.ini");
  IniFolder::WriteBytes(file, "[A]\nk=2\nj=3\n");
  std::string value;
  EXPECT_EQ(first.Read("A", "k", 256, value), 1u);
  EXPECT_EQ(value, "1");
  // The key j was added after the snapshot was taken, so it must be absent here although the file
  // now has it.
  EXPECT_EQ(first.Read("A", "j", 256, value), 0u);
  ProfileSnapshot second("v.ini");
  EXPECT_EQ(second.Read("A", "j", 256, value), 1u);
  EXPECT_EQ(value, "3");
  // A missing file makes an empty snapshot, not an error.
  EXPECT_EQ(ProfileSnapshot("none.ini").Read("A", "k", 256, value), 0u);
}

TEST(ProfileTest, ASettledCopyIsDroppedWhenTheFileChanges) {
  IniFolder folder;
  fs::path file = folder.win() / "s.ini";
  IniFolder::WriteBytes(file, "[A]\nk=1\n");
  // Let the file age past the settling margin so that the next read trusts its stat alone.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  // The first read loads a copy of a file that is now old enough, and the second is one that may
  // be answered from that copy.
  EXPECT_EQ(ReadKey("A", "k", "s.ini").value, "1");
  EXPECT_EQ(ReadKey("A", "k", "s.ini").value, "1");
  // The size is the same as before, so it cannot be what gives the change away.
  IniFolder::WriteBytes(file, "[A]\nk=2\n");  // in place, same size
  EXPECT_EQ(ReadKey("A", "k", "s.ini").value, "2");
}

TEST(ProfileTest, ConcurrentReadersNeverSeeAHalfWrittenFile) {
  IniFolder folder;
  // The long line sits before k, so a file seen while partly written would lack k or hold a
  // shortened pad.
  std::string padding(4000, 'p');
  IniFolder::WriteBytes(folder.win() / "t.ini", "[A]\r\npad=" + padding + "\r\nk=0\r\n");
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        std::string v;
        // k always holds at least one digit, so 0 bytes means that it was not found, and pad must
        // always be cut from 4000 to 255 bytes.
        if (ReadProfileString("A", "k", 256, v, "t.ini") == 0 ||
            ReadProfileString("A", "pad", 256, v, "t.ini") != 255) {
          ++bad;
        }
      }
    });
  }
  for (int i = 1; i <= 200; ++i) {
    ASSERT_TRUE(WriteProfileString("A", "k", std::to_string(i), "t.ini"));
  }
  // The readers loop until this flag is set, so it has to come before the joins.
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(ReadKey("A", "k", "t.ini").value, "200");
}

}  // namespace
}  // namespace pindrel::platform

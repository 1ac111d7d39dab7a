// The INI reader and writer on files in a scratch folder.

#include "changes/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "payload_test_support.h"
#include "text_file_support.h"

namespace {

// One call of the writer with the file before and after it. A null value removes the key, a null
// key removes the section, and a null beforeKey asks for no special place.
struct WriteCase {
  const char* name;
  const char* before;  // file content
  const char* section;
  const char* key;
  const char* value;
  const char* beforeKey;
  const char* after;
};

TEST(IniFile, WriterTable) {
  // Section names are matched in two ways. With another section after it, [a] is found as "A"; the
  // last section must match exactly, or a new header is added. Removing a section takes its
  // headers and key lines in either case, but leaves comments and lines without "=".
  const WriteCase cases[] = {
      {"new section appended", "[a]\nx=1\n", "b", "k", "v", nullptr, "[a]\nx=1\n[b]\nk=v\n"},
      {"key after the section's last key, before trailing blanks and comments",
       "[a]\nx=1\n\n;c\n[b]\ny=2\n", "A", "k", "v", nullptr, "[a]\nx=1\nk=v\n\n;c\n[b]\ny=2\n"},
      {"last section: appended at the very end", "[a]\nx=1\n\n;c\n", "a", "k", "v", nullptr,
       "[a]\nx=1\n\n;c\nk=v\n"},
      {"last section in other case gets a new header", "[A]\nx=1\n", "a", "k", "v", nullptr, "[A]\nx=1\n[a]\nk=v\n"},
      {"replace keeps the line's place", "[a]\nk=old\nz=1\n", "a", "k", "new", nullptr, "[a]\nk=new\nz=1\n"},
      {"blanks around = are another key", "[a]\nk = old\n", "a", "k", "v", nullptr, "[a]\nk = old\nk=v\n"},
      {"keys differing in case differ", "[a]\nK=1\n[b]\n", "a", "k", "v", nullptr, "[a]\nK=1\nk=v\n[b]\n"},
      {"before-key moves the key in front", "[a]\nk=1\nx=2\ny=3\n[b]\n", "a", "k", "v", "y",
       "[a]\nx=2\nk=v\ny=3\n[b]\n"},
      {"before-key missing: old line removed, new at the section's end", "[a]\nk=1\nx=2\n[b]\n", "a", "k", "v", "q",
       "[a]\nx=2\nk=v\n[b]\n"},
      {"remove key", "[a]\nk=1\nx=2\n", "a", "k", nullptr, nullptr, "[a]\nx=2\n"},
      {"remove section keeps comments and other lines", "[a]\nk=1\n;c\n[b]\ny=1\n[A]\nz=1\nfree\n", "a", nullptr,
       nullptr, nullptr, ";c\n[b]\ny=1\nfree\n"},
      {"CR of a Windows file dropped", "[a]\r\nk=1\r\n", "a", "k", "2", nullptr, "[a]\nk=2\n"},
      {"comment lines never match", "[a]\n;k=1\n", "a", "k", "2", nullptr, "[a]\n;k=1\nk=2\n"},
  };
  for (const WriteCase& c : cases) {
    // Each case gets a new folder, so no case sees the file of the one before.
    PayloadTest::ScratchDir dir;
    const std::string file = dir.file("f.ini");
    writeAll(file, c.before);
    EXPECT_TRUE(writeIniString(file.c_str(), c.section, c.key, c.value, c.beforeKey)) << c.name;
    EXPECT_EQ(readAll(file), c.after) << c.name;
  }
}

TEST(IniFile, WriterCreatesMissingFilesAndKeepsModeAndLinks) {
  PayloadTest::ScratchDir dir;
  const std::string file = dir.file("new.ini");
  // Removing a key from a file that does not exist succeeds and leaves an empty file behind.
  EXPECT_TRUE(writeIniString(file.c_str(), "s", "k", nullptr, nullptr));
  EXPECT_EQ(readAll(file), "");
  EXPECT_TRUE(writeIniString(file.c_str(), "s", "k", "v", nullptr));
  EXPECT_EQ(readAll(file), "[s]\nk=v\n");

  chmod(file.c_str(), 0600);
  const std::string link = dir.file("link.ini");
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  // Writing through the link must change the file it points to. A writer that simply renamed a new
  // file over the given path would replace the link, so lstat checks the link itself and stat the
  // target's mode.
  EXPECT_TRUE(writeIniString(link.c_str(), "s", "k", "w", nullptr));
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(readAll(file), "[s]\nk=w\n");

  EXPECT_FALSE(writeIniString(dir.file("missing/x.ini").c_str(), "s", "k", "v", nullptr));
  EXPECT_FALSE(writeIniString(nullptr, "s", "k", "v", nullptr));
  // Nothing but the two files is left beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(IniFile, ReaderValuesAndLists) {
  PayloadTest::ScratchDir dir;
  const std::string file = dir.file("r.ini");
  // The commented b comes before the real one, whose value contains a second "=", so the line must
  // be split at the first. The CR after it must not reach the value.
  writeAll(file, "top=0\n[One]\na=1\n;b=2\nb=x=y\r\n[two]\nc=3\n[one]\nd=4\n");
  char buffer[64];
  // The result counts the closing NUL: "x=y" gives 4, and so does the fallback "def" below.
  EXPECT_EQ(readIniString(file.c_str(), "One", "b", "def", buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "x=y");
  // The value lookup compares the section exactly: [one] is another section.
  EXPECT_EQ(readIniString(file.c_str(), "one", "a", "def", buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "def");
  EXPECT_EQ(readIniString(file.c_str(), "", "top", nullptr, buffer, sizeof buffer), 2);
  EXPECT_STREQ(buffer, "0");

  // Key names: section compared without case, so both [One] and [one].
  EXPECT_EQ(readIniString(file.c_str(), "ONE", nullptr, nullptr, buffer, sizeof buffer), 6);
  // Each name ends in a NUL and one more closes the list. The result 6 leaves out that last one,
  // so seven bytes are compared.
  EXPECT_EQ(std::string(buffer, 7), std::string("a\0b\0d\0\0", 7));
  EXPECT_EQ(readIniString(file.c_str(), nullptr, nullptr, nullptr, buffer, sizeof buffer), 12);
  EXPECT_EQ(std::string(buffer, 13), std::string("One\0two\0one\0\0", 13));

  // Cut to the buffer: a value to size - 2, a list to the room left.
  char small[4];
  // With four bytes of room the value keeps two characters, and the result is 3 with the NUL. The
  // list is cut to "On" and still ends in two NULs.
  EXPECT_EQ(readIniString(file.c_str(), "One", "b", nullptr, small, sizeof small), 3);
  EXPECT_STREQ(small, "x=");
  EXPECT_EQ(readIniString(file.c_str(), nullptr, nullptr, nullptr, small, sizeof small), 3);
  EXPECT_EQ(std::string(small, 4), std::string("On\0\0", 4));

  // The fill shows that a missing file leaves the buffer untouched: the result is 0 and not even
  // the fallback is copied.
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_EQ(readIniString(dir.file("none.ini").c_str(), "One", "a", "def", buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], 'z');
}

TEST(IniFile, ProfileReaderHasWindowsSemantics) {
  PayloadTest::ScratchDir dir;
  const std::string file = dir.file("p.ini");
  writeAll(file, "[ Main ]\r\n  Path = \"C:\\x y\" \r\nEmpty=\n");
  // This reader ignores case, drops blanks around the section, key and value, and removes the
  // quotes, while the blank inside the quotes stays.
  EXPECT_EQ(readProfileString(file.c_str(), "main", "PATH"), "C:\\x y");
  EXPECT_EQ(readProfileString(file.c_str(), "main", "Empty"), "");
  // An empty value, a missing key and a missing file all read as an empty string, so a caller
  // cannot tell them apart.
  EXPECT_EQ(readProfileString(file.c_str(), "main", "none"), "");
  EXPECT_EQ(readProfileString(dir.file("none").c_str(), "main", "Path"), "");
}

}  // namespace

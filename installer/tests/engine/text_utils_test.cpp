// Command-line splitting, FileSet attributes and the small text helpers.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "description/command_line_separator.h"
#include "kutils/documents/pxml.h"
#include "kutils/streams/pmem_stream.h"
#include "text_utils.h"

namespace {

// The command lines as text: lines joined by " ; ", arguments in <>,
// a null argument as <null>.
std::string render(const CommandLineSeparator& s) {
  std::string out;
  for (int i = 0; i < s.count(); ++i) {
    if (i) out += " ; ";
    for (const KUtils::CharString& a : s.line(i)) out += a.ptr() ? "<" + std::string(a.ptr()) + ">" : "<null>";
  }
  return out;
}

TEST(CommandLineSeparator, Table) {
  struct Case {
    const char* text;
    int code;
    const char* lines;
  };
  const Case cases[] = {
      {"a b  c", 0, "<a><b><c>"},
      {"  a b  ", 0, "<a><b>"},
      {"\"a b\" c", 0, "<a b><c>"},
      {"a\"b c\"d", 0, "<ab cd>"},
      {"'it\"s'", 1, ""},
      {"a\\ b", 0, "<a b>"},
      {"a\\\"b", 0, "<a\"b>"},
      {"a\\\\b", 0, "<a\\b>"},
      {"C:\\dir", 0, "<C:dir>"},
      {"one; two x", 0, "<one> ; <two><x>"},
      {"\"x;y\"", 0, "<x;y>"},
      {"x\\;y", 0, "<x;y>"},
      {"a;", 0, "<a> ; <null>"},
      {" ; ;", 0, ""},
      {"abc\\", 4, ""},
      {"\"abc", 1, ""},
      {"'abc", 2, ""},
      {"x \"\" y", 0, "<x><y>"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    CommandLineSeparator s;
    const KUtils::ErrorCode error = s.parse(c.text);
    EXPECT_EQ(error.getErrorCode(0), c.code) << c.text;
    if (error) {
      EXPECT_STREQ(error.head()->message, "The command line was not finished after an open quote");
    }
    EXPECT_EQ(render(s), c.lines) << c.text;
  }
}

TEST(CommandLineSeparator, SeparateSingleTakesExactlyOneLine) {
  CommandLineSeparator::Arguments args{KUtils::CharString("first")};
  EXPECT_FALSE(CommandLineSeparator::separateSingle("run --x \"a b\"", args));
  ASSERT_EQ(args.size(), 4u);
  EXPECT_STREQ(args[3].ptr(), "a b");
  for (const char* refused : {"a;", " ; ", "a; b"}) {
    const KUtils::ErrorCode error = CommandLineSeparator::separateSingle(refused, args);
    ASSERT_TRUE(error) << refused;
    EXPECT_STREQ(error.head()->message, "There are multiple input command lines.");
  }
  EXPECT_EQ(args.size(), 4u);
  EXPECT_FALSE(CommandLineSeparator::separateSingle(nullptr, args));
}

struct ZipCase {
  const char* element;
  int code;
  bool zipSkip, installSkip;
  const char* pairs;
  const char* message;
};

TEST(FileSetAttributes, Table) {
  const ZipCase cases[] = {
      {"<FileSet ZipSkip='1' InstallSkip='bad'/>", 0, true, false, "", nullptr},
      {"<FileSet zipskip='01'/>", -1, false, false, "", "ZipSkip attribute must be either \"0\" or \"1\", not \"01\""},
      {"<FileSet InstallSkip='1' ZipSkip='0'/>", 0, false, true, "", nullptr},
      {"<FileSet InstallSkip='yes'/>", -1, false, false, "", "InstallSkip attribute must be either \"0\" or \"1\", not \"yes\""},
      {"<FileSet ZipPathVar='A' ZipPathValue='1' Name='x' ZipPathVar='B' ZipPathValue='2'/>", 0, false, false, "A=1;B=2;",
       nullptr},
      {"<FileSet Name='x' ZipPathVar='LAST'/>", -1, false, false, "",
       "ZipPathVar (LAST) does not have a corresponding ZipPathValue exactly after it"},
      {"<FileSet ZipPathVar='A' ZipPathValue='1' ZipSkip='1'/>", 0, true, false, "", nullptr},
  };
  for (const ZipCase& c : cases) {
    PMemStream stream(256);
    int32_t written = 0;
    ASSERT_FALSE(stream.Write(c.element, int32_t(std::strlen(c.element)), written));
    ASSERT_FALSE(stream.Seek(0));
    PXML xml;
    ASSERT_FALSE(xml.ParseStreamStrict(stream, 0)) << c.element;
    ZipVarPairs pairs;
    bool zipSkip = true, installSkip = true;
    const KUtils::ErrorCode error = getZipVarValues(xml.getNode(0).getAttributes(), pairs, &zipSkip, &installSkip);
    EXPECT_EQ(error.getErrorCode(0), c.code) << c.element;
    if (c.message) {
      ASSERT_TRUE(error);
      EXPECT_STREQ(error.head()->message, c.message);
    }
    EXPECT_EQ(zipSkip, c.zipSkip) << c.element;
    EXPECT_EQ(installSkip, c.installSkip) << c.element;
    std::string rendered;
    for (const auto& [var, value] : pairs) rendered += std::string(var.ptr()) + "=" + value.ptr() + ";";
    EXPECT_EQ(rendered, c.pairs) << c.element;
  }
}

TEST(TextUtils, HexConversions) {
  const uint8_t digest[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04, 0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
  char text[33];
  EXPECT_EQ(bytesToHex(text, 32, digest, 16), -1);
  EXPECT_EQ(bytesToHex(text, 33, digest, 16), 0);
  EXPECT_STREQ(text, "d41d8cd98f00b204e9800998ecf8427e");
  uint8_t back[16] = {};
  EXPECT_EQ(hexToBytes(back, 16, "D41D8CD98F00B204E9800998ECF8427E"), 0);
  EXPECT_EQ(std::memcmp(back, digest, 16), 0);
  uint8_t two[2] = {};
  EXPECT_EQ(hexToBytes(two, 2, "abc"), -1);
  EXPECT_EQ(hexToBytes(two, 2, "ab"), 0);
  EXPECT_EQ(two[0], 0xab);
  EXPECT_EQ(hexToBytes(nullptr, 2, "ab"), -1);
}

TEST(TextUtils, PathEditsAndBoundedAppend) {
  struct Case {
    const char *path, *result;
    bool stripped;
  };
  const Case cases[] = {{"archive.tar.gz", "archive.tar", true}, {".profile", ".profile", false},
                        {"dir.d/file", "dir.d/file", false},    {"a..b", "a..b", false},
                        {"dir\\x.exe", "dir\\x", true},         {"", "", false}};
  for (const Case& c : cases) {
    char buffer[64];
    std::strcpy(buffer, c.path);
    EXPECT_EQ(stripFileExtension(buffer), c.stripped) << c.path;
    EXPECT_STREQ(buffer, c.result);
  }
  char lower[] = "MiXeD Path\\X.EXE";
  toLowerInPlace(lower);
  EXPECT_STREQ(lower, "mixed path\\x.exe");

  // No terminator within the size: the buffer is full and stays as it is.
  char full[5] = {'a', 'b', 'c', 'd', '\0'};
  EXPECT_EQ(appendBounded(full, "x", 4), 0);
  EXPECT_STREQ(full, "abcd");
  char last[4] = "abc";  // room for the terminator only
  EXPECT_EQ(appendBounded(last, "d", 4), 1);
  EXPECT_STREQ(last, "abc");
  char room[6] = "ab";
  EXPECT_EQ(appendBounded(room, "cdef", 6), 4);
  EXPECT_STREQ(room, "abcde");
}

TEST(TextUtils, SplitAndCut) {
  const struct {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {{"", {""}}, {"a", {"a"}}, {"a;b", {"a", "b"}}, {";a;", {"", "a", ""}}, {"a;;b", {"a", "", "b"}}};
  for (const auto& c : cases) EXPECT_EQ(splitText(c.text, ';'), c.pieces) << c.text;
  EXPECT_EQ(cutText("abcdef", 3), "abc");
  EXPECT_EQ(cutText("ab", 3), "ab");
  EXPECT_EQ(cutText(nullptr, 3), "");
}

TEST(TextUtils, BuildRevisionAndProgramPath) {
  const std::string revision = getBuildRevision();
  ASSERT_EQ(revision.size(), 8u);
  EXPECT_EQ(revision.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(setProgramPath("/opt/setup/installer"));
  EXPECT_STREQ(getProgramPath(), "/opt/setup/installer");
  EXPECT_FALSE(setProgramPath(std::string(1600, 'x').c_str()));
  EXPECT_STREQ(getProgramPath(), "/opt/setup/installer");
}

}  // namespace

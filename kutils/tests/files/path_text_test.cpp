/*
 * Checks the path functions, which work on text alone and do not consult the disk. One group
 * returns new strings: normalizing, joining, splitting, changing extensions and inserting frame
 * numbers. The other edits a caller's buffer in place, where sizes count the terminator and
 * nothing may be written beyond them. Null and empty results are different outcomes in many cases,
 * and text() shows a null string as "(null)".
 */
#include "kutils/files/path_text.h"

#include <gtest/gtest.h>

#include <string>

#include "string_text.h"

namespace {

using KUtils::CharString;

TEST(NormalizePath, Examples) {
  // A ".." removes the component before it, but is kept at the start of a relative path, and
  // "a/.." stays whole where nothing would be left. Above a drive or root it is dropped, so
  // "C:\a\..\..\b" gives "C:/b". A leading "." also stays, and so does the double slash of a
  // server name.
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"a/b/../c", "a/c"},
      {"C:/dir//sub/./f.txt", "C:/dir/sub/f.txt"},
      {"C:\\dir\\\\sub\\.\\f.txt", "C:/dir/sub/f.txt"},
      {"./a/b", "./a/b"},
      {"../../a/b", "../../a/b"},
      {"a/b/c/../../d", "a/d"},
      {"x/a/..", "x"},
      {"a/..", "a/.."},
      {"C:\\a\\..\\..\\b", "C:/b"},
      {"a/../b", "a/b"},
      {"dir/", "dir"},
      {"C:\\", "C:"},
      {"\\\\server\\share\\x\\..\\y", "//server/share/y"},
      {"//server//share", "//server/share"},
      {"/usr/./lib/../bin/", "/usr/bin"},
      {"/a/..", "/"},
      {"/", "/"},
      {"a/.", "a"},
      {".", "."},
      {"..", ".."},
      {"../a/..", ".."},
      {"a\\b/c", "a/b/c"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text(KUtils::normalizePath(c.path)), c.expected) << c.path;
  // Null becomes an empty string here, not a null one.
  EXPECT_EQ(text(KUtils::normalizePath(nullptr)), "");
}

TEST(IsAbsolutePath, DriveUncAndRoot) {
  // A drive letter with a colon is enough, even without a separator. A single leading slash is
  // absolute, but a single leading backslash is not.
  const struct {
    const char* path;
    bool absolute;
  } cases[] = {
      {"C:x", true},      {"C:\\x", true}, {"\\\\srv\\x", true}, {"//srv", true}, {"/usr", true},
      {"\\x", false},     {"x", false},    {"x:", true},        {"", false},     {nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KUtils::isAbsolutePath(c.path), c.absolute) << (c.path ? c.path : "(null)");
    EXPECT_EQ(KUtils::isRelativePath(c.path), !c.absolute) << (c.path ? c.path : "(null)");
  }
}

TEST(JoinPath, ResolvesAgainstTheDirectory) {
  // An absolute second path replaces the directory altogether. Otherwise the two are joined and
  // normalized, so "a//b/" with an empty second part gives "a/b".
  const struct {
    const char* directory;
    const char* relative;
    const char* expected;
  } cases[] = {
      {"C:\\a", "..\\b", "C:/b"},
      {"C:\\a", "D:\\x", "D:/x"},
      {"C:\\a", "\\x", "C:/a/x"},  // one leading backslash is not absolute
      {"/home/u", "/etc/x", "/etc/x"},
      {"/home/u/", "./docs//a.txt", "/home/u/docs/a.txt"},
      {"dir", "../../x", "dir/x"},  // ".." after a first component is dropped
      {"", "a/./b", "a/b"},
      {"a//b/", "", "a/b"},
      {"/", "x", "/x"},  // the root joins without a second separator
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(KUtils::joinPath(c.directory, c.relative)), c.expected)
        << (c.directory ? c.directory : "(null)") << " + " << (c.relative ? c.relative : "(null)");
  }
}

TEST(PathParts, DirectoryFileNameAndExtension) {
  // No dot in the last component gives a null extension, while a final dot gives an empty one. The
  // directory is null when there is no separator, and the root is its own directory. The parts
  // come from the normal form, which is why "a/b/./c." has the directory "a/b".
  const struct {
    const char* path;
    const char* directory;
    const char* fileName;
    const char* extension;
  } cases[] = {
      {"C:\\dir\\a.tar.gz", "C:/dir", "a.tar.gz", "gz"},
      {"dir.old\\file", "dir.old", "file", "(null)"},
      {"file.txt", "(null)", "file.txt", "txt"},
      {"a/b/./c.", "a/b", "c.", ""},
      {"/x", "/", "x", "(null)"},
      {"/", "/", "", "(null)"},
      {"/a/b", "/a", "b", "(null)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(KUtils::getPathDirectory(c.path)), c.directory) << c.path;
    EXPECT_EQ(text(KUtils::getPathFileName(c.path)), c.fileName) << c.path;
    EXPECT_EQ(text(KUtils::getFileExtension(c.path)), c.extension) << c.path;
  }
}

TEST(ReplaceExtension, LastComponentOnly) {
  // Just the text behind the last dot changes; backslashes stay as written. A path without an
  // extension is returned as it is, and neither a leading nor a final dot counts as starting one.
  // A null or empty extension removes the dot as well.
  const struct {
    const char* path;
    const char* extension;
    const char* expected;
  } cases[] = {
      {"a\\b.png", "exr", "a\\b.exr"},
      {"a\\b", "exr", "a\\b"},
      {"a\\b.png", nullptr, "a\\b"},
      {"a\\b.png", "", "a\\b"},
      {"dir.d/file", "exr", "dir.d/file"},
      {".hidden", "exr", ".hidden"},
      {"dir/.hidden", "exr", "dir/.hidden"},
      {"name.", "exr", "name."},
      {"a.b.c", "d", "a.b.d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(KUtils::replaceExtension(c.path, c.extension)), c.expected)
        << c.path << " with " << (c.extension ? c.extension : "(null)");
  }
  EXPECT_EQ(text(KUtils::replaceExtension(nullptr, "x")), "(null)");
}

TEST(ChangeExtension, CutsAfterTheLastDotAndAppendsAsGiven) {
  // Unlike replaceExtension, this adds no dot and does not look for the last component: "shot"
  // with "klfiles" runs together as "shotklfiles", and ".hidden" becomes ".x". The caller must
  // supply a path with a dot to get one in the result.
  const struct {
    const char* path;
    const char* extension;
    const char* expected;
  } cases[] = {
      {"/scenes/shot.klscene", "klfiles", "/scenes/shot.klfiles"},
      {"/scenes/shot", "klfiles", "/scenes/shotklfiles"},
      // The last dot of the whole text, a folder's included.
      {"/scenes/v1.2/shot", "klfiles", "/scenes/v1.klfiles"},
      {"preview.scene.klscene", "run.png", "preview.scene.run.png"},
      {"name.", "png", "name.png"},
      {".hidden", "x", ".x"},
      {"a.png", nullptr, "a."},
      {"a", nullptr, "a"},
      {nullptr, "png", "png"},
      {"", "png", "png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(KUtils::changeExtension(c.path, c.extension)), c.expected)
        << (c.path ? c.path : "(null)") << " with " << (c.extension ? c.extension : "(null)");
  }
  EXPECT_EQ(text(KUtils::changeExtension(nullptr, nullptr)), "(null)");
}

TEST(InsertBeforeExtension, SameExtensionRule) {
  // The text goes in front of the last extension, so "a.b.c" becomes "a.b_x.c". With no extension
  // it goes at the end, which for "name." means after the dot.
  const struct {
    const char* path;
    const char* insert;
    const char* expected;
  } cases[] = {
      {"C:/out/beauty.png", ".Diffuse", "C:/out/beauty.Diffuse.png"},
      {"out\\shot", ".0007", "out\\shot.0007"},
      {"dir.d/file", "_x", "dir.d/file_x"},
      {".hidden", "_x", ".hidden_x"},
      {"name.", "_x", "name._x"},
      {"a.b.c", "_x", "a.b_x.c"},
      {"a.png", nullptr, "a.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(KUtils::insertBeforeExtension(c.path, c.insert)), c.expected) << c.path;
  EXPECT_EQ(text(KUtils::insertBeforeExtension(nullptr, "x")), "(null)");
}

TEST(PathsEqual, NormalFormsWithoutCase) {
  EXPECT_TRUE(KUtils::pathsEqual("C:/Dir/a.txt", "c:\\dir\\.\\A.TXT"));
  // The first path reduces to "a/c" and the second to "A/C" without its final separator, so only
  // the letter case differs.
  EXPECT_TRUE(KUtils::pathsEqual("a/b/../c", "A\\C\\"));
  EXPECT_FALSE(KUtils::pathsEqual("a/b", "a/c"));
  EXPECT_FALSE(KUtils::pathsEqual("\xC3\xA9", "\xC3\x89"));  // only ASCII letters fold
  EXPECT_TRUE(KUtils::pathsEqual(nullptr, nullptr));
  EXPECT_TRUE(KUtils::pathsEqual("", ""));
  // Null equals only null, although normalizePath returns an empty text for both null and "".
  EXPECT_FALSE(KUtils::pathsEqual(nullptr, ""));
  EXPECT_FALSE(KUtils::pathsEqual("", "a"));
  EXPECT_FALSE(KUtils::pathsEqual("a", nullptr));
}

TEST(SubstituteFrameNumber, Directives) {
  // A width both pads and cuts: "%3d" turns 12345 into "345". The unsigned form reads -1 as
  // 4294967295, whose last five digits are 67295. Without a width all digits stay. In "%%04d" the
  // pair of percent signs is copied, which leaves "04d" as plain text. Unknown directives are
  // copied too.
  const struct {
    const char* pattern;
    int frame;
    const char* expected;
  } cases[] = {
      {"img.<frame04>.exr", 7, "img.0007.exr"},
      {"img_%03d.png", 7, "img_007.png"},
      {"img.%d.tif", 7, "img.7.tif"},
      {"<frame>", 7, "7"},
      {"%4d", 7, "   7"},
      {"%%04d", 7, "%%04d"},
      {"%I|%D|%i", 12, "12|12|12"},
      {"%4d", -7, "  -7"},
      {"%04d", -7, "-007"},
      {"%3d", 12345, "345"},  // the lowest digits
      {"%d", -12, "-12"},
      {"%020d", 7, "000000000007"},  // width capped at 12
      {"%05u", -1, "67295"},
      {"%12U", 42, "          42"},
      {"%u", 42, "42"},
      {"a%xb%", 7, "a%xb%"},
      {"<frame", 7, "<frame"},
      {"<fram>", 7, "<fram>"},
      {"<<frame>", 7, "<<frame>"},  // '<' and its next character are copied
      {"x<", 7, "x<"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(KUtils::substituteFrameNumber(c.pattern, c.frame)), c.expected) << c.pattern;
  EXPECT_EQ(text(KUtils::substituteFrameNumber(nullptr, 1)), "(null)");
}

TEST(SubstituteHashFrameNumber, Templates) {
  // Each run of '#' in the last component becomes the padded number, and the sign counts towards
  // the width, so -3 at width 2 is "-3". Without a '#', the number goes before the extension, and
  // insertDot adds a dot unless one is there already. With no extension it is appended without a
  // dot. A width of zero or less just removes the '#'.
  const struct {
    const char* pattern;
    int width;
    int frame;
    bool insertDot;
    const char* expected;
  } cases[] = {
      {"shot.exr", 4, 7, true, "shot.0007.exr"},
      {"shot.exr", 4, 7, false, "shot0007.exr"},
      {"shot..exr", 4, 7, true, "shot.0007.exr"},
      {"out/img_#.png", 3, 42, true, "out/img_042.png"},
      {"out/a#b#.png", 2, 5, false, "out/a05b05.png"},
      {"frames#/shot.exr", 2, 5, true, "frames#/shot.05.exr"},  // '#' of the folder stays
      {"dir.v2/shot", 4, 7, true, "dir.v2/shot0007"},
      {".exr", 2, 1, true, ".exr01"},
      {"shot", 2, -3, true, "shot-3"},
      {"out/img_##.png", 0, 42, true, "out/img_.png"},
      {"a#/b#", -1, 42, true, "a#/b"},
  };
  for (const auto& c : cases) {
    char out[64];
    KUtils::substituteHashFrameNumber(c.pattern, c.width, c.frame, out, sizeof out, c.insertDot);
    EXPECT_STREQ(out, c.expected) << c.pattern << " width " << c.width;
  }
}

TEST(SubstituteHashFrameNumber, BoundsAndNulls) {
  char out[8];
  std::fill(std::begin(out), std::end(out), '#');
  KUtils::substituteHashFrameNumber("image.exr", 4, 1, out, 6, true);
  // Both strings have length 7 so that the comparison goes past the terminator: five characters
  // and the zero fill the 6 bytes allowed, and the '#' behind them must survive.
  EXPECT_EQ(std::string(out, 7), std::string("image\0#", 7));

  // A huge width fills the output with padding.
  KUtils::substituteHashFrameNumber("f#", 2000000000, 5, out, sizeof out, true);
  // Seven characters and the terminator fill the 8 bytes, so the digit 5 at the far end of the
  // padding is cut off.
  EXPECT_STREQ(out, "f000000");

  KUtils::substituteHashFrameNumber(nullptr, 4, 1, out, sizeof out, true);
  EXPECT_STREQ(out, "");
  KUtils::substituteHashFrameNumber("a", 4, 1, nullptr, 8, true);  // nothing to write to
}

TEST(PathBuffers, CollapseSeparators) {
  // The last separator of a run is the one kept, so "c/\d" becomes "c\d". The double backslash of
  // a server name shrinks as well, so this does not suit such paths.
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"a//b\\\\c/\\d", "a/b\\c\\d"}, {"\\\\srv\\x", "\\srv\\x"}, {"a/", "a/"}, {"", ""},
  };
  for (const auto& c : cases) {
    std::string buffer = c.path;
    KUtils::collapseSeparators(buffer.data());
    // The edit shortens the text but not the string's own size, so the comparison stops at the
    // terminator.
    EXPECT_STREQ(buffer.c_str(), c.expected) << c.path;
  }
}

TEST(PathBuffers, StripTrailingSeparators) {
  const struct {
    // One separator is left when the path consists of nothing else: "///" becomes "/".
    const char* path;
    const char* expected;
  } cases[] = {{"a/b//", "a/b"}, {"a\\", "a"}, {"/", "/"}, {"///", "/"}, {"a", "a"}, {"", ""}};
  for (const auto& c : cases) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%s", c.path);
    KUtils::stripTrailingSeparators(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.expected) << c.path;
  }
  char unterminated[3] = {'a', '/', '/'};
  KUtils::stripTrailingSeparators(unterminated, 3);
  // With no terminator within the given size the length is unknown, and the buffer is left
  // untouched.
  EXPECT_EQ(std::string(unterminated, 3), "a//");
}

TEST(PathBuffers, SetPathSeparators) {
  // The count adds characters replaced and characters removed: in "a\/b" the backslash is
  // converted and the slash after it dropped, which makes 2. A leading pair survives, so "\\srv\x"
  // counts three replacements and "///x" one removal. A separator of 0 means '/'.
  const struct {
    const char* path;
    char separator;
    const char* expected;
    int changed;
  } cases[] = {
      {"a\\b/c", 0, "a/b/c", 1},
      {"a\\b/c", '\\', "a\\b\\c", 1},
      {"a//b", '/', "a/b", 1},
      {"a\\/b", '/', "a/b", 2},
      {"\\\\srv\\x", '/', "//srv/x", 3},
      {"///x", '/', "//x", 1},
      {"abc", '/', "abc", 0},
  };
  for (const auto& c : cases) {
    std::string buffer = c.path;
    EXPECT_EQ(KUtils::setPathSeparators(buffer.data(), c.separator), c.changed) << c.path;
    EXPECT_STREQ(buffer.c_str(), c.expected) << c.path;
  }
}

TEST(PathBuffers, AppendPath) {
  // One separator joins the parts, and one already present on either side is reused. In 6 bytes
  // "dir/f" takes five characters and the terminator; in 4 bytes "dir" already fills the buffer.
  const struct {
    const char* buffer;
    const char* component;
    int size;
    const char* expected;
  } cases[] = {
      {"dir", "file", 16, "dir/file"},
      {"dir/", "file", 16, "dir/file"},
      {"dir", "/file", 16, "dir/file"},
      {"dir\\", "\\file", 16, "dir\\file"},
      {"", "file", 16, "file"},
      {"dir", "", 16, "dir"},
      {"dir", "file", 6, "dir/f"},  // cut, terminated
      {"dir", "file", 4, "dir"},
  };
  for (const auto& c : cases) {
    char buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    std::snprintf(buffer, sizeof buffer, "%s", c.buffer);
    KUtils::appendPath(buffer, c.component, c.size);
    EXPECT_STREQ(buffer, c.expected) << c.buffer << " + " << c.component << " in " << c.size;
    // A size of 16 is the whole array, and index 16 would lie outside it.
    if (c.size < 16) {
      EXPECT_EQ(buffer[c.size], '#') << "wrote past size";
    }
  }
  char unterminated[3] = {'a', 'b', 'c'};
  KUtils::appendPath(unterminated, "x", 3);
  // A buffer without a terminator has no end to append at, so it stays as it was.
  EXPECT_EQ(std::string(unterminated, 3), "abc");
}

TEST(ToNativePath, BackslashesBecomeSlashes) {
  // Characters are swapped one for one: the double separator stays, where normalizePath would
  // collapse it.
  EXPECT_EQ(KUtils::toNativePath("C:\\a/b\\\\c"), "C:/a/b//c");
  EXPECT_EQ(KUtils::toNativePath(nullptr), "");
}

}  // namespace

// The installer's file utilities on a scratch folder, and the one join of
// payload names under a destination.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "installer_file_utils.h"
#include "kutils/streams/pmem_stream.h"
#include "payload_test_support.h"

using namespace InstallerFileUtils;
using PayloadTest::ScratchDir;
using KUtils::CharString;
using KUtils::ErrorCode;

namespace {

void touch(const std::string& path) { ASSERT_TRUE(PayloadTest::writeFile(path, PayloadTest::bytesOf("x"))); }
bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

TEST(InstallerFileUtils, CommonRootTable) {
  struct Case {
    const char *a, *b, *root;
  };
  const Case cases[] = {{"/a/b", "/a/c", "/a"},  {"/a", "/b", ""},        {"/a", "/abc", "/a"},
                        {"/a/b/c", "/a/b/c", "/a/b/c"}, {"/a//b/", "/a/b/x", "/a/b"}, {"", "/a", ""}};
  for (const Case& c : cases) {
    const CharString root = commonRoot(c.a, c.b);
    EXPECT_STREQ(root.ptr() ? root.ptr() : "", c.root) << c.a << " | " << c.b;
  }
}

TEST(InstallerFileUtils, PathTextTable) {
  struct Case {
    const char* path;
    bool valid;
  };
  const Case cases[] = {{"C:\\Program Files\\x", true}, {"/opt/app dir/x", true}, {"C:\\a|b", false},
                        {"C:\\a:b", false},             {"a\tb", false},          {"", false},
                        {"x*y", false},                 {"q?", false},            {"\"q\"", false},
                        {"<a>", false},                 {"caf\xc3\xa9", true}};
  for (const Case& c : cases) EXPECT_EQ(isValidPathText(c.path), c.valid) << c.path;
  EXPECT_FALSE(isValidPathText(nullptr));
}

TEST(InstallerFileUtils, CreateAndRemoveDirectoryChains) {
  ScratchDir dir;
  int created = -1;
  EXPECT_EQ(createDirectories((dir.path() + "/x/y/file.txt").c_str(), &created), 0);
  EXPECT_EQ(created, 2);
  EXPECT_TRUE(exists(dir.path() + "/x/y"));
  EXPECT_FALSE(exists(dir.path() + "/x/y/file.txt"));
  EXPECT_EQ(createDirectories((dir.path() + "/x/y/file.txt").c_str(), &created), 0);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(createDirectories(std::string(2000, 'a').c_str(), &created), -1);  // over-long: refused

  // P holds Q and a file; Q holds only R; R is empty: Q and R go.
  const std::string p = dir.path() + "/P";
  ASSERT_EQ(createDirectoriesSimple((p + "/Q/R/").c_str()), 0);
  touch(p + "/keep");
  char top[kPathBufferSize];
  EXPECT_EQ(findTopmostEmptyDirectory((p + "/Q/R").c_str(), top, sizeof top), 2);
  EXPECT_EQ(std::string(top), p + "/Q");
  EXPECT_EQ(removeEmptyDirectoryChain((p + "/Q/R/").c_str()), 2);
  EXPECT_FALSE(exists(p + "/Q"));
  EXPECT_TRUE(exists(p + "/keep"));
}

TEST(InstallerFileUtils, LinksAreNeverFollowed) {
  ScratchDir dir;
  const std::string outside = dir.path() + "/outside";
  ASSERT_EQ(createDirectoriesSimple((outside + "/").c_str()), 0);
  touch(outside + "/victim.log");
  const std::string tree = dir.path() + "/tree";
  ASSERT_EQ(createDirectoriesSimple((tree + "/sub/").c_str()), 0);
  touch(tree + "/sub/a.log");
  touch(tree + "/b.txt");
  ASSERT_EQ(symlink(outside.c_str(), (tree + "/link").c_str()), 0);
  touch(tree + "/.hidden.log");
  ASSERT_EQ(createDirectoriesSimple((tree + "/dir.log/").c_str()), 0);
  // a.log, .hidden.log and the folder dir.log match; the folder stays.
  EXPECT_EQ(deleteFilesRecursive(tree.c_str(), "*.log", false), 3);
  EXPECT_FALSE(exists(tree + "/.hidden.log"));
  EXPECT_TRUE(exists(tree + "/dir.log"));
  EXPECT_TRUE(exists(outside + "/victim.log"));
  EXPECT_TRUE(exists(tree + "/b.txt"));
  EXPECT_FALSE(exists(tree + "/sub/a.log"));
  EXPECT_EQ(deleteFilesRecursive(nullptr, "*", false), -1);

  // An empty directory reached through a link is not part of a chain.
  const std::string chain = dir.path() + "/c";
  ASSERT_EQ(createDirectoriesSimple((chain + "/d/").c_str()), 0);
  ASSERT_EQ(symlink((chain + "/d").c_str(), (dir.path() + "/dlink").c_str()), 0);
  EXPECT_EQ(removeEmptyDirectoryChain((dir.path() + "/dlink").c_str()), 0);
  EXPECT_TRUE(exists(chain + "/d"));
}

TEST(InstallerFileUtils, FreeSpaceOfAMissingPathComesFromItsParent) {
  ScratchDir dir;
  uint64_t parent = 0, missing = 0;
  ASSERT_FALSE(getDiskFreeSpace(dir.path().c_str(), &parent));
  ASSERT_FALSE(getDiskFreeSpace((dir.path() + "/new/sub").c_str(), &missing));
  EXPECT_GT(missing, 0u);
  EXPECT_EQ(std::string(findExistingParent((dir.path() + "/new/sub").c_str()).ptr()), dir.path());
  const ErrorCode error = getDiskFreeSpace("relative/nowhere", &missing);
  ASSERT_TRUE(error);
  EXPECT_STREQ(error.head()->message, "There is no parent directory of the chosen \"relative/nowhere\" directory that exists");
}

TEST(InstallerFileUtils, ReadsAreWholeOrFail) {
  ScratchDir dir;
  ASSERT_TRUE(PayloadTest::writeFile(dir.file("f"), PayloadTest::bytesOf("hello")));
  int64_t size = 0;
  char* buffer = nullptr;
  ASSERT_FALSE(readFileBuf(dir.file("f").c_str(), &size, &buffer));
  EXPECT_EQ(size, 5);
  EXPECT_STREQ(buffer, "hello");
  std::free(buffer);
  buffer = nullptr;
  EXPECT_EQ(readFileBuf("", &size, &buffer).getErrorCode(0), -1);

  PMemStream stream(64);
  char out[16];
  ErrorCode error = readStream(&stream, 0, out);
  EXPECT_STREQ(error.head()->message, "Empty output buffer");
}

TEST(InstallerFileUtils, AccessCheckAndTemporaryFiles) {
  ScratchDir dir;
  const ValueOrError<bool> access = directoryAccessCheck(dir.path().c_str());
  ASSERT_TRUE(access.hasValue());
  EXPECT_TRUE(access.value());
  const ValueOrError<bool> empty = directoryAccessCheck("");
  ASSERT_FALSE(empty.hasValue());
  EXPECT_STREQ(empty.error().head()->message, "Can not check the access of empty directory name");

  CharString path;
  ASSERT_EQ(createTemporaryFile(path), 0);
  struct stat info;
  ASSERT_EQ(stat(path.ptr(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(std::string(path.ptr()).find("/klinstall"), std::string::npos);
  EXPECT_EQ(deleteFileUtf8(path.ptr()), 0);
}

TEST(PayloadNames, OnlyRelativeNamesWithoutDotsJoin) {
  struct Case {
    const char* name;
    bool accepted;
  };
  const Case cases[] = {{"bin/app", true},      {"doc\\readme.txt", true}, {"/etc/passwd", false},
                        {"\\share", false},     {"C:evil", false},         {"\\\\server\\x", false},
                        {"a/../../b", false},   {"..", false},             {"a//b", false},
                        {"a/./b", false},       {"a/", false},             {"", false},
                        {"ok.name..txt", true}};
  for (const Case& c : cases) {
    CharString joined;
    EXPECT_EQ(!joinPayloadPath("/opt/dest", c.name, joined), c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_EQ(std::string(joined.ptr()).rfind("/opt/dest/", 0), 0u);
    }
  }
}

TEST(PayloadNames, LinksBelowTheDestinationAndExistingFilesAreRefused) {
  ScratchDir dir;
  const std::string dest = dir.path() + "/dest";
  const std::string outside = dir.path() + "/outside";
  ASSERT_EQ(createDirectoriesSimple((dest + "/").c_str()), 0);
  ASSERT_EQ(createDirectoriesSimple((outside + "/").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (dest + "/lib").c_str()), 0);

  CharString joined;
  EXPECT_TRUE(joinPayloadPath(dest.c_str(), "lib/x.so", joined));
  int fd = -1;
  EXPECT_TRUE(createPayloadFile(dest.c_str(), "lib/x.so", 0644, fd));
  EXPECT_FALSE(exists(outside + "/x.so"));

  ASSERT_FALSE(createPayloadFile(dest.c_str(), "bin/new/app", 0755, fd));
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "z", 1), 1);
  close(fd);
  EXPECT_TRUE(exists(dest + "/bin/new/app"));
  EXPECT_TRUE(createPayloadFile(dest.c_str(), "bin/new/app", 0755, fd));  // exclusive

  ASSERT_EQ(symlink((outside + "/target").c_str(), (dest + "/dangling").c_str()), 0);
  EXPECT_TRUE(createPayloadFile(dest.c_str(), "dangling", 0644, fd));
  EXPECT_FALSE(exists(outside + "/target"));
}

}  // namespace

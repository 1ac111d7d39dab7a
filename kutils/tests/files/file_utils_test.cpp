/*
 * Exercises the file helpers on real files, mostly inside a ScratchDir made per test. Functions
 * that change the disk return an ErrorCode, which is false on success; its head record holds the
 * function name, the number and the message. The queries report failure through plain values
 * instead: an errno number, -1, 0, false or a null FILE pointer. Paths may use backslashes as
 * separators, and several cases mix both kinds.
 */
#include "kutils/files/file_utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "scratch_dir.h"

namespace {

using KUtils::ErrorCode;

// ErrorCode converts to true when it holds an error. The head's message must not be null, since
// std::string cannot be built from a null pointer.
std::string message(const ErrorCode& e) { return e ? e.head()->message : "(success)"; }
// A record may carry no function name, so a null one is shown as "(none)", the same as success.
std::string where(const ErrorCode& e) { return e && e.head()->where ? e.head()->where : "(none)"; }

void writeFile(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

std::string fileContents(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. If stat fails,
// the zeroed struct makes the result 0.
mode_t permissions(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(CreatePath, CreatesEveryMissingDirectory) {
  ScratchDir dir;
  // The cases share one directory and run in order: the second repeats the first to show that
  // existing directories are no error.
  const struct {
    std::string path;
    std::string created;
  } cases[] = {
      {dir / "a/b/c", dir / "a/b/c"},
      {dir / "a/b/c", dir / "a/b/c"},  // all present already
      {dir.path() + "\\x\\y\\", dir / "x/y"},
      {dir / "p//q", dir / "p/q"},
  };
  for (const auto& c : cases) {
    const ErrorCode error = KUtils::createPath(c.path.c_str());
    EXPECT_FALSE(error) << c.path << ": " << message(error);
    EXPECT_TRUE(std::filesystem::is_directory(c.created)) << c.path;
  }
}

TEST(CreatePath, FileInTheWay) {
  ScratchDir dir;
  writeFile(dir / "a", "x");
  const ErrorCode error = KUtils::createPath((dir / "a/b").c_str());
  ASSERT_TRUE(error);
  EXPECT_EQ(where(error), "createPathImpl");
  // An existing entry is reported as 183, not as errno's EEXIST. The message names the prefix that
  // failed, "a/" with its separator, rather than the whole path.
  EXPECT_EQ(error.getErrorCode(0), 183);
  EXPECT_EQ(message(error), dir / "a/ already exists, but is not a valid directory");
  EXPECT_FALSE(std::filesystem::exists(dir / "a/b"));
}

TEST(CreatePath, ArgumentErrors) {
  // A text of exactly kMaxPathLength characters is already too long.
  const std::string tooLong(KUtils::kMaxPathLength, 'a');
  const struct {
    const char* path;
    const char* message;
  } cases[] = {
      {nullptr, "Empty string argument"},
      {"", "Empty string argument"},
      {tooLong.c_str(), "Path length exceeds MAX_PATH"},
  };
  // These errors are found before any system call, so their number is -1 and not an errno value.
  for (const auto& c : cases) {
    const ErrorCode error = KUtils::createPath(c.path);
    ASSERT_TRUE(error);
    EXPECT_EQ(error.getErrorCode(0), -1);
    EXPECT_EQ(message(error), c.message);
    EXPECT_EQ(where(error), "createPathImpl");
  }
}

TEST(CreatePath, SystemFailureNamesThePrefix) {
  ScratchDir dir;
  const std::string longName(300, 'n');  // longer than a file name may be
  const ErrorCode error = KUtils::createPath((dir / longName + "/sub").c_str());
  ASSERT_TRUE(error);
  EXPECT_EQ(error.getErrorCode(0), ENAMETOOLONG);
  // The literal 36 is Linux's value of ENAMETOOLONG. This error too names the prefix up to the
  // component that failed, without "sub".
  EXPECT_EQ(message(error), dir / longName + "/ (36) File name too long");
}

TEST(DeleteFile, MissingFileIsDeleted) {
  ScratchDir dir;
  writeFile(dir / "f", "x");
  EXPECT_FALSE(KUtils::deleteFile((dir / "f").c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir / "f"));
  // The file is gone by now; deleting it again still counts as success.
  EXPECT_FALSE(KUtils::deleteFile((dir / "f").c_str()));

  const ErrorCode error = KUtils::deleteFile(dir.path().c_str());  // a directory
  ASSERT_TRUE(error);
  EXPECT_EQ(where(error), "deleteFileImpl");
  // Linux answers EISDIR when unlink is given a directory; other systems may use another number.
  EXPECT_EQ(error.getErrorCode(0), EISDIR);
  EXPECT_EQ(message(error), "(21) Is a directory");
}

TEST(MoveFile, ReplacesTheDestination) {
  ScratchDir dir;
  writeFile(dir / "src", "new");
  writeFile(dir / "dst", "old");
  // The destination exists and is written with a backslash, so this covers replacement and
  // separator conversion at once.
  EXPECT_FALSE(KUtils::moveFile((dir / "src").c_str(), (dir.path() + "\\dst").c_str()));
  EXPECT_EQ(fileContents(dir / "dst"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "src"));

  const std::string missing = dir / "missing";
  const ErrorCode error = KUtils::moveFile(missing.c_str(), (dir / "dst").c_str());
  ASSERT_TRUE(error);
  EXPECT_EQ(where(error), "KUtils::moveFile");
  EXPECT_EQ(error.getErrorCode(0), ENOENT);
  // The message quotes the source path, unlike the one from deleteFile, which holds just the
  // number and text.
  EXPECT_EQ(message(error), "'" + missing + "' (2) No such file or directory");
}

TEST(RemoveDirectory, OnlyEmptyDirectories) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "full/inner");
  std::filesystem::create_directories(dir / "empty");
  EXPECT_FALSE(KUtils::removeDirectory((dir / "empty").c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir / "empty"));

  // A missing directory is an error here, whereas deleteFile accepts a missing file. A directory
  // with contents is refused and not emptied.
  const struct {
    std::string path;
    int code;
    const char* message;
  } cases[] = {
      {dir / "full", ENOTEMPTY, "(39) Directory not empty"},
      {dir / "none", ENOENT, "(2) No such file or directory"},
      {"", -1, "Empty string argument"},
  };
  for (const auto& c : cases) {
    const ErrorCode error = KUtils::removeDirectory(c.path.c_str());
    ASSERT_TRUE(error) << c.path;
    EXPECT_EQ(where(error), "KUtils::removeDirectory");
    EXPECT_EQ(error.getErrorCode(0), c.code);
    EXPECT_EQ(message(error), c.message);
  }
  EXPECT_TRUE(KUtils::removeDirectory(nullptr));
}

TEST(SetPathRWByAll, OwnerReadWrite) {
  ScratchDir dir;
  writeFile(dir / "f", "x");
  chmod((dir / "f").c_str(), 0444);
  std::filesystem::create_directories(dir / "d");
  chmod((dir / "d").c_str(), 0555);
  EXPECT_FALSE(KUtils::setPathRWByAll((dir / "f").c_str()));
  // Owner access is granted and the rights of group and others are removed: 0444 becomes 0600. A
  // directory also gets the execute bit, needed to enter it, so 0555 becomes 0700.
  EXPECT_EQ(permissions(dir / "f"), 0600u);
  EXPECT_FALSE(KUtils::setPathRWByAll((dir / "d").c_str()));
  EXPECT_EQ(permissions(dir / "d"), 0700u);

  const ErrorCode missing = KUtils::setPathRWByAll((dir / "none").c_str());
  ASSERT_TRUE(missing);
  EXPECT_EQ(where(missing), "KUtils::setPathRWByAll");
  EXPECT_EQ(missing.getErrorCode(0), ENOENT);
  EXPECT_EQ(message(missing), "(2) No such file or directory");
  const ErrorCode empty = KUtils::setPathRWByAll("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(message(empty), "Empty string argument");
}

TEST(PathTests, ExistsAndIsDirectory) {
  ScratchDir dir;
  writeFile(dir / "f", "x");
  std::filesystem::create_directories(dir / "d");
  const struct {
    std::string path;
    bool exists;
    bool directory;
  } cases[] = {
      {dir / "f", true, false},
      {dir / "d", true, true},
      {dir.path() + "\\d\\", true, true},
      {dir / "none", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KUtils::pathExists(c.path.c_str()), c.exists) << c.path;
    EXPECT_EQ(KUtils::isDirectory(c.path.c_str()), c.directory) << c.path;
  }
  EXPECT_FALSE(KUtils::pathExists(nullptr));
  EXPECT_FALSE(KUtils::isDirectory(nullptr));
}

TEST(FileStat, SizeAndTimes) {
  ScratchDir dir;
  const std::string file = dir / "f";
  writeFile(file, "12345");
  // Two different fixed times, so that a mix-up of the two fields would show.
  const timespec times[2] = {{1000000000, 0}, {1200000000, 0}};  // access, modification
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  KUtils::FileStat stat{};
  EXPECT_EQ(KUtils::getFileStat(file.c_str(), stat), 0);
  EXPECT_EQ(stat.size, 5);
  EXPECT_EQ(stat.accessTime, 1000000000);
  EXPECT_EQ(stat.modificationTime, 1200000000);
  // The kernel sets the change time itself and utimensat cannot choose it, so it can only be
  // checked to be later than the times set above.
  EXPECT_GT(stat.changeTime, 1200000000);
  EXPECT_EQ(KUtils::getFileSize(file.c_str()), 5);
  EXPECT_EQ(KUtils::getFileModificationTime(file.c_str()), 1200000000);

  const std::string missing = dir / "none";
  // getFileStat returns the errno value itself, with 0 for success.
  EXPECT_EQ(KUtils::getFileStat(missing.c_str(), stat), ENOENT);
  for (const char* path : {missing.c_str(), "", static_cast<const char*>(nullptr)}) {
    // A size of 0 is valid for an empty file, so failure is -1; for the modification time failure
    // is 0.
    EXPECT_EQ(KUtils::getFileSize(path), -1);
    EXPECT_EQ(KUtils::getFileModificationTime(path), 0);
  }
}

TEST(FileStat, SetModificationTimeKeepsAccessTime) {
  ScratchDir dir;
  const std::string file = dir / "f";
  writeFile(file, "x");
  const timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  EXPECT_FALSE(KUtils::setFileModificationTime(file.c_str(), 1300000007));
  KUtils::FileStat stat{};
  ASSERT_EQ(KUtils::getFileStat(file.c_str(), stat), 0);
  EXPECT_EQ(stat.modificationTime, 1300000007);
  // The system call takes both times together, so the access time must be carried over. Nothing
  // reads the file in between, as a read could move that time.
  EXPECT_EQ(stat.accessTime, 1000000000);

  const ErrorCode missing = KUtils::setFileModificationTime((dir / "none").c_str(), 5);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing.head()->code, ENOENT);
  EXPECT_TRUE(KUtils::setFileModificationTime("", 5));
}

TEST(FopenUtf8, OpensByUtf8Name) {
  ScratchDir dir;
  // The name holds a two-byte and a three-byte UTF-8 character. Reading it back through the slash
  // form below shows that the bytes reached the file system unchanged.
  const std::string name = dir.path() + "\\caf\xC3\xA9 \xE2\x82\xAC.txt";
  FILE* out = KUtils::fopenUtf8(name.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fputs("data", out);
  std::fclose(out);
  EXPECT_EQ(fileContents(dir / "caf\xC3\xA9 \xE2\x82\xAC.txt"), "data");

  EXPECT_EQ(KUtils::fopenUtf8((dir / "none").c_str(), "rb"), nullptr);
  EXPECT_EQ(KUtils::fopenUtf8(nullptr, "rb"), nullptr);
  EXPECT_EQ(KUtils::fopenUtf8(name.c_str(), nullptr), nullptr);
}

}  // namespace

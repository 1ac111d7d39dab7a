/*
 * Checks a file stream on real files in a scratch directory: opening and creating under different
 * flags, reading, writing, seeking and truncating, and looking up a size by path or pattern. Most
 * failures are compared as error text, which starts with the name of the failing method. The
 * parameters given to open or setParams stay in the stream, so a later Open or Create can work
 * from them. File contents are read back through a separate handle after the stream is closed.
 */
#include "kutils/streams/pfile_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "stream_test_util.h"

namespace {

using StreamTest::errorText;
using StreamTest::ScratchDir;
using testing::HasSubstr;
using testing::StartsWith;

constexpr uint32_t kReadWrite = PFileStream::GenericRead | PFileStream::GenericWrite;

// GoogleTest builds a new fixture for each test, so every test starts with an empty directory of
// its own.
class PFileStreamTest : public testing::Test {
 protected:
  ScratchDir m_dir;
};

TEST_F(PFileStreamTest, RefusesToOpenWithoutAName) {
  PFileStream stream;
  EXPECT_EQ(errorText(stream.Open()), "[PFileStream::Open] -1: Empty file name");
  EXPECT_EQ(errorText(stream.open("", kReadWrite, PFileStream::ShareRead, 0)),
            "[PFileStream::Open] -1: Empty file name");
  // Null makes Create use the stored name, which is still empty here.
  EXPECT_EQ(errorText(stream.Create(nullptr, 0)), "[PFileStream::Create] -1: Empty file name");
  EXPECT_EQ(stream.IsOpen(), 0);
}

// A name from outside may lead to a pipe (whose open would wait for a
// writer) or a device: with the regular-file flag both fail at once, while a
// file and a link to it open and read as usual.
TEST_F(PFileStreamTest, TheRegularFileFlagRefusesPipesAndDevicesAtOnce) {
  const std::string file = m_dir.path("mesh.klmesh"), pipe = m_dir.path("pipe.klmesh"), link = m_dir.path("link.klmesh");
  {
    PFileStream out;
    // An ErrorCode converts to true when it holds an error, so ASSERT_FALSE means success.
    ASSERT_FALSE(out.Create(file.c_str(), 0));
    ASSERT_FALSE(out.WriteBuffer("abc", 3));
  }
  // Nobody opens this pipe for writing, so an open that waited for a writer would hang the test.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The link leads to a regular file, so the check has to judge the target and not the link
  // itself.
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  const uint32_t flags = PFileStream::FlagRegularFile;
  for (const std::string& refused : {pipe, std::string("/dev/zero")}) {
    PFileStream in;
    EXPECT_THAT(errorText(in.open(refused.c_str(), PFileStream::GenericRead, PFileStream::ShareRead, flags)),
                HasSubstr("is not a regular file"))
        << refused;
    EXPECT_EQ(in.IsOpen(), 0);
  }
  for (const std::string& opened : {file, link}) {
    PFileStream in;
    ASSERT_FALSE(in.open(opened.c_str(), PFileStream::GenericRead, PFileStream::ShareRead, flags)) << opened;
    char bytes[3] = {};
    int32_t got = 0;
    EXPECT_FALSE(in.Read(bytes, 3, got));
    EXPECT_EQ(std::string(bytes, 3), "abc");
  }
}

TEST_F(PFileStreamTest, FailedOpenKeepsTheParametersForARetry) {
  const std::string path = m_dir.path("later.txt");
  PFileStream stream;
  EXPECT_THAT(errorText(stream.open(path.c_str(), PFileStream::GenericRead, PFileStream::ShareRead, 0)),
              StartsWith("[PFileStream::Open] "));
  EXPECT_EQ(stream.IsOpen(), 0);
  m_dir.write("later.txt", "now");
  // Uses the path and access kept from the failed call, now that the file exists.
  ASSERT_EQ(errorText(stream.Open()), "");
  char buffer[3];
  ASSERT_EQ(errorText(stream.ReadBuffer(buffer, 3)), "");
  EXPECT_EQ(std::string(buffer, 3), "now");
}

TEST_F(PFileStreamTest, OpeningModesDecideWhereWritingStarts) {
  struct Case {
    const char* what;
    bool exists;
    uint32_t access;
    uint32_t flags;
    std::string error;     // the start of the error text; "" for success
    // A failed open leaves the stream closed, for which GetPosition gives -1.
    int64_t position;      // after opening
    std::string contents;  // after writing "XY"
  };
  // ModeAppend starts at the end, 6, when there is write access, and at 0 with read access.
  // Writing from 0 overwrites without cutting: "XY" over "abcdef" gives "XYcdef", while
  // ModeCreateAlways empties the file first and leaves "XY". FlagCreateNew creates a missing file
  // even together with ModeAppend, and refuses an existing one with code 80.
  const Case cases[] = {
      {"existing", true, kReadWrite, PFileStream::ModeOpenExisting, "", 0, "XYcdef"},
      {"existing, missing", false, kReadWrite, PFileStream::ModeOpenExisting, "[PFileStream::Open] ", -1, ""},
      {"append with write access", true, kReadWrite, PFileStream::ModeAppend, "", 6, "abcdefXY"},
      {"append with read access", true, PFileStream::GenericRead, PFileStream::ModeAppend, "", 0, "abcdef"},
      {"open always, missing", false, kReadWrite, PFileStream::ModeOpenAlways, "", 0, "XY"},
      {"open always", true, kReadWrite, PFileStream::ModeOpenAlways | PFileStream::FlagSequential, "", 0, "XYcdef"},
      {"create always", true, kReadWrite, PFileStream::ModeCreateAlways | PFileStream::FlagWriteThrough, "", 0,
       "XY"},
      {"create new, missing", false, kReadWrite, PFileStream::FlagCreateNew | PFileStream::ModeAppend, "", 0, "XY"},
      {"create new", true, kReadWrite, PFileStream::FlagCreateNew, "[PFileStream::Open] 80: (80) ", -1, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = m_dir.path("mode.txt");
    // The cases share one file name, so the file of the previous case has to go first. The result
    // is ignored because there may be none.
    std::remove(path.c_str());
    if (c.exists) m_dir.write("mode.txt", "abcdef");
    PFileStream stream;
    const std::string err = errorText(stream.open(path.c_str(), c.access, PFileStream::ShareRead, c.flags));
    if (c.error.empty()) {
      ASSERT_EQ(err, "");
    } else {
      EXPECT_THAT(err, StartsWith(c.error));
    }
    EXPECT_EQ(stream.GetPosition(), c.position);
    // After a failed open there is nothing to write or close, but the contents are still compared,
    // which shows that a refused file was left as it was.
    if (stream.IsOpen()) {
      int32_t count = -1;
      const KUtils::ErrorCode writeError = stream.Write("XY", 2, count);
      // Without write access the write fails and nothing changes.
      EXPECT_EQ(!writeError, (c.access & PFileStream::GenericWrite) != 0);
      ASSERT_EQ(errorText(stream.Close()), "");
    }
    // A missing file also reads as "", so an empty result does not prove that the file exists.
    EXPECT_EQ(m_dir.read("mode.txt"), c.contents);
  }
}

TEST_F(PFileStreamTest, CreateAlwaysReadsAndWrites) {
  const std::string path = m_dir.write("create.txt", "abcdef");
  struct Case {
    const char* what;
    uint32_t flags;
    std::string error;
    std::string contents;
  };
  const Case cases[] = {
      {"truncating", 0, "", "XY"},
      {"appending", PFileStream::ModeAppend, "", "abcdefXY"},
      {"new only", PFileStream::FlagCreateNew, "[PFileStream::Create] 80: (80) ", "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts back the contents that the previous case may have changed.
    m_dir.write("create.txt", "abcdef");
    PFileStream stream;
    // The stored access is read-only; Create reads and writes all the same.
    ASSERT_EQ(errorText(stream.setParams(path.c_str(), PFileStream::GenericRead, 0, 0)), "");
    // With a null name Create takes the path stored by setParams.
    const std::string err = errorText(stream.Create(nullptr, c.flags));
    if (c.error.empty()) {
      ASSERT_EQ(err, "");
      ASSERT_EQ(errorText(stream.WriteBuffer("XY", 2)), "");
      // The write left the position behind "XY", so the stream goes back to 0. The first byte is
      // then 'X' in the truncated file and 'a' in the appended one.
      ASSERT_EQ(errorText(stream.Seek(0)), "");
      char first = 0;
      ASSERT_EQ(errorText(stream.ReadBuffer(&first, 1)), "");
      EXPECT_EQ(first, c.contents[0]);
    } else {
      EXPECT_THAT(err, StartsWith(c.error));
      EXPECT_THAT(err, HasSubstr("exists"));
      EXPECT_EQ(stream.IsOpen(), 0);
    }
    // Runs after a refused Create too: closing a stream that is not open succeeds.
    ASSERT_EQ(errorText(stream.Close()), "");
    EXPECT_EQ(m_dir.read("create.txt"), c.contents);
  }
}

TEST_F(PFileStreamTest, OpeningTwiceKeepsOneHandle) {
  const std::string path = m_dir.write("twice.txt", "abc");
  PFileStream stream;
  ASSERT_EQ(errorText(stream.open(path.c_str(), kReadWrite, PFileStream::ShareRead, 0)), "");
  ASSERT_EQ(errorText(stream.Seek(2)), "");
  // Opening an open stream starts again from the stored parameters, so the position goes from 2
  // back to 0. One Close is enough afterwards.
  ASSERT_EQ(errorText(stream.Open()), "");
  EXPECT_EQ(stream.IsOpen(), 1);
  EXPECT_EQ(stream.GetPosition(), 0);
  ASSERT_EQ(errorText(stream.Close()), "");
  EXPECT_EQ(stream.IsOpen(), 0);
}

TEST_F(PFileStreamTest, ClosedStreamReportsNoSizeOrPosition) {
  PFileStream stream;
  EXPECT_EQ(stream.GetSize(), -1);
  EXPECT_EQ(stream.GetPosition(), -1);
  EXPECT_EQ(errorText(stream.Close()), "");
  EXPECT_EQ(errorText(stream.Close()), "");
  EXPECT_EQ(stream.IsOpen(), 0);
  EXPECT_THAT(errorText(stream.Flush()), StartsWith("[PFileStream::Flush] "));
  // Starts at -1, so the 0 below shows that Write sets the count even when it fails.
  int32_t count = -1;
  EXPECT_THAT(errorText(stream.Write("a", 1, count)), StartsWith("[PFileStream::Write] "));
  EXPECT_EQ(count, 0);
  EXPECT_THAT(errorText(stream.Truncate()), StartsWith("[PFileStream::Truncate] "));
}

TEST_F(PFileStreamTest, ReadsWhatIsThereThenNothing) {
  const std::string path = m_dir.write("forty.bin", std::string(40, 'f'));
  PFileStream stream;
  ASSERT_EQ(errorText(stream.open(path.c_str(), PFileStream::GenericRead, PFileStream::ShareRead, 0)), "");
  char buffer[100];
  int32_t count = -1;
  // Asking for 100 bytes of a 40-byte file is no error: the first read gives 40 and the next one
  // gives 0, so the end shows in the count.
  EXPECT_EQ(errorText(stream.Read(buffer, 100, count)), "");
  EXPECT_EQ(count, 40);
  EXPECT_EQ(errorText(stream.Read(buffer, 100, count)), "");
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(stream.IsEOF());
  EXPECT_EQ(stream.GetSize(), 40);
}

TEST_F(PFileStreamTest, WritingBeyondTheEndExtendsAndTruncateCuts) {
  PFileStream stream;
  ASSERT_EQ(errorText(stream.Create(m_dir.path("sparse.bin").c_str(), 0)), "");
  // Goes to position 5 of an empty file. The 3 bytes written there make the size 8, and the gap
  // before them is filled with zeros.
  ASSERT_EQ(errorText(stream.SeekEnd(5)), "");
  ASSERT_EQ(errorText(stream.WriteStr("end")), "");
  EXPECT_EQ(stream.GetSize(), 8);
  ASSERT_EQ(errorText(stream.Flush()), "");
  // Position 8 less 6 is 2, and Truncate cuts the file at the current position, so both remaining
  // bytes come from the gap.
  ASSERT_EQ(errorText(stream.SeekOff(-6)), "");
  ASSERT_EQ(errorText(stream.Truncate()), "");
  EXPECT_EQ(stream.GetSize(), 2);
  ASSERT_EQ(errorText(stream.Close()), "");
  EXPECT_EQ(m_dir.read("sparse.bin"), std::string(2, '\0'));
}

TEST_F(PFileStreamTest, AcceptsBackslashSeparators) {
  std::filesystem::create_directory(m_dir.path("sub"));
  m_dir.write("sub/file.txt", "x");
  // On POSIX systems a backslash is an ordinary character in a file name, so open and getFileSize
  // both have to turn it into a slash to find the file.
  std::string path = m_dir.path("sub") + "\\file.txt";
  PFileStream stream;
  EXPECT_EQ(errorText(stream.open(path.c_str(), PFileStream::GenericRead, PFileStream::ShareRead, 0)), "");
  EXPECT_EQ(stream.getFileSize(path.c_str()), 1);
}

TEST_F(PFileStreamTest, FileSizeOfThePathOrItsFirstMatch) {
  m_dir.write("alpha.dat", std::string(12, 'a'));
  m_dir.write("[b].txt", std::string(7, 'b'));
  // Const and not opened: the size lookup works from the path alone and leaves the stream closed.
  const PFileStream stream;
  struct Case {
    std::string path;
    int64_t size;
  };
  // "*" and "?" make the last part a pattern, and the size is that of a matching file. If brackets
  // formed a set, "[b]*" would look for names that begin with b and miss the 7-byte file.
  const Case cases[] = {
      {m_dir.path("alpha.dat"), 12},
      {m_dir.path("missing.dat"), -1},
      {m_dir.path("*.dat"), 12},
      {m_dir.path("al?ha.*"), 12},
      {m_dir.path("*.none"), -1},
      // Brackets are no wildcards.
      {m_dir.path("[b]*"), 7},
      {m_dir.path("b*"), -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(stream.getFileSize(c.path.c_str()), c.size);
  }
  EXPECT_EQ(stream.getFileSize(nullptr), -1);
  EXPECT_EQ(stream.IsOpen(), 0);
}

}  // namespace

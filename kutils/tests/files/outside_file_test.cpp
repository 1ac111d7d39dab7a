/*
 * Checks reading files named by outside data: readOutsideFile returns an empty text on success and
 * the reason otherwise, and fills the contents only on success. Refusals cover files over the cap
 * and anything that is not a regular file, also when reached through a link. An optional check of
 * the first bytes can turn a file down before the rest is read. Time limits guard against a read
 * that blocks or does not end.
 */
#include "kutils/files/outside_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "scratch_dir.h"

namespace {

using KUtils::readOutsideFile;

void writeFile(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

TEST(ReadOutsideFile, ReadsRegularFilesAndLinksToThemAndRefusesTheRest) {
  ScratchDir dir;
  // The explicit length keeps the zero byte and what follows: 7 characters, the zero and "tail"
  // make 12. Without it the string would end at the zero.
  writeFile(dir / "scene.klscene", std::string("{\"a\":1}\0tail", 12));
  ASSERT_EQ(symlink((dir / "scene.klscene").c_str(), (dir / "link.klscene").c_str()), 0);
  // The pipe has no writer, so an ordinary blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo((dir / "pipe.klscene").c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir / "pipe.klscene").c_str(), (dir / "pipe_link.klscene").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero_link.ies").c_str()), 0);
  // One byte over the cap of 4096; "exact.cube" below has just 4096 and is read, so the cap is
  // inclusive.
  writeFile(dir / "big.cube", std::string(4097, 'x'));
  // A backslash is part of a name here; a name written with backslashes as
  // separators is found through them too.
  writeFile(dir / "back\\slash.json", "{}");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  writeFile(dir / "sub/windows.json", "[1]");
  writeFile(dir / "exact.cube", std::string(4096, 'x'));
  const struct {
    std::string path;
    uint64_t cap;
    std::string failure;  // empty: read
    size_t size;
  } cases[] = {
      {dir / "scene.klscene", 1 << 20, "", 12},
      {dir / "link.klscene", 1 << 20, "", 12},
      {dir / "exact.cube", 4096, "", 4096},
      {dir / "big.cube", 4096, "larger than 4096 bytes", 0},
      {"/dev/zero", KUtils::kMaxSceneFileBytes, "not a regular file", 0},
      {dir / "zero_link.ies", KUtils::kMaxProfileFileBytes, "not a regular file", 0},
      {dir / "pipe.klscene", 1 << 20, "not a regular file", 0},
      {dir / "pipe_link.klscene", 1 << 20, "not a regular file", 0},
      {dir.path(), 1 << 20, "not a regular file", 0},
      {dir / "missing.json", 1 << 20, "No such file or directory", 0},
      {dir / "back\\slash.json", 1 << 20, "", 2},
      {dir / "sub\\windows.json", 1 << 20, "", 3},
      {"", 1 << 20, "no file named", 0},
  };
  for (const auto& c : cases) {
    // The old contents must go even when the file is refused: a leftover would give a size of 9
    // instead of 0.
    std::string contents = "left over";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(readOutsideFile(c.path.c_str(), c.cap, contents), c.failure) << c.path;
    EXPECT_EQ(contents.size(), c.size) << c.path;
    // Nothing waits for a writer or reads a device to its end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.path;
  }
  std::string contents;
  EXPECT_EQ(readOutsideFile(nullptr, 1, contents), "no file named");
}

TEST(ReadOutsideFile, KeepsEveryByteOfTheFile) {
  ScratchDir dir;
  std::string bytes;
  // 7 is odd, so i * 7 runs through all 256 byte values, including zero and line ends. The length
  // is no multiple of 4096, so a reader working in such blocks ends on a partial one.
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7));
  writeFile(dir / "data.bin", bytes);
  std::string contents;
  ASSERT_EQ(readOutsideFile((dir / "data.bin").c_str(), bytes.size(), contents), "");
  EXPECT_EQ(contents, bytes);
}

// A reader that knows how its files start checks the first bytes before it
// reads the rest: a sparse gigabyte costs a few KiB.
TEST(ReadOutsideFile, AFileThatDoesNotStartAsItsKindIsRefusedByItsFirstBytes) {
  // White space or a UTF-8 byte order mark may precede the brace, but a mark alone is not enough.
  // The view with zero bytes needs its length given, or it would be empty.
  const struct {
    std::string_view first;
    bool object;
  } starts[] = {{"{", true},          {" \r\n\t{\"a\":1}", true}, {"\xEF\xBB\xBF{", true}, {"", false},
                {"[1]", false},       {std::string_view("\0\0{", 3), false}, {"x{", false},
                {"\xEF\xBB\xBF", false}};
  for (const auto& c : starts) EXPECT_EQ(KUtils::startsAsJsonObject(c.first), c.object) << c.first;

  ScratchDir dir;
  writeFile(dir / "scene.klscene", "{\"a\": 1}");
  writeFile(dir / "sparse.klscene", "");
  // Growing an empty file this way allocates almost no disk space, and it reads as zeros, which
  // are neither white space nor a brace.
  ASSERT_EQ(::truncate((dir / "sparse.klscene").c_str(), off_t{1} << 30), 0);
  std::string contents;
  EXPECT_EQ(readOutsideFile((dir / "scene.klscene").c_str(), 1 << 20, contents, &KUtils::startsAsJsonObject, "a scene"),
            "");
  EXPECT_EQ(contents, "{\"a\": 1}");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(readOutsideFile((dir / "sparse.klscene").c_str(), KUtils::kMaxSceneFileBytes, contents,
                            &KUtils::startsAsJsonObject, "a scene"),
            "does not start as a scene");
  // Capacity, not size, is tested: a buffer reserved for the whole gigabyte and then cleared would
  // have size 0 but still show here.
  EXPECT_EQ(contents.capacity() < (1u << 20), true);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

}  // namespace

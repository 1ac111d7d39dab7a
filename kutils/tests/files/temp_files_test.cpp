/*
 * Exercises the temp-file and work-directory helpers against the real file system and environment.
 * Apart from the default-folder test, files and directories are made under a ScratchDir, and
 * results held in a CharString are compared through text(). Environment variables belong to the
 * whole process, so ScopedVariable puts them back after a case. Tests that depend on the first
 * read of a cached value run through runInChild, where a result of 0 stands for success.
 */
#include "kutils/files/temp_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "scratch_dir.h"
#include "string_text.h"

namespace {

using KUtils::CharString;

// Uses lstat, so a symbolic link at the path would be reported as a link and fail the type checks
// of the callers. If the call fails, the zeroed struct is returned and those type checks fail too,
// instead of reading garbage.
struct stat statOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Sets (or, for null, removes) a variable for the life of the object.
class ScopedVariable {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object; the callers pass
  // literals.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // Copied before the variable is changed, because setenv and unsetenv may invalidate what
    // getenv returned.
    if (old != nullptr) saved_ = old;
    // Needed besides saved_, which is empty both for an unset variable and for one set to an empty
    // string.
    hadValue_ = old != nullptr;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (hadValue_) {
      setenv(name_, saved_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, possibly over a newer value.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::string saved_;
  bool hadValue_;
};

TEST(GetTempFolder, CachedFolderEndsInSeparator) {
  const char* first = KUtils::getTempFolder();
  // The text is copied as well as the pointer: comparing addresses alone would miss a buffer
  // rewritten in place.
  const std::string folder = first;
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  ScopedVariable changed("TMPDIR", "/somewhere/else");
  EXPECT_EQ(KUtils::getTempFolder(), first);
  EXPECT_EQ(std::string(KUtils::getTempFolder()), folder);
}

// Unlike the cached form, this overload must follow TMPDIR on each call, since the cases change it
// within one process.
TEST(GetTempFolder, IntoBufferWithoutTrailingSeparator) {
  // 102 characters, too long for the 64-byte buffer below.
  const std::string longFolder = "/" + std::string(100, 'x') + "/";
  const struct {
    const char* tmpdir;
    int size;
    const char* expected;
  } cases[] = {
      {"/var/tmp//", 64, "/var/tmp"},
      {"/var/tmp", 64, "/var/tmp"},
      {nullptr, 64, "/tmp"},
      {"", 64, "/tmp"},
      {longFolder.c_str(), 64, "/tmp"},  // does not fit: the fallback
  };
  for (const auto& c : cases) {
    ScopedVariable tmpdir("TMPDIR", c.tmpdir);
    char buffer[64];
    KUtils::getTempFolder(buffer, c.size);
    EXPECT_STREQ(buffer, c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

TEST(CreateTempDirectory, NewPrivateDirectory) {
  ScratchDir dir;
  // Nothing here creates "deeper", so the call has to make the missing parent itself.
  const std::string prefix = dir / "deeper/run_";
  CharString first;
  CharString second;
  ASSERT_EQ(KUtils::createTempDirectory(first, prefix.c_str()), 0);
  ASSERT_EQ(KUtils::createTempDirectory(second, prefix.c_str()), 0);
  EXPECT_NE(text(first), text(second));
  for (const CharString* made : {&first, &second}) {
    const std::string path = text(*made);
    // With a start position of 0, rfind can match only at the front, which makes this a
    // starts-with test.
    EXPECT_EQ(path.rfind(prefix, 0), 0u) << path;
    const struct stat info = statOf(path);
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << path;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << path;
    EXPECT_TRUE(std::filesystem::is_empty(path));
  }
}

TEST(CreateTempDirectory, DefaultsToTheTemporaryFolder) {
  CharString made;
  ASSERT_EQ(KUtils::createTempDirectory(made, nullptr), 0);
  const std::string path = text(made);
  EXPECT_EQ(path.rfind(std::string(KUtils::getTempFolder()) + "morvo_tmp_", 0), 0u) << path;
  EXPECT_TRUE(std::filesystem::is_directory(path));
  // This directory lies outside any scratch directory, so the test has to delete it itself.
  std::filesystem::remove(path);
}

// "file" is a regular file, so no directory can be made below it and no choice of name helps. The
// "stale" content shows that the output is reset to null on failure.
TEST(CreateTempDirectory, FailsAfterAllAttempts) {
  ScratchDir dir;
  std::ofstream(dir / "file") << "x";
  CharString made("stale");
  EXPECT_EQ(KUtils::createTempDirectory(made, (dir / "file/sub_").c_str()), -1);
  EXPECT_EQ(made.ptr(), nullptr);
}

TEST(CreateUniqueFile, NewEmptyPrivateFiles) {
  ScratchDir dir;
  const std::string prefix = dir / "cache_";
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    CharString name;
    ASSERT_TRUE(KUtils::createUniqueFile(name, prefix.c_str(), ".tmp"));
    const std::string path = text(name);
    // 7 generated characters plus the 4 of ".tmp".
    ASSERT_EQ(path.size(), prefix.size() + 7 + 4) << path;
    EXPECT_EQ(path.rfind(prefix, 0), 0u);
    EXPECT_EQ(path.substr(path.size() - 4), ".tmp");
    // Searching from the end of the prefix, the first character outside the alphabet must be the
    // dot of ".tmp"; this proves that the generated part uses lower-case letters and digits only.
    EXPECT_EQ(path.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", prefix.size()), path.size() - 4) << path;
    const struct stat info = statOf(path);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    names.insert(path);
  }
  EXPECT_EQ(names.size(), 50u);
}

TEST(CreateUniqueFile, ReportsFailure) {
  ScratchDir dir;
  CharString name("stale");
  // The parent "missing" is not created: unlike createTempDirectory, this function fails when the
  // folder is absent.
  EXPECT_FALSE(KUtils::createUniqueFile(name, (dir / "missing/x_").c_str(), nullptr));
  EXPECT_EQ(name.ptr(), nullptr);
}

TEST(TempFilesConcurrency, UniqueFilesFromManyThreads) {
  ScratchDir dir;
  const std::string prefix = dir / "t_";
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  // Sized before the threads start and not resized afterwards, so the references they hold stay
  // valid. Each thread appends to its own list and needs no lock.
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (auto& list : made) {
    threads.emplace_back([&prefix, &list] {
      for (int i = 0; i < kEach; ++i) {
        CharString name;
        if (KUtils::createUniqueFile(name, prefix.c_str(), nullptr)) list.emplace_back(name.ptr());
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> names;
  for (const auto& list : made) names.insert(list.begin(), list.end());
  // A failed creation or a name handed out twice would leave fewer than 4 * 25 = 100 names.
  EXPECT_EQ(names.size(), static_cast<size_t>(kThreads * kEach));
}

TEST(TempFilesConcurrency, FirstTempFolderCallsRace) {
  // In a fresh process the folder is determined by whichever thread comes
  // first; every thread gets the one buffer.
  EXPECT_EQ(runInChild([] {
              std::vector<const char*> seen(8);
              std::vector<std::thread> threads;
              for (auto& s : seen) threads.emplace_back([&s] { s = KUtils::getTempFolder(); });
              for (auto& t : threads) t.join();
              for (const char* s : seen) {
                // Compares addresses, not text: equal strings in separate buffers would fail.
                if (s != seen[0] || std::string(s).empty()) return 1;
              }
              return 0;
            }),
            0);
}

TEST(TempNameGenerator, SequenceFollowsTheSeed) {
  KUtils::TempNameGenerator a(1700000000);
  KUtils::TempNameGenerator b(1700000000);
  KUtils::TempNameGenerator c(1700000001);
  std::set<uint64_t> seen;
  for (int i = 0; i < 100; ++i) {
    const uint64_t value = a.next();
    EXPECT_EQ(value, b.next());
    // Seeds one apart must differ at each step, not just at the start.
    EXPECT_NE(value, c.next());
    seen.insert(value);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// The work directory's variable is read once per process, so each case runs
// in a child process of its own.
TEST(GetWorkDirectory, VariableOrDataFolder) {
  ScratchDir dir;
  EXPECT_EQ(runInChild([&] {
              setenv("MORVO_GROUP_WORK_DIR", "/configured/work", 1);
              const bool first = text(KUtils::getWorkDirectory()) == "/configured/work";
              setenv("MORVO_GROUP_WORK_DIR", "/changed", 1);
              // The second call still gives the first value although the variable has changed,
              // which shows that it was cached.
              return first && text(KUtils::getWorkDirectory()) == "/configured/work" ? 0 : 1;
            }),
            0);

  const std::string data = dir / "data/home";
  EXPECT_EQ(runInChild([&] {
              unsetenv("MORVO_GROUP_WORK_DIR");
              setenv("XDG_DATA_HOME", data.c_str(), 1);
              const bool named = text(KUtils::getWorkDirectory()) == data + "/MorvoGroup";
              return named && std::filesystem::is_directory(data) ? 0 : 1;
            }),
            0);

  // A data folder that cannot be made falls back to the system's.
  std::ofstream(dir / "blocked") << "x";
  const std::string system = dir / "system";
  EXPECT_EQ(runInChild([&] {
              setenv("MORVO_GROUP_WORK_DIR", "", 1);
              setenv("XDG_DATA_HOME", (dir / "blocked/data").c_str(), 1);
              // The list is separated by colons, and the result is expected under its first entry.
              setenv("XDG_DATA_DIRS", (system + ":/usr/share").c_str(), 1);
              return text(KUtils::getWorkDirectory()) == system + "/MorvoGroup" ? 0 : 1;
            }),
            0);

  // Both data folders would lie below the regular file "blocked", so neither can be made and the
  // result is null.
  EXPECT_EQ(runInChild([&] {
              unsetenv("MORVO_GROUP_WORK_DIR");
              setenv("XDG_DATA_HOME", (dir / "blocked/data").c_str(), 1);
              setenv("XDG_DATA_DIRS", (dir / "blocked/system").c_str(), 1);
              return KUtils::getWorkDirectory().ptr() == nullptr ? 0 : 1;
            }),
            0);
}

}  // namespace

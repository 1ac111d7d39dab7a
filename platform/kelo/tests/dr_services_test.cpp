// The renderer core's services of distributed rendering: versions, asset
// hashes, the cache folder and the loader of the DR library.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kelo/dr1_api.h"
#include "kutils/files/file_utils.h"
#include "scratch_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(DRServices, VersionsMatchByMajorByte) {
  EXPECT_EQ(KUtils::getCurrentDRKeloVersion() & ~0xFFFFFFull, 0u) << "24 bits";
  const std::pair<uint64_t, int> cases[] = {
      {0x060001, 1}, {0x0600FF, 1}, {0x06FF00, 1}, {0x050001, 0}, {0x070001, 0}, {0, 0}};
  // Only bits 16 to 23 decide: 0x0600FF and 0x06FF00 differ in the lower bytes and still match,
  // while 0x050001 fails on its 5.
  for (const auto& [version, compatible] : cases) {
    EXPECT_EQ(KUtils::isOtherHostVerCompatible(version) != 0, compatible != 0) << std::hex << version;
  }
}

TEST(DRServices, HashMethods) {
  ScratchDir dir;
  const std::string file = dir / "asset.bin";
  std::ofstream(file) << "abc";
  // The first entry, the access time, is left alone; the second sets the modification time. Its
  // four bytes all differ, so a wrong byte order would show in the hash.
  const timespec times[2] = {{0, UTIME_OMIT}, {0x01020304, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  KUtils::AssetHashManager hashes;
  uint32_t length = 0;
  const uint8_t* bytes = nullptr;
  // Method 0 hashes nothing: it returns the modification time as 8 bytes. Method 1 digests the
  // contents, and for method 2 only the length of 8 is pinned.
  ASSERT_EQ(hashes.getHash(file.c_str(), 0, &length, &bytes, 0), 0);
  EXPECT_EQ(Bytes(bytes, bytes + length), (Bytes{4, 3, 2, 1, 0, 0, 0, 0})) << "seconds, little-endian";
  ASSERT_EQ(hashes.getHash(file.c_str(), 1, &length, &bytes, 0), 0);
  EXPECT_EQ(Bytes(bytes, bytes + length), (Bytes{0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0, 0xd6, 0x96, 0x3f,
                                                 0x7d, 0x28, 0xe1, 0x7f, 0x72}))
      << "MD5 of abc";
  ASSERT_EQ(hashes.getHash(file.c_str(), 2, &length, &bytes, 0), 0);
  EXPECT_EQ(length, 8u);
  // A file that is not there and a method number past 2 both give a nonzero result.
  EXPECT_NE(hashes.getHash((dir / "missing").c_str(), 1, &length, &bytes, 0), 0);
  EXPECT_NE(hashes.getHash(file.c_str(), 3, &length, &bytes, 0), 0);

  // A stored hash wins only when asked for.
  const uint8_t stored[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  ASSERT_EQ(hashes.setHash(file.c_str(), 0, 8, stored), 0);
  // The last argument chooses the source. With 1 the stored nines come back; with 0 the value is
  // taken from the file again, so its first byte is 4 even though a stored hash exists.
  ASSERT_EQ(hashes.getHash(file.c_str(), 0, &length, &bytes, 1), 0);
  EXPECT_EQ(bytes[0], 9);
  ASSERT_EQ(hashes.getHash(file.c_str(), 0, &length, &bytes, 0), 0);
  EXPECT_EQ(bytes[0], 4);
}

TEST(DRServices, PeerResultIsHandedOverOnce) {
  KUtils::AssetHashManager hashes;
  int result = -1;
  uint32_t length = 0;
  const uint8_t* bytes = nullptr;
  EXPECT_FALSE(hashes.getDRResult(&result, &length, &bytes));
  const uint8_t hash[3] = {1, 2, 3};
  hashes.setDRResult(0, 3, hash);
  // Taking the result also clears it, so a second call reports nothing until another result is
  // set.
  ASSERT_TRUE(hashes.getDRResult(&result, &length, &bytes));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Bytes(bytes, bytes + length), (Bytes{1, 2, 3}));
  EXPECT_FALSE(hashes.getDRResult(&result, &length, &bytes));
}

TEST(DRServices, CacheFolderAndLimits) {
  ScratchDir dir;
  setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
  char folder[1024];
  // The folder is worked out during this call, so the variable can be removed straight after it.
  // The final 1 asks for the missing levels to be made.
  KUtils::getAssetsCacheFolder(folder, sizeof folder, 1);
  unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(std::string(folder), dir / "kelo/dr_assets");
  EXPECT_TRUE(KUtils::isDirectory(folder));

  KUtils::CachedAssetsInfo cached;
  KUtils::Table<KUtils::CharString> files;
  for (const char* name : {"a", "b", "c"}) {
    const std::string path = std::string(folder) + "/" + name;
    std::ofstream(path) << name;
    // The files are stamped in the order a, b, c, which makes a the oldest entry and c the newest.
    // The test leaves open what happens to b.
    cached.setAccessTime(path.c_str(), 0);
    files.append(KUtils::CharString(path.c_str()));
  }
  cached.applyAssetsCacheLimitations(nullptr, files, 1, 2.0f);
  EXPECT_FALSE(KUtils::pathExists((std::string(folder) + "/a").c_str())) << "least recently used goes";
  EXPECT_TRUE(KUtils::pathExists((std::string(folder) + "/c").c_str()));
}

TEST(DRServices, LoaderReportsAMissingLibrary) {
  ScratchDir dir;
  KUtils::DR1Library library;
  // The scratch folder holds no library, so loading has to fail, and the first message must name
  // the file that was looked for.
  const KUtils::ErrorCode error = KUtils::loadDR1LibEx(dir.path().c_str(), library);
  ASSERT_TRUE(error);
  EXPECT_FALSE(library.isLoaded());
  EXPECT_NE(std::string(error.head()->message).find("libkelo_dr1.so"), std::string::npos);
}

}  // namespace

namespace {

// Sets or clears an environment variable for one scope.
class EnvironmentValue {
 public:
  // The old value is copied into a string before the variable is changed, because the pointer from
  // getenv may not survive setenv or unsetenv. The name is kept as a bare pointer, so it has to
  // outlive this object; the tests pass literals.
  EnvironmentValue(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // An empty optional means that the variable did not exist before, which is restored by removing
  // it rather than by setting it to an empty text.
  ~EnvironmentValue() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, at the end of another scope.
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Returns the folder as a string; an empty string means that no folder was accepted.
std::string cacheFolder(int create) {
  char folder[1024];
  KUtils::getAssetsCacheFolder(folder, sizeof folder, create);
  return folder;
}

TEST(DRServices, CacheFolderWithoutHomeIsThePasswordDatabasesHome) {
  const EnvironmentValue xdg("XDG_CACHE_HOME", nullptr);
  const EnvironmentValue home("HOME", nullptr);
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  // Passing 0 looks the path up without asking for it to be made, so the test does not ask for
  // folders in the real home.
  EXPECT_EQ(cacheFolder(0), std::string(user->pw_dir) + "/.cache/kelo/dr_assets");
}

TEST(DRServices, CacheFolderLevelsAreMadePrivate) {
  ScratchDir dir;
  // The path is a temporary, which is enough here because setenv copies the text. The "cache"
  // level does not exist yet, so the call below has to make it as well as the two levels whose
  // modes are checked.
  const EnvironmentValue xdg("XDG_CACHE_HOME", (dir / "cache").c_str());
  ASSERT_EQ(cacheFolder(1), dir / "cache/kelo/dr_assets");
  for (const char* level : {"cache/kelo", "cache/kelo/dr_assets"}) {
    struct stat info{};
    ASSERT_EQ(stat((dir / level).c_str(), &info), 0) << level;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << level;
  }
}

TEST(DRServices, ALinkInPlaceOfTheCacheFolderIsRefused) {
  ScratchDir dir;
  const EnvironmentValue xdg("XDG_CACHE_HOME", dir.path().c_str());
  ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "kelo").c_str(), 0700), 0);
  // The link leads to a folder of the same user with mode 0700, so the link itself is the only
  // reason left for a refusal.
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "kelo/dr_assets").c_str()), 0);
  EXPECT_EQ(cacheFolder(0), "");
  EXPECT_EQ(cacheFolder(1), "");
  KUtils::CachedAssetsInfo cached;
  EXPECT_TRUE(cached.init(0, nullptr));
}

TEST(DRServices, AnotherUsersCacheFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
  ScratchDir dir;
  const EnvironmentValue xdg("XDG_CACHE_HOME", dir.path().c_str());
  ASSERT_EQ(cacheFolder(1), dir / "kelo/dr_assets");
  // The folder was just made and accepted by the call above, so the change of owner is the only
  // difference when it is refused below, with and without creation.
  ASSERT_EQ(chown((dir / "kelo/dr_assets").c_str(), 65534, 65534), 0);
  EXPECT_EQ(cacheFolder(0), "");
  EXPECT_EQ(cacheFolder(1), "");
}

}  // namespace

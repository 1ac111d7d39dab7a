#include "kutils/processes/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "child_process.h"

namespace {

using KUtils::SharedMemory;

std::string uniqueName(const char* what) {
  static int counter = 0;
  return "pellorn_p" + std::to_string(getpid()) + "_" + what + "_" + std::to_string(++counter);
}

bool nameExists(const std::string& name) {
  const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

TEST(SharedMemory, SharedBetweenTwoProcesses) {
  const std::string name = uniqueName("two");
  constexpr uint32_t kSize = 8192;
  SharedMemory owner;
  ASSERT_TRUE(owner.create(name.c_str(), kSize, true));
  ASSERT_TRUE(owner.isMapped());
  ASSERT_TRUE(owner.isOwned());
  ASSERT_EQ(owner.size(), kSize);
  auto* bytes = static_cast<unsigned char*>(owner.data());
  for (uint32_t i = 0; i < kSize / 2; ++i) bytes[i] = static_cast<unsigned char>(i * 7);

  // The child opens the block by its name, reads the first half and answers
  // in the second.
  const int status = runInChild([&] {
    SharedMemory reader;
    if (!reader.create(name.c_str(), kSize, true)) return 2;
    auto* seen = static_cast<unsigned char*>(reader.data());
    for (uint32_t i = 0; i < kSize / 2; ++i) {
      if (seen[i] != static_cast<unsigned char>(i * 7)) return 3;
    }
    std::memcpy(seen + kSize / 2, "answer", 7);
    reader.close();
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + kSize / 2), "answer");
  // The child's close did not remove the owner's name.
  EXPECT_TRUE(nameExists(name));
}

TEST(SharedMemory, OwnerOnlyAndRemovedByItsCreator) {
  const std::string name = uniqueName("mode");
  {
    SharedMemory block;
    ASSERT_TRUE(block.create(name.c_str(), 4096, true));
    struct stat info {};
    ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, geteuid());

    block.close();
    EXPECT_FALSE(block.isMapped());
    EXPECT_FALSE(block.isOwned());
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_FALSE(nameExists(name));
    ASSERT_TRUE(block.create(name.c_str(), 4096, false));
  }
  EXPECT_FALSE(nameExists(name));  // the destructor closed it
}

TEST(SharedMemory, RefusesBlocksItCannotTrust) {
  const std::string name = uniqueName("foreign");
  const std::string shmName = "/" + name;
  const int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 4096), 0);

  SharedMemory block;
  // Smaller than asked for.
  EXPECT_FALSE(block.create(name.c_str(), 8192, false));
  EXPECT_FALSE(block.isMapped());
  // Open to other users.
  ASSERT_EQ(fchmod(fd, 0666), 0);
  EXPECT_FALSE(block.create(name.c_str(), 4096, false));
  // Private again: accepted.
  ASSERT_EQ(fchmod(fd, 0600), 0);
  EXPECT_TRUE(block.create(name.c_str(), 4096, false));
  block.close();
  EXPECT_TRUE(nameExists(name));  // not ours to remove
  close(fd);
  shm_unlink(shmName.c_str());
}

// A block a crashed creator left unsized is taken over: sized, used and
// removed with its new owner.
TEST(SharedMemory, EmptyBlockLeftByACrashIsTakenOver) {
  const std::string name = uniqueName("stale");
  const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  close(fd);

  SharedMemory block;
  ASSERT_TRUE(block.create(name.c_str(), 4096, false));
  static_cast<unsigned char*>(block.data())[4095] = 42;
  block.close();
  EXPECT_FALSE(nameExists(name));
}

TEST(SharedMemory, InvalidArguments) {
  SharedMemory block;
  EXPECT_FALSE(block.create(nullptr, 4096, false));
  EXPECT_FALSE(block.create(uniqueName("empty").c_str(), 0, false));
  EXPECT_FALSE(block.isMapped());
  EXPECT_EQ(block.data(), nullptr);
}

TEST(SharedMemory, SeparatorsInNames) {
  const std::string name = "Local\\" + uniqueName("sep");
  SharedMemory block;
  ASSERT_TRUE(block.create(name.c_str(), 4096, false));
  EXPECT_TRUE(nameExists("Local_" + name.substr(6)));
}

}  // namespace

#include "win32/file_version.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Parts {
  UINT16 p1, p2, p3, p4;
};

// What a caller reads through the three calls; nullopt-like {0,0,0,0} when
// any step fails.
Parts readVersion(const char* path) {
  DWORD handle = 1;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  EXPECT_EQ(handle, 0u);
  if (size == 0) return {};
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoA(path, handle, size, block.data())) return {};
  void* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", &info, &length) || length != sizeof(VS_FIXEDFILEINFO)) return {};
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(info);
  return {static_cast<UINT16>(fixed->dwFileVersionMS >> 16), static_cast<UINT16>(fixed->dwFileVersionMS),
          static_cast<UINT16>(fixed->dwFileVersionLS >> 16), static_cast<UINT16>(fixed->dwFileVersionLS)};
}

TEST(FileVersion, SetVersionsReadBackAndOtherFilesHaveNone) {
  win32::testing::setFileVersion("C:\\Windows\\system32\\nvidia-smi.exe", 31, 0, 15, 5222);
  const Parts p = readVersion("C:\\Windows\\system32\\nvidia-smi.exe");
  EXPECT_EQ(p.p1, 31);
  EXPECT_EQ(p.p2, 0);
  EXPECT_EQ(p.p3, 15);
  EXPECT_EQ(p.p4, 5222);
  EXPECT_EQ(readVersion("/bin/sh").p1, 0);
  EXPECT_EQ(GetFileVersionInfoSizeA(nullptr, nullptr), 0u);

  unsigned char tooSmall[8];
  EXPECT_EQ(GetFileVersionInfoA("C:\\Windows\\system32\\nvidia-smi.exe", 0, sizeof(tooSmall), tooSmall), FALSE);
  win32::testing::clearFileVersions();
  EXPECT_EQ(readVersion("C:\\Windows\\system32\\nvidia-smi.exe").p1, 0);
}

TEST(FileVersion, OnlyTheRootBlockOfAVersionBlockAnswers) {
  win32::testing::setFileVersion("a.exe", 1, 2, 3, 4);
  std::vector<unsigned char> block(GetFileVersionInfoSizeA("a.exe", nullptr));
  ASSERT_EQ(GetFileVersionInfoA("a.exe", 0, static_cast<DWORD>(block.size()), block.data()), TRUE);
  void* info = nullptr;
  UINT length = 0;
  EXPECT_EQ(VerQueryValueA(block.data(), "\\StringFileInfo", &info, &length), FALSE);
  std::vector<unsigned char> garbage(block.size(), 0);
  EXPECT_EQ(VerQueryValueA(garbage.data(), "\\", &info, &length), FALSE);
  win32::testing::clearFileVersions();
}

}  // namespace

#pragma once
// A temporary folder tree for the asset tests: files are written below it
// by relative path and the whole tree goes with the fixture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace assets_test {

class AssetFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "pellorn_assets_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // Writes `bytes` to `relative` below the root (folders made); its path.
  std::string write(const std::string& relative, const std::string& bytes = "x") const {
    const std::filesystem::path path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::string at(const std::string& relative) const { return (root / relative).string(); }

  std::filesystem::path root;
};

}  // namespace assets_test

#pragma once
// What the texture manager's tests share: a log capture that load threads
// may write to, a path resolver over a folder, and image files written by
// the tests themselves.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kldx/textures/image_file_list_cache.h"
#include "assets/image_sequence_files.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/render_log.h"
#include "kutils/imgfiles/png_jpeg.h"

namespace kldx_test {

class LockedLogCapture {
 public:
  LockedLogCapture() : previous_(kldx::globalLogSink) {
    kldx::globalLogSink = kldx::LogSink{&LockedLogCapture::deliver, this};
  }
  ~LockedLogCapture() { kldx::globalLogSink = previous_; }
  LockedLogCapture(const LockedLogCapture&) = delete;
  LockedLogCapture& operator=(const LockedLogCapture&) = delete;

  std::vector<std::pair<std::string, int>> lines() const {
    std::lock_guard guard(mutex_);
    return lines_;
  }
  int count(int level) const {
    int n = 0;
    for (const auto& [text, l] : lines()) n += l == level;
    return n;
  }

 private:
  static void deliver(void* self, const char* text, int level, int) {
    auto* capture = static_cast<LockedLogCapture*>(self);
    std::lock_guard guard(capture->mutex_);
    std::string line = text;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    capture->lines_.emplace_back(std::move(line), level);
  }
  kldx::LogSink previous_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, int>> lines_;
};

// Files of one folder; unknown names resolve to nothing.
class FolderResolver final : public kldx::AssetPathResolution {
 public:
  explicit FolderResolver(std::filesystem::path folder) : folder_(std::move(folder)) {}
  KUtils::CharString resolve(const char* fileName) const override {
    const std::filesystem::path path = folder_ / fileName;
    return std::filesystem::exists(path) ? KUtils::CharString(path.c_str()) : KUtils::CharString{};
  }

 private:
  std::filesystem::path folder_;
};

// Files of one folder, with the image file lists it has loaded.
class ListFolderResolver final : public kldx::AssetPathResolution {
 public:
  explicit ListFolderResolver(std::filesystem::path folder) : files_(std::move(folder)) {}
  KUtils::CharString resolve(const char* fileName) const override { return files_.resolve(fileName); }
  std::shared_ptr<const KUtils::ImageFileList> getImageFileList(const char* path,
                                                                const kldx::ImageSequenceParams& params) const override {
    return lists_.get(path, params);
  }

 private:
  FolderResolver files_;
  mutable kldx::ImageFileListCache lists_;
};

// A fresh folder for one test, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("pellorn_textures_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
             std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes an 8-bit RGBA PNG; `rgba` holds width x height texels, top row first.
inline void writePng(const std::filesystem::path& path, int width, int height, const std::vector<uint32_t>& rgba) {
  IMGINFO info;
  info.width = width;
  info.height = height;
  info.channels = 4;
  info.bitsPerPixel = 32;
  info.bytesPerPixel = 4;
  info.bgrOrder = 0;
  std::vector<uint8_t> bytes;
  for (uint32_t t : rgba) {
    bytes.push_back(static_cast<uint8_t>(t >> 24));
    bytes.push_back(static_cast<uint8_t>(t >> 16));
    bytes.push_back(static_cast<uint8_t>(t >> 8));
    bytes.push_back(static_cast<uint8_t>(t));
  }
  ASSERT_FALSE(SavePNGFile(path.c_str(), &info, bytes.data())) << path;
}

inline std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes(std::filesystem::file_size(path));
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f) {
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  return bytes;
}

}  // namespace kldx_test

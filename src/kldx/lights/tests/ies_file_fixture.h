/*
 * Gives the profile tests real files to load and a texture store they can inspect. A test composes
 * a file's text with iesText, writes it through IESFiles and hands the returned path to the
 * loader. RecordingProfileTextures stands in for the device's texture store and keeps the uploaded
 * pixels by slot, so baked profiles can be read back. The files last as long as their IESFiles
 * object, which has to outlive any load from them.
 */
#pragma once
// IES files written by the tests into a folder of their own, removed with it.

#include <gtest/gtest.h>

#include <filesystem>
#include <numbers>
#include <fstream>
#include <map>
#include <vector>
#include <string>
#include <string_view>

#include "kldx/textures/profile_texture_store.h"

#include <unistd.h>

namespace kldx_test {

inline constexpr float kPi = std::numbers::pi_v<float>;

class IESFiles {
 public:
  IESFiles() : folder_(std::filesystem::path(testing::TempDir()) / uniqueName()) {
    std::filesystem::create_directories(folder_);
  }
  // The overload with an error code is used because an exception leaving a destructor would end
  // the test program.
  ~IESFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // A copy would delete the folder while the other object still uses it.
  IESFiles(const IESFiles&) = delete;
  IESFiles& operator=(const IESFiles&) = delete;

  // Writes `text` byte for byte and returns the file's path.
  std::string write(const std::string& name, std::string_view text) const {
    const std::filesystem::path path = folder_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before its path is returned.
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    return path.string();
  }

 private:
  static std::string uniqueName() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps parallel runs of the same test apart. Two IESFiles in one test would
    // share a folder.
    return std::string("ies_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(::getpid());
  }
  std::filesystem::path folder_;
};

// A type C file: header, TILT=NONE, the numbers with the given fields.
inline std::string iesText(std::string_view angles, std::string_view candela, int vertical, int horizontal,
                           std::string_view dims = "0 0 0", std::string_view header = "IESNA:LM-63-2002\n",
                           int type = 1, std::string_view lumens = "1000", int units = 2) {
  std::string t(header);
  t += "TILT=NONE\n1 ";
  t += lumens;
  t += " 1 " + std::to_string(vertical) + " " + std::to_string(horizontal) + " " + std::to_string(type) + " " +
       std::to_string(units) + " ";
  t += dims;
  t += "\n1 1 0\n";
  t += angles;
  t += "\n";
  t += candela;
  t += "\n";
  return t;
}

// Keeps every texture it is asked for, with its pixels.
class RecordingProfileTextures final : public kldx::ProfileTextureStore {
 public:
  struct Texture {
    int width = 0;
    int height = 0;
    int rowPitch = 0;
    std::vector<float> pixels;
  };

  int createTexture(int width, int height) override {
    if (refuse) return -1;
    live[next] = {width, height, 0, {}};
    ++created;
    return next++;
  }
  void uploadPixels(int slot, const float* pixels, int rowPitch) override {
    Texture& t = live.at(slot);
    t.rowPitch = rowPitch;
    // The pitch is in bytes and a texel is one 4-byte float, so a pitch of 4096 means 1024 floats
    // per row. Any row padding is kept too.
    t.pixels.assign(pixels, pixels + static_cast<size_t>(rowPitch / 4) * t.height);
  }
  void releaseTexture(int slot) override { ASSERT_EQ(live.erase(slot), 1u); }

  std::map<int, Texture> live;
  int created = 0;
  int next = 0;
  bool refuse = false;
};

}  // namespace kldx_test

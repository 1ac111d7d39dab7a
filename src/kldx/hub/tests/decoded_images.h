#pragma once
// Saved images decoded by the format libraries themselves, to check what a
// save wrote, and a scratch folder for the files.
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kldx_test {

struct DecodedImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t components = 0;
  std::vector<uint8_t> pixels;  // rows top-down
};

// RGBA pixels; empty when the file is no PNG.
inline DecodedImage decodePng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  DecodedImage out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGBA;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return {};
  out.width = static_cast<int32_t>(image.width);
  out.height = static_cast<int32_t>(image.height);
  out.components = 4;
  return out;
}

// RGB pixels, in the order the scan lines come out.
inline DecodedImage decodeJpeg(const std::string& path) {
  DecodedImage out;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return out;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = static_cast<int32_t>(info.output_width);
  out.height = static_cast<int32_t>(info.output_height);
  out.components = 3;
  out.pixels.resize(size_t{info.output_width} * info.output_height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.pixels.data() + size_t{info.output_scanline} * info.output_width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return out;
}

// A folder of its own per process and name, removed with everything in it.
class SavedImagesFolder {
 public:
  explicit SavedImagesFolder(const std::string& name)
      : root_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~SavedImagesFolder() { std::filesystem::remove_all(root_); }
  SavedImagesFolder(const SavedImagesFolder&) = delete;
  SavedImagesFolder& operator=(const SavedImagesFolder&) = delete;

  std::string file(const std::string& name) const { return (root_ / name).string(); }
  bool exists(const std::string& name) const { return std::filesystem::exists(root_ / name); }
  // The names of the files it holds, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace kldx_test

// Writes the sky's seven cloud and atmosphere resources into the folder
// named on the command line, under the names the program's bundle gives
// them.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kldx/scene/tools/cloud_texture_synthesis.h"

namespace {

namespace textures = kldx::cloud_textures;

// Dumps the elements' memory as it stands, with no header or size, so whoever reads the file has
// to know the dimensions and element type already.
template <class T>
bool writeRaw(const std::filesystem::path& path, const std::vector<T>& values) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
  // A file that failed to open also ends here as false, since a failed stream ignores writes; the
  // flush brings out errors still waiting in the buffer.
  return static_cast<bool>(out.flush());
}

bool writePng(const std::filesystem::path& path, const textures::MapImage& image) {
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = image.width;
  out.height = image.height;
  out.format = PNG_FORMAT_RGBA;
  // The zero row stride tells libpng that rows are tightly packed, so rgba must hold width x
  // height x 4 bytes.
  const bool written = png_image_write_to_file(&out, path.c_str(), 0, image.rgba.data(), 0, nullptr) != 0;
  if (!written) std::fprintf(stderr, "%s: %s\n", path.c_str(), out.message);
  png_image_free(&out);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  // The error code keeps this call from throwing; a folder that could not be made shows up as the
  // first write failing.
  std::filesystem::create_directories(folder, error);
  const textures::AtmosphereTables tables = textures::makeAtmosphereTables();
  // The chain stops at the first failure: later textures are neither made nor written, and files
  // already written stay.
  const bool written = writeRaw(folder / "cloudShape.raw", textures::makeShapeNoise()) &&
                       writePng(folder / "curl.png", textures::makeCurlMap()) &&
                       writePng(folder / "weather.png", textures::makeWeatherMap()) &&
                       writePng(folder / "cirrus.png", textures::makeCirrusMap()) &&
                       writeRaw(folder / "transmittance.raw", tables.transmittance) &&
                       writeRaw(folder / "inscatter.raw", tables.inscatter) &&
                       writeRaw(folder / "irradiance.raw", tables.irradiance);
  if (!written) {
    std::fprintf(stderr, "could not write the cloud textures into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}

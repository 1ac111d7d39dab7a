// Reads the same 4096 x 4096 image as PNG (8-bit RGBA), EXR (ZIP, half RGBA)
// and .klimg (float RGBA) through the image library and prints megapixels
// per second, beside OpenImageIO's oiiotool reading the same files when it
// is installed (apt-get install openimageio-tools by hand; nothing is
// installed here). oiiotool's start-up, timed on a 1 x 1 image, is
// subtracted; both sides read on one thread; oiiotool's time includes a
// pass of pixel statistics over the image it read.
//
//   image_bench [side] [rounds]   (defaults 4096, 3)

#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfThreading.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kutils/bitmaps/array2d.h"
#include "kutils/bitmaps/pixel_formats.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/png_jpeg.h"
#include "kutils/klimg/ri_file.h"
#include "kutils/pixels/region_data.h"
#include "kutils/storage/table.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()>& work, int rounds) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

float sample(int x, int y, int c, int side) {
  // A smooth gradient with a little texture, so the files compress as photographs do.
  const float base = static_cast<float>(x + y * (c + 1)) / static_cast<float>(2 * side);
  return std::min(1.0f, base + static_cast<float>((x * 7 + y * 13 + c * 5) % 17) / 255.0f);
}

// Receives the klimg pixels into one float RGBA image.
class KlimgImage : public RIFileCallback {
 public:
  explicit KlimgImage(int side) : side_(side), pixels_(static_cast<size_t>(side) * side * 4) {}
  bool setImageData(KUtils::MBVTable& data, int32_t count, int32_t, int32_t x, int32_t y, int32_t w, int32_t,
                    uint32_t, int32_t) override {
    // Elements arrive row by row for the rectangle at (x, y), w wide; each
    // row is copied into place.
    if (w <= 0 || x < 0 || y < 0 || x + w > side_ || data.elementSize() != 16) return true;
    for (int32_t row = 0; row * w < count && y + row < side_; ++row) {
      const size_t at = (static_cast<size_t>(y + row) * static_cast<size_t>(side_) + static_cast<size_t>(x)) * 4;
      data.read(int64_t{row} * w, std::min(w, count - row * w), &pixels_[at]);
    }
    return true;
  }

 private:
  int side_;
  std::vector<float> pixels_;
};

std::string oiiotoolPath() {
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "";
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(':', start), list.size());
    const std::filesystem::path candidate = std::filesystem::path(list.substr(start, end - start)) / "oiiotool";
    if (std::filesystem::exists(candidate)) return candidate.string();
    start = end + 1;
  }
  return {};
}

// "--printstats" makes oiiotool read every pixel (plain "--stats" prints
// nothing and reads none); its statistics pass is counted in its time.
double oiiotoolSeconds(const std::string& tool, const std::string& file, int rounds) {
  const std::string command = tool + " --threads 1 \"" + file + "\" --printstats > /dev/null 2>&1";
  return seconds([&] { (void)std::system(command.c_str()); }, rounds);
}

}  // namespace

int main(int argc, char** argv) {
  const int side = argc > 1 ? std::max(16, std::atoi(argv[1])) : 4096;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const double megapixels = static_cast<double>(side) * side / 1e6;
  Imf::setGlobalThreadCount(1);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("image_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string png = (dir / "bench.png").string(), exr = (dir / "bench.exr").string(),
                    klimg = (dir / "bench.klimg").string(), tinyPng = (dir / "tiny.png").string();

  std::printf("writing %d x %d files in %s\n", side, side, dir.c_str());
  {
    std::vector<uint8_t> rgba(static_cast<size_t>(side) * side * 4);
    std::vector<Imf::Rgba> halves(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const size_t i = static_cast<size_t>(y) * side + x;
        for (int c = 0; c < 4; ++c) rgba[i * 4 + c] = static_cast<uint8_t>(sample(x, y, c, side) * 255.0f);
        halves[i] = Imf::Rgba(sample(x, y, 0, side), sample(x, y, 1, side), sample(x, y, 2, side), sample(x, y, 3, side));
      }
    IMGINFO info;
    info.width = info.height = side;
    info.channels = 4;
    info.bitsPerPixel = 32;
    info.bgrOrder = 0;
    if (SavePNGFile(png.c_str(), &info, rgba.data())) return 1;
    info.width = info.height = 1;
    if (SavePNGFile(tinyPng.c_str(), &info, rgba.data())) return 1;
    Imf::RgbaOutputFile out(exr.c_str(), side, side, Imf::WRITE_RGBA, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y,
                            Imf::ZIP_COMPRESSION);
    out.setFrameBuffer(halves.data(), 1, static_cast<size_t>(side));
    out.writePixels(side);
  }
  {
    KUtils::KLRegionData region;
    region.setChannelCount(1);
    region.setChannel(0, KUtils::ChannelType::AColor, 1000, "rgba", 0);
    region.setRect(0, 0, side, side);
    region.allocateStorage();
    // The store is paged: rows are written through it one at a time.
    std::vector<KUtils::AColor> row(static_cast<size_t>(side));
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x)
        row[static_cast<size_t>(x)] =
            KUtils::AColor{{sample(x, y, 0, side), sample(x, y, 1, side), sample(x, y, 2, side)}, sample(x, y, 3, side)};
      region.channel(0).storage->write(int64_t{y} * side, side, row.data());
    }
    RIFile file;
    if (file.Create(klimg.c_str(), nullptr) || file.WriteHeader(32) || file.WTResolution(side, side, 1.0f) ||
        file.WTChannelInfo(&region) || file.WTRegion(&region, 0, 0, 0, nullptr) || file.Close()) {
      std::printf("could not write the klimg file\n");
      return 1;
    }
  }

  KUtils::Array2D<KUtils::RGB32Bmp> bytes;
  KUtils::Array2D<KUtils::AColorBmp> floats;
  const double pngOurs = seconds([&] { (void)LoadImageFile(png.c_str(), &bytes, nullptr); }, rounds);
  const double exrOurs = seconds([&] { (void)LoadImageFile(exr.c_str(), &floats, nullptr); }, rounds);
  const double klimgOurs = seconds(
      [&] {
        RIFile file;
        KlimgImage image(side);
        if (!file.Open(klimg.c_str(), nullptr)) (void)file.ParseFile(image, 0);
        (void)file.Close();
      },
      rounds);
  std::printf("%-6s %10s %12s\n", "file", "seconds", "MPix/s");
  std::printf("%-6s %10.3f %12.1f\n", "png", pngOurs, megapixels / pngOurs);
  std::printf("%-6s %10.3f %12.1f\n", "exr", exrOurs, megapixels / exrOurs);
  std::printf("%-6s %10.3f %12.1f\n", "klimg", klimgOurs, megapixels / klimgOurs);

  const std::string tool = oiiotoolPath();
  if (tool.empty()) {
    std::printf("oiiotool not found: install openimageio-tools by hand to compare\n");
  } else {
    // The start-up is timed between the reads, so that a loaded machine
    // weighs on both alike; whole times are printed beside the differences.
    const double startUp = oiiotoolSeconds(tool, tinyPng, rounds);
    const double pngWhole = oiiotoolSeconds(tool, png, rounds);
    const double startUpAgain = oiiotoolSeconds(tool, tinyPng, rounds);
    const double exrWhole = oiiotoolSeconds(tool, exr, rounds);
    const double base = std::min(startUp, startUpAgain);
    std::printf("oiiotool start-up %.3f s (best of %d, timed twice) subtracted\n", base, 2 * rounds);
    auto peer = [&](const char* name, double whole, double ours) {
      const double net = whole - base;
      if (net <= 0.0) {
        std::printf("%-5s oiiotool %.3f s in all: too close to its start-up to tell\n", name, whole);
        return 0.0;
      }
      std::printf("%-5s oiiotool %.3f s in all, %8.1f MPix/s, ours %.2fx\n", name, whole, megapixels / net, net / ours);
      return net;
    };
    peer("png", pngWhole, pngOurs);
    if (const double exrPeer = peer("exr", exrWhole, exrOurs); exrPeer > 0.0)
      std::printf("klimg beside oiiotool's exr: %.2fx\n", exrPeer / klimgOurs);
  }
  std::filesystem::remove_all(dir);
  return 0;
}

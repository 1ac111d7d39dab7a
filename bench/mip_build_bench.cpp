// Mip building: whole pyramids of a 4096 × 4096 image built by the
// in-memory mip-mapped buffers (RGB32Bmp without and with an sRGB transfer,
// AColorBmp, HalfBmp) beside OpenImageIO building the same pyramid with
// its box filter, both from pixels already in memory (no decoding to
// subtract) and on the same number of worker threads.
//
// Usage: mip_build_bench [threads] [repeats]   (defaults 3 and 3)
// Figures are level-0 megapixels per second of pyramid built, best of the
// repeats.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kutils/bitmaps/transfer_function.h"
#include "kutils/mipmap/mip_map_bmp_buf.h"

namespace {

constexpr int32_t kSide = 4096;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A noisy image: every pixel differs, so nothing is uniform by accident.
std::vector<float> makeImage() {
  std::vector<float> rgba(size_t{kSide} * kSide * 4);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  for (float& v : rgba) v = d(rng);
  return rgba;
}

template <class T>
double ours(const std::vector<float>& rgba, KUtils::TransferFunction* transfer, int repeats) {
  std::vector<T> pixels(size_t{kSide} * kSide);
  for (size_t i = 0; i < pixels.size(); ++i) {
    T::fromAColor(pixels[i], KUtils::AColor{{rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]}, rgba[4 * i + 3]});
  }
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) {
    KUtils::MipMapBmpBuf<T> buffer(nullptr, transfer, 0);
    if (buffer.loadFromMemory(pixels.data(), kSide, kSide, 0)) std::abort();
    buffer.prepareFiltering(1);
    const auto t0 = Clock::now();
    buffer.buildMipLevels(buffer.getNumLevels() - 1);
    best = std::min(best, seconds(t0, Clock::now()));
  }
  return double{kSide} * kSide / best / 1e6;
}

double peer(const std::vector<float>& rgba, OIIO::TypeDesc type, bool srgb, int repeats) {
  OIIO::ImageSpec spec(kSide, kSide, 4, type);
  OIIO::ImageBuf top(spec);
  top.set_pixels(OIIO::ROI::All(), OIIO::TypeDesc::FLOAT, rgba.data());
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = Clock::now();
    OIIO::ImageBuf level = srgb ? OIIO::ImageBufAlgo::colorconvert(top, "sRGB", "linear") : top;
    for (int w = kSide; w > 1; w /= 2) {
      OIIO::ImageBuf next = OIIO::ImageBufAlgo::resize(level, "box", 0.0f, OIIO::ROI(0, w / 2, 0, w / 2, 0, 1, 0, 4));
      if (srgb) {
        // Stored like the source: back to sRGB in the level's own format.
        OIIO::ImageBuf stored = OIIO::ImageBufAlgo::colorconvert(next, "linear", "sRGB");
        (void)stored;
      }
      level = std::move(next);
    }
    best = std::min(best, seconds(t0, Clock::now()));
  }
  return double{kSide} * kSide / best / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  // Both sides run their work on this many threads.
  setenv("KELO_NUM_THREADS", std::to_string(threads).c_str(), 1);
  OIIO::attribute("threads", threads);
  const std::vector<float> rgba = makeImage();
  KUtils::TransferFunction srgb({KUtils::TransferFunction::kSRGB, 1.0f}, 1);

  struct Row {
    const char* name;
    double ours, peer;
  };
  const Row rows[] = {
      {"RGB32Bmp", ours<KUtils::RGB32Bmp>(rgba, nullptr, repeats), peer(rgba, OIIO::TypeDesc::UINT8, false, repeats)},
      {"RGB32Bmp sRGB", ours<KUtils::RGB32Bmp>(rgba, &srgb, repeats), peer(rgba, OIIO::TypeDesc::UINT8, true, repeats)},
      {"AColorBmp", ours<KUtils::AColorBmp>(rgba, nullptr, repeats), peer(rgba, OIIO::TypeDesc::FLOAT, false, repeats)},
      {"HalfBmp", ours<KUtils::HalfBmp>(rgba, nullptr, repeats), peer(rgba, OIIO::TypeDesc::HALF, false, repeats)},
  };
  std::printf("mip pyramid of %d x %d, %d threads, best of %d (level-0 MPix/s)\n", kSide, kSide, threads, repeats);
  std::printf("%-16s %10s %10s %8s\n", "format", "ours", "peer", "ratio");
  for (const Row& r : rows) std::printf("%-16s %10.1f %10.1f %7.2fx\n", r.name, r.ours, r.peer, r.ours / r.peer);
  return 0;
}

/*
 * Receives decoded texels from an image reader and stores them ready for upload, judging each one
 * as it is written. A reader calls setSize, then allocate, then one of the two pixel setters, and
 * both setters end in store, which places the texel and updates the verdicts. The texel structs
 * supply the storage and comparison rules, so one container template covers bytes, halves and
 * floats. The loader reads the public fields afterwards to shrink uniform images and drop
 * channels. The verdicts are not reset between images, so a container serves one image.
 */
#pragma once
// The image containers the texture loader decodes into: level 0 of a
// texture in its upload layout (one to four channels, rows padded to 256
// bytes, the readers' last row first), with three verdicts kept per texel
// written: whether the image is grey, fully opaque and uniform.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kldx/tables/half_float.h"
#include "texture_types.h"
#include "kutils/bitmaps/img_buffer.h"
#include "kutils/storage/shared_array.h"

namespace kldx {

// How each element type stores a value and judges it.
struct ByteTexels {
  using Element = uint8_t;
  static constexpr uint32_t kBits = 8;
  static constexpr Element kOne = 255;
  static Element fromFloat(float v) {
    const float scaled = std::nearbyint(v * 255.0f);
    // Clamps as well as converts: 0.5 scales to 127.5 and is stored as 128, anything above 1
    // becomes 255, and negative values and NaN become 0.
    return static_cast<Element>(scaled >= 255.0f ? 255 : scaled > 0.0f ? scaled : 0);
  }
  static float toFloat(Element e) { return static_cast<float>(e) * 0.003921569f; }
  static bool opaque(Element alpha) { return alpha >= 255; }
  static bool grey(Element r, Element g, Element b) { return r == g && g == b; }
  static bool same(Element a, Element b) { return a == b; }
};

struct HalfTexels {
  using Element = uint16_t;
  static constexpr uint32_t kBits = 16;
  static constexpr Element kOne = 0x3C00;
  static Element fromFloat(float v) { return floatToHalf(v); }
  static float toFloat(Element e) { return halfToFloat(e); }
  // The threshold passes through half precision too, so an alpha stored from 0.999 still counts as
  // opaque. The negated comparison makes a NaN opaque.
  static bool opaque(Element alpha) { return !(toFloat(alpha) < toFloat(floatToHalf(0.999f))); }
  static bool grey(Element r, Element g, Element b) {
    return toFloat(r) == toFloat(g) && toFloat(g) == toFloat(b);
  }
  // Exact, as floats would compare: a NaN differs from everything, the two
  // zeros are equal.
  static bool same(Element a, Element b) {
    // With the sign bit masked off, 0x7C00 is infinity and larger patterns are NaN. The zeros
    // 0x0000 and 0x8000 combine to 0x8000, which the mask turns into 0.
    const bool nan = (a & 0x7FFF) > 0x7C00 || (b & 0x7FFF) > 0x7C00;
    return !nan && (a == b || ((a | b) & 0x7FFF) == 0);
  }
};

struct FloatTexels {
  using Element = float;
  static constexpr uint32_t kBits = 32;
  static constexpr Element kOne = 1.0f;
  static Element fromFloat(float v) { return v; }
  static float toFloat(Element e) { return e; }
  static bool opaque(Element alpha) { return !(alpha < 0.999999f); }
  // The two differences share one tolerance of 0.000001. Written as a negation, the test lets a
  // NaN pass as grey.
  static bool grey(Element r, Element g, Element b) { return !(std::fabs(g - b) + std::fabs(r - g) > 0.000001f); }
  static bool same(Element a, Element b) { return a == b; }
};

template <class Texels, int N>
class TexMgrImgBuffer final : public ImgBuffer {
 public:
  using Traits = Texels;
  using Element = typename Texels::Element;
  static constexpr int kChannels = N;

  void setSize(int32_t w, int32_t h) override {
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    // Four float channels at width 100 take 1600 bytes, padded to 1792, which is a pitch of 448
    // elements. allocate depends on this pitch, so the size must be set first.
    const uint64_t rowBytes = (uint64_t{N} * width * sizeof(Element) + 255) / 256 * 256;
    rowPitch = static_cast<uint32_t>(rowBytes / sizeof(Element));
  }
  // Refuses sizes beyond the texture limit, so a reader that skipped the
  // header check cannot ask for more.
  bool allocate() override {
    pixels = {};
    if (width > kMaxTextureSide || height > kMaxTextureSide) return false;
    const uint64_t count = uint64_t{rowPitch} * height;
    // An empty image is no failure here; the loader refuses it later because it has no pixels.
    if (count == 0) return true;
    // The array's count is a signed 32-bit number, so a larger product must not reach the cast.
    if (count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
    pixels.allocate(static_cast<int32_t>(count));
    return pixels.count() > 0;
  }
  void freeMem() override { pixels = {}; }

  void setPixelARGB(int32_t x, int32_t y, uint32_t argb) override {
    const uint8_t a = static_cast<uint8_t>(argb >> 24);
    const uint8_t r = static_cast<uint8_t>(argb >> 16);
    const uint8_t g = static_cast<uint8_t>(argb >> 8);
    const uint8_t b = static_cast<uint8_t>(argb);
    // Bytes are stored as they come, while the deeper formats go through setPixelAColor. That
    // method sends bytes back here, and since each depth takes just one of the two directions, the
    // calls cannot circle.
    if constexpr (Texels::kBits == 8) {
      store(x, y, {r, g, b, a});
    } else {
      setPixelAColor(x, y, KUtils::AColor{{r * 0.003921569f, g * 0.003921569f, b * 0.003921569f}, a * 0.003921569f});
    }
  }
  void setPixelAColor(int32_t x, int32_t y, const KUtils::AColor& c) override {
    if constexpr (Texels::kBits == 8) {
      const uint32_t packed = uint32_t{Texels::fromFloat(c.alpha)} << 24 | uint32_t{Texels::fromFloat(c.color.r)} << 16 |
                              uint32_t{Texels::fromFloat(c.color.g)} << 8 | Texels::fromFloat(c.color.b);
      setPixelARGB(x, y, packed);
    } else {
      store(x, y,
            {Texels::fromFloat(c.color.r), Texels::fromFloat(c.color.g), Texels::fromFloat(c.color.b),
             Texels::fromFloat(c.alpha)});
    }
  }
  bool isNativeFormat(int32_t, int32_t, int32_t) const override { return false; }

  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rowPitch = 0;  // elements per stored row
  // Starts at 1 and can only be cleared. With fewer than three channels it is not judged and stays
  // 1.
  uint8_t isMonochrome = 1;
  // Judged for two and four channels; in the other containers, which hold no alpha, it stays 1.
  uint8_t isOpaque = 1;
  // 0 before the first texel, 1 while all texels match it, 2 for good once one differs.
  int32_t uniformState = 0;
  KUtils::SharedArray<Element> pixels;
  // The first texel written, in the order red, green, blue, alpha for any channel count.
  Element firstPixel[4] = {};

 private:
  struct Texel {
    Element r, g, b, a;
  };

  void store(int32_t x, int32_t y, const Texel& t) {
    // Writes outside the allocated image are dropped.
    if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= width || static_cast<uint32_t>(y) >= height ||
        pixels.count() == 0) {
      return;
    }
    // Rows are stored upside down: with height 4, y = 0 lands in row 3 and y = 3 in row 0.
    Element* p = pixels.data() + size_t{height - 1 - static_cast<uint32_t>(y)} * rowPitch + size_t{N} * x;
    if constexpr (N == 1) {
      p[0] = t.r;
    } else if constexpr (N == 2) {
      // The second channel is alpha, not green, so two channels mean a grey value with its
      // opacity.
      p[0] = t.r;
      p[1] = t.a;
    } else {
      p[0] = t.r;
      p[1] = t.g;
      p[2] = t.b;
      if constexpr (N == 4) p[3] = t.a;
    }
    if constexpr (N == 2 || (N == 4)) {
      if (!Texels::opaque(t.a)) isOpaque = 0;
    }
    if constexpr (N >= 3) {
      if (!Texels::grey(t.r, t.g, t.b)) isMonochrome = 0;
    }
    // All four values are compared, even those the container drops. A one-channel image whose
    // green varies is therefore not uniform, though its stored values are equal.
    if (uniformState == 0) {
      firstPixel[0] = t.r;
      firstPixel[1] = t.g;
      firstPixel[2] = t.b;
      firstPixel[3] = t.a;
      uniformState = 1;
    } else if (uniformState == 1 &&
               !(Texels::same(t.r, firstPixel[0]) && Texels::same(t.g, firstPixel[1]) &&
                 Texels::same(t.b, firstPixel[2]) && Texels::same(t.a, firstPixel[3]))) {
      uniformState = 2;
    }
  }
};

template <int N>
using TexMgrImgBuffer8bit = TexMgrImgBuffer<ByteTexels, N>;
template <int N>
using TexMgrImgBuffer16bit = TexMgrImgBuffer<HalfTexels, N>;
template <int N>
using TexMgrImgBufferFloat = TexMgrImgBuffer<FloatTexels, N>;

}  // namespace kldx

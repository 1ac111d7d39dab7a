/*
 * Holds one image in the pixel format T and answers nearest, bilinear and box-filtered lookups on
 * it. load and loadFromMemory fill image_, drop the summed-area table of the former image and set
 * the windows that map uv to texels. prepareFiltering then builds the table, without which
 * lookupBox answers kNoDataColor. The table stores the mean of the rectangle from texel (0, 0) to
 * each texel, so integralAt multiplies the area back in before lookupBox combines the sums of four
 * corners.
 */
#include "kutils/bitmgr/sat_bmp_float_buf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/mipmap/bitmap_buffer_factory.h"
#include "kutils/mipmap/filter_settings.h"
#include "kutils/mipmap/memory_layouts.h"
#include "kutils/mipmap/pixel_runs.h"

namespace KUtils {

namespace {

// The format texts of the buffers' names (the 8-bit one reads "RBG").
template <class T>
constexpr const char* satFormatText() {
  if constexpr (std::is_same_v<T, RGB32Bmp>) {
    return "RBG32Bmp";
  } else if constexpr (std::is_same_v<T, RGBE32Bmp<0>>) {
    return "RGBE32Bmp";
  } else {
    return "AColorBmp";
  }
}

// Index i of an axis of `size` pixels, wrapped into [0, size) or clamped.
int32_t axisIndex(int32_t i, int32_t size, bool wrap) {
  // The remainder takes the sign of i, so with size 4 the index -1 gives -1 and is lifted to 3.
  if (wrap) {
    const int32_t r = i % size;
    return r < 0 ? r + size : r;
  }
  return std::clamp(i, 0, size - 1);
}

// Mode 1 wraps both axes, 2 wraps u alone and 3 wraps v alone; other values clamp both.
bool wrapsU(int32_t wrapMode) { return wrapMode == 1 || wrapMode == 2; }
bool wrapsV(int32_t wrapMode) { return wrapMode == 1 || wrapMode == 3; }

IColorT<double> scaled(const IColorT<double>& s, double k) { return {s.r * k, s.g * k, s.b * k, s.a * k}; }
IColorT<double> plus(const IColorT<double>& x, const IColorT<double>& y) {
  return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a};
}

// Floor division with a non-negative remainder, for coordinates that may lie
// periods outside the image.
void splitPeriod(int32_t x, int32_t size, int64_t& periods, int32_t& rest) {
  // Division truncates toward zero, hence the step down for a negative remainder: with size 4, x =
  // -1 gives period -1 and rest 3, x = -4 gives -1 and 0, and x = 9 gives 2 and 1.
  const int64_t q = x / size;
  const int64_t r = x - q * size;
  periods = r < 0 ? q - 1 : q;
  rest = static_cast<int32_t>(r < 0 ? r + size : r);
}

}  // namespace

template <class T>
SATBmpFloatBuf<T>::SATBmpFloatBuf(TransferFunction* transfer, int32_t srgbByDefault)
    : srgbByDefault_(srgbByDefault) {
  corrector_.setTransferFunction(transfer);
}

template <class T>
SATBmpFloatBuf<T>::~SATBmpFloatBuf() = default;

template <class T>
void SATBmpFloatBuf<T>::freeMem() {
  image_.freeMem();
  summedArea_.freeMem();
  // The sizes fall to 0 with the pixels, so setSize does not take a freed image for one that
  // already has the wanted size.
  width_ = 0;
  height_ = 0;
}

template <class T>
void SATBmpFloatBuf<T>::setPlainWindows() {
  const TexWindow whole{0, 0, width_, height_};
  windows_ = TexWindows{whole, whole, 0};
}

// Rewrites the pixels in place, so it runs once per load, after width_ and height_ are set; a
// second run would apply the transfer function twice.
template <class T>
void SATBmpFloatBuf<T>::correctFloatPixels() {
  if constexpr (T::correction == Correction::Float) {
    if (!corrector_.transfer()) return;
    for (int32_t y = 0; y < height_; ++y) corrector_.correctPixels(image_.getPixel(0, y), width_);
  }
}

template <class T>
ErrorCode SATBmpFloatBuf<T>::load(const char* fileName, const char* readerText1, const char* readerText2, BmpLog*,
                                  int32_t honourWindows) {
  const VallocTagScope tag(1);
  // A table of an earlier image must not answer for this one.
  summedArea_.freeMem();
  IMGINFO info{};
  ErrorCode error = LoadImageFile(fileName, readerText1, readerText2, &image_, &info);
  if (error) {
    freeMem();
    return error;
  }
  width_ = info.width;
  height_ = info.height;
  scale_ = 1.0f;
  const int32_t* d = info.dataWindow;
  const int32_t* s = info.displayWindow;
  // A data window whose last two entries are both 0 counts as not given, and the whole image then
  // serves as both windows.
  if (honourWindows && (d[2] != 0 || d[3] != 0)) {
    const TexWindow data{d[0], d[1], d[2], d[3]};
    const TexWindow display{s[0], s[1], s[2], s[3]};
    windows_ = TexWindows{display, data, data == display ? 0 : 1};
  } else {
    setPlainWindows();
  }
  correctFloatPixels();
  return {};
}

template <class T>
ErrorCode SATBmpFloatBuf<T>::loadFromMemory(const void* source, int32_t width, int32_t height, int32_t layout) {
  // Bad arguments return before anything is freed, so the former image and its table stay as they
  // were.
  if (!source || width < 0 || height < 0) return imageErrorToErrorCode(kImgErrFormat);
  if (layout != 0 && !static_cast<const ColourAlphaPixels*>(source)->colours) {
    return imageErrorToErrorCode(kImgErrFormat);
  }
  const VallocTagScope tag(1);
  summedArea_.freeMem();
  image_.setSize(width, height);
  if (!image_.allocate()) {
    freeMem();
    return imageErrorToErrorCode(kImgErrMemory);
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) image_.setPixelAColor(x, y, layoutPixel<T>(source, layout, int64_t{y} * width + x));
  }
  width_ = width;
  height_ = height;
  scale_ = 1.0f;
  setPlainWindows();
  correctFloatPixels();
  return {};
}

template <class T>
void SATBmpFloatBuf<T>::alphaFromLuminance() {
  if (image_.isEmpty()) return;
  if constexpr (std::is_same_v<T, RGBE32Bmp<0>>) {
    // No alpha is stored; pixels are brought into the encoder's own form.
    for (int32_t y = 0; y < height_; ++y) {
      T* row = image_.getPixel(0, y);
      for (int32_t x = 0; x < width_; ++x) T::fromAColor(row[x], T::decode(row[x]));
    }
  } else {
    // One pixel with alpha below 1, within a small tolerance, leaves the image alone. The test
    // takes a full pass of its own, since alpha overwritten below could not be restored.
    for (int32_t y = 0; y < height_; ++y) {
      const T* row = image_.getPixel(0, y);
      for (int32_t x = 0; x < width_; ++x) {
        if (T::decode(row[x]).alpha < 0.999999f) return;
      }
    }
    for (int32_t y = 0; y < height_; ++y) {
      T* row = image_.getPixel(0, y);
      for (int32_t x = 0; x < width_; ++x) {
        T& p = row[x];
        if constexpr (std::is_same_v<T, RGB32Bmp>) {
          // 0.3, 0.59 and 0.11 of the stored bytes, scaled by 256 / 255.
          const float l = 0.3011765f * p.r + 0.5923137f * p.g + 0.11043138f * p.b;
          // The weights add up to about 1.0039, so white gives about 256 and needs the clamp to
          // fit a byte, while a grey of 128 gives 128.5 and is stored as 128.
          p.a = static_cast<uint8_t>(std::floor(std::min(std::max(l, 0.0f), 255.0f)));
        } else {
          p.a = pixel::lum(p.r, p.g, p.b);
        }
      }
    }
  }
}

template <class T>
AColor SATBmpFloatBuf<T>::tableValue(const T& pixel) const {
  AColor c = T::decode(pixel);
  if constexpr (std::is_same_v<T, RGB32Bmp>) {
    // By formula: the table is built once, so the 8-bit table buys nothing.
    if (corrector_.enabled()) corrector_.transfer()->applyOne(c);
  }
  return c;
}

template <class T>
void SATBmpFloatBuf<T>::prepareFiltering(int32_t enable) {
  // An existing table is kept, so whoever replaces the pixels has to free the table first, as the
  // two load methods do.
  if (!enable || image_.isEmpty() || !summedArea_.isEmpty()) return;
  const VallocTagScope tag(1);
  summedArea_.setSize(width_, height_);
  if (!summedArea_.allocate()) {
    summedArea_.freeMem();
    return;
  }
  // One pass over the image for all four channels; each channel's sums run
  // exactly as a pass of its own would: S = v + above + left - aboveLeft.
  std::vector<double> above(static_cast<size_t>(width_) * 4, 0.0);
  for (int32_t y = 0; y < height_; ++y) {
    const T* pixels = image_.getPixel(0, y);
    Sum* out = summedArea_.getPixel(0, y);
    double left[4] = {}, aboveLeft[4] = {};
    for (int32_t x = 0; x < width_; ++x) {
      const AColor c = tableValue(pixels[x]);
      const double v[4] = {c.color.r, c.color.g, c.color.b, c.alpha};
      const double area = static_cast<double>(x + 1) * static_cast<double>(y + 1);
      double mean[4];
      for (int k = 0; k < 4; ++k) {
        double& up = above[static_cast<size_t>(x) * 4 + k];
        const double s = v[k] + up + left[k] - aboveLeft[k];
        // The old value of up must be saved before it is replaced, as the next column needs it as
        // its upper left neighbour. For the rows 1 2 and 3 4, the last texel gives 4 + 3 + 4 - 1 =
        // 10, stored as 10 / 4 = 2.5.
        aboveLeft[k] = up;
        up = s;
        left[k] = s;
        mean[k] = s / area;
      }
      out[x] = Sum{mean[0], mean[1], mean[2], mean[3]};
    }
  }
}

template <class T>
AColor SATBmpFloatBuf<T>::fetchTexel(int32_t x, int32_t y, int32_t wrapMode) const {
  AColor c{};
  return corrector_.toAColor(c, *image_.getPixel(axisIndex(x, width_, wrapsU(wrapMode)),
                                                 axisIndex(y, height_, wrapsV(wrapMode))));
}

template <class T>
AColor SATBmpFloatBuf<T>::lookupNearest(const Vector2& uv, int32_t wrapMode) const {
  if (image_.isEmpty()) return kNoDataColor;
  double x = 0.0, y = 0.0;
  if (!mapUVToTexel(windows_, uv, x, y, wrapMode)) return AColor{};
  AColor c = fetchTexel(floorToInt(x), floorToInt(y), wrapMode);
  c.color.r /= scale_;
  c.color.g /= scale_;
  c.color.b /= scale_;
  c.alpha /= scale_;
  return c;
}

template <class T>
AColor SATBmpFloatBuf<T>::lookupBilinear(const Vector2& uv, int32_t wrapMode) const {
  if (image_.isEmpty()) return kNoDataColor;
  double u = 0.0, v = 0.0;
  if (!mapUVToWindow(windows_, uv, u, v, wrapMode)) return AColor{};
  // Shifting by half a texel puts texel centres on whole numbers: with width 4, u = 0.375 gives
  // 1.0, texel 1 alone, and u = 0.5 gives 1.5, an even mix of texels 1 and 2.
  const double px = width_ * u - 0.5;
  const double py = height_ * v - 0.5;
  int32_t x0 = floorToInt(px), y0 = floorToInt(py);
  float fx = static_cast<float>(px - x0), fy = static_cast<float>(py - y0);
  // The mapping lets through one texel before the first on a clamped axis.
  if (!wrapsU(wrapMode) && x0 == -1) {
    x0 = 0;
    fx = 0.0f;
  }
  if (!wrapsV(wrapMode) && y0 == -1) {
    y0 = 0;
    fy = 0.0f;
  }
  const AColor t00 = fetchTexel(x0, y0, wrapMode), t10 = fetchTexel(x0 + 1, y0, wrapMode);
  const AColor t01 = fetchTexel(x0, y0 + 1, wrapMode), t11 = fetchTexel(x0 + 1, y0 + 1, wrapMode);
  const float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy), w01 = (1.0f - fx) * fy, w11 = fx * fy;
  auto mix = [&](float a, float b, float c, float d) { return w00 * a + w10 * b + w01 * c + w11 * d; };
  return AColor{{mix(t00.color.r, t10.color.r, t01.color.r, t11.color.r),
                 mix(t00.color.g, t10.color.g, t01.color.g, t11.color.g),
                 mix(t00.color.b, t10.color.b, t01.color.b, t11.color.b)},
                mix(t00.alpha, t10.alpha, t01.alpha, t11.alpha)};
}

// Returns the sum of the texels from (0, 0) through (x, y), both included. On a clamped axis a
// negative index gives an empty sum and one past the end gives the full extent; on a wrapped axis
// the image counts as repeated without end.
template <class T>
typename SATBmpFloatBuf<T>::Sum SATBmpFloatBuf<T>::integralAt(int32_t x, int32_t y, bool wrapX, bool wrapY) const {
  int64_t px = 0, py = 0;
  if (wrapX) {
    splitPeriod(x, width_, px, x);
  } else {
    if (x < 0) return Sum{};
    x = std::min(x, width_ - 1);
  }
  if (wrapY) {
    splitPeriod(y, height_, py, y);
  } else {
    if (y < 0) return Sum{};
    y = std::min(y, height_ - 1);
  }
  auto at = [this](int32_t i, int32_t j) {
    return scaled(*summedArea_.getPixel(i, j), static_cast<double>(i + 1) * static_cast<double>(j + 1));
  };
  // Whole periods outside the image add (or take away) the full width,
  // the full height and the full image.
  Sum sum = at(x, y);
  // With width 4, x = 5 gives px = 1 and rest 1: columns 0 and 1 plus one full width. x = -1 gives
  // px = -1 and rest 3, where the full width cancels out to 0.
  if (px != 0) sum = plus(sum, scaled(at(width_ - 1, y), static_cast<double>(px)));
  if (py != 0) sum = plus(sum, scaled(at(x, height_ - 1), static_cast<double>(py)));
  if (px != 0 && py != 0) sum = plus(sum, scaled(at(width_ - 1, height_ - 1), static_cast<double>(px * py)));
  return sum;
}

template <class T>
typename SATBmpFloatBuf<T>::Sum SATBmpFloatBuf<T>::integralBilinear(double s, double t, int32_t wrapMode) const {
  const bool wrapX = wrapsU(wrapMode), wrapY = wrapsV(wrapMode);
  // integralAt includes its own texel, hence the -1: with width 4, s = 0.5 gives a = 1, the sum of
  // columns 0 and 1, which is just the left half.
  const double a = std::fma(s, static_cast<double>(width_), -1.0);
  const double b = std::fma(t, static_cast<double>(height_), -1.0);
  const int32_t i = floorToInt(a), j = floorToInt(b);
  const double fa = std::clamp(a - i, 0.0, 1.0), fb = std::clamp(b - j, 0.0, 1.0);
  const Sum e = integralAt(i, j, wrapX, wrapY), f = integralAt(i + 1, j, wrapX, wrapY);
  const Sum g = integralAt(i, j + 1, wrapX, wrapY), h = integralAt(i + 1, j + 1, wrapX, wrapY);
  auto mix = [&](double e0, double f0, double g0, double h0) {
    return e0 + fa * (f0 - e0) + fb * (g0 - e0) + fa * fb * (e0 + h0 - f0 - g0);
  };
  return Sum{mix(e.r, f.r, g.r, h.r), mix(e.g, f.g, g.g, h.g), mix(e.b, f.b, g.b, h.b), mix(e.a, f.a, g.a, h.a)};
}

template <class T>
AColor SATBmpFloatBuf<T>::lookupBox(const Vector2& uv, const Vector2& boxSize, int32_t wrapMode) const {
  if (image_.isEmpty() || summedArea_.isEmpty()) return kNoDataColor;
  double u = 0.0, v = 0.0;
  if (!mapUVToWindow(windows_, uv, u, v, wrapMode)) return AColor{};
  // boxSize is a share of the image, held between one texel and the full extent, so the box cannot
  // shrink to nothing.
  const float bw = std::min(std::max(boxSize.x, 1.0f / static_cast<float>(width_)), 1.0f);
  const float bh = std::min(std::max(boxSize.y, 1.0f / static_cast<float>(height_)), 1.0f);
  const double s0 = u - bw / 2.0, s1 = u + bw / 2.0, t0 = v - bh / 2.0, t1 = v + bh / 2.0;
  // The lower left corner is added back because both subtracted strips contain it. In a 4 x 4
  // image with u, v and boxSize at 0.5, the corners fall at 2 and 0, leaving texels 1 and 2 on
  // each axis and an area of 4.
  const Sum a = integralBilinear(s1, t1, wrapMode), b = integralBilinear(s0, t0, wrapMode);
  const Sum c = integralBilinear(s1, t0, wrapMode), d = integralBilinear(s0, t1, wrapMode);
  const double area = static_cast<double>(width_) * bw * height_ * bh * scale_;
  return AColor{{static_cast<float>((a.r + b.r - c.r - d.r) / area), static_cast<float>((a.g + b.g - c.g - d.g) / area),
                 static_cast<float>((a.b + b.b - c.b - d.b) / area)},
                static_cast<float>((a.a + b.a - c.a - d.a) / area)};
}

template <class T>
void SATBmpFloatBuf<T>::setSize(int32_t width, int32_t height) {
  // An unchanged size keeps the pixels and the table.
  if (width == width_ && height == height_) return;
  freeMem();
  width_ = width;
  height_ = height;
  const VallocTagScope tag(1);
  image_.setSize(width, height);
  if (!image_.allocate()) freeMem();
}

template <class T>
void SATBmpFloatBuf<T>::getColorRange(AColor& min, AColor& max) const {
  image_.getRange(min, max);
  corrector_.correctRange(min, max);
}

template <class T>
const char* SATBmpFloatBuf<T>::getName(char* text, int32_t size) const {
  if (!text || size <= 0) return "SATBmpFloatBuf";
  std::snprintf(text, static_cast<size_t>(size), "SATBmpFloatBuf<%s>", satFormatText<T>());
  return text;
}

template <class T>
int SATBmpFloatBuf<T>::getFlags() const {
  const int floatContent = std::is_same_v<T, RGB32Bmp> ? 0 : 1;
  return (srgbByDefault_ ? kFlagSRGBDefault : 0) | floatContent;
}

template class SATBmpFloatBuf<RGB32Bmp>;
template class SATBmpFloatBuf<RGBE32Bmp<0>>;
template class SATBmpFloatBuf<AColorBmp>;

// Creates an empty buffer for the file's pixel format; the pixels come with a later load. The
// caller owns the object, and null means that its memory could not be had. Formats without a case
// of their own are held as AColorBmp.
BmpFloatBuf* newSATBmpFloatBuf(const char* fileName, TransferFunction* transfer) {
  int32_t fileKind = 0, srgbHint = 0;
  switch (static_cast<BitmapPixelFormat>(getFilePixelFormat(fileName, fileKind, srgbHint))) {
    case BitmapPixelFormat::RGB32: return new (std::nothrow) SATBmpFloatBuf<RGB32Bmp>(transfer, srgbHint);
    case BitmapPixelFormat::RGBE32: return new (std::nothrow) SATBmpFloatBuf<RGBE32Bmp<0>>(transfer, srgbHint);
    default: return new (std::nothrow) SATBmpFloatBuf<AColorBmp>(transfer, srgbHint);
  }
}

}  // namespace KUtils

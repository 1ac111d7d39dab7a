#pragma once
// Summed-area-table buffers: the whole image in memory plus a table of
// prefix-rectangle means in double precision, so that the average over any
// axis-aligned box costs four table reads per corner whatever its size.
// The table keeps means rather than sums so that its magnitudes stay near
// the pixel values; sums are rebuilt by multiplying with the area.
//
// Lookups, the size queries, getColorRange, getName and getFlags only read
// and run on any number of threads once the buffer is loaded and prepared;
// everything that changes the buffer is serialised by the bitmap manager.

#include <cstdint>

#include "kutils/bitmaps/array2d.h"
#include "kutils/bitmaps/bmp_float_buf.h"
#include "kutils/bitmaps/pixel_formats.h"
#include "kutils/bitmaps/transfer_function.h"
#include "kutils/mipmap/mip_map_bmp_buf.h"
#include "kutils/mipmap/texture_addressing.h"

namespace KUtils {

template <class T>
class SATBmpFloatBuf final : public BmpFloatBuf {
 public:
  using Image = Array2D<T, 1048576, VallocHeap>;
  using Sum = IColorT<double>;
  using Table = Array2D<Sum, 1048576, VallocHeap>;

  // The transfer is not owned; `srgbByDefault` is the file's sRGB hint.
  SATBmpFloatBuf(TransferFunction* transfer, int32_t srgbByDefault);
  ~SATBmpFloatBuf() override;
  SATBmpFloatBuf(const SATBmpFloatBuf&) = delete;
  SATBmpFloatBuf& operator=(const SATBmpFloatBuf&) = delete;

  void freeMem() override;
  // With a non-zero `honourWindows` the file's data and display windows are
  // kept. The table is built by prepareFiltering, not here.
  ErrorCode load(const char* fileName, const char* readerText1, const char* readerText2, BmpLog* log,
                 int32_t honourWindows) override;
  // See memory_layouts.h for the layouts.
  ErrorCode loadFromMemory(const void* source, int32_t width, int32_t height, int32_t layout) override;
  void alphaFromLuminance() override;
  // Builds the table once the image holds pixels.
  void prepareFiltering(int32_t enable) override;
  AColor lookupNearest(const Vector2& uv, int32_t wrapMode) const override;
  AColor lookupBilinear(const Vector2& uv, int32_t wrapMode) const override;
  // The mean over a box of `boxSize` texture units (at least one texel, at
  // most the image) centred at `uv`.
  AColor lookupBox(const Vector2& uv, const Vector2& boxSize, int32_t wrapMode) const override;
  // An empty (zero) image; windows and scale stay, the table goes.
  void setSize(int32_t width, int32_t height) override;
  int getWidth() const override { return width_; }
  int getHeight() const override { return height_; }
  int getAuxValue() const override { return 0; }
  float getScale() const override { return scale_; }
  void getColorRange(AColor& min, AColor& max) const override;
  const char* getName(char* text, int32_t size) const override;
  int getFlags() const override;
  void setTransferFunction(TransferFunction* transfer) override { corrector_.setTransferFunction(transfer); }

  const TexWindows& windows() const { return windows_; }
  bool hasTable() const { return !summedArea_.isEmpty(); }

 private:
  // The corrected colour of pixel (x, y), wrapped or clamped per axis.
  AColor fetchTexel(int32_t x, int32_t y, int32_t wrapMode) const;
  // The value the table sums for one stored pixel.
  AColor tableValue(const T& pixel) const;
  // The sum over columns 0..x and rows 0..y.
  Sum integralAt(int32_t x, int32_t y, bool wrapX, bool wrapY) const;
  // The sum up to the continuous position (s, t) in [0, 1] units.
  Sum integralBilinear(double s, double t, int32_t wrapMode) const;
  void setPlainWindows();
  void correctFloatPixels();

  Image image_;
  Table summedArea_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  float scale_ = 1.0f;
  TexWindows windows_;
  int32_t srgbByDefault_;
  BmpColorCorrector<T> corrector_;
};

extern template class SATBmpFloatBuf<RGB32Bmp>;
extern template class SATBmpFloatBuf<RGBE32Bmp<0>>;
extern template class SATBmpFloatBuf<AColorBmp>;

// The summed-area buffer for the file's pixel format (8-bit RGBA, RGBE or
// float RGBA for everything else), unloaded; null only when memory runs out.
BmpFloatBuf* newSATBmpFloatBuf(const char* fileName, TransferFunction* transfer);

}  // namespace KUtils

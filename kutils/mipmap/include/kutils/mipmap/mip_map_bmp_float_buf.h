#pragma once
// The operations a mip-mapped bitmap buffer adds to the bitmap buffer
// contract: its level tables, texel and level lookups and filter settings.
// Never reorder, insert or remove one.

#include <cstdint>

#include "kutils/bitmaps/bmp_float_buf.h"
#include "kutils/mipmap/filter_settings.h"

namespace KUtils {

class MipMapBmpFloatBuf : public BmpFloatBuf {
 public:
  virtual int32_t getNumLevels() const = 0;
  virtual const int32_t* getLevelPixelCounts() const = 0;
  virtual const int32_t* getLevelWidths() const = 0;
  virtual const int32_t* getLevelHeights() const = 0;
  // The colour of pixel (x, y) of a level, corrected; zero outside.
  virtual AColor getLevelPixel(int32_t x, int32_t y, int32_t level) const {
    (void)x;
    (void)y;
    (void)level;
    return AColor{};
  }
  virtual void setFilterType(int32_t type) { (void)type; }
  // The colour under the footprint of one screen pixel, given by the
  // derivatives `d1`, `d2` of the texture coordinate along screen x and y;
  // the buffer's footprint filter chooses how it is filtered.
  virtual AColor lookupFiltered(const Vector2& uv, const Vector2& d1, const Vector2& d2, int32_t wrapMode) const {
    (void)uv;
    (void)d1;
    (void)d2;
    (void)wrapMode;
    return AColor{};
  }
  // The filtered colour of one level at a texture coordinate.
  virtual AColor getLevelColor(const Vector2& uv, int32_t level, int32_t wrapMode) const {
    (void)uv;
    (void)level;
    (void)wrapMode;
    return AColor{};
  }
  virtual void setFootprintFilter(int32_t filter) { (void)filter; }
  virtual void setFilterParams(const EWAParams& params) { (void)params; }
};

}  // namespace KUtils

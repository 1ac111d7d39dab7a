#pragma once
// The container protocol through which image readers fill pixels; its
// extended buffer is also a resource of the renderer core's resource manager
// (kelo/resource.h).

#include <cstdint>

#include "kelo/resource.h"
#include "kutils/colour/color.h"
#include "kutils/storage/realloc_table.h"

// Where a buffer keeps its pixels: row blocks (kind 1) or tiles (kind 2).
struct ImgBufferLayout {
  int32_t kind = 0;
  KUtils::ReallocTable<void*> blocks;
  KUtils::ReallocTable<int32_t> blockRows;
  // The tile grid of tiled arrays.
  int32_t tilesAcross = 0;
  int32_t tilesDown = 0;
  KUtils::ReallocTable<void*> tiles;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t mayaVariant = 0;
};

class ImgBuffer {
 public:
  ImgBuffer() = default;
  ImgBuffer(const ImgBuffer&) = delete;
  ImgBuffer& operator=(const ImgBuffer&) = delete;
  virtual ~ImgBuffer() = default;

  virtual void setSize(int32_t width, int32_t height) = 0;
  virtual bool allocate() = 0;
  virtual void freeMem() = 0;
  // 0xAARRGGBB.
  virtual void setPixelARGB(int32_t x, int32_t y, uint32_t argb) = 0;
  virtual void setPixelAColor(int32_t x, int32_t y, const KUtils::AColor& c) = 0;
  virtual bool getMemoryLayout(ImgBufferLayout& out) const {
    (void)out;
    return false;
  }
  virtual void* getRow(int32_t y) {
    (void)y;
    return nullptr;
  }
  virtual void mergeRange(const KUtils::AColor& min, const KUtils::AColor& max) {
    (void)min;
    (void)max;
  }
  virtual bool isNativeFormat(int32_t channels, int32_t bitsPerChannel, int32_t sampleType) const = 0;
};

namespace KUtils {

template <class T>
class ImgBufferEx : public ImgBuffer, public ManagedResource {
 public:
  virtual void updateRange(const AColor& c) = 0;
  virtual void getRange(AColor& min, AColor& max) const = 0;
  virtual bool isEmpty() const = 0;
  virtual T* getPixel(int32_t x, int32_t y) = 0;
  virtual int64_t getMemUsage() const { return 0; }
};

// The colour range of nothing: minimum above and maximum below any colour.
inline constexpr AColor kEmptyRangeMin{{1e18f, 1e18f, 1e18f}, 1e18f};
inline constexpr AColor kEmptyRangeMax{{-1e18f, -1e18f, -1e18f}, -1e18f};

// Per channel: the minimum takes c unless c >= minimum (so a NaN replaces
// it), the maximum takes c when c > maximum.
void widenRange(AColor& min, AColor& max, const AColor& c);
// Per channel smaller minimum and larger maximum.
void mergeRanges(AColor& min, AColor& max, const AColor& otherMin, const AColor& otherMax);

}  // namespace KUtils

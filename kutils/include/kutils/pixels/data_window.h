#pragma once
// The data window of a rendered image: the rectangle of its pixels that hold
// anything, found from the region's alpha channel (alias 125). EXR writers
// store only that rectangle.

#include <cstdint>

namespace KUtils {

class PixelBufferInterface;

struct DataWindow {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;   // exclusive
  int32_t bottom = 0;  // exclusive
  int32_t width = 0;
  int32_t height = 0;
  int32_t reserved[2] = {0, 0};
};

// The rectangle of the pixels of an image `width` x `height` whose alpha has
// a magnitude above 1e-12; all zeros when there is none. The whole image when
// the region has no alpha channel or it cannot be read.
DataWindow findDataWindow(const PixelBufferInterface& region, int32_t width, int32_t height);

}  // namespace KUtils

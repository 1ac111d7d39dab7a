/*
 * Finds the smallest rectangle that holds every pixel with an alpha other than practically zero,
 * reading the alpha channel one row at a time. Without that channel, or when a row cannot be read,
 * the whole image is the window.
 */
#include "kutils/pixels/data_window.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kutils/pixels/region_data.h"

namespace KUtils {

DataWindow findDataWindow(const PixelBufferInterface& region, int32_t width, int32_t height) {
  const DataWindow whole{0, 0, width, height, width, height};
  const int32_t alpha = region.findChannelByAlias(125);
  if (alpha < 0 || width <= 0) return whole;

  std::vector<float> row(static_cast<size_t>(width));
  const int32_t rowBytes = width * static_cast<int32_t>(sizeof(float));
  int32_t left = width, top = height, right = -1, bottom = -1;
  for (int32_t y = 0; y < height; ++y) {
    const RegionRect rect{0, y, width, y + 1, width, 1};
    if (!region.getChannelPixels(alpha, -1, rect, PixelFormat::GreyFloat, rowBytes, row.data(), 0, 0, nullptr, 0)) {
      return whole;
    }
    for (int32_t x = 0; x < width; ++x) {
      if (std::fabs(row[static_cast<size_t>(x)]) <= 1e-12f) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = y;
    }
  }
  // No pixel counted, so right still has its start value.
  if (right < 0) return DataWindow{};
  // Right and bottom are exclusive: columns 3 to 5 give 3, 6 and width 3.
  return DataWindow{left, top, right + 1, bottom + 1, right + 1 - left, bottom + 1 - top};
}

}  // namespace KUtils

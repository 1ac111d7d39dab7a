/*
 * Grows a per-channel minimum and maximum, alpha included, either by one colour or by another
 * range.
 */
#include "kutils/bitmaps/img_buffer.h"

#include <algorithm>

namespace KUtils {
namespace {

float& channel(AColor& c, int i) { return i == 0 ? c.color.r : i == 1 ? c.color.g : i == 2 ? c.color.b : c.alpha; }
float channel(const AColor& c, int i) { return i == 0 ? c.color.r : i == 1 ? c.color.g : i == 2 ? c.color.b : c.alpha; }

}  // namespace

void widenRange(AColor& min, AColor& max, const AColor& c) {
  for (int i = 0; i < 4; ++i) {
    const float v = channel(c, i);
    if (!(v >= channel(min, i))) channel(min, i) = v;
    // Tested on its own rather than as an else, because the first colour put into an empty range
    // has to set both ends.
    if (v > channel(max, i)) channel(max, i) = v;
  }
}

void mergeRanges(AColor& min, AColor& max, const AColor& otherMin, const AColor& otherMax) {
  for (int i = 0; i < 4; ++i) {
    channel(min, i) = std::min(channel(min, i), channel(otherMin, i));
    channel(max, i) = std::max(channel(max, i), channel(otherMax, i));
  }
}

}  // namespace KUtils

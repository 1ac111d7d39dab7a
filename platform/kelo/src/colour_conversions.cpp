/*
 * Keeps two prepared matrices, one for each direction between the primaries numbered 1 and 2, and
 * hands out the one that fits a pair of colour-space names. The caller then runs its converter
 * over pixels in place.
 */
#include "kelo/colour_conversions.h"

#include <kutils/colour/colour_space.h>

#include <utility>

namespace KUtils {

namespace {
constexpr int kRec709 = 1;
constexpr int kAp1 = 2;
}  // namespace

void ColorSpaceConverter::convert(float rgb[3]) const {
  // The whole product is held in v before rgb is overwritten, so each output channel is mixed from
  // the three old values.
  const Vector v = matrix_ * Vector{rgb[0], rgb[1], rgb[2]};
  rgb[0] = v.x;
  rgb[1] = v.y;
  rgb[2] = v.z;
}

ColorSpaceConversions::ColorSpaceConversions(CharString ocioConfig)
    : config_(std::move(ocioConfig)),
      rec709ToAp1_(colorSpaceConversionMatrix(kRec709, kAp1)),
      ap1ToRec709_(colorSpaceConversionMatrix(kAp1, kRec709)) {}

// The result points into this object and must not be used after it is destroyed. Null also covers
// equal source and working primaries.
const ColorSpaceConverter* ColorSpaceConversions::getConverter(const char* source, const char* working) const {
  const int from = colorSpacePrimariesFromName(source);
  const int to = colorSpacePrimariesFromName(working);
  if (from == kRec709 && to == kAp1) return &rec709ToAp1_;
  if (from == kAp1 && to == kRec709) return &ap1ToRec709_;
  return nullptr;
}

std::shared_ptr<const ColorSpaceConversions> getColorSpaceManager(const CharString& ocioConfig) {
  return std::make_shared<const ColorSpaceConversions>(ocioConfig);
}

}  // namespace KUtils

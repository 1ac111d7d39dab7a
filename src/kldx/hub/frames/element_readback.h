#pragma once
// Unpacking a render output read back from the GPU into the pixel storage
// of one image channel: the channel readers of element saving, and the names
// of the post-processing debug textures.
#include <array>
#include <cstdint>
#include <span>

#include "kutils/strings/charstring.h"
#include "kutils/pixels/region_data.h"

namespace kldx {

// The read-back output as `width` × `height` pixels of `components` values.
template <class Element>
struct ElementPixels {
  std::span<const Element> values;
  uint32_t components;
  int32_t width;
  int32_t height;
};
using HalfElementPixels = ElementPixels<uint16_t>;
using FloatElementPixels = ElementPixels<float>;

// One float per pixel: the fourth component.
void readHalfElementFourth(const HalfElementPixels& source, KUtils::ChannelBuffer& destination);
// Two floats per pixel: the first two components.
void readFloatElementXY(const FloatElementPixels& source, KUtils::ChannelBuffer& destination);
// Three floats per pixel from the first three components, scaled by
// `multiplier` (unless it is (1, 1, 1)) and, with `encodeSrgb`,
// sRGB-encoded.
void readHalfElementRgb(const HalfElementPixels& source, KUtils::ChannelBuffer& destination, bool encodeSrgb,
                        const std::array<float, 3>& multiplier);
void readFloatElementRgb(const FloatElementPixels& source, KUtils::ChannelBuffer& destination, bool encodeSrgb,
                         const std::array<float, 3>& multiplier);

// Debug textures are numbered 1 to this; 0 shows none.
constexpr int32_t kLastDebugTexture = 29;

// "DBG_TEX_RGB_CURR_COLOR" for 1 … "DBG_TEX_VR_DEPTH" for kLastDebugTexture;
// "DBG_TEX_NONE" for any other id.
KUtils::CharString debugTextureName(int32_t id);

}  // namespace kldx

/*
 * Copies the wanted components of a read-back render output, pixel by pixel, into the float
 * storage of an image channel. Half and float sources share one template for three-component
 * colours, which can also scale and sRGB-encode; the single-component and two-component readers
 * copy values without either step. The destination must already have an element for each source
 * pixel, large enough for the floats written. A separate table maps debug texture ids to names.
 */
#include "element_readback.h"

#include <cstring>
#include <iterator>

#include "kldx/tables/half_float.h"
#include "element_channels.h"

namespace kldx {
namespace {

// The two overloads let readElementRgb handle both source types with one body: halves are
// expanded, floats pass through.
float componentOf(uint16_t half) { return halfToFloat(half); }
float componentOf(float value) { return value; }

// Writes `count` floats of pixel i of the destination.
void storeElementFloats(KUtils::ChannelBuffer& destination, int32_t i, const float* values, size_t count) {
  std::memcpy(destination.element(i), values, count * sizeof(float));
}

template <class Element>
void readElementRgb(const ElementPixels<Element>& source, KUtils::ChannelBuffer& destination, bool encodeSrgb,
                    const std::array<float, 3>& multiplier) {
  // Decided once for the whole image, so a neutral multiplier costs no multiplication per
  // component.
  const bool scaled = !isNoMultiplier(multiplier);
  for (int32_t y = 0; y < source.height; ++y) {
    for (int32_t x = 0; x < source.width; ++x) {
      const int32_t pixel = y * source.width + x;
      // The step is the source's component count, so extra components are skipped. At width 10, x
      // 3, y 2 the pixel is 23; with 4 components the values read are 92, 93 and 94. The source
      // needs at least 3 components.
      const size_t i = static_cast<size_t>(pixel) * source.components;
      auto* out = reinterpret_cast<float*>(destination.element(pixel));
      for (size_t c = 0; c < 3; ++c) {
        out[c] = componentOf(source.values[i + c]);
        // Scaling has to come before encoding: the multiplier belongs to linear values, and the
        // sRGB curve is not linear, so swapping the two steps would change the colours.
        if (scaled) out[c] *= multiplier[c];
        if (encodeSrgb) out[c] = srgbEncode(out[c]);
      }
    }
  }
}

constexpr const char* kDebugTextureNames[] = {
    "DBG_TEX_RGB_CURR_COLOR",     "DBG_TEX_RGB_COLOR_HIST",     "DBG_TEX_RGB_HIST_COUNT",
    "DBG_TEX_RGB_COL_FILTERED",   "DBG_TEX_RGB_VARIANCE",       "DBG_TEX_RGB_NORMAL",
    "DBG_TEX_RGB_DEPTH",          "DBG_TEX_RGB_ID",             "DBG_TEX_RGB_CHECKER",
    "DBG_TEX_RGB_VELOCITY",       "DBG_TEX_CHECKER_CURR_COLOR", "DBG_TEX_CHECKER_COLOR_HIST",
    "DBG_TEX_CHECKER_HIST_COUNT", "DBG_TEX_CHECKER_COL_FILTD",  "DBG_TEX_CHECKER_VARIANCE",
    "DBG_TEX_CHECKER_NORMAL",     "DBG_TEX_CHECKER_DEPTH",      "DBG_TEX_CHECKER_ID",
    "DBG_TEX_CHECKER_CHECKER",    "DBG_TEX_CHECKER_VELOCITY",   "DBG_TEX_ALBEDO",
    "DBG_TEX_ADDITIONAL",         "DBG_TEX_ALPHA",              "DBG_TEX_NOISE_LEVEL",
    "DBG_TEX_RGB_WORLD_POS",      "DBG_TEX_MTL_VARS",           "DBG_TEX_ORIG_NORMAL",
    "DBG_TEX_OPAQUE_DEPTH",       "DBG_TEX_VR_DEPTH",
};

}  // namespace

void readHalfElementFourth(const HalfElementPixels& source, KUtils::ChannelBuffer& destination) {
  for (int32_t pixel = 0; pixel < source.width * source.height; ++pixel) {
    // The offset of 3 needs a source with at least four components per pixel; with fewer it would
    // read into the next pixel or past the end.
    const float value = halfToFloat(source.values[static_cast<size_t>(pixel) * source.components + 3]);
    storeElementFloats(destination, pixel, &value, 1);
  }
}

void readFloatElementXY(const FloatElementPixels& source, KUtils::ChannelBuffer& destination) {
  for (int32_t pixel = 0; pixel < source.width * source.height; ++pixel) {
    storeElementFloats(destination, pixel, &source.values[static_cast<size_t>(pixel) * source.components], 2);
  }
}

void readHalfElementRgb(const HalfElementPixels& source, KUtils::ChannelBuffer& destination, bool encodeSrgb,
                        const std::array<float, 3>& multiplier) {
  readElementRgb(source, destination, encodeSrgb, multiplier);
}

void readFloatElementRgb(const FloatElementPixels& source, KUtils::ChannelBuffer& destination, bool encodeSrgb,
                         const std::array<float, 3>& multiplier) {
  readElementRgb(source, destination, encodeSrgb, multiplier);
}

// Ties the table to the id limit in the header: adding a name without raising kLastDebugTexture,
// or the reverse, stops the build.
static_assert(std::size(kDebugTextureNames) == kLastDebugTexture);

KUtils::CharString debugTextureName(int32_t id) {
  // Ids start at 1 and the table at 0, so id 1 reads entry 0 and id 29 entry 28. The range test
  // runs before the lookup, which keeps 0 and negative ids out of the table.
  return KUtils::CharString(id >= 1 && id <= kLastDebugTexture ? kDebugTextureNames[id - 1] : "DBG_TEX_NONE");
}

}  // namespace kldx

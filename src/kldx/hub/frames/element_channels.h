#pragma once
// The channels a frame saved with its render elements is made of: the
// beauty, an optional alpha, one channel per enabled element and one per
// multimatte, in a fixed order with fixed render-channel ids; and the colour
// arithmetic their pixels go through on the way into the image files.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render_outputs.h"
#include "kutils/colour/color.h"

namespace kldx {

// The render elements the path tracer writes, as element bits: Bumped
// Normals, Z, Velocity, Lighting, Specular, GI, Reflection, Refraction,
// Atmosphere, Self-Illumination, Background, Diffuse Filter, Object Mask,
// Material Mask, the multimattes and the raw beauty. An EXR output of the
// command line saves these with its beauty.
inline constexpr uint32_t kTracedRenderElements = 0xFFFF;

// Which multiplier an element's colours are scaled by.
enum class ElementScale {
  None,     // left as read
  Element,  // the element colour multiplier
  White,    // (1, 1, 1): scaled by nothing, but read through the same path
};

// How an element's pixels are read back.
struct ElementSource {
  OutputType kind = OutputType::Rgb;
  // The element's output-mask bit as the readers' channel mode: 2 takes the
  // fourth component, 4 two components; any other: three components.
  uint32_t mode = 0;
  ElementScale scale = ElementScale::None;
  // sRGB-encoded for 8-bit image files.
  bool encodeForDisplay = false;
  // Read as its output less the Background output: Self-Illumination, whose
  // Additional output also holds what rays leaving the scene bring.
  bool lessBackground = false;
};

enum class ElementChannelRole {
  Beauty,
  Alpha,
  Element,
  RawBeauty,
  Multimatte,
};

struct ElementChannel {
  int32_t type = 0;  // KUtils::ChannelType
  int32_t id = 0;
  std::string name;
  uint32_t flags = 0;
  ElementChannelRole role = ElementChannelRole::Element;
  ElementSource source;
  // Index of the multimatte buffer, for the multimatte channels.
  int32_t matte = -1;
};

// The channels of a save, in their order. `outputMask` is the core's;
// `matteCount` the multimatte buffers per device, named by `matteNames` (a
// missing or empty name gives "MultiMatte #" and the matte's number).
std::vector<ElementChannel> elementChannelLayout(uint32_t outputMask, bool withAlpha, bool albedo,
                                                 int32_t matteCount, std::span<const std::string> matteNames);

// A multimatte pixel component: the share of the pixel's samples that hit
// the matte, at most 1. A pixel without samples holds 0.
float multimatteCoverage(uint8_t hits, uint8_t samples);

// The element colour multiplier: the normalised inverse white balance,
// times 2^(exposure + autoExposure) × the largest exposure-colour component
// when the exposure is applied (unless that factor is exactly 1).
struct ElementExposure {
  bool applyExposure = false;
  float exposureStops = 0.0f;
  float autoExposureStops = 0.0f;
  std::array<float, 3> exposureColor{1.0f, 1.0f, 1.0f};
};
std::array<float, 3> elementColorMultiplier(const KUtils::Color& whiteBalance, const ElementExposure& exposure);
// All three components exactly 1: the multiplier scales nothing.
bool isNoMultiplier(const std::array<float, 3>& multiplier);

// The sRGB transfer function of IEC 61966-2-1 on a linear value.
float srgbEncode(float linear);

// The KLDX_EXR_ALBEDO switch (an integer as "%i" reads it, default 0):
// non-zero saves an "Albedo" channel.
bool albedoChannelSwitch();

}  // namespace kldx

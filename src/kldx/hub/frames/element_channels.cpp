/*
 * Turns an output mask and a few switches into the ordered channel list of a save, and supplies
 * the arithmetic for the pixels of those channels. The layout walks a fixed table of elements
 * between the beauty and alpha at the front and the raw beauty, albedo and multimattes at the end.
 * Each entry carries the source description from which its pixels are read later. The colour
 * functions hold no state: a multiplier is worked out from white balance and exposure, tested for
 * being neutral, and applied before the sRGB curve.
 */
#include "element_channels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kldx/hub/exposure_color.h"
#include "kutils/pixels/region_data.h"

namespace kldx {
namespace {

namespace Type = KUtils::ChannelType;

// The elements an output-mask bit enables, in their saved order.
struct MaskedElement {
  int32_t bit;
  int32_t type;
  int32_t id;
  const char* name;
  uint32_t flags;
  OutputType kind;
  ElementScale scale;
  bool encodeForDisplay;
  bool lessBackground = false;
};

// Row order is the order of the channels in the file, which is neither bit order nor OutputType
// order: bit 1 comes before bit 0. Bit 14 has no row, so setting it alone adds no channel.
constexpr MaskedElement kMaskedElements[] = {
    {1, Type::Float, 1002, "Z", 0, OutputType::NormalDepth, ElementScale::None, false},
    {0, Type::Vector, 1003, "Bumped Normals", 64, OutputType::NormalDepth, ElementScale::White, false},
    {2, Type::Vector2, 1005, "Velocity", 64, OutputType::Velocity, ElementScale::None, false},
    {8, Type::Color, 1006, "Self-Illumination", 0, OutputType::Additional, ElementScale::Element, true, true},
    {10, Type::Color, 1007, "Background", 0, OutputType::Background, ElementScale::Element, true},
    {3, Type::Color, 1008, "Lighting", 0, OutputType::Lighting, ElementScale::Element, true},
    {5, Type::Color, 1009, "GI", 0, OutputType::GI, ElementScale::Element, true},
    {6, Type::Color, 1010, "Reflection", 0, OutputType::Reflection, ElementScale::Element, true},
    {4, Type::Color, 1011, "Specular", 0, OutputType::Specular, ElementScale::Element, true},
    {7, Type::Color, 1012, "Refraction", 0, OutputType::Refraction, ElementScale::Element, true},
    {9, Type::Color, 1013, "Atmosphere", 0, OutputType::Atmosphere, ElementScale::Element, true},
    {11, Type::Color, 1014, "Diffuse Filter", 0, OutputType::DiffuseFilter, ElementScale::White, true},
    {12, Type::Color, 1015, "Object Mask", 0, OutputType::ObjectMask, ElementScale::None, true},
    {13, Type::Color, 1016, "Material Mask", 0, OutputType::MaterialMask, ElementScale::None, true},
};
constexpr int32_t kRawBeautyBit = 15;

}  // namespace

std::vector<ElementChannel> elementChannelLayout(uint32_t outputMask, bool withAlpha, bool albedo,
                                                 int32_t matteCount, std::span<const std::string> matteNames) {
  std::vector<ElementChannel> channels;
  channels.push_back({Type::AColor, 1000, "", 0, ElementChannelRole::Beauty, {}, -1});
  if (withAlpha) channels.push_back({Type::Float, 1001, "Alpha", 0, ElementChannelRole::Alpha, {}, -1});
  for (const MaskedElement& e : kMaskedElements) {
    // One value serves twice: it tests the mask and becomes the reader's mode. Z has bit 1, so
    // mode 2 selects the fourth component; Velocity has bit 2, so mode 4 selects two components.
    const uint32_t mode = 1u << e.bit;
    if ((outputMask & mode) == 0) continue;
    channels.push_back({e.type, e.id, e.name, e.flags, ElementChannelRole::Element,
                        {e.kind, mode, e.scale, e.encodeForDisplay, e.lessBackground}, -1});
  }
  if ((outputMask & (1u << kRawBeautyBit)) != 0) {
    channels.push_back({Type::AColor, 1018, "Raw RGBA", 0, ElementChannelRole::RawBeauty,
                        {OutputType::Rgb, 0, ElementScale::Element, false}, -1});
  }
  // Albedo depends on its own switch and not on a mask bit. It is appended here although its id
  // 1004 lies between those of earlier rows, so the list is not sorted by id.
  if (albedo) {
    channels.push_back({Type::Color, 1004, "Albedo", 0, ElementChannelRole::Element,
                        {OutputType::Albedo, 0, ElementScale::None, true}, -1});
  }
  for (int32_t m = 0; m < matteCount; ++m) {
    const auto index = static_cast<size_t>(m);
    std::string name = index < matteNames.size() ? matteNames[index] : std::string();
    // The visible number starts at 1 while the stored index starts at 0: matte 0 without a name
    // becomes "MultiMatte #1". All mattes share id 1019, so the name and index tell them apart.
    if (name.empty()) name = "MultiMatte #" + std::to_string(m + 1);
    channels.push_back({Type::AColor, 1019, std::move(name), 0, ElementChannelRole::Multimatte, {}, m});
  }
  return channels;
}

float multimatteCoverage(uint8_t hits, uint8_t samples) {
  if (samples == 0) return 0.0f;
  // 3 hits in 4 samples give 0.75; 5 hits in 4 would give 1.25 and are held at 1.
  return std::min(1.0f, static_cast<float>(hits) / static_cast<float>(samples));
}

std::array<float, 3> elementColorMultiplier(const KUtils::Color& whiteBalance, const ElementExposure& exposure) {
  std::array<float, 3> multiplier = normalizedInverseWhiteBalance(whiteBalance);
  if (!exposure.applyExposure) return multiplier;
  const float stops = exposure.exposureStops + exposure.autoExposureStops;
  const float largest = *std::max_element(exposure.exposureColor.begin(), exposure.exposureColor.end());
  if (stops == 0.0f && largest == 1.0f) return multiplier;
  // Stops add up before the power of two: 1 + 1 stops with a largest component of 0.5 give 4 × 0.5
  // = 2. The same factor goes to all three components, so exposure leaves their ratios unchanged.
  const float factor = std::exp2(stops) * largest;
  for (float& c : multiplier) c *= factor;
  return multiplier;
}

bool isNoMultiplier(const std::array<float, 3>& multiplier) {
  return multiplier[0] == 1.0f && multiplier[1] == 1.0f && multiplier[2] == 1.0f;
}

float srgbEncode(float linear) {
  // Negative values take the linear branch, so pow never sees a negative base. An input of 1 gives
  // 1.055 - 0.055 = 1.
  return linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

bool albedoChannelSwitch() {
  const char* text = std::getenv("KLDX_EXR_ALBEDO");
  if (!text) return false;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 0);
  // Text without leading digits leaves end at text and counts as off. Base 0 also accepts "0x1",
  // and trailing characters are ignored, so "1x" is on.
  return end != text && value != 0;
}

}  // namespace kldx

#pragma once
// A small region for the colour-corrected writers: 4 x 2 pixels with RGB
// (alias 126, corrections asked for), alpha (125), a second colour of alias
// 153 (corrections asked for) and a float channel (117). Element p of
// channel c holds {100 c + p, 100 c + p + 0.5, 100 c + p + 1}.

#include <vector>

#include "../../tests/support/region_doubles.h"

namespace CorrectedRegion {

inline constexpr int32_t kW = 4, kH = 2;
// What the recording correction adds to red.
inline constexpr float kOffset = 0.5f;

inline KUtils::Color channelElement(int32_t channel, int32_t p) {
  const float base = static_cast<float>(100 * channel + p);
  return {base, base + 0.5f, base + 1.0f};
}

// Values of KELO_KFB_COLOR_CORRECT_RGB_TOO, read as "%i" with 1 for
// anything unreadable, and whether mode-4 rows then read the channel even
// where the colour source asks for zero rows.
struct RgbTooCase {
  const char* value;
  bool fromChannel;
};
inline constexpr RgbTooCase kRgbTooCases[] = {{"0", true}, {"0x0", true}, {"1", false}, {"0x10", false}, {"abc", false}};

// The corrections one write of the region made with a zeroing colour source:
// RGB rows in mode 4 (from the channel when `fromChannel`, else zero), then
// the alias-153 channel's rows in mode 1, zero.
inline bool rgbTooRowsHold(const std::vector<RegionTest::RecordingCorrection::Apply>& applies, bool fromChannel) {
  const KUtils::Color rgb = fromChannel ? channelElement(0, kW) : KUtils::Color{};
  return applies.size() == 2 * kH && applies[0].mode == 4 && applies[1].first == rgb && applies[2].mode == 1 &&
         applies[3].first == KUtils::Color{};
}

// `rgbFlags` and `otherFlags` are added to the RGB and alias-153 channels'.
inline void makeCorrectedRegion(KUtils::KLRegionData& region, uint32_t rgbFlags, uint32_t otherFlags = 0) {
  using KUtils::ChannelType::Color;
  RegionTest::makeRegion(region, kW, kH, {Color, Color, Color, KUtils::ChannelType::Float});
  const int32_t aliases[] = {126, 125, 153, 117};
  const char* names[] = {"RGB", "Alpha", "Raw", "depth"};
  const uint32_t flags[] = {1 | rgbFlags, 0, 1 | otherFlags, 1};
  for (int32_t c = 0; c < 4; ++c) {
    region.channel(c).alias = aliases[c];
    region.channel(c).name.assign(names[c]);
    region.channel(c).flags = flags[c];
    KUtils::ChannelBuffer& s = *region.channel(c).storage;
    const size_t n = static_cast<size_t>(s.elementSize()) / 4;
    std::vector<float> v(static_cast<size_t>(s.count()) * n);
    for (int32_t p = 0; p < s.count(); ++p) {
      const KUtils::Color e = channelElement(c, p);
      const float components[] = {e.r, e.g, e.b};
      for (size_t k = 0; k < n; ++k) v[static_cast<size_t>(p) * n + k] = components[k];
    }
    s.write(0, s.count(), v.data());
  }
}

}  // namespace CorrectedRegion

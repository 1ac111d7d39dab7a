#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "device/format_info.h"

namespace {

// The byte a [0, 1] channel rounds to, as the library rounds: halves away
// from zero, NaN and negatives to 0, 1 and above to 255.
BYTE expectedByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<BYTE>(std::lround(v * 255.0f));
}

// Every tie between two bytes with the floats just below and above it, the
// specials and random values around [0, 1], four different ones a texel:
// each channel of an R8G8B8A8_UNORM texel gets lround's byte.
TEST(Rgba8Codec, EncodesEachChannelToTheNearestByteWithHalvesRoundedUp) {
  std::vector<float> values{0.0f, -0.0f, -1.0f, 1.0f, 2.0f, std::nextafter(1.0f, 0.0f), 1e-30f,
                            std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  for (int k = 0; k < 255; ++k) {
    const float tie = (static_cast<float>(k) + 0.5f) / 255.0f;
    for (const float v : {tie, std::nextafter(tie, 0.0f), std::nextafter(tie, 1.0f), static_cast<float>(k) / 255.0f})
      values.push_back(v);
  }
  std::mt19937 random(5);
  std::uniform_real_distribution<float> around(-0.1f, 1.1f);
  for (int i = 0; i < 100000; ++i) values.push_back(around(random));
  while (values.size() % 4) values.push_back(0.5f);
  size_t wrong = 0;
  for (size_t i = 0; i < values.size(); i += 4) {
    // Lane l takes the values a quarter of the list apart, so each lane sees
    // every kind.
    std::array<float, 4> texel;
    for (size_t l = 0; l < 4; ++l) texel[l] = values[(i + l * (values.size() / 4 + 1)) % values.size()];
    std::array<BYTE, 4> viaTexel{}, viaFunction{};
    ASSERT_TRUE(gpu::encodeTexel(DXGI_FORMAT_R8G8B8A8_UNORM, texel.data(), viaTexel.data()));
    gpu::encodeRgba8(texel.data(), viaFunction.data());
    for (size_t l = 0; l < 4; ++l) {
      if ((viaTexel[l] != expectedByte(texel[l]) || viaFunction[l] != viaTexel[l]) && wrong++ < 10) {
        ADD_FAILURE() << texel[l] << " (bits " << std::hex << std::bit_cast<uint32_t>(texel[l]) << std::dec
                      << ") gave " << int{viaTexel[l]} << " against " << int{expectedByte(texel[l])};
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
  // The single-value form and the general codec's 16-bit channels round
  // the same way.
  EXPECT_EQ(gpu::unormOf(0.5f / 65535.0f, 0xFFFF), 1u);
  EXPECT_EQ(gpu::unormOf(std::nextafter(0.5f / 65535.0f, 0.0f), 0xFFFF), 0u);
  EXPECT_EQ(gpu::encodeUnorm8(std::nextafter(0.5f / 255.0f, 0.0f)), 0);
  EXPECT_EQ(gpu::encodeUnorm8(0.5f / 255.0f), 1);
}

// Every byte in every channel, next to other bytes: the decode gives
// byte / 255 to the bit, the same values the general path and a read of
// the texel through decodeTexel give.
TEST(Rgba8Codec, DecodesEveryByteToItsQuotientBy255) {
  size_t wrong = 0;
  for (int b = 0; b < 256; ++b) {
    const std::array<BYTE, 4> texel{static_cast<BYTE>(b), static_cast<BYTE>(255 - b), static_cast<BYTE>(b ^ 0x5A),
                                    static_cast<BYTE>((b * 7) & 0xFF)};
    std::array<float, 4> out{};
    ASSERT_TRUE(gpu::decodeTexel(DXGI_FORMAT_R8G8B8A8_UNORM, texel.data(), out.data()));
    std::array<float, 4> srgb{};
    ASSERT_TRUE(gpu::decodeTexel(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, texel.data(), srgb.data()));
    for (size_t l = 0; l < 4; ++l) {
      const float expected = static_cast<float>(texel[l]) / 255.0f;
      if ((std::bit_cast<uint32_t>(out[l]) != std::bit_cast<uint32_t>(expected) || srgb[l] != out[l]) && wrong++ < 10) {
        ADD_FAILURE() << "byte " << int{texel[l]} << " gave " << out[l] << " against " << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

}  // namespace

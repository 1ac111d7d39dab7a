// An IES light's samples follow its profile: the profile table bakes the
// file's candela table into the texture the light sampling reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "gpu/lights/light_sampling.h"
#include "ies_file_fixture.h"
#include "kldx/lights/ies/ies_profile_table.h"

namespace {

using gpu::shaders::float3;

// The recorded profile textures as the kernels sample them: linear between
// texel centres across a row, held at the edges.
class RecordedProfiles final : public gpu::shaders::LightTextureLookup {
 public:
  explicit RecordedProfiles(const kldx_test::RecordingProfileTextures& store) : store_(store) {}
  std::optional<gpu::float4> texel(INT texture, float u, float v) const override { return edgeTexel(texture, u, v, false); }
  std::optional<gpu::float4> edgeTexel(INT texture, float u, float v, bool) const override {
    const auto it = store_.live.find(texture);
    if (it == store_.live.end() || it->second.pixels.empty()) return std::nullopt;
    const auto& t = it->second;
    const int row = std::clamp(static_cast<int>(v * static_cast<float>(t.height)), 0, t.height - 1);
    const float x = std::clamp(u * static_cast<float>(t.width) - 0.5f, 0.0f, static_cast<float>(t.width - 1));
    const int left = static_cast<int>(x), right = std::min(left + 1, t.width - 1);
    const float* line = t.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(t.rowPitch / 4);
    const float value = line[left] + (line[right] - line[left]) * (x - static_cast<float>(left));
    return gpu::float4{value, value, value, 1};
  }
  bool srgbEncoded(INT) const override { return false; }

 private:
  const kldx_test::RecordingProfileTextures& store_;
};

// A kind 6 record at the origin with unit emission and the profile texture
// `slot`, axially symmetric.
gpu::shaders::LightRecord iesRecord(int slot) {
  gpu::shaders::LightRecord r{};
  r.flags = 6 | 1u << 20;
  r.texture = -1;
  for (float& e : r.emission) e = 1;
  for (int k = 0; k < 3; ++k) r.lightToWorld[4 * k] = r.worldToLight[4 * k] = 1;
  r.kindBlock[0] = std::bit_cast<uint32_t>(slot);
  return r;
}

// Points 2 from the light at 0, 30 and 60 degrees from its -z axis get the
// intensity of the file's candela table at those angles over the distance
// squared.
TEST(IESLightSampling, ALightsValueFollowsItsProfilesCandelaAtThreeAngles) {
  kldx_test::IESFiles files;
  const std::string path = files.write("cone.ies", kldx_test::iesText("0 30 60 90 0", "1000 750 250 0", 4, 1));
  kldx_test::RecordingProfileTextures store;
  kldx::IESProfileTable table(&store, nullptr);
  const kldx::IESProfileHandle profile = table.acquire(path);
  ASSERT_TRUE(table.isLoaded(profile));
  const int slot = table.find(profile.slot())->texture.slot;
  ASSERT_GE(slot, 0);
  const RecordedProfiles textures(store);
  const gpu::shaders::LightRecord light = iesRecord(slot);
  constexpr float kDistance = 2;
  // The bake keeps the profile's own scale (candela over pi): the light
  // follows the table's shape, its emission carries the scale.
  float straightDown = 0;
  for (const auto& [degrees, candela] : {std::pair{0.0f, 1000.0f}, {30.0f, 750.0f}, {60.0f, 250.0f}}) {
    SCOPED_TRACE(degrees);
    const float a = degrees * std::numbers::pi_v<float> / 180;
    const float3 point{kDistance * std::sin(a), 0, -kDistance * std::cos(a)};
    const auto sample = gpu::shaders::lightSampleAt(light, 1.0f, point, 0.5f, 0.5f, &textures);
    ASSERT_TRUE(sample);
    EXPECT_NEAR(sample->distance, kDistance, 1e-4f);
    const float intensity = sample->value.x * kDistance * kDistance;
    if (degrees == 0) straightDown = intensity;
    ASSERT_GT(straightDown, 0.0f);
    EXPECT_NEAR(intensity / straightDown, candela / 1000, 0.02f);
  }
  EXPECT_NEAR(straightDown, 1000 / std::numbers::pi_v<float>, 10.0f);
  // Without its texture the light is a plain point light.
  const auto plain = gpu::shaders::lightSampleAt(iesRecord(-1), 1.0f, {0, 0, -kDistance}, 0.5f, 0.5f, &textures);
  ASSERT_TRUE(plain);
  EXPECT_FLOAT_EQ(plain->value.x, 1 / (kDistance * kDistance));
}

}  // namespace

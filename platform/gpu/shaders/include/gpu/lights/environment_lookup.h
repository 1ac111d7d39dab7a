#pragma once
// What a ray leaving the scene sees of the environment, as the preview
// kernels read it from the render constants (b5, s_options) and the scene
// textures (t170 + slot):
//   word kEnvironmentTextureWord        the texture's slot, -1 for none
//   words kEnvironmentRadianceWord..+2  the radiance without a texture
//   word kEnvironmentTextureScaleWord   the texture's multiplier (float)
//   word kEnvironmentRotationWord       the texture's horizontal rotation, a
//                                       fraction of a full turn (float)
//   word kEnvironmentMappingWord        kEnvironmentFlip, kEnvironmentSkyMap,
//                                       kEnvironmentYUp and
//                                       kEnvironmentClampToOne bits
// A slot whose view holds no texture reads as no texture; one whose texture
// record (t25) holds one channel reads as grey. A texture is
// sampled bilinearly at the direction's texture coordinates and its RGB,
// times the multiplier, is the radiance; with kEnvironmentClampToOne a
// latitude-longitude texture's colour is clamped to 1 before the multiplier.
//
// Latitude-longitude textures (the bitmap environment): with U the scene's
// up axis (y with kEnvironmentYUp, else z) and the horizontal axes (x, -z)
// in a y-up scene and (x, y) in a z-up one, a direction at angle theta from
// U and azimuth phi = atan2(second, first) is at v = 1 - theta / pi (file
// textures keep their bottom row first, so the image's top row, the
// zenith, is the last; the importance map's latitude weights are the same
// either way up) and u0 = 0.5 - phi / (2 pi): the image's middle column
// looks along +x, and u grows to the right of a viewer looking outwards.
// u = fract(u0 + rotation), then 1 - u when flipped. Columns wrap around,
// rows clamp at the poles.
//
// As a light (PathEnvironment::sample), a latitude-longitude texture with
// an importance map (words kEnvironmentImportanceMapWord, its slot, -1 for
// none, and the map's W and H; gpu/lights/importance_map_kernel.h) is sampled by
// it: a row by the distribution over the rows, a column by that row's
// distribution, a uniform point in the texel; the density per solid angle
// is the texel's probability times W H over 2 pi² sin(theta). Other
// environments take the cosine about the normal.
//
// The baked sky (kEnvironmentSkyMap) is the octahedral map of the sky bake
// (gpu/sky/sky_bake_kernel.h), in world directions; rotation and flip do not
// apply to it (the sun places the sky). Its texels clamp at the edges. The
// cloud layer of the render constants' cloud block, when on, lies over it
// (gpu/sky/sky_clouds.h).

#include <array>
#include <optional>

#include "gpu/kernels.h"
#include "gpu/path/path_tracer.h"
#include "gpu/sky/sky_clouds.h"

namespace gpu::shaders {

// Words of the render constants (32-bit, from the record's start).
inline constexpr UINT kEnvironmentTextureScaleWord = 59;
inline constexpr UINT kEnvironmentRotationWord = 60;
inline constexpr UINT kEnvironmentMappingWord = 61;
inline constexpr UINT kEnvironmentFlip = 1;
inline constexpr UINT kEnvironmentSkyMap = 2;
inline constexpr UINT kEnvironmentYUp = 4;
inline constexpr UINT kEnvironmentClampToOne = 8;
inline constexpr UINT kEnvironmentImportanceMapWord = 53;
inline constexpr UINT kEnvironmentImportanceWidthWord = 54;
inline constexpr UINT kEnvironmentImportanceHeightWord = 55;
// The first scene texture's t register.
inline constexpr UINT kSceneTextureRegister = 170;

// The (u, v) in [0, 1] of a unit direction in a latitude-longitude texture.
float2 latLongCoordinates(const float3& direction, UINT mapping, float rotation);
// The unit direction at (u, v) of such a texture.
float3 latLongDirection(const float2& uv, UINT mapping, float rotation);

// The environment of one dispatch, from the bound render constants at
// register `options`.
class BoundEnvironment final : public PathEnvironment {
 public:
  BoundEnvironment(const Bindings& bindings, UINT options);
  float3 radiance(const float3& direction) const override;
  std::optional<EnvironmentSample> sample(const float3& n, float u1, float u2) const override;
  float pdf(const float3& n, const float3& direction) const override;
  // The texture's radiance alone, without the clouds.
  float3 textureRadiance(const float3& direction) const;
  // The radiance rays see without a texture.
  const float3& constant() const { return constant_; }
  // The cloud layer over the baked sky; none when it draws nothing.
  const SkyClouds* clouds() const { return clouds_ ? &*clouds_ : nullptr; }

 private:
  const Bindings& b_;
  float3 constant_;
  UINT texture_ = 0;
  std::array<UINT, 2> size_{};
  bool grey_ = false;
  float scale_ = 1;
  float rotation_ = 0;
  UINT mapping_ = 0;
  std::optional<SkyClouds> clouds_;
  // The importance map's register and size; 0 x 0 for none.
  UINT map_ = 0;
  UINT mapWidth_ = 0, mapHeight_ = 0;

  float mapAt(UINT x, UINT y) const;
  // The probability of map texel (x, y).
  float texelProbability(UINT x, UINT y) const;
};

}  // namespace gpu::shaders

#pragma once
// Picking a light of the GPU light list for a shading point, as the path
// tracer's shadow rays do it: infinite lights by index, local lights by a
// walk down the light tree (gpu/lights/light_tree_walk.h).
//
// What a picked light contributes (lightSampleAt), per kind of its record
// (bits 0-3 of its flags):
// - rectangle (7): a uniform point on the parallelogram of its four world
//   corners; the record's emission is the radiance towards the side its
//   z axis points away from, as every light shines along its local -z axis
//   (both sides when flag bit 11 is set); value = L cos(light) area /
//   d² over the pick probability. With a baked light texture (flag bit 20
//   and a texture slot) the emission is scaled by the texture's colour at
//   the sample point, read without wrapping: u runs from the corner "minus
//   u minus v" along the light's x axis, v along its y axis.
// - sphere (8), and a rectangle that is a disc: by their own shapes, as
//   gpu/lights/light_bodies.h says.
// - direct lights (2, 5): shining along their -z axis, so from their +z
//   axis, with no distance limit; value = emission over the pick
//   probability, for kind 5 times localLightFalloff (its hotspot and decay).
// - the other local kinds (0, 1, 3, 4, 6): a point at their position;
//   value = emission times localLightFalloff over the pick probability.
// - a rectangle's "directional" (block 144, the exponent e = k - 1 of the
//   kind block) narrows its emission to cos^e of the angle from its
//   shining axis, times (e + 2) / 2 so its power stays that of a plain
//   emitter (directionalFactor); its body shows the same.
// - projectors: an omni, spot or direct light of the second family (3, 4,
//   5) with a texture slot scales its emission by its image where the
//   shading point falls on it (projectorCoordinates, read without
//   wrapping but for an omni's u, which goes round it), nothing outside
//   the image; flag bit 18 decodes the image from sRGB, bit 19 does when
//   the texture's texels are sRGB-encoded. A texture with nothing to
//   sample leaves the emission as it is, outside the image too.
// - mesh (11): one of its triangles (block 136 the first in the triangle
//   list, 140 their count), each by its share of their summed area (the
//   records' areas), and a uniform point on it, so every point of the mesh
//   is as likely; the triangle's emission goes to the side its normal
//   (edge1 x edge2) faces (both sides when flag bit 11 is set); value = L
//   cos(light) A / d² over the pick probability, A the mesh's area. Without
//   triangles, or of no area, it gives nothing. A
//   textured mesh light's triangles carry its texture in their emission
//   (the triangle pass scales each by triangleTextureMean).
// - sun (10): from the cone of its disc, as gpu/lights/light_bodies.h says. The
//   baked sky leaves the disc out.
// - dome lights (9) contribute nothing here: the environment holds them.
// The value still lacks the surface's cosine and BRDF.

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "gpu/d3d12.h"
#include "gpu/device_pass_kernels.h"
#include "gpu/kernels.h"
#include "gpu/lights/light_records.h"
#include "gpu/lights/light_tree_walk.h"
#include "gpu/path/path_tracer.h"
#include "gpu/shader_math.h"
#include "gpu/sky/sky_clouds.h"

namespace gpu::shaders {

// Whether a light of the list ever gives a light sample: a dome lights the
// scene through the environment's own samples, not the list's.
bool givesLightSamples(const LightRecord& record);

// Where a light's baked texture is read from: the scene textures by slot.
class LightTextureLookup {
 public:
  // The colour of texture slot `texture` at (u, v); none when the slot has
  // nothing to sample.
  virtual std::optional<gpu::float4> texel(INT texture, float u, float v) const = 0;
  // The same without wrapping round: (u, v) held half a texel inside the
  // texture's edges, so that an image's edge does not take the opposite
  // edge's colour; with `wrapU` only v is held, u wrapping round as in
  // texel().
  virtual std::optional<gpu::float4> edgeTexel(INT texture, float u, float v, bool wrapU) const = 0;
  // Whether the texels of slot `texture` hold sRGB-encoded values.
  virtual bool srgbEncoded(INT texture) const = 0;

 protected:
  ~LightTextureLookup() = default;
};

// The mean colour of texture slot `texture` over the triangle that the
// texture coordinates `uv` of its corners span, as the triangle pass scales
// a textured mesh light's triangles by it: the texels at the centres of the
// k² equal triangles that splitting each edge into k parts makes, with k
// the square root of the texels the triangle covers (`texels` the
// texture's texel count) rounded up, from 1 to 8; none when the slot has
// nothing to sample.
std::optional<float3> triangleTextureMean(const LightTextureLookup& textures, INT texture,
                                          const std::array<float2, 3>& uv, float texels);

// The mesh-light triangles in world space, as the triangle pass wrote them.
// A mesh light picks among its run of them by area: each view keeps the
// cumulative areas of the runs it was asked about, so a kernel holding one
// view while its rays run sums each light's triangles once.
class LightTriangles : public LightRecordView<TriangleLightRecord> {
 public:
  struct Pick {
    UINT index;         // in the whole list
    float probability;  // the triangle's share of the run's area
    float rest;         // where u fell within the triangle's share, [0, 1)
  };
  // The triangle of the `count` from `first` that u in [0, 1) falls on when
  // each takes its share of their summed area; none for a run outside the
  // list or of no area.
  std::optional<Pick> pickByArea(UINT first, UINT count, float u) const;

 protected:
  ~LightTriangles() = default;

 private:
  struct Run {
    UINT first, count;
    std::vector<float> cumulative;  // the areas summed up to and with each
  };
  mutable std::vector<Run> runs_;
};

struct LightContribution {
  float3 direction;  // unit, towards the light
  float distance;    // shadow rays stop short of it
  float3 value;
};

// Where `point` falls on the image of a projector light (kinds 3, 4, 5),
// in texture coordinates: u grows along the light's +x axis and v along
// its +y axis, towards the image's top, as file textures keep their bottom
// row first; none for other kinds and for points behind a spot. With p the
// point in the light's frame (its world-to-light transform):
// - spot (4): x = p.x / -p.z times block 140, y = p.y / -p.z times block
//   144 (1 / tan of half the falloff, the aspect applied), so the falloff
//   cone's edge is at 1;
// - direct (5): x = p.x times block 140, y = p.y times block 144 (1 / the
//   falloff radius, the aspect applied);
// then u = (1 + x) / 2, v = (1 + y) / 2; none when block 140 or 144 is not
// above 0 (a zero falloff: an image of no size). An omni (3) wraps the image
// round it as a latitude-longitude map about its z axis, the image's top
// at +z (latLongCoordinates of the direction p / |p|, z up).
std::optional<float2> projectorCoordinates(const LightRecord& light, const float3& point);

// How a point light's emission reaches `point` at `distance` (light space:
// its world-to-light transform), per kind:
// - omni (0): 1 / d², or 1 with "no decay" (flag bit 10).
// - spot (1): its cone at the angle a from its -z axis: linear falloff
//   (block 140 the outer half angle, 136 1 / the penumbra: clamp((outer - a)
//   x 136)), or with smooth falloff (bit 20) smoothstep of (cos a - block
//   140) x block 144; times cos a ^ (block 148 / 1.33)² for the dropoff;
//   nothing outside the barn doors (bit 21: block 156, 160, 164, 168 the
//   left, right, top and bottom angles from the axis) or outside all three
//   decay regions (bit 22: d² within [172, 176], [180, 184] or [188, 192]);
//   divided by d ^ block 152 (the decay power) unless "no decay".
// - second family (3, 4, 5): kind 4's cone from the hotspot to the falloff
//   (cos a - block 132) x block 136, kind 5's cylinder (block 132 - r) x
//   block 136 by its distance r from the axis (none without a falloff
//   radius), neither with "overshoot" (bit 22); decay by its type (bits 25-26: 0 none, 1 1 / d, 2 1 / d²,
//   with d at least the decay start, block 168); near attenuation (bit 20)
//   from 0 at block 152 to 1 after 1 / block 156, far attenuation (bit 21)
//   from 1 to 0 at block 160, over 1 / block 164. Kind 5 measures d along
//   its axis.
// - IES (6): the candela of its baked profile (block 132 the texture slot)
//   towards the point over d², the profile texture's u the vertical angle
//   from -z over 180 degrees, v the horizontal angle about z over 360
//   degrees; 1 / d² while the profile has no texture.
// The emission is then scaled by it; none where nothing reaches the point.
std::optional<float3> localLightFalloff(const LightRecord& light, const float3& point, float distance,
                                        const LightTextureLookup* textures);
// A rectangle's directional factor at the cosine between its shining axis
// and the direction it sends light in; 1 for other kinds.
float directionalFactor(const LightRecord& light, float cosEmission);

// What the record contributes at `point` through a sample point chosen
// with (u1, u2), divided by `probability`; none when it gives nothing.
// Without `textures` baked light textures and projector images are not
// read.
std::optional<LightContribution> lightSampleAt(const LightRecord& light, float probability, const float3& point,
                                               float u1, float u2, const LightTextureLookup* textures = nullptr,
                                               const LightTriangles* triangles = nullptr);

// Light texture bakes of the scene's texture bake pass, by bake kind: 1 a
// rectangle's texture, 3 a disc's, 5 a mesh light's.
bool isLightTextureBake(UINT kind);
// The texel such a bake writes at (u, v) of the light's texture: the
// emission of the light texture material `key` (a BRDF slot of the bound
// material tables) evaluated at UV (u, v) of channel 0, with alpha 1; the
// none key (0x7fffffff) bakes white. A disc multiplies it by its mask: 1
// inside the circle inscribed in the unit square, 0 outside.
gpu::float4 lightTextureTexel(const Bindings& bindings, UINT kind, INT key, float u, float v);

// The radiance a ray travelling along `direction` meets at `point` on the
// body of a rectangle or sphere light: its emission on the side it shines to
// (both sides when double-sided; every side of a sphere), a rectangle's
// scaled by its baked texture at the point when `textures` are given; none
// for other kinds.
float3 lightBodyRadiance(const LightRecord& light, const float3& direction, const float3& point = {},
                         const LightTextureLookup* textures = nullptr);

// The radiance a ray travelling along `direction` meets on a mesh light's
// triangle of normal `normal` (the cross product of its second and third
// corners less its first): its emission on the side the normal faces, both
// sides when double-sided, scaled by its baked texture at the hit's
// texture coordinates `uv` (channel 0) when `textures` are given; none for
// other kinds.
float3 meshLightRadiance(const LightRecord& light, const float3& direction, const float3& normal,
                         const float2& uv = {}, const LightTextureLookup* textures = nullptr);

// The scene textures of a kernel's bindings (t170 on, read as
// gpu/textures/scene_texture_sampling.h says, without footprint or mip feedback).
class BoundLightTextures final : public LightTextureLookup {
 public:
  explicit BoundLightTextures(const Bindings& bindings) : b_(bindings) {}
  std::optional<gpu::float4> texel(INT texture, float u, float v) const override;
  std::optional<gpu::float4> edgeTexel(INT texture, float u, float v, bool wrapU) const override;
  // As the slot's texture record (t25) says.
  bool srgbEncoded(INT texture) const override;

 private:
  const Bindings& b_;
};

// The light list bound to a kernel: `count` records in SRV `records`, the
// first `infinite` of them infinite, and the tree over the rest in SRV
// `tree` (2n - 1 nodes for n local lights). Each sample picks one light for
// the point and samples it, reading baked light textures from the scene
// textures (t170 on, gpu/textures/scene_texture_sampling.h) and, when `triangles`
// names an SRV, mesh-light triangles from it.
// The tree's walk picks a local light by what it is estimated to give the
// point and its surface's normal (gpu/lights/light_sampling.h's LightTreeWeights),
// from the power of each node's lights and the cone they shine in, summed
// and merged once when the list is bound; an infinite light is picked only
// if it gives light samples (not a dome).
class BoundLights final : public PathLights, private LightTreeWeights {
 public:
  BoundLights(const Bindings& bindings, UINT records, UINT tree, UINT count, UINT infinite,
              std::optional<UINT> triangles = std::nullopt);
  std::optional<PathLightSample> sample(const float3& point, const float3& normal, float u0, float u1,
                                        float u2) const override;
  // Every infinite light as likely.
  std::optional<PathLightSample> sampleInfinite(const float3& point, float u0, float u1, float u2) const override;
  // The discs of the visible suns among the infinite lights.
  float3 escaped(const float3& direction) const override;
  UINT count() const override { return count_; }
  UINT infiniteCount() const override { return std::min(infinite_, count_); }
  std::optional<PathLightSample> light(UINT index, const float3& point, float u1, float u2) const override;
  // The sky's cloud layer, which shades the suns' light on the scene and
  // dims their discs; none without clouds.
  void setClouds(const SkyClouds* clouds) { clouds_ = clouds; }
  // The probability that sample() picks light `index` at `point`, times
  // its lightBodyDensity (gpu/lights/light_bodies.h).
  float bodyPdf(UINT index, const float3& point, const float3& normal, const float3& direction,
                float distance) const override;

 private:
  // The probability that sample() picks the local light `record` at `point`.
  float pickProbability(const LightRecord& record, const float3& point, const float3& normal) const;
  float weight(UINT node, const LightTreeRecord& record, const float3& point, const float3& normal) const override;
  // The tree's share of a pick among the infinite lights that sample.
  float treeShare() const { return 1.0f / static_cast<float>(sampledInfinite_.size() + 1); }
  // The contribution of the picked light.
  std::optional<PathLightSample> sampleOf(const LightPick& pick, const float3& point, float u1, float u2) const;
  // `size` records of SRV `reg`.
  template <class Record, class View = LightRecordView<Record>>
  class Bound final : public View {
   public:
    Bound(const Bindings& b, UINT reg, UINT size) : b_(b), reg_(reg), size_(size) {}
    UINT size() const override { return size_; }
    Record operator[](UINT index) const override {
      return b_.load<Record>(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, reg_, index);
    }

   private:
    const Bindings& b_;
    const UINT reg_;
    const UINT size_;
  };

  const Bindings& b_;
  const BoundLightTextures textures_;
  const std::optional<Bound<TriangleLightRecord, LightTriangles>> triangles_;
  const UINT records_;
  // The tree's nodes, read from their buffer once, as far as it holds
  // them.
  class HeldNodes final : public LightTreeView {
   public:
    explicit HeldNodes(const std::vector<LightTreeRecord>& nodes) : nodes_(nodes) {}
    UINT size() const override { return static_cast<UINT>(nodes_.size()); }
    LightTreeRecord operator[](UINT index) const override { return nodes_[index]; }

   private:
    const std::vector<LightTreeRecord>& nodes_;
  };
  std::vector<LightTreeRecord> nodes_;
  const HeldNodes tree_{nodes_};
  const UINT count_;
  const UINT infinite_;
  // The infinite lights that give light samples, and per node of the tree
  // the summed power of the lights below it and the cone they shine in.
  std::vector<UINT> sampledInfinite_;
  std::vector<float> power_;
  std::vector<LightTreeCone> cones_;
  const SkyClouds* clouds_ = nullptr;
};

}  // namespace gpu::shaders

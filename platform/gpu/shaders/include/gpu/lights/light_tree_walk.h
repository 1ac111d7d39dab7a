#pragma once
// Picking a local light by a walk down the light tree.
//
// The tree holds bounds only. From the root, each step takes one of the
// two children with probability proportional to 1 / max(d², diag² / 4),
// where d is the distance from the point to the child's centre and diag² its
// squared diagonal: near children are likelier, and a point inside a box
// does not make it infinitely likely. The leaf's light comes with the
// product of the step probabilities, which lightTreeProbability computes
// again from the leaf for multiple importance sampling.
//
// With I infinite lights and a non-empty tree, each infinite light and the
// tree as a whole are picked with probability 1 / (I + 1). A list bound
// without its tree (the light tree switched off) picks each of its lights
// with the same probability.

#include <optional>
#include <span>

#include "gpu/lights/light_records.h"
#include "gpu/shader_math.h"

namespace gpu::shaders {

struct LightPick {
  UINT light;
  float probability;
};

// A leaf of the tree for `point`, with `u` in [0, 1); none for an empty tree.
// Each inner node sends the walk to a child in proportion to the inverse of
// its squared distance from the child's box.
std::optional<LightPick> sampleLightTree(std::span<const LightTreeRecord> nodes, const float3& point, float u);
// The probability that the walk for `point` ends at leaf `leaf`.
float lightTreeProbability(std::span<const LightTreeRecord> nodes, const float3& point, UINT leaf);

// A light of the whole list: `infinite` records first, then the tree's.
std::optional<LightPick> pickLight(UINT infinite, std::span<const LightTreeRecord> nodes, const float3& point,
                                   float u);

class LightTextureLookup;

// What a node of the tree is estimated to give a point, for a walk that
// picks lights by what they give: 0 only where none of the node's lights
// can reach the point.
// `normal` is the unit geometric normal of the surface at the point on the
// side its light samples count (a light sample below it gives nothing), or
// zero for a point of no surface (in a medium).
class LightTreeWeights {
 public:
  virtual float weight(UINT node, const LightTreeRecord& record, const float3& point,
                       const float3& normal) const = 0;

 protected:
  ~LightTreeWeights() = default;
};
// The walk and its probabilities by `weights`: a child of weight 0 is never
// taken, and a node whose children both weigh 0 ends the walk with no light.
std::optional<LightPick> sampleLightTree(const LightTreeView& nodes, const LightTreeWeights& weights,
                                         const float3& point, const float3& normal, float u);
float lightTreeProbability(const LightTreeView& nodes, const LightTreeWeights& weights, const float3& point,
                           const float3& normal, UINT leaf);
// The power of a local light as the tree weighs it: what it sends a point at
// unit distance, summed over its area (radiance times area for rectangles,
// discs and spheres, the intensity of point lights); the leaf's box stands
// in for a mesh light's area.
float lightTreePower(const LightRecord& record, const LightTreeRecord& leaf);
// The directions a node's lights shine in: each light's own axis within
// `spread` radians (cosine `cosSpread`) of unit `axis`, each light shining
// within pi / 2 of its own axis. A spread of pi shines every way: point,
// sphere and mesh lights and double-sided rectangles.
struct LightTreeCone {
  float3 axis{0, 0, 1};
  float spread = 3.14159265358979f;
  float cosSpread = -1;
};
// A light's cone: a one-sided rectangle or disc along its shining axis
// (spread 0); every other light every way.
LightTreeCone lightTreeCone(const LightRecord& record);
// The narrowest cone about an axis between theirs that holds both.
LightTreeCone mergedCone(const LightTreeCone& a, const LightTreeCone& b);
// How much of a node's light can reach `point` on a surface of `normal`,
// from its box's bounding sphere and its cone: the cosine of the smallest
// angle between the cone and the directions from the sphere to the point
// (0 past pi / 2), times the cosine of the smallest angle
// between `normal` and the directions to the sphere (0 where the sphere
// lies wholly below the surface); 1 at a point inside the sphere.
float lightTreeOrientationBound(const LightTreeCone& cone, const LightTreeRecord& node, const float3& point,
                                const float3& normal);
// A leaf's weight at `point` on a surface of `normal`: a point light's exact
// contribution there (its cone, decay and profile; 0 outside the cone) times
// its cosine to the normal (0 below the surface), an area light's `power`
// (lightTreePower) over the squared distance from its box times its
// orientation bound by `cone` (lightTreeCone), 0 behind a one-sided
// rectangle.
float lightTreeLeafWeight(const LightRecord& record, const LightTreeRecord& leaf, float power,
                          const LightTreeCone& cone, const float3& point, const float3& normal,
                          const LightTextureLookup* textures);
// An inner node's weight at `point`: the summed power of its lights over the
// squared distance from its box, times its orientation bound.
float lightTreeNodeWeight(float power, const LightTreeCone& cone, const LightTreeRecord& node, const float3& point,
                          const float3& normal);

}  // namespace gpu::shaders

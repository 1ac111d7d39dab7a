#pragma once
// The scattering fog the path tracer marches through: one homogeneous
// medium filling the scene below a height, read from the render constants
// (b5, s_options; 32-bit words from the record's start, floats unless
// marked):
//   word FogWord::kOn                   fog on (integer, 0 or 1)
//   words FogWord::kColour..+2          scattering colour: the share of the
//                                       extinction that scatters, per channel
//   words FogWord::kEmission..+2        emission: the radiance of fog that
//                                       hides what lies behind it
//   words FogWord::kExtinction..+2      extinction per scene unit, per channel
//   word FogWord::kDensity              density (1 / fog distance) per scene unit
//   word FogWord::kHeight               the fog's top on the scene's up axis
//                                       (y with kEnvironmentYUp in the
//                                       environment mapping word, else z)
//   words FogWord::kStart, kEnd         the stretch of a camera ray, from its
//                                       origin, that the fog fills (end 0: no
//                                       end)
//   word FogWord::kLightBoost           multiplier of the light it scatters
//   word FogWord::kMaxOpacity           the largest opacity it reaches
//   word FogWord::kSecondaryRays        bounce rays are fogged (integer)
//   word FogWord::kGi                   bounce rays also gather its light
//                                       (integer; with kSecondaryRays)
//   word FogWord::kOnlyInfiniteLights   it scatters only infinite lights and
//                                       the environment (integer)
//   words FogWord::kStep, kCutoff       ray-march step (scene units) and the
//                                       transmittance below which a march ends
//   word FogWord::kMaxSteps             the most steps a march takes (integer)
//
// Along a ray segment inside the fog the transmittance is e^(-extinction x
// length) per channel. A march splits the segment (up to the point where
// every channel's transmittance would fall below the cutoff) into
// min(kMaxSteps, ceil(length / kStep)) equal steps; at one jittered point
// of each step it takes the light of every light of the list (a list of
// more than kFogGatheredLights lights: that many picks of its sampling,
// their mean) and of one direction of the environment (uniform over the
// sphere; the steps take the points of one randomly shifted
// low-discrepancy sequence in turn, so that a march's directions cover the
// sphere evenly), each through a shadow ray whose fog also dims it,
// scattered by the isotropic phase function; the step adds colour x light
// x boost x (T(start) - T(end)) and emission x density / extinction x
// (T(start) - T(end)). The maximum opacity o scales the fog:
// transmittance 1 - o (1 - T), in-scatter x o. Shadow rays between
// surfaces and lights are dimmed by the fog they cross.
//
// Its textures (all zero, and the graph words -1, while untextured):
//   words FogWord::kTransparencyExponent..+2  the extinction's exponent per
//                                       channel: extinction = exponent x
//                                       density, limited to 1000
//   word FogWord::kSmokeIterations      built-in smoke: the octaves of its
//                                       noise (integer; 0: no smoke)
//   words FogWord::kSmokeSize, kSmokeExponent  its cell size (scene units)
//                                       and the power its noise is raised to
//   words FogWord::kGroundDensity, kGroundHeight, kGroundTransition  ground
//                                       fog: density per scene unit (0: none)
//                                       up to its height, fading to none over
//                                       the transition above it
//   words FogWord::kColourTextureMultiplier, kEmissionTextureMultiplier
//                                       how much the graphs' colour and
//                                       emission replace the fog's own
//   words FogWord::kDensityGraph, kDensityTexture, kTransparencyTexture
//                                       the scene's density graph (its first
//                                       word in the node stream, t24) and
//                                       the local result slots of its two
//                                       outputs (integers; -1: none)
//   words FogWord::kColourGraph, kColourTexture, kEmissionTexture,
//         kEmissionMultiplierTexture    the same for its colour graph
// A textured fog's medium varies from point to point: its density is d x
// m(p) plus the ground fog's g(p), where m is the smoke's noise n(p / size)
// (fractal, in [0, 1]) raised to the smoke exponent, or the red of the
// density graph's output, else 1; g is the ground density below the ground
// height, falling linearly to 0 over the transition above it. Its
// extinction is that density times the transparency exponent (the
// transparency graph's colour c giving max(ln c / ln 0.375, 0) in its
// place). The colour graph's colour replaces the fog colour by the colour
// multiplier (a blend), its emission times the emission multiplier
// graph's red the fog emission by the emission multiplier. The march then
// reads the medium at its jittered point of each step, and shadow rays
// take steps of the same length (at most 16, longer when more would be
// needed) at their middles; past the marched length the medium of its
// last step goes on.
//
// Its gizmos, the closed meshes the fog is limited to (t9, s_fogGizmos,
// "Fog Gizmo Data": FogGizmoTriangle records of 40 bytes; a null or empty
// view leaves the fog unbounded):
//   words 0..8                          the triangle's corners a, b, c in
//                                       world space (scene units)
//   word 9                              the gizmo it belongs to (integer):
//                                       a gizmo's triangles close one mesh
// Records whose corners are not all finite are skipped; a view of records
// that holds none else limits the fog to nothing. Records whose word 9
// carries kFogGizmoLight or kFogGizmoFade hold no triangle but a setting
// of the gizmo of its low bits, in word 0:
//   kFogGizmoLight                      one light (integer: its object id,
//                                       the light records' objectId) that
//                                       scatters in that gizmo's fog
//                                       (~0: a light the scene lacks;
//                                       kFogGizmoEnvironment: the
//                                       environment)
//   kFogGizmoFade                       its fade-out radius (scene units)
// A gizmo with no light record scatters every light and the environment;
// with some, only those (an id no light has: none), and the others and an
// environment it does not list pass through it. A
// point takes the lights of every gizmo it lies in. A gizmo with a
// fade-out radius r > 0 thins the fog's density (and so its extinction)
// by min(1, s / r), s the point's distance from the gizmo's surface; a
// point in several gizmos takes the densest of them.
// A point lies inside a gizmo when a ray from it crosses that gizmo's
// triangles an odd number of times (either facing; two crossings at the
// same distance facing the same way are one, a ray through an edge). The
// fog fills the union of its gizmos' insides, still only below its height
// and, for camera rays, between its start and end: every ray, the march's
// and the shadow rays', meets the medium only on the stretches it runs
// inside a gizmo, the march's steps spread over those stretches laid end
// to end.
//
// The two simple fogs, applied to camera rays only, fog 1 in front of
// fog 2 and both in front of the scattering fog:
//   word SimpleFogWord::kOn + k x kStride        fog k + 1 on (integer)
//   word SimpleFogWord::kDensity + k x kStride   density per scene unit
//   word SimpleFogWord::kHeight + k x kStride    its top on the up axis
//   word SimpleFogWord::kStart + k x kStride     where it starts along the ray
//   word SimpleFogWord::kOpacity + k x kStride   its largest opacity
//   words SimpleFogWord::kColour + 3k..+2        its colour, as the camera
//                                                sees it before exposure
// A camera ray that runs L inside the layer below the height, from its
// start on, sees the opacity o = opacity x (1 - e^(-density x L)) of the
// fog's colour over (1 - o) of what lies behind; a ray leaving the scene
// inside the layer runs in it for ever.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/d3d12.h"
#include "gpu/shader_math.h"

namespace gpu {
class Bindings;
}

namespace gpu::shaders {

class PathScene;
class PathLights;
class PathEnvironment;

namespace FogWord {
inline constexpr UINT kOn = 92, kColour = 93, kEmission = 96, kExtinction = 99, kDensity = 102, kHeight = 103,
                      kStart = 104, kEnd = 105, kLightBoost = 106, kMaxOpacity = 107, kSecondaryRays = 108, kGi = 109,
                      kOnlyInfiniteLights = 110, kStep = 111, kCutoff = 112, kMaxSteps = 113,
                      kDensityGraph = 120, kDensityTexture = 121, kTransparencyTexture = 122, kColourGraph = 123,
                      kColourTexture = 124, kEmissionTexture = 125, kEmissionMultiplierTexture = 126,
                      kTransparencyExponent = 137, kSmokeIterations = 153, kSmokeSize = 154, kSmokeExponent = 155,
                      kColourTextureMultiplier = 156, kEmissionTextureMultiplier = 157, kGroundDensity = 84,
                      kGroundHeight = 85, kGroundTransition = 86;
}  // namespace FogWord

// The most lights a march step gathers one by one.
inline constexpr UINT kFogGatheredLights = 8;

namespace SimpleFogWord {
inline constexpr UINT kColour = 114, kOn = 127, kDensity = 128, kHeight = 129, kStart = 130, kOpacity = 131,
                      kStride = 5;
}  // namespace SimpleFogWord

// The fog gizmos' register and records.
inline constexpr UINT kFogGizmoRegister = 9;
inline constexpr UINT kFogGizmoLight = 1u << 31, kFogGizmoFade = 1u << 30,
                      kFogGizmoIndexMask = kFogGizmoFade - 1;
// The object id a gizmo's light record names the environment's light by.
inline constexpr UINT kFogGizmoEnvironment = ~1u;
struct FogGizmoTriangle {
  float3 a, b, c;
  UINT gizmo;
};
static_assert(sizeof(FogGizmoTriangle) == 40);
// The setting records of gizmo `gizmo` above.
FogGizmoTriangle fogGizmoLightRecord(UINT gizmo, UINT objectId);
FogGizmoTriangle fogGizmoFadeRecord(UINT gizmo, float radius);

// A stretch [near, far] of a ray, in distances from its origin.
struct FogSpan {
  float near;
  float far;
};

// The closed meshes a fog is limited to, each with a tree of boxes over
// its triangles.
class FogGizmos {
 public:
  explicit FogGizmos(const std::vector<FogGizmoTriangle>& triangles);
  bool empty() const { return meshes_.empty(); }
  // The stretches of [near, far] of the ray (unit `direction`) that lie
  // inside any of the meshes, in order, none touching another.
  std::vector<FogSpan> inside(const float3& origin, const float3& direction, float near, float far) const;
  bool choosesLights() const { return choosesLights_; }
  bool fades() const { return fades_; }
  // The share of the fog's density at `point` that its fade-outs leave.
  float densityShare(const float3& point) const;
  // Whether the light of object id `light` scatters at `point`.
  bool scatters(const float3& point, UINT light) const;

  // A node of a mesh's tree of boxes.
  struct TreeNode {
    float3 low, high;
    UINT first = 0, count = 0;  // a leaf's triangles; count 0: an inner node
    UINT second = 0;            // an inner node's second child; its first follows it
  };

 private:
  using Node = TreeNode;
  struct Mesh {
    std::vector<std::array<float3, 3>> triangles;
    std::vector<Node> nodes;  // the root first
    std::vector<UINT> lights;
    bool listsLights = false;
    float fade = 0;
  };
  static void buildTree(Mesh& mesh);
  // The ray's crossings of the mesh ahead of `origin`, each surface once.
  static size_t crossingsAhead(const Mesh& mesh, const float3& origin, const float3& direction);
  static bool contains(const Mesh& mesh, const float3& point);
  // The distance from `point` to the mesh's nearest triangle, or `limit`
  // when none is nearer.
  static float surfaceDistance(const Mesh& mesh, const float3& point, float limit);
  std::vector<Mesh> meshes_;
  // Whether some gizmo lists its lights, or fades out.
  bool choosesLights_ = false;
  bool fades_ = false;
};

// The gizmos of the view at t`reg`; null when it holds none.
std::shared_ptr<const FogGizmos> boundFogGizmos(const Bindings& b, UINT reg);

// What the scene's fog graphs give at a world point; an output the scene
// has none of stays empty.
struct FogTexel {
  std::optional<float> density;
  std::optional<float3> transparency;
  std::optional<float3> colour;
  std::optional<float3> emission;
  std::optional<float> emissionMultiplier;
};

class FogGraphs {
 public:
  virtual ~FogGraphs() = default;
  virtual FogTexel at(const float3& point) const = 0;
};

struct PathFog {
  bool on = false;
  float3 colour{};
  float3 emission{};
  float3 extinction{};
  float density = 0;
  float height = 0;
  bool yUp = true;
  float start = 0;
  float end = 0;
  float lightBoost = 1;
  float maxOpacity = 1;
  bool secondaryRays = false;
  bool gi = false;
  bool onlyInfiniteLights = false;
  float step = 1;
  float cutoff = 0.001f;
  UINT maxSteps = 1;
  // Its textures.
  float3 transparencyExponent{};
  UINT smokeIterations = 0;
  float smokeSize = 1;
  float smokeExponent = 1;
  float groundDensity = 0;
  float groundHeight = 0;
  float groundTransition = 0;
  float colourTextureMultiplier = 1;
  float emissionTextureMultiplier = 1;
  std::shared_ptr<const FogGraphs> graphs;
  // The meshes it is limited to; null: it fills the layer below its height.
  std::shared_ptr<const FogGizmos> gizmos;

  bool textured() const { return smokeIterations > 0 || groundDensity > 0 || graphs; }
  // Whether its medium varies from point to point.
  bool varies() const { return textured() || (gizmos && gizmos->fades()); }
};

// The medium of a fog at a point.
struct FogMedium {
  float3 extinction{};
  float density = 0;
  float3 colour{};
  float3 emission{};
};

// The fog's medium at `point` (its untextured medium for a fog without
// textures), thinned by its gizmos' fade-outs.
FogMedium fogMediumAt(const PathFog& fog, const float3& point);

// The built-in smoke's noise at `point` in cell units, in [0, 1].
float smokeNoise(const float3& point, UINT octaves);

struct SimpleFog {
  bool on = false;
  float density = 0;
  float height = 0;
  float start = 0;
  float opacity = 0;
  float3 colour{};
};
struct SimpleFogs {
  std::array<SimpleFog, 2> fogs{};
  bool yUp = true;
  bool any() const { return fogs[0].on || fogs[1].on; }
};

// The simple fogs of the render constants at CBV register `options`.
SimpleFogs boundSimpleFogs(const Bindings& b, UINT options);

// The opacity a simple fog has over a camera ray of `length` (unbounded
// for a ray that leaves the scene).
float simpleFogOpacity(const SimpleFog& fog, bool yUp, const float3& origin, const float3& direction, float length);

// The fog of the render constants at CBV register `options`, its graphs
// read from the node stream `b` binds.
PathFog boundFog(const Bindings& b, UINT options);

// What a ray segment's fog does: the share of what lies behind it that
// passes, and the light it adds.
struct FogSegment {
  float3 transmittance{1, 1, 1};
  float3 radiance{};
};

// Where a ray meets the fog and what it sees of it.
struct FogRay {
  float3 origin;
  float3 direction;  // unit
  float length;      // to the hit, or as far as the ray goes
  bool camera;       // camera rays see the fog only between start and end
};

// The fog's transmittance along a segment (a shadow ray's).
float3 fogTransmittance(const PathFog& fog, const float3& origin, const float3& direction, float length);

// The march along `ray`; `random` gives the numbers in [0, 1) it draws;
// with `inScatter` false it only attenuates (no light, no shadow rays).
FogSegment marchFog(const PathFog& fog, const FogRay& ray, PathScene& scene, const PathLights* lights,
                    const PathEnvironment* environment, const float3& sky, bool inScatter,
                    const std::function<float()>& random);

}  // namespace gpu::shaders

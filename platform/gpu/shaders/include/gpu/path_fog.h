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
// of each step it takes the light of one light of the list and of one
// direction of the environment (uniform over the sphere), each through a
// shadow ray whose fog also dims it, scattered by the isotropic phase
// function; the step adds colour x light x boost x (T(start) - T(end)) and
// emission x density / extinction x (T(start) - T(end)). The maximum
// opacity o scales the fog: transmittance 1 - o (1 - T), in-scatter x o.
// Shadow rays between surfaces and lights are dimmed by the fog they cross.

#include <functional>
#include <optional>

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
                      kOnlyInfiniteLights = 110, kStep = 111, kCutoff = 112, kMaxSteps = 113;
}  // namespace FogWord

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
};

// The fog of the render constants at CBV register `options`.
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

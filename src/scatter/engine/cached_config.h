#pragma once
// The engine's configuration of one generation, derived from the user's
// settings and the scene-dependent settings, and the scattering mode.
#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "harnel/containers.h"
#include "harnel/curve.h"
#include "harnel/maths.h"
#include "scatter/config/user_config_data.h"
#include "scatter/engine/engine_records.h"

namespace Harnel::Scatter {

enum class ScatteringMode : int32_t { Spline = 0, SurfaceRandom = 1, SurfaceUvGrid = 2, VolumeRandom = 3 };

// Scene-dependent settings of a generation.
struct DependentConfig {
  struct CameraClipping {
    Pos cameraPosition;
    Dir viewDirection;
    int32_t viewKind = 3;
    std::array<Pos, 4> corners{};
    float viewAngle = 0;
  };
  bool edgeTrimming = false;
  Optional<int32_t> restPoseTime;
  Optional<CameraClipping> camera;
  bool edgeTrimmingAllowed = false;
  Optional<ColorOrMap::Evaluator> translationTexture, rotationTexture, scaleTexture;
  bool checkOverrides = false;
};

struct RangeCachedConfig {
  Dir from;
  Dir span;
  float stepSize = 0;
  std::array<bool, 3> stepAxes{};
  std::array<bool, 3> mapAxes{};
  TransformMapMode mapMode = TransformMapMode::MapFixed;
};

struct LookAtCachedConfig {
  Curve falloffCurve;
  Pos focus;
  Dir orientation;
  Dir horizontalAxis;
  float falloffDistance = 0;
  LookAtDirectionType directionType = LookAtDirectionType::BoundVector;
  bool active = false;
  bool horizontal = false;
};

struct TransformsCachedConfig {
  RangeCachedConfig translation;
  RangeCachedConfig rotation;
  float normalAlignment = 0;
  LookAtCachedConfig lookAt;
  RangeCachedConfig scale;
  bool uniform = true;
};

struct CameraClippingCachedConfig {
  float extendView = 0;
  struct NearFar {
    float near = 0;
    float far = 0;
  };
  Optional<NearFar> nearFar;
};

struct SplineCachedConfig {
  float spacing = 0;
  float jitter = 0;
  float offset = 0;
  float followAmount = 0;
};

// An instance count (index 0) or a density (index 1).
using ScatterAmount = std::variant<int32_t, float>;

struct UvScatteringCachedConfig {
  UvPattern pattern = UvPattern::Grid;
  int32_t mapChannel = 0;
  Vector2 spacing, jitter, offset;
};

struct SlopeLimitationCachedConfig {
  CoordSpace upMode = CoordSpace::Local;
  float cosMin = -1;
  float cosMax = 1;
  bool enabled = false;
};

struct AltitudeLimitationCachedConfig {
  bool enabled = false;
  AltitudeLimitMode limitMode = AltitudeLimitMode::World;
  float from = 0;
  float to = 0;
  Curve falloffCurve;
};

// What the generators read; the mesh and spline scatter also know it as
// their generation settings.
struct CachedConfig {
  int32_t instanceCountLimit = 0;
  int32_t seed = 0;
  ScatteringMode scatteringMode = ScatteringMode::SurfaceRandom;
  Optional<float> collisionStrictness;
  Optional<CameraClippingCachedConfig> cameraClipping;
  Optional<SplineCachedConfig> spline;
  Optional<ScatterAmount> amount;
  Optional<UvScatteringCachedConfig> uv;
  Optional<SlopeLimitationCachedConfig> slopeLimitation;
  Optional<AltitudeLimitationCachedConfig> altitudeLimitation;
  bool edgeTrimmingPerformed = false;
  TransformsCachedConfig transforms;

  bool avoidCollisions() const { return collisionStrictness.has_value(); }
};
using GenerationSettings = CachedConfig;

ScatteringMode getScatteringMode(ScatteringSelection selection, SurfaceMode surfaceMode);
ScatteringMode getScatteringMode(const UserConfigData& config);

// Edge trimming runs when both the dependent config asks for it and allows it.
bool isEdgeTrimmingPerformed(const UserConfigData& config, const DependentConfig& dependent);

TransformsCachedConfig makeTransformsCachedConfig(const TransformsData& data);
SharedPtr<TransformsCachedConfig> getTransformsCachedConfig(const TransformsData& data);

// Enumerations outside their declared items (from scene data) become the
// declared defaults, with one warning trace, before the configuration is made.
CachedConfig makeCachedConfig(const UserConfigData& config, const DependentConfig& dependent);

int32_t narrowToInt(uint64_t value);

}  // namespace Harnel::Scatter

/*
 * Keeps the settings of all scattering modes side by side as nested value members, so switching
 * modes loses nothing that was entered for another one. `common.scatteringSelection`, and for
 * surfaces also `surfaceScattering.mode`, decide which branch a generation reads. The values are
 * raw: limits may be reversed and an enumeration may hold a number that names no item.
 * `makeCachedConfig` in the engine reads the tree, replaces or reorders such values and derives
 * what the generators use.
 */
#pragma once
// The settings of one scatter object: a tree of declared data objects with
// `UserConfigData` at its root, and the separate asset-library model list
// `AmbrelConfigData`. Members are initialised to the declared defaults;
// each type's `declare` gives the ranges, units, display names and
// interface conditions. The types are registered with the library's type
// database at program start-up.
#include <cstdint>
#include <vector>

#include "harnel/curve.h"
#include "harnel/data_objects.h"
#include "harnel/maths.h"

namespace Harnel::DataObjects {
struct Document;
}  // namespace Harnel::DataObjects

namespace Harnel::Scatter {

using DataObjects::ObjectDeclaration;
using DataObjects::ValueObject;

// The numbers follow neither the dimension nor zero-based order (OneD is 68, TwoD is 66), so
// compare by name and do not index or sort by value. Zero names no item here.
enum class ScatteringSelection : int32_t { OneD = 68, TwoD = 66, ThreeD = 67 };
enum class SurfaceMode : int32_t { Random = 26, Uv = 27 };
enum class UvPattern : int32_t { Grid = 5, RunningGrid = 6, HexagonalGrid = 7 };
enum class ScatterPreviz : int32_t { None = 0, Dot = 1, Box = 2, WireBox = 3, Full = 4, PointCloud = 5 };
enum class CoordSpace : int32_t { Local = 0, World = 1 };
enum class AltitudeLimitMode : int32_t { PositionIndependent = 0, World = 1 };
enum class CameraClippingMode : int32_t { RenderCamera = 0, SelectedCamera = 1 };
enum class TransformMapMode : int32_t { MapFixed = 0, RandomAmount = 1, Legacy = 2 };
enum class LookAtDirectionType : int32_t { BoundVector = 0, FreeVector = 1 };

// Items in registration order, found by the library through lookup.
std::vector<DataObjects::EnumItem> harnelEnumItems(ScatteringSelection);
// The argument picks the overload by its type. `isDeclared` passes `Enum{}`, which is 0 and no
// item of this enumeration, so an implementation must not depend on the value.
std::vector<DataObjects::EnumItem> harnelEnumItems(SurfaceMode);
std::vector<DataObjects::EnumItem> harnelEnumItems(UvPattern);
std::vector<DataObjects::EnumItem> harnelEnumItems(ScatterPreviz);
std::vector<DataObjects::EnumItem> harnelEnumItems(CoordSpace);
std::vector<DataObjects::EnumItem> harnelEnumItems(AltitudeLimitMode);
std::vector<DataObjects::EnumItem> harnelEnumItems(CameraClippingMode);
std::vector<DataObjects::EnumItem> harnelEnumItems(TransformMapMode);
std::vector<DataObjects::EnumItem> harnelEnumItems(LookAtDirectionType);

inline constexpr float pi = 3.1415927f;
inline constexpr float twoPi = 6.2831855f;

// `#Type` turns the struct's name into text, so CommonData reports "Harnel::Scatter::CommonData"
// and renaming a struct changes its reported name. The macro ends without a semicolon, which each
// use supplies.
#define HARNEL_SCATTER_DECLARED(Type)                        \
  static const char* typeName() { return "Harnel::Scatter::" #Type; } \
  static void declare(ObjectDeclaration<Type>& d)

struct CollisionDetectionData : ValueObject {
  bool avoidCollisions = false;
  // Reaches the engine only while `avoidCollisions` is on; otherwise the cached strictness stays
  // empty.
  float strictness = 1.0f;
  HARNEL_SCATTER_DECLARED(CollisionDetectionData);
};

// Takes effect only when the enclosing `CameraClippingData` is enabled as well.
struct NearFarClippingData : ValueObject {
  bool enabled = false;
  float nearDistance = 0;
  float farDistance = 10000;
  HARNEL_SCATTER_DECLARED(NearFarClippingData);
};

struct CameraClippingData : ValueObject {
  bool enabled = false;
  CameraClippingMode mode = CameraClippingMode::RenderCamera;
  // Also widens the near and far distances, at both ends, when those are enabled.
  float extendView = 10.0f;
  NearFarClippingData nearFarClipping;
  HARNEL_SCATTER_DECLARED(CameraClippingData);
};

struct CommonData : ValueObject {
  int32_t instanceCountLimit = 1000000;
  int32_t seed = 1;
  ScatteringSelection scatteringSelection = ScatteringSelection::TwoD;
  CollisionDetectionData collisionDetection;
  CameraClippingData cameraClipping;
  ScatterPreviz displayMode = ScatterPreviz::WireBox;
  float iconSize = 1.0f;
  HARNEL_SCATTER_DECLARED(CommonData);
};

struct SplineScatteringData : ValueObject {
  float spacing = 0.5f;
  float jitter = 0;
  float offset = 0;
  float followAmount = 1;
  HARNEL_SCATTER_DECLARED(SplineScatteringData);
};

// `instanceCount` has two meanings. With `useDensity` off it is the count itself; with it on it is
// the count per square or cube of side `edgeSize`. The defaults then give 1000 / 10^2 = 10 per
// unit of area, or 1000 / 10^3 = 1 per unit of volume.
struct RandomScatteringData : ValueObject {
  bool useDensity = false;
  int32_t instanceCount = 1000;
  float edgeSize = 10.0f;
  HARNEL_SCATTER_DECLARED(RandomScatteringData);
};

// Adds no members, but needs its own declaration line: without it `typeName` would be the
// inherited one and report the base type.
struct SurfaceRandomScatteringData : RandomScatteringData {
  HARNEL_SCATTER_DECLARED(SurfaceRandomScatteringData);
};

struct VolumeRandomScatteringData : RandomScatteringData {
  HARNEL_SCATTER_DECLARED(VolumeRandomScatteringData);
};

struct UvSpacingData : ValueObject {
  // The smallest spacing a grid takes: a smaller one (0, a negative one)
  // would ask for more points than any limit holds.
  static constexpr float kMinimum = 0.0001f;
  float u = 0.1f;
  float v = 0.1f;
  HARNEL_SCATTER_DECLARED(UvSpacingData);
};

struct UvJitterData : ValueObject {
  float u = 0;
  float v = 0;
  HARNEL_SCATTER_DECLARED(UvJitterData);
};

struct UvOffsetData : ValueObject {
  float u = 0.5f;
  float v = 0.5f;
  HARNEL_SCATTER_DECLARED(UvOffsetData);
};

struct SurfaceUvScatteringData : ValueObject {
  UvPattern pattern = UvPattern::Grid;
  // Ignored while `planarMapping` is on; the engine then uses channel 0.
  int32_t mapChannel = 0;
  bool planarMapping = false;
  UvSpacingData spacing;
  UvJitterData jitter;
  UvOffsetData offset;
  // While set, the `u` of spacing, jitter and offset serves both directions, and the `v` values
  // are kept here but not used.
  bool uvLock = true;
  HARNEL_SCATTER_DECLARED(SurfaceUvScatteringData);
};

struct SlopeLimitationData : ValueObject {
  CoordSpace upMode = CoordSpace::Local;
  float upToNormalAngleFrom = 0;
  // Radians. The default range from 0 to pi spans all cosines from 1 down to -1. The two ends may
  // be given in either order.
  float upToNormalAngleTo = pi;
  bool enabled = false;
  HARNEL_SCATTER_DECLARED(SlopeLimitationData);
};

struct AltitudeLimitationData : ValueObject {
  bool enabled = false;
  AltitudeLimitMode limitMode = AltitudeLimitMode::World;
  float from = 0;
  float to = 0;
  Curve falloffCurve;
  HARNEL_SCATTER_DECLARED(AltitudeLimitationData);
};

// `mode` chooses between the random and the UV settings, while the slope and altitude limits apply
// to both.
struct SurfaceScatteringData : ValueObject {
  SurfaceMode mode = SurfaceMode::Random;
  SurfaceRandomScatteringData randomScattering;
  SurfaceUvScatteringData uvScattering;
  SlopeLimitationData slopeLimitation;
  AltitudeLimitationData altitudeLimitation;
  HARNEL_SCATTER_DECLARED(SurfaceScatteringData);
};

struct TransformAxesData : ValueObject {
  bool x = true;
  bool y = true;
  bool z = true;
  HARNEL_SCATTER_DECLARED(TransformAxesData);
};

// The part shared by translation, rotation and scale. `from`, `to` and `stepSize` sit in the
// derived types, whose defaults differ, so `rangeOf` receives them as separate arguments.
struct TransformTypeData : ValueObject {
  TransformAxesData stepAxes;
  TransformAxesData mapAxes;
  TransformMapMode mapMode = TransformMapMode::MapFixed;
  HARNEL_SCATTER_DECLARED(TransformTypeData);
};

struct TranslationData : TransformTypeData {
  Dir from{0, 0, 0};
  Dir to{0, 0, 0};
  float stepSize = 0;
  HARNEL_SCATTER_DECLARED(TranslationData);
};

struct LookAtRotationData : ValueObject {
  bool enabled = false;
  float falloffDistance = 0;
  Curve falloffCurve;
  // A zero vector here switches the look-at off, even when `enabled` is set.
  Dir orientation{1, 0, 0};
  // Zero is accepted for BoundVector, but with FreeVector it switches the look-at off.
  Dir focusDirection{0, 0, 0};
  LookAtDirectionType directionType = LookAtDirectionType::BoundVector;
  bool horizontal = false;
  HARNEL_SCATTER_DECLARED(LookAtRotationData);
};

struct RotationData : TransformTypeData {
  Dir from{0, 0, 0};
  // Radians: by default the range covers one full turn on the z component and nothing on x and y.
  Dir to{0, 0, twoPi};
  float stepSize = 0;
  float normalAlignment = 0;
  LookAtRotationData lookAt;
  HARNEL_SCATTER_DECLARED(RotationData);
};

struct ScaleData : TransformTypeData {
  Dir from{1, 1, 1};
  Dir to{1, 1, 1};
  float stepSize = 0;
  bool uniform = true;
  HARNEL_SCATTER_DECLARED(ScaleData);
};

struct TransformsData : ValueObject {
  TranslationData translation;
  RotationData rotation;
  ScaleData scale;
  HARNEL_SCATTER_DECLARED(TransformsData);
};

struct UserConfigData : ValueObject {
  CommonData common;
  SplineScatteringData splineScattering;
  SurfaceScatteringData surfaceScattering;
  VolumeRandomScatteringData volumeRandomScattering;
  TransformsData transforms;
  // Multiplies every length setting by `factor`.
  void rescaleLengthProperties(float factor);
  HARNEL_SCATTER_DECLARED(UserConfigData);
};

struct AmbrelModelData : ValueObject {
  String assetId;
  Dir positionOffset{0, 0, 0};
  float frequency = 1.0f;
  HARNEL_SCATTER_DECLARED(AmbrelModelData);
};

struct AmbrelConfigData : ValueObject {
  DataObjects::List<AmbrelModelData> models;
  // This list is not part of `UserConfigData`, so rescaling that tree does not reach it; a change
  // of units needs this call too.
  void rescaleLengthProperties(float factor);
  HARNEL_SCATTER_DECLARED(AmbrelConfigData);
};

#undef HARNEL_SCATTER_DECLARED

// Slope data stored before it had "enabled" was always on.
void upgradeSlopeLimitation(SlopeLimitationData& data, const DataObjects::Document& stored);

// The option keys of this system's declarations.
namespace OptionKeys {
// Inline variables are initialised before ordinary globals defined later in an including file, so
// registrations run at start-up can use these keys if the header comes first.
inline const String uiName = u"Morvo.Ui.Name";
inline const String uiEnabledIf = u"Morvo.Ui.EnabledIf";
inline const String uiVisibleIf = u"Morvo.Ui.VisibleIf";
inline const String quantity = u"Morvo.Quantity";
inline const String upgradeHandler = u"Morvo.UpgradeHandler";
}  // namespace OptionKeys

}  // namespace Harnel::Scatter

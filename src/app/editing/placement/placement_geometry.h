#pragma once
// Where the light and decal placement tools put their preview under the
// mouse: the snap grid in the surface plane, anchored at the last placed
// item; the aim axis and frame of a light or decal at a hit point; and the
// mouse-wheel adjustments of the placement settings and of the preview.

#include <optional>
#include <utility>

#include "kutils/maths/vector.h"

// Light orientation modes: 0 down, 1 up, 2 toward the surface, 3 away from
// it, 4 toward the reflection of the view ray.
enum class LightOrientMode : int { Down = 0, Up = 1, TowardSurface = 2, AwayFromSurface = 3, TowardReflection = 4 };

// A tangent of `axis`, the first column of every placement frame.
KUtils::Vector placementTangent(const KUtils::Vector& axis);

// Moves `point` to the nearest node of the grid of `spacing` in the plane
// through `anchor` across `normal`; a coordinate half-way between nodes
// moves away from the anchor, the height above the plane stays. Nothing
// when snapping is off or the spacing is not above 1e-5.
void snapToPlacementGrid(KUtils::Vector& point, const KUtils::Vector& anchor, const KUtils::Vector& normal, bool on,
                         float spacing);

// The frame (tangent, bitangent, axis) turned about the axis by `degrees`.
KUtils::Matrix placementFrame(const KUtils::Vector& axis, float degrees);

// What the pick under the mouse found.
struct PlacementHit {
  KUtils::Vector point;
  KUtils::Vector normal;
  KUtils::Vector viewRay;  // from the camera toward the point
};

struct PlacementSnap {
  bool on = false;
  float spacing = 0.0f;
};

struct LightPlacementSettings {
  LightOrientMode orientMode = LightOrientMode::Down;
  float rotationDegrees = 0.0f;
  float distance = 0.0f;  // scene units, along the offset direction
  bool zUp = true;        // the scene's up axis is Z, else Y
  PlacementSnap snap;
};

// The preview light's transform at the hit. A sphere light (`sphereRadius`
// given) rests on the surface. With `commit` the snapped point becomes the
// grid's anchor.
KUtils::Transform placeLightAt(const PlacementHit& hit, const LightPlacementSettings& settings,
                               std::optional<float> sphereRadius, KUtils::Vector& anchor, bool commit);

struct DecalPlacementSettings {
  bool screenMode = false;  // projects along the view ray, else along the surface normal
  float rotationDegrees = 0.0f;
  PlacementSnap snap;
};

// The preview decal's transform at the hit, its projection box of `height`
// centred on the surface. With `commit` the snapped point becomes the anchor.
KUtils::Transform placeDecalAt(const PlacementHit& hit, const DecalPlacementSettings& settings, float height,
                               KUtils::Vector& anchor, bool commit);

// Wheel notches of 120 units: the vertical ones, the horizontal ones with
// Alt (which turns the wheel horizontal).
int wheelNotches(int horizontalDelta, int verticalDelta, bool alt);
// The light distance after a Ctrl+wheel, never below 0.01 m.
float wheelLightDistance(float distance, int notches, float metersScale);
// The orientation mode after an Alt+wheel: back for notches up, wrapping.
LightOrientMode wheelLightOrientMode(LightOrientMode mode, int notches);
// What a Shift+wheel adds to a light's size: 5 cm a notch.
float wheelLightSizeGrowth(int notches, float metersScale);
// The decal rotation after a Ctrl+wheel, in degrees.
float wheelDecalRotation(float degrees, int notches, int stepDegrees);
// Width and length after an Alt+wheel: the longer side grows by the step,
// the other keeps the ratio. None when nothing changes or a shrinking step
// would not leave a positive size.
std::optional<std::pair<float, float>> wheelDecalSize(float width, float length, int notches, int sizeStep);

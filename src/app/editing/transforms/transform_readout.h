#pragma once
// The values behind the transform bar's fields: the translation, rotation
// (Euler angles in degrees), scale and pivot of the first selected object,
// recomputed from the scene for a manipulator handle, and the delta
// transform that carries the objects from the values before a typed edit to
// the values after it.

#include <cstdint>
#include <vector>

#include "kutils/maths/vector.h"

namespace kldx {
class TransformTreeAccess;
}

struct TransformReadoutValues {
  KUtils::Vector translation{0, 0, 0};
  KUtils::Vector rotation{0, 0, 0};  // degrees
  KUtils::Vector scale{1, 1, 1};
  KUtils::Vector pivot{0, 0, 0};

  friend bool operator==(const TransformReadoutValues&, const TransformReadoutValues&) = default;
};

// What the render core's gizmo shows of the first selected object; the
// fields the handle does not cover are 0.
struct GizmoReadoutRecord {
  KUtils::Vector position{};
  KUtils::Vector rotation{};  // degrees
  KUtils::Vector scale{};
  KUtils::Vector pivot{};
  bool useLocalSpace = false;
  bool multipleSelected = false;

  friend bool operator==(const GizmoReadoutRecord&, const GizmoReadoutRecord&) = default;
};

// Manipulator handles: 0 the whole manipulator, 1-7 translation (X, Y, Z,
// XY, XZ, YZ, all), 8-12 rotation, 13-19 scale.
bool inTranslationGroup(int handle);
bool inRotationGroup(int handle);
bool inScaleGroup(int handle);

// Takes the components of `computed` that `handle` moves, unless one lies
// within 0.01 of the shown value, so that the fields do not flicker.
void mergeReadoutVector(KUtils::Vector& target, const KUtils::Vector& computed, int handle);

// A typed scale of exactly 0 is stored as 0.001, so that the composed
// matrix stays invertible.
float typedScale(float value);

// The transform that maps the state (translation, rotation, scale) onto the
// state of `readout`; only the vectors that differ take part, and nothing
// differing gives the identity.
KUtils::Transform computeDeltaTransform(const TransformReadoutValues& readout, const KUtils::Vector& translation,
                                        const KUtils::Vector& rotation, const KUtils::Vector& scale);

// What a readout computation reads of the scene besides the transform tree.
struct ReadoutScene {
  const kldx::TransformTreeAccess& tree;
  bool useLocalSpace = false;
  bool mirrorThirdAxis = false;  // the scene's third-axis mirror flag
};

// Recomputes `readout` for `handle` from the first of `selected` and fills
// the core's gizmo record; returns the number of selected objects. Without
// a selection the readout stays and the record is all zero.
int computeManipulatorReadout(TransformReadoutValues& readout, GizmoReadoutRecord& gizmo, int handle,
                              const std::vector<int32_t>& selected, const ReadoutScene& scene);

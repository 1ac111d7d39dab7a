/*
 * Converts between an object's transform and the numbers in the transform fields. In one direction
 * the first selected object's matrix, offset and pivot are read from the tree to update the
 * readout and fill a gizmo record, with the handle choosing the parts. In the other, old and new
 * field values become a single delta transform. Angles are degrees in the fields and radians in
 * the matrix functions.
 */
#include "app/editing/transforms/transform_readout.h"

#include <cmath>

#include "kldx/transform_tree_access.h"
#include "kutils/maths/matrix_decompose.h"

namespace {

constexpr float kReadoutPi = 3.1415927f;
constexpr float kReadoutThreshold = 0.01f;
constexpr float kSmallestTypedScale = 0.001f;

void mergeReadoutComponent(float& target, float computed, bool taken) {
  // The comparison is with the shown value, so small changes add up instead of getting lost: from
  // a shown 2.0, a computed 2.005 is ignored, but a later 2.02 is taken.
  if (taken && std::fabs(computed - target) >= kReadoutThreshold) target = computed;
}

KUtils::Vector radians(const KUtils::Vector& degrees) { return degrees * (kReadoutPi / 180.0f); }

KUtils::Matrix composedMatrix(const KUtils::Vector& angles, const KUtils::Vector& scale) {
  KUtils::Matrix m;
  KUtils::composeMatrix(m, angles, scale, {0, 0, 0});
  return m;
}

KUtils::Vector axisLengths(const KUtils::Matrix& m) {
  return {KUtils::length(m.c0), KUtils::length(m.c1), KUtils::length(m.c2)};
}

// The Euler angles in degrees of the matrix with its axes made unit length.
KUtils::Vector rotationDegrees(const KUtils::Matrix& m) {
  // Scale has to be divided out before the angles are read. All three axes must have a length
  // other than zero.
  const KUtils::Vector lengths = axisLengths(m);
  const KUtils::Matrix unit{m.c0 / lengths.x, m.c1 / lengths.y, m.c2 / lengths.z};
  KUtils::Vector angles, scale, shear;
  KUtils::decomposeMatrix(unit, angles, scale, shear);
  return angles * (180.0f / kReadoutPi);
}

}  // namespace

bool inTranslationGroup(int handle) { return handle >= 0 && handle <= 7; }
bool inRotationGroup(int handle) { return handle == 0 || (handle >= 8 && handle <= 12); }
bool inScaleGroup(int handle) { return handle == 0 || (handle >= 13 && handle <= 19); }

void mergeReadoutVector(KUtils::Vector& target, const KUtils::Vector& computed, int handle) {
  // Rotation and scale handles take all three components, since turning about one axis can change
  // every Euler angle. Translation handles are selective: handle 5 takes x and z and leaves y.
  const bool everyAxis = handle == 0 || (handle >= 7 && handle <= 19);
  mergeReadoutComponent(target.x, computed.x, everyAxis || handle == 1 || handle == 4 || handle == 5);
  mergeReadoutComponent(target.y, computed.y, everyAxis || handle == 2 || handle == 4 || handle == 6);
  mergeReadoutComponent(target.z, computed.z, everyAxis || handle == 3 || handle == 5 || handle == 6);
}

// Only exact zero is replaced; 0.0001 passes through unchanged.
float typedScale(float value) { return value == 0.0f ? kSmallestTypedScale : value; }

KUtils::Transform computeDeltaTransform(const TransformReadoutValues& readout, const KUtils::Vector& translation,
                                        const KUtils::Vector& rotation, const KUtils::Vector& scale) {
  // These neutral values stay for a vector that did not change, so it adds nothing to the delta.
  KUtils::Vector translationBefore{}, translationAfter{};
  KUtils::Vector rotationBefore{}, rotationAfter{};
  KUtils::Vector scaleBefore{1, 1, 1}, scaleAfter{1, 1, 1};
  if (translation != readout.translation) {
    translationBefore = translation;
    translationAfter = readout.translation;
  }
  if (rotation != readout.rotation) {
    rotationBefore = radians(rotation);
    rotationAfter = radians(readout.rotation);
  }
  if (scale != readout.scale) {
    scaleBefore = scale;
    scaleAfter = readout.scale;
  }
  KUtils::Matrix inverseBefore = composedMatrix(rotationBefore, scaleBefore);
  inverseBefore.makeInverse();
  const KUtils::Matrix delta = composedMatrix(rotationAfter, scaleAfter) * inverseBefore;
  // The old state is undone first, then the new one applied. With scale x going from 2 to 3 and
  // translation x from 1 to 4, the factor is 1.5 and the offset 4 - 1.5 * 1 = 2.5, so the old
  // position 1 lands on 1.5 + 2.5 = 4.
  return {delta, translationAfter - delta * translationBefore};
}

int computeManipulatorReadout(TransformReadoutValues& readout, GizmoReadoutRecord& gizmo, int handle,
                              const std::vector<int32_t>& selected, const ReadoutScene& scene) {
  gizmo = {};
  const int count = static_cast<int>(selected.size());
  if (count == 0) return 0;

  const KUtils::Transform t = scene.tree.getTransform(selected.front());
  const KUtils::Vector pivot = scene.tree.getPivot(selected.front());
  const KUtils::Vector lengths = axisLengths(t.m);
  // The pivot is measured in scaled units along the object's axes: a pivot x of 2 on an axis of
  // length 3 reads 6.
  const KUtils::Vector localPivot{lengths.x * pivot.x, lengths.y * pivot.y,
                                  lengths.z * (scene.mirrorThirdAxis ? -pivot.z : pivot.z)};
  const KUtils::Vector worldPivot = t.m * pivot + t.offset;

  if (count > 1) {
    // Several objects share no single set of values, so the fields return to their defaults, while
    // the gizmo below still follows the first object.
    readout = {};
  } else if (scene.useLocalSpace) {
    // In local space these fields restart from neutral, so a typed value is itself the change.
    readout.translation = {0, 0, 0};
    readout.rotation = {0, 0, 0};
    readout.scale = {1, 1, 1};
    mergeReadoutVector(readout.pivot, localPivot, handle);
  } else {
    if (inTranslationGroup(handle)) {
      mergeReadoutVector(readout.translation, worldPivot, handle);
      mergeReadoutVector(readout.pivot, worldPivot, handle);
    }
    if (inScaleGroup(handle)) mergeReadoutVector(readout.scale, lengths, handle);
    if (inRotationGroup(handle)) mergeReadoutVector(readout.rotation, rotationDegrees(t.m), handle);
  }

  if (inTranslationGroup(handle)) {
    if (scene.useLocalSpace) {
      KUtils::Matrix inverse = t.m;
      inverse.makeInverse();
      gizmo.position = inverse * t.offset;
      gizmo.pivot = localPivot;
    } else {
      gizmo.position = worldPivot;
      gizmo.pivot = worldPivot;
    }
  }
  // The gizmo takes the computed values directly, without the 0.01 threshold of the fields.
  if (inScaleGroup(handle)) gizmo.scale = lengths;
  if (inRotationGroup(handle)) gizmo.rotation = rotationDegrees(t.m);
  gizmo.useLocalSpace = scene.useLocalSpace;
  gizmo.multipleSelected = count > 1;
  return count;
}

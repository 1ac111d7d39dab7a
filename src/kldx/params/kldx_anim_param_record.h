#pragma once
// The record that scene conversion keeps for each animated parameter of a
// renderer plug-in: which parameter, how to read it, and the animation
// sequence that replays it. The sequence points back at its record and clears
// the record's pointer when it is destroyed.

#include <cstdint>

#include "kutils/maths/vector.h"

namespace KUtils {
class KeloPluginParameter;
}

namespace kldx {

class AnimSequenceBase;

// A keyed level placing a record's parameter: element `state` of its
// transform list, applied to what `after` and the levels below it place.
struct AnimOuterLevel {
  KUtils::KeloPluginParameter* parameter = nullptr;
  int32_t state = 0;
  KUtils::Transform after;
};

struct AnimParamRecord {
  KUtils::KeloPluginParameter* parameter = nullptr;
  // The element index used when the parameter is read.
  int32_t state = 0;
  // Set when the matching transform was given and is not the identity.
  bool hasFirstTransform = false;
  bool hasSecondTransform = false;
  KUtils::Transform firstTransform;
  KUtils::Transform secondTransform;
  // The sequence value type (AnimValueType).
  int32_t valueType = 0;
  // Null when no sequence was made or once it has been destroyed.
  AnimSequenceBase* sequence = nullptr;
  // For a transform, the keyed levels that place it, nearest first (held by
  // the registry): each key applies them between the second transform and
  // the value.
  const AnimOuterLevel* outerLevels = nullptr;
  int32_t outerLevelCount = 0;
  // Given by the caller; for a float read from a vector, the component (-1: none).
  int32_t userValue = 0;
  // The next key to evaluate while the keys are sampled.
  int32_t nextKey = 0;
  AnimParamRecord* nextFree = nullptr;
};

}  // namespace kldx

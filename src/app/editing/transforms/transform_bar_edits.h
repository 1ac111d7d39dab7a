#pragma once
// Typed edits of the transform bar: the readout holds the new values, and
// the selected objects are carried from the values before the edit to them.

#include <cstdint>
#include <vector>

#include "app/editing/transforms/transform_readout.h"

class TransformTreeEditing;

class TransformBarEdits {
 public:
  explicit TransformBarEdits(TransformTreeEditing& tree) : tree(tree) {}

  TransformReadoutValues& readout() { return values; }
  const TransformReadoutValues& readoutAtStart() const { return startValues; }

  // Start of an edit that is not the continuation of a field drag: the
  // readout and the selected objects' placements are kept.
  void beginManipulation();
  // The vectors as they were before the edit; the readout already holds
  // the new values. `selected`: the ids of the selection set.
  void applyManipulationDelta(const KUtils::Vector& translation, const KUtils::Vector& rotation,
                              const KUtils::Vector& scale, const KUtils::Vector& pivot,
                              const std::vector<int32_t>& selected, bool useLocalSpace);

 private:
  TransformTreeEditing& tree;
  TransformReadoutValues values;
  TransformReadoutValues startValues;
};

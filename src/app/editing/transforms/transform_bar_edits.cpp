/*
 * Turns the gap between the old values and the edited readout into one delta transform for the
 * selection, followed by a separate shift of each pivot.
 */
#include "app/editing/transforms/transform_bar_edits.h"

#include "app/editing/transforms/transform_tree_editing.h"

void TransformBarEdits::beginManipulation() {
  startValues = values;
  tree.storeSelectionSnapshot();
}

void TransformBarEdits::applyManipulationDelta(const KUtils::Vector& translation, const KUtils::Vector& rotation,
                                               const KUtils::Vector& scale, const KUtils::Vector& pivot,
                                               const std::vector<int32_t>& selected, bool useLocalSpace) {
  tree.applyTransformation(computeDeltaTransform(values, translation, rotation, scale), useLocalSpace);
  tree.updateManipulator();
  // An old pivot x of 1 and a readout of 3 shift every selected pivot by 2.
  const KUtils::Vector shift = values.pivot - pivot;
  for (int32_t id : selected) tree.addPivotTranslation(id, shift, useLocalSpace);
  tree.updateManipulator();
}

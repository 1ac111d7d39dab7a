#pragma once
// Edits through an application edit session as the user makes them.

#include <cstdint>

#include "app/editing/app_editing_session.h"
#include "kldx/object_ids.h"

// A manipulator drag of `moved` one unit along x (one step), then `hidden`
// hidden.
inline void moveOneAlongXAndHide(AppEditingSession& session, int32_t moved, int32_t hidden) {
  session.selectExactly({moved});
  session.storeSelectionSnapshot();
  session.pivots().applyTransformation({KUtils::Matrix::identity(), {1, 0, 0}}, false);
  session.recordManipulation();
  kldx::ObjectIdTable ids;
  ids.append(hidden);
  session.objectCommands().toggleVisibility(&ids, false);
}

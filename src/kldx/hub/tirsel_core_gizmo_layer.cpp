// The application's side of the gizmo layer: the grid overlay's settings
// wait in the pending copy until the next frame's layer takes them.
#include "kldx/hub/tirsel_core.h"

namespace kldx {

void TirselCore::setGridOverlaySettings(const GridOverlayBlock& block) {
  if (block == gizmoSwitches.grid) return;
  gizmoSwitches.grid = block;
  // A frame at the sample limit is not skipped until the overlay redrew.
  gridRedrawRequested = true;
}

}  // namespace kldx

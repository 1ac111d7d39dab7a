// The application's side of the gizmo layer: the grid overlay's settings
// and the navigation's display wait in the pending copy until the next
// frame's layer takes them.
#include "tirsel_core.h"

namespace kldx {

void TirselCore::setGridOverlaySettings(const GridOverlayBlock& block) {
  if (block == gizmoSwitches.grid) return;
  gizmoSwitches.grid = block;
  // A frame at the sample limit is not skipped until the overlay redrew.
  gridRedrawRequested = true;
}

void TirselCore::setNavigationDisplay(int32_t mode, const KUtils::Vector& pivot) {
  GizmoLayerSwitches& s = gizmoSwitches;
  if (s.navigationMode == mode && s.navigationPivot == pivot) return;
  s.navigationMode = mode;
  s.navigationPivot = pivot;
  // Even at the sample limit the marker comes and goes with the gesture.
  gridRedrawRequested = true;
}

}  // namespace kldx

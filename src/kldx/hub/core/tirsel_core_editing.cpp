// The render core as edits see it: the GPU scene's edit role, the
// selection and restarts of accumulation.
#include <stdexcept>

#include "tirsel_core.h"

namespace kldx {

CoreEditing* TirselCore::editing() { return scene && scene->editing() ? &editingRole : nullptr; }

SceneEditing& TirselCore::Editing::scene() {
  // The role is handed out only while the scene answers edits.
  SceneEditing* edits = core_.scene ? core_.scene->editing() : nullptr;
  if (!edits) throw std::logic_error("the render core's scene answers no edits");
  return *edits;
}

void TirselCore::Editing::changeSelection(const ObjectIdTable& removed, const ObjectIdTable& added) {
  core_.changeSelection(removed, added);
}

void TirselCore::Editing::resetAccumulation(uint32_t reasons, bool refreshGizmos, bool resetLightCache) {
  core_.resetAccumulation(reasons, refreshGizmos, resetLightCache);
}

}  // namespace kldx

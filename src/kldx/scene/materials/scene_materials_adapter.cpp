/*
 * Keeps per-material use counts and recovers the concrete manager from the scene's material
 * interface.
 */
#include "scene_materials_adapter.h"

namespace kldx {

void SceneMaterialsAdapter::changeUseCount(int32_t material, int delta) {
  int32_t* count = manager_.userCount(material);
  if (!count) return;
  const bool usedBefore = *count > 0;
  *count += delta;
  // Going from 1 to 2 marks nothing; 0 to 1 or 1 to 0 does.
  if (usedBefore != (*count > 0)) manager_.setMaterialsChanged();
}

MaterialManager* materialManagerOf(SceneMaterials* materials) {
  auto* adapter = dynamic_cast<SceneMaterialsAdapter*>(materials);
  return adapter ? &adapter->manager() : nullptr;
}

}  // namespace kldx

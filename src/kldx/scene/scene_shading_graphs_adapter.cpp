/*
 * Turns the manager's changed flag into one generation step, however many changes preceded it.
 */
#include "kldx/scene/scene_shading_graphs_adapter.h"

namespace kldx {

bool SceneShadingGraphsAdapter::updateGPUData() {
  if (manager_.graphsChanged) {
    manager_.graphsChanged = false;
    ++generation_;
  }
  return true;
}

}  // namespace kldx

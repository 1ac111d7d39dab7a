#include "kldx/shading/shading_graph_manager.h"

#include <algorithm>

namespace kldx {

ShadingGraph* ShadingGraphManager::createGraph() {
  graphs_.push_back(std::make_unique<ShadingGraph>(this, nullptr));
  timeFlagsStale = true;
  graphsChanged = true;
  return graphs_.back().get();
}

void ShadingGraphManager::destroyGraph(ShadingGraph* graph) {
  if (!graph) return;
  const auto it = std::find_if(graphs_.begin(), graphs_.end(), [&](const auto& g) { return g.get() == graph; });
  if (it == graphs_.end()) {
    delete graph;
    return;
  }
  graphs_.erase(it);
  timeFlagsStale = true;
  graphsChanged = true;
}

}  // namespace kldx

#pragma once
// The owner of every shading graph: graphs are made and destroyed through
// it, and it notes when its list changed so the node data stream is rebuilt.
#include <memory>
#include <vector>

#include "kldx/shading/shading_graph.h"

namespace kldx {

class ShadingGraphManager {
 public:
  ShadingGraphManager() = default;
  ShadingGraphManager(const ShadingGraphManager&) = delete;
  ShadingGraphManager& operator=(const ShadingGraphManager&) = delete;

  // A new empty graph without parent, listed by the manager.
  ShadingGraph* createGraph();
  // Unlists and frees the graph; a graph the manager does not list is
  // freed too. Null does nothing.
  void destroyGraph(ShadingGraph* graph);

  size_t graphCount() const { return graphs_.size(); }
  ShadingGraph* graph(size_t i) const { return graphs_[i].get(); }

  bool graphsChanged = false;
  bool timeFlagsStale = false;

 private:
  std::vector<std::unique_ptr<ShadingGraph>> graphs_;
};

}  // namespace kldx

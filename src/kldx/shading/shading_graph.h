#pragma once
// A shading graph as its owners hold it: the texture references of its
// bitmap nodes, its owned sub-graphs, where it starts in the node data
// stream and the flags it reports to the material that owns it.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kldx/materials/texture_types.h"

namespace kldx {

class ShadingGraphManager;

class ShadingGraph {
 public:
  ShadingGraph(ShadingGraphManager* manager, ShadingGraph* parent);
  // Releases the texture references of the graph and of its sub-graphs.
  ~ShadingGraph();
  ShadingGraph(const ShadingGraph&) = delete;
  ShadingGraph& operator=(const ShadingGraph&) = delete;

  // Hands every texture reference of the graph and its sub-graphs over to
  // `out`; the graph keeps none.
  void collectTextures(std::vector<TextureHandle>& out);
  // Switches the usage reference of every texture whose counts-as-used
  // mark differs from `used`, sub-graphs included.
  void setTexturesUsed(bool used);

  ShadingGraphManager* manager() const { return manager_; }
  ShadingGraph* parent() const { return parent_; }

  std::unordered_map<std::string, std::unique_ptr<ShadingGraph>> subgraphs;
  std::vector<TextureHandle> textures;
  // Those of animated bitmaps.
  std::vector<TextureHandle> reloadableTextures;
  bool texturesUsed = false;
  bool hasAnimatedTextures = false;
  // OR of the prepare callbacks' flags, sub-graphs included.
  uint32_t prepareFlags = 0;
  // First and end word in the node data stream; -1 while not serialised.
  int32_t streamStart = -1;
  int32_t streamEnd = -1;

 private:
  ShadingGraphManager* manager_;
  ShadingGraph* parent_;
};

}  // namespace kldx

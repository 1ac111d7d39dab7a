#pragma once
// A shading graph as its owners hold it: the texture references of its
// bitmap nodes, its owned sub-graphs, where it starts in the node data
// stream and the flags it reports to the material that owns it.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kldx/materials/material_records.h"
#include "kldx/materials/texture_types.h"
#include "kutils/table.h"

namespace kldx {

class ShadingGraphManager;

// Time flag bits of nodes and graphs: the node depends on the time and is
// prepared again when it changes; the node reads the frame time.
inline constexpr int32_t kTimeDependent = 1;
inline constexpr int32_t kReadsFrameTime = 2;
// An owner id that names nothing.
inline constexpr int32_t kGraphNoneId = kMaterialNoneId;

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

  // Writes the graph, its sub-graphs first, into `stream`; false when it
  // cannot be evaluated (not finalised, cyclic, too large or empty). A
  // partial rebuild leaves the words of unchanged graphs in place; `changed`
  // turns the rest of the rebuild into a full write once a size changed.
  bool serialize(KUtils::Table<uint32_t>& stream, bool partial, bool& changed, bool log, float time);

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
  std::string name;
  bool finalized = false;
  bool isSubgraph = false;
  bool hasCycle = false;
  bool overflow = false;
  // A node value changed since the graph was last written.
  bool dirty = false;
  // OR of the kept nodes' flags, sub-graphs included (kTimeDependent ...).
  int32_t timeFlags = 0;
  // The time the graph was last written or prepared for.
  float time = 0.0f;
  // Local result words one GPU thread needs for the graph and its
  // sub-graphs, and for its own nodes.
  int32_t localResultWords = 0;
  int32_t ownResultWords = 0;
  // The owner's ids reported when the graph changes with time.
  int32_t updateIds[2] = {kGraphNoneId, kGraphNoneId};

 private:
  ShadingGraphManager* manager_;
  ShadingGraph* parent_;
};

}  // namespace kldx

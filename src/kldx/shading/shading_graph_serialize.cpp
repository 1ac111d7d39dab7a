// A finalised graph written into the node data stream: its sub-graphs first,
// then one block per node in evaluation order and an end word.
#include "kldx/render_log.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_graph_manager.h"

namespace kldx {

namespace {

// The words that open a sub-graph and the one that ends every graph.
constexpr uint32_t kSubgraphPrefix[] = {0, 2};
constexpr uint32_t kGraphEnd = 0xffffffffu;
// Graphs larger than this many bytes are reported when logging.
constexpr int64_t kLargeGraphBytes = 30000;

}  // namespace

bool ShadingGraph::serialize(KUtils::Table<uint32_t>& stream, bool partial, bool& changed, bool log, float now) {
  if (!finalized || hasCycle || overflow || nodes.empty()) {
    streamStart = streamEnd = -1;
    return false;
  }
  for (auto& [key, child] : subgraphs) child->serialize(stream, partial, changed, log, now);

  const bool timeChanged = !(time == now);
  if (partial && !changed && !dirty && (!(timeFlags & kTimeDependent) || !timeChanged)) {
    // Every graph before this one kept its place, so its words are still
    // where the previous rebuild wrote them.
    stream.setCount(streamEnd);
    return true;
  }

  streamStart = stream.count();
  if (isSubgraph) {
    for (const uint32_t word : kSubgraphPrefix) stream.append(word);
  }
  for (const int32_t index : evalOrder) {
    ShadingNode& node = *nodes[static_cast<size_t>(index)];
    const bool stale = node.dirty || ((node.flags & kTimeDependent) && timeChanged);
    // The flags of a preparation here change nothing: finalisation set them.
    if (stale) node.prepare(now);
    if (!partial || changed) {
      node.serialize(stream);
    } else if (stale) {
      const int32_t previousEnd = node.streamEnd;
      node.serialize(stream);
      if (node.streamEnd != previousEnd) changed = true;
    } else {
      stream.setCount(node.streamEnd);
    }
    node.dirty = false;
  }
  stream.append(kGraphEnd);
  streamEnd = stream.count();

  const int64_t bytes = int64_t{streamEnd - streamStart} * 4;
  if (log && bytes > kLargeGraphBytes) {
    logDev("Serialized shading graph size : %5d bytes (%s)", static_cast<int>(bytes),
           name.empty() ? "unknown" : name.c_str());
  }
  time = now;
  dirty = false;
  return true;
}

}  // namespace kldx

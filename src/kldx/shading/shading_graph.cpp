#include "kldx/shading/shading_graph.h"

#include <iterator>

#include "kldx/materials/texture_manager.h"

namespace kldx {

namespace {

void switchUsage(std::vector<TextureHandle>& handles, bool used) {
  for (TextureHandle& handle : handles) {
    if (handle.countsAsUsed == used) continue;
    if (!handle.empty()) handle.manager->addUsage(handle.index, used ? 1 : -1);
    handle.countsAsUsed = used;
  }
}

}  // namespace

ShadingGraph::ShadingGraph(ShadingGraphManager* manager, ShadingGraph* parent) : manager_(manager), parent_(parent) {}

ShadingGraph::~ShadingGraph() {
  for (const TextureHandle& handle : textures) handle.release();
  for (const TextureHandle& handle : reloadableTextures) handle.release();
}

void ShadingGraph::collectTextures(std::vector<TextureHandle>& out) {
  out.insert(out.end(), textures.begin(), textures.end());
  out.insert(out.end(), reloadableTextures.begin(), reloadableTextures.end());
  textures.clear();
  reloadableTextures.clear();
  for (auto& [key, graph] : subgraphs) graph->collectTextures(out);
}

void ShadingGraph::setTexturesUsed(bool used) {
  switchUsage(textures, used);
  switchUsage(reloadableTextures, used);
  for (auto& [key, graph] : subgraphs) graph->setTexturesUsed(used);
  texturesUsed = used;
}

bool ShadingGraph::serialize(KUtils::Table<uint32_t>& /*stream*/, bool /*partial*/, bool& /*changed*/, bool /*log*/,
                             float /*time*/) {
  // A graph without nodes has nothing to evaluate.
  streamStart = streamEnd = -1;
  return false;
}

}  // namespace kldx

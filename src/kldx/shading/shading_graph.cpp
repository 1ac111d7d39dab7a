/*
 * Keeps the graph's nodes, constants and texture references in step with the graphs nested in it.
 * Texture work runs down: collecting, usage switching and frame updates handle the graph's own
 * handles first and then recurse into the sub-graphs. A changed value runs the other way, through
 * the parents up to the manager. An input's source is one integer: zero or more is a node's index,
 * while a constant is named by the complement of its index.
 */
#include "kldx/shading/shading_graph.h"

#include <algorithm>
#include <iterator>

#include "kldx/textures/texture_manager.h"
#include "kldx/shading/shading_graph_manager.h"

namespace kldx {

namespace {

void switchUsage(std::vector<TextureHandle>& handles, bool used) {
  for (TextureHandle& handle : handles) {
    // A handle whose mark already matches is skipped, so repeating a call with the same flag
    // leaves the usage counts alone.
    if (handle.countsAsUsed == used) continue;
    if (!handle.empty()) handle.manager->addUsage(handle.index, used ? 1 : -1);
    handle.countsAsUsed = used;
  }
}

}  // namespace

ShadingGraph::ShadingGraph(ShadingGraphManager* manager, ShadingGraph* parent) : manager_(manager), parent_(parent) {
  // Copied once at construction: setting the flag on the parent later does not reach sub-graphs
  // that already exist.
  if (parent) fullResolutionTextures = parent->fullResolutionTextures;
}

ShadingGraph::~ShadingGraph() {
  // The sequences write into the nodes: they go first.
  if (animRegistry) animRegistry->releaseList(animBindings);
  for (const TextureHandle& handle : textures) handle.release();
  for (const TextureHandle& handle : reloadableTextures) handle.release();
}

void ShadingGraph::collectTextures(std::vector<TextureHandle>& out) {
  out.insert(out.end(), textures.begin(), textures.end());
  out.insert(out.end(), reloadableTextures.begin(), reloadableTextures.end());
  // Clearing after the copy passes on the duty to release: the destructor finds no handles left
  // and cannot release the same reference twice.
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

bool ShadingGraph::updateTextures(const AssetPathResolution* pathResolver, int32_t frame) {
  std::vector<TextureHandle> previous = std::move(reloadableTextures);
  reloadableTextures.clear();
  bool changed = false;
  // A node's data on the GPU names its textures: a node whose textures
  // changed is written again before the previous frame's textures go.
  for (const auto& node : nodes) {
    if (!node->updateBitmapTextures(pathResolver, frame)) continue;
    node->dirty = true;
    changed = true;
  }
  // Marked once for the graph after the loop, since this call also climbs through all the parents.
  if (changed) markDirty();
  for (const TextureHandle& handle : previous) handle.release();
  // The new handles may not carry the usage state the graph was last given, so they are brought to
  // it here.
  switchUsage(reloadableTextures, texturesUsed);
  // The compound assignment does not short-circuit, so the sub-graphs are updated even when a
  // change has already been found.
  for (auto& [key, graph] : subgraphs) changed |= graph->updateTextures(pathResolver, frame);
  return changed;
}

ShadingNode* ShadingGraph::addNode(const ShadingNodeType* type) {
  // The size before the insertion becomes the node's index, which other nodes store as their
  // source.
  auto node = std::make_unique<ShadingNode>(this, type, static_cast<int32_t>(nodes.size()));
  node->fullResolutionTextures = fullResolutionTextures;
  nodes.push_back(std::move(node));
  ShadingNode* added = nodes.back().get();
  if (type->callbacks.init) type->callbacks.init(*this, *added);
  return added;
}

ShadingNode* ShadingGraph::addNodeByTypeName(const char* typeName) {
  if (const ShadingNodeType* type = manager_->findNodeType(typeName)) return addNode(type);
  if (typeName && *typeName) addUnsupported(typeName);
  return nullptr;
}

void ShadingGraph::addUnsupported(const std::string& typeName) {
  if (std::find(unsupportedTypes.begin(), unsupportedTypes.end(), typeName) == unsupportedTypes.end()) {
    unsupportedTypes.push_back(typeName);
  }
}

int32_t ShadingGraph::addConstantFloat(float value) { return addConstantAColor({value, 0.0f, 0.0f, 0.0f}); }

int32_t ShadingGraph::addConstantVector(const std::array<float, 3>& value) {
  return addConstantAColor({value[0], value[1], value[2], 0.0f});
}

int32_t ShadingGraph::addConstantAColor(const std::array<float, 4>& value) {
  constants.push_back(value);
  // The complement keeps constants apart from node indices: the first constant gives -1, the third
  // gives -3, and applying ~ again gives back 0 and 2.
  return ~static_cast<int32_t>(constants.size() - 1);
}

void ShadingGraph::removeLastNode(const ShadingNode* node) {
  // Limited to the last node because removing one from the middle would shift the positions that
  // indices and sources refer to.
  if (!nodes.empty() && nodes.back().get() == node) nodes.pop_back();
}

void ShadingGraph::addAnimSequence(AnimSequenceRegistry& registry, AnimSequenceBase* sequence) {
  if (!sequence) return;
  registry.add(animBindings, sequence);
  // The destructor releases the whole binding list through this one pointer, so the sequences of a
  // graph have to come from the same registry.
  animRegistry = &registry;
}

void ShadingGraph::markDirty() {
  dirty = true;
  if (parent_) parent_->markDirty();
  manager_->animationDirty = true;
}

}  // namespace kldx

/*
 * Answers questions about scene objects from the live scene on each call: names and lookups go to
 * its transform tree, link checks to its node graph, and no result is kept here.
 */
#include "app/scene/scene_tree_directory.h"

#include "graph/kldx_graph.h"
#include "kldx/objects/transforms/tree_graph_slots.h"
#include "kldx/scene/scene.h"

bool SceneTreeDirectory::isNewObject(int32_t objectId) const {
  return scene_.nodeGraph.isConnected(kldx::tree_slots::slot(objectId, nullptr),
                                      {kldx::Graph::kNewObjects, 0, nullptr});
}

bool SceneTreeDirectory::hasOutgoingConnections(int32_t objectId) const {
  kldx::Graph::ConnectionIterator sources(
      scene_.nodeGraph, kldx::tree_slots::slot(objectId, kldx::tree_slots::kCloneSource), kldx::Graph::kOut, false);
  // One connection settles the answer, so the walk stops at the first.
  return sources.next() != nullptr;
}

KUtils::CharString SceneTreeDirectory::name(int32_t objectId) const { return scene_.tree.getName(objectId); }

KUtils::CharString SceneTreeDirectory::fullName(int32_t objectId) const { return scene_.tree.getFullName(objectId); }

std::optional<int32_t> SceneTreeDirectory::findByFullName(const KUtils::CharString& fullName) const {
  // An empty name becomes -1 without a search; a negative id ends as nullopt, while id 0 counts as
  // found.
  const int32_t id = fullName.length() > 0 ? scene_.tree.findByFullName(fullName.ptr()) : -1;
  return id >= 0 ? std::optional<int32_t>(id) : std::nullopt;
}

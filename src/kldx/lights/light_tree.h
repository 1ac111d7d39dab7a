#pragma once
// The light tree: a binary bounding hierarchy over the local lights of the
// GPU light list, which the shaders walk to pick a light. Built on the CPU
// from the lights' boxes alone, each time the light list is rebuilt.

#include <cstdint>
#include <span>
#include <vector>

#include "kutils/maths/vector.h"

namespace kldx {

// One local light as the builder sees it.
struct LightTreeEntry {
  KUtils::Vector point;
  int32_t light = -1;  // the entry number; -1 when unused
  int32_t leaf = -1;   // written by the build
  KUtils::Vector boundsMin{1e20f, 1e20f, 1e20f};
  KUtils::Vector boundsMax{-1e20f, -1e20f, -1e20f};
};

struct LightTreeBuildNode {
  int32_t light = -1;  // the entry number of a leaf, negative for inner nodes
  int32_t count = 0;   // entries below the node
  int32_t firstChild = -1;
  int32_t parent = -1;
  KUtils::Vector centre;
  float squaredDiagonal = 0;
};

// The uploaded form of a node (stride 24).
struct LightTreeNode {
  // A leaf's GPU light index, or the bitwise NOT of the first of the two
  // adjacent children.
  int32_t link = 0;
  int32_t parent = -1;
  float centre[3] = {};
  float squaredDiagonal = 0;
};
static_assert(sizeof(LightTreeNode) == 24);

class LightTree {
 public:
  // `count` unused entries; boxes of entries kept from an earlier reset are
  // not cleared, so the caller sets the box of every entry it uses.
  void reset(int count);
  LightTreeEntry& entry(int index) { return entries_[static_cast<size_t>(index)]; }
  std::span<const LightTreeEntry> entries() const { return {entries_.data(), static_cast<size_t>(count_)}; }

  // Builds the nodes over the used entries: node 0 is the root, children
  // come in adjacent pairs allocated depth first, 2n - 1 nodes for n entries.
  void build();

  // The nodes in their uploaded form: a leaf's link is its entry number
  // plus `firstLight`, the GPU index of the first local light.
  std::vector<LightTreeNode> gpuNodes(int32_t firstLight) const;

  bool built() const { return built_; }
  int usedCount() const { return used_; }
  std::span<const LightTreeBuildNode> nodes() const { return nodes_; }

 private:
  void buildNodes(std::span<int32_t> ids);

  std::vector<LightTreeEntry> entries_;
  int count_ = 0;
  int used_ = 0;
  std::vector<LightTreeBuildNode> nodes_;
  bool built_ = false;
};

}  // namespace kldx

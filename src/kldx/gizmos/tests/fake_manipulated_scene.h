/*
 * Stands in for the scene behind the gizmo manager: queries are answered from public containers
 * that a test fills, and requests for change are applied to those containers, logged in vectors,
 * or both. Two id sets are kept apart: updateSelection works on `selected`, while clearPicks and
 * changePicks work on `picks`. Object moves alter the stored nodes, so later queries see them;
 * pivot moves and pick transforms are only logged. Pixel queries read row-major grids, so a test
 * has to set the grid before the manager reads pixels.
 */
#pragma once
// The manipulator's scene for tests: nodes with parents, transforms and
// instances, a selection, a camera and the devices' constant buffers; it
// records the highlight changes asked of it.
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "kldx/gizmos/manipulated_scene.h"
#include "kldx/objects/transforms/movable_uid_set.h"

namespace kldx_test {

using KUtils::Matrix;
using KUtils::Transform;
using KUtils::Vector;

// A scene of a few nodes with parents, transforms and instances.
class FakeManipulatedScene final : public kldx::ManipulatedScene {
 public:
  // The defaults describe a root node at the world origin with no instance. `instance` answers
  // nodeInstance, while `hasList` and `instances` answer the two list queries; nothing ties them
  // together, so a test must keep them consistent itself.
  struct Node {
    kldx::MovableUID parent = -1;
    Transform world{Matrix::identity(), {}};
    Vector pivot;
    int32_t instance = -1;
    bool hasList = false;
    std::vector<int32_t> instances;
  };

  const kldx::MovableUIDSet& selection() const override { return selected; }
  kldx::BoundingBox selectionBounds() const override { return bounds; }
  kldx::MovableUID activeObject() const override { return active; }
  bool treeIdKeyed() const override { return idKeyed; }
  kldx::MovableUID parentOf(kldx::MovableUID id) const override { return node(id).parent; }
  bool isPicked(kldx::MovableUID id) const override { return picks.contains(id); }
  Transform worldTransform(kldx::MovableUID id) const override { return node(id).world; }
  Vector pivotOf(kldx::MovableUID id) const override { return node(id).pivot; }
  int32_t nodeInstance(kldx::MovableUID id) const override { return node(id).instance; }
  bool hasInstanceList(kldx::MovableUID id) const override { return node(id).hasList; }
  // The span views the node's own vector, so it is valid only until that vector changes or the
  // node is erased.
  std::span<const int32_t> instanceList(kldx::MovableUID id) const override { return node(id).instances; }
  void highlightObject(kldx::MovableUID id, int32_t mode) override { highlights.emplace_back(id, mode); }
  void fillIdImage(const kldx::PixelRect& region, KUtils::Table<int32_t, 100>& image) override {
    filled.push_back(region);
    // Bounds are inclusive on both sides, and pixel (x, y) sits at y * width + x: with a width of
    // 100, pixel (50, 2) is entry 250. `screen` is not bounds-checked, so it must cover the whole
    // region at the width the manager uses.
    for (int32_t y = region.y0; y <= region.y1; ++y) {
      for (int32_t x = region.x0; x <= region.x1; ++x) image[y * region.width + x] = screen[y * region.width + x];
    }
  }
  // Replace or add; the set keeps what it had.
  bool updateSelection(kldx::MovableUIDSet& set, int32_t mode, kldx::ObjectIdTable& removed,
                       kldx::ObjectIdTable& added) override {
    bool changed = false;
    // Mode 1 replaces and any other mode only adds. With {1, 2} selected and {2, 3} passed in,
    // mode 1 reports 1 as removed and 3 as added; 2 is in both and is reported in neither.
    if (mode == 1) {
      // The ids are copied out first because the loop erases from `selected`.
      kldx::ObjectIdTable old;
      selected.collectIds(old);
      for (const kldx::MovableUID id : old) {
        if (!set.contains(id)) {
          selected.erase(id);
          removed.append(id);
          changed = true;
        }
      }
    }
    set.forEach([&](kldx::MovableUID id) {
      if (selected.insert(id)) {
        added.append(id);
        changed = true;
      }
    });
    // Done after the other ids, with its outcome left out of `added` and of the returned flag.
    if (set.active() != -1) selected.insert(set.active());
    return changed;
  }
  void clearPicks(kldx::ObjectIdTable& formerPicks) override {
    // The ids must be collected before the set is emptied, or the caller would learn nothing of
    // the former picks.
    picks.collectIds(formerPicks);
    picks.clear();
  }
  void changePicks(const kldx::ObjectIdTable& removed, const kldx::ObjectIdTable& added) override {
    // Removal runs first, so an id in both tables ends up picked.
    picks.removeIds(removed);
    picks.addIds(added);
  }
  // Records each call; picks move by the transform's offset.
  void transformPicks(const Transform& transform, kldx::CoordinateSpace space) override {
    transformed.emplace_back(transform, space);
  }
  void movePickPivots(const Vector& delta, kldx::CoordinateSpace space) override {
    pivotMoves.emplace_back(delta, space);
  }
  int32_t hoveredGizmoHandle() const override { return hoveredHandle; }
  // The surface under each pixel of a grid `surfaceWidth` wide (pixels
  // outside it hit nothing); the regions read are recorded.
  std::vector<kldx::SurfaceHitRecord> readSurfaceHits(int32_t x0, int32_t x1, int32_t y0, int32_t y1) override {
    surfaceReads.push_back({x0, x1, y0, y1});
    // One record per requested pixel, row by row, with both bounds inclusive. Misses keep their
    // place as default records, so a caller can find a pixel by its position: 48..52 by 48..52
    // gives 25 records with the centre at index 12.
    std::vector<kldx::SurfaceHitRecord> out;
    for (int32_t y = y0; y <= y1; ++y) {
      for (int32_t x = x0; x <= x1; ++x) {
        const auto at = static_cast<size_t>(y * surfaceWidth + x);
        // The column check stops a pixel past the right edge from reading the start of the next
        // row: at width 100, (100, 0) would otherwise land on the entry of (0, 1).
        out.push_back(x < surfaceWidth && at < surface.size() ? surface[at] : kldx::SurfaceHitRecord{});
      }
    }
    return out;
  }
  // A record's triangle is the entry under its triangle index.
  bool hitTriangle(const kldx::SurfaceHitRecord& hit, std::array<Vector, 3>& corners) const override {
    const auto found = triangles.find(hit.triangle);
    // On a miss `corners` is left as the caller had it.
    if (found == triangles.end()) return false;
    corners = found->second;
    return true;
  }
  bool upAxisZ() const override { return zUp; }
  uint32_t nodeFlags(kldx::MovableUID id) const override {
    const auto found = flags.find(id);
    return found == flags.end() ? 0 : found->second;
  }
  void markSelectedInstances(bool on) override { selectedMarks.push_back(on); }
  std::vector<kldx::MovableUID> pickedObjects() const override {
    kldx::ObjectIdTable ids;
    picks.collectIds(ids);
    return {ids.begin(), ids.end()};
  }
  // Applied to the node's world transform about its pivot, as the tree does.
  void transformObject(kldx::MovableUID id, const Transform& transform) override {
    objectMoves.emplace_back(id, transform);
    // Creates a default node for an unknown id, unlike the const lookup in node().
    Node& n = nodes[id];
    // The pivot in world space, taken before the transform is overwritten. With a zero local pivot
    // it equals the node's offset, so a pure rotation turns the node in place and only
    // `transform.offset` moves it.
    const Vector pivot = n.world.m * n.pivot + n.world.offset;
    n.world = {transform.m * n.world.m, transform.m * (n.world.offset - pivot) + pivot + transform.offset};
  }
  void moveObjectPivot(kldx::MovableUID id, const Vector& delta) override {
    objectPivotMoves.emplace_back(id, delta);
  }
  kldx::GizmoCameraView cameraView() const override { return camera; }
  std::vector<kldx::GizmoGlobalsTarget> gizmoGlobalsTargets() const override {
    ++uploads;
    return targets;
  }

  const Node& node(kldx::MovableUID id) const {
    // Unknown ids share this one default node, which keeps the returned reference valid and the
    // map unchanged.
    static const Node kNoNode;
    const auto it = nodes.find(id);
    return it == nodes.end() ? kNoNode : it->second;
  }
  // Fills both sets, as a consistent scene needs. The `active` field is untouched, so a test that
  // wants an active object sets it separately.
  void select(std::initializer_list<kldx::MovableUID> ids) {
    for (const kldx::MovableUID id : ids) {
      selected.insert(id);
      picks.insert(id);
    }
  }

  std::map<kldx::MovableUID, Node> nodes;
  kldx::MovableUIDSet selected;
  kldx::MovableUIDSet picks;
  kldx::BoundingBox bounds;
  kldx::MovableUID active = -1;
  bool idKeyed = false;
  kldx::GizmoCameraView camera;
  std::vector<std::pair<kldx::MovableUID, int32_t>> highlights;
  // The ids under the pick image's pixels, and the regions read of them.
  std::vector<int32_t> screen;
  std::vector<kldx::PixelRect> filled;
  std::vector<kldx::GizmoGlobalsTarget> targets;
  // Counts calls of gizmoGlobalsTargets; mutable because that query is const.
  mutable int uploads = 0;
  std::vector<std::pair<Transform, kldx::CoordinateSpace>> transformed;
  std::vector<std::pair<Vector, kldx::CoordinateSpace>> pivotMoves;
  int32_t hoveredHandle = 0;
  std::vector<kldx::SurfaceHitRecord> surface;
  int32_t surfaceWidth = 0;
  std::vector<std::array<int32_t, 4>> surfaceReads;
  std::map<int32_t, std::array<Vector, 3>> triangles;
  bool zUp = true;
  std::map<kldx::MovableUID, uint32_t> flags;
  std::vector<bool> selectedMarks;
  std::vector<std::pair<kldx::MovableUID, Transform>> objectMoves;
  std::vector<std::pair<kldx::MovableUID, Vector>> objectPivotMoves;
};

}  // namespace kldx_test

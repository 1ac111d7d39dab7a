#pragma once
// What producers between frames mark for the next frame update, which runs
// the work each asks for and clears it.
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "kldx/accel/dirty_blas_set.h"
#include "kldx/movable_uid.h"
#include "kutils/maths/vector.h"

namespace kldx {

class BLASWrapper;

struct SceneChanges {
  // The change bit a node's mark gives its parents and dependents.
  static constexpr uint32_t kChildChangedBit = 32;

  // Change bits of objects since the last frame update.
  std::unordered_map<MovableUID, uint32_t> changedObjects;
  struct MovedCamera {
    KUtils::Transform transform;
    float rollDeg = 0.0f;
  };
  std::unordered_map<MovableUID, MovedCamera> movedCameras;
  // Set with `movedCameras` (under the live-link host's lock, as the map),
  // cleared by whoever takes the map: a frame that finds it clear takes no
  // lock to learn that no camera moved.
  std::atomic<bool> camerasMoved{false};
  bool lightsChanged = false;
  // Set whenever an active camera is chosen; camera animation then counts
  // as an image change.
  bool activeCameraSet = false;
  // Geometry collected as orphaned, by name, until dropped.
  std::unordered_multimap<std::string, BLASWrapper*> orphanedGeometry;
  // Geometry waiting for a new bottom-level structure (built in the next
  // frame update when `dirtyRebuildPending` is set).
  DirtyBLASSet dirtyBLASes;
  bool dirtyRebuildPending = false;
  // Bumped whenever a camera may have joined or left the graph's camera
  // list, or an object was deleted (a reader may hold the cameras), so a
  // reader asking each frame walks the list only after a change.
  uint64_t cameraListRevision = 0;
};

}  // namespace kldx

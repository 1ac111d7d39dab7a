#pragma once
// The scene's per-frame update: what producers between frames asked for
// through the scene's change flags, run once per frame (procedural objects,
// structure builds, refits, uploads), and the timing of the procedural
// update. Scene owns one (`Scene::frameUpdate`).

#include <cstdint>
#include <functional>

#include "kldx/scene/frame/scene_frame_parts.h"

namespace kldx {

class Graph;
class SceneBatches;
class SceneConstants;
class SceneDecals;
class SceneDescriptors;
class SceneEnvironment;
class SceneListedObjects;
class SceneTimedContent;
class TransformTree;
struct MtlxUnwrapContext;
struct SceneChanges;
struct SceneLoadRecords;

// What the frame update drives beside the frame machinery: the change
// marks it takes and clears, the objects it regenerates and the areas whose
// GPU data it brings up to date.
struct SceneFrameUpdateParts {
  int32_t sceneIndex;
  SceneChanges& changes;
  SceneLoadRecords& loads;
  TransformTree& tree;
  Graph& graph;
  MtlxUnwrapContext& mtlxUnwrap;
  SceneConstants& constants;
  SceneDescriptors& descriptors;
  SceneBatches& batches;
  SceneDecals& decals;
  SceneListedObjects& listedObjects;
  SceneEnvironment& environment;
  SceneTimedContent& timedContent;
};

class SceneFrameUpdate {
 public:
  SceneFrameUpdate(const SceneFrameParts& frame, const SceneFrameUpdateParts& parts) : frame_(frame), parts_(parts) {}
  SceneFrameUpdate(const SceneFrameUpdate&) = delete;
  SceneFrameUpdate& operator=(const SceneFrameUpdate&) = delete;

  // The per-frame update (scene_frame_update.cpp): the work the change
  // flags of the scene ask for, run once per frame, the flags cleared.
  // True when the image content changed and accumulation
  // restarts (`sceneChanged` then 1); `refitOnly` is 1 when a top-level refit
  // was the only change. `newFrame` is false only while an offline render
  // accumulates more samples of one animation frame.
  bool updateFrame(uint8_t& sceneChanged, uint8_t& refitOnly, bool newFrame);
  // Regenerates the objects with change marks, dependents after what they
  // depend on; true when one updated its instances. In restricted mode
  // objects may postpone their update, and nothing runs unless an object
  // asked to update at once.
  bool updateProceduralObjects(bool restricted);
  // Whether the user is interacting with the viewport; empty: never.
  std::function<bool()> interactionQuery;
  // Procedural updates at or above this many milliseconds count as slow.
  int32_t slowUpdateThresholdMs = 30;
  // Milliseconds of the clock the procedural update is timed with; empty:
  // the steady clock.
  std::function<int64_t()> updateClock;
  bool slowProceduralUpdate = false;
  // A changed object asked to update at once.
  bool proceduralUpdatePending = false;

 private:
  SceneFrameParts frame_;
  SceneFrameUpdateParts parts_;
};

}  // namespace kldx

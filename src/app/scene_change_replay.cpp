/*
 * Reads the recorded changes into three lists, then applies them in a fixed order: transforms,
 * pivots, visibility. Each change to the scene is followed by its entry in the state table under
 * the same object id.
 */
#include "app/scene_change_replay.h"

#include <vector>

#include "app/object_states.h"
#include "kldx/config/config_load.h"
#include "kldx/render_log.h"

SceneChangeCounts replaySceneChanges(kldx::ConfigLoad& reader, SceneChangeReplaying& scene, ObjectStateTable& states) {
  std::vector<kldx::ModifiedTransform> transforms;
  std::vector<kldx::ModifiedPivot> pivots;
  std::vector<kldx::ModifiedVisibility> visibility;
  reader.loadTransforms(transforms, pivots, scene.objects());
  reader.loadVisibility(visibility, scene.objects());
  // These count entries, not distinct objects: one object with a new transform and a new pivot
  // adds 1 to both, so 2 to the sum below.
  const SceneChangeCounts counts{static_cast<int>(transforms.size()), static_cast<int>(pivots.size()),
                                 static_cast<int>(visibility.size())};
  // With nothing to replay, the scene, the state table and the log stay untouched.
  if (counts.transforms + counts.pivots + counts.visibility == 0) return counts;
  // Material assignments and deletions are not replayed here.
  kldx::logInfo(
      "Replaying: %d object position changes; %d pivot changes; %d objects shown/hidden; %d materials changed; %d "
      "objects deleted",
      counts.transforms, counts.pivots, counts.visibility, 0, 0);
  for (const kldx::ModifiedTransform& change : transforms) {
    scene.replaceTransform(change.objectId, change.transform);
    states.mark({&change.objectId, 1}, object_state::kTransformChanged);
  }
  for (const kldx::ModifiedPivot& change : pivots) {
    scene.setPivot(change.objectId, change.pivot);
    states.mark({&change.objectId, 1}, object_state::kPivotChanged);
  }
  for (const kldx::ModifiedVisibility& change : visibility) {
    scene.setVisible(change.objectId, change.visible);
    // The value is passed along, so a shown object is recorded as well as a hidden one.
    states.setVisibility(change.objectId, change.visible);
  }
  return counts;
}

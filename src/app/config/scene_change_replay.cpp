/*
 * Reads the recorded object changes through the loader, then applies them to the scene in a fixed
 * order: transforms, pivots, visibility, lights and properties, materials, deletions. The first
 * three go straight to the scene and are marked in the object-state table. The others need the
 * caller's edit commands and are skipped when `edits` is null.
 */
#include "app/config/scene_change_replay.h"

#include <vector>

#include "app/editing/object_states.h"
#include "kldx/config/config_load.h"
#include "kldx/render_log.h"

SceneChangeCounts replaySceneChanges(kldx::ConfigLoad& reader, SceneChangeReplaying& scene, ObjectStateTable& states,
                                     ReplayedSceneEdits* edits) {
  // The lists are filled before anything is applied, so their object references are resolved
  // against the scene as it was loaded.
  std::vector<kldx::ModifiedTransform> transforms;
  std::vector<kldx::ModifiedPivot> pivots;
  std::vector<kldx::ModifiedVisibility> visibility;
  std::vector<kldx::DeletedObjectRecord> deleted;
  std::vector<kldx::MaterialAssignmentRecord> materials;
  reader.loadTransforms(transforms, pivots, scene.objects());
  reader.loadVisibility(visibility, scene.objects());
  if (edits) {
    reader.loadDeleted(deleted, scene.objects());
    reader.loadMaterials(materials, edits->materials(), scene.objects());
  }
  // The values follow the field order of SceneChangeCounts: transforms, pivots, visibility,
  // materials, deletions. Lights and object properties stay 0 until they are read further down, so
  // the first log line leaves them out.
  SceneChangeCounts counts{static_cast<int>(transforms.size()), static_cast<int>(pivots.size()),
                           static_cast<int>(visibility.size()), static_cast<int>(materials.size()),
                           static_cast<int>(deleted.size())};
  if (counts.any())
    kldx::logInfo(
        "Replaying: %d object position changes; %d pivot changes; %d objects shown/hidden; %d materials changed; %d "
        "objects deleted",
        counts.transforms, counts.pivots, counts.visibility, counts.materials, counts.deletions);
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
    states.setVisibility(change.objectId, change.visible);
  }
  if (!edits) return counts;
  counts.lights = reader.loadLights(edits->lights(), scene.objects());
  counts.objectProperties = reader.loadObjectChanges(edits->propertyObjects(), scene.objects());
  if (counts.lights > 0 || counts.objectProperties > 0)
    kldx::logInfo("Loaded property changes for %d object(s) and %d light(s).", counts.objectProperties, counts.lights);
  // Applying a table replaces the user's assignments, so a file that records none leaves them
  // alone.
  if (!materials.empty()) {
    TableOfModifiedMaterialAssignment table;
    for (const kldx::MaterialAssignmentRecord& record : materials)
      table.append({record.objectId, record.direct, record.assigned});
    edits->applyMaterialAssignments(table);
  }
  // Deletions come last, so that the earlier steps still find their objects.
  for (const kldx::DeletedObjectRecord& record : deleted) edits->deleteObject(record.objectId);
  return counts;
}

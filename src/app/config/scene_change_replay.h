#pragma once
// Replaying the object changes a configuration file records onto the loaded
// scene: moved objects, moved pivots and shown or hidden objects, each
// marked in the object-state table so that the next save writes it again;
// the edited light and object properties; then the material assignments and
// the deletions through the application's edit commands.

#include <cstdint>

#include "app/editing/materials/table_of_modified_material_assignment.h"
#include "kutils/maths/vector.h"

class ObjectStateTable;

namespace kldx {
class ConfigLoad;
class SceneLightAccess;
class SceneMaterialCatalog;
class SceneObjectDirectory;
class ScenePropertyObjects;
}  // namespace kldx

// What the replay asks of the scene.
class SceneChangeReplaying {
 public:
  virtual ~SceneChangeReplaying() = default;
  // Names and finds the scene's objects for the configuration's references.
  virtual const kldx::SceneObjectDirectory& objects() const = 0;
  // The object's recorded transform: its world transform, or the local one
  // of an object made in the program; its children follow.
  virtual void replaceTransform(int32_t id, const KUtils::Transform& transform) = 0;
  // The pivot offset of the object's node.
  virtual void setPivot(int32_t id, const KUtils::Vector& pivot) = 0;
  virtual void setVisible(int32_t id, bool visible) = 0;
  // Gathers the groups of equal lights again over the whole light table.
  virtual void rebuildLightGroups() = 0;
  // The source-scene id of the main scene's materials; -1 for none.
  virtual int32_t mainSceneId() const = 0;
};

// The parts of the replay that go through the edit commands of the open
// scene, with what the reader resolves them against.
class ReplayedSceneEdits {
 public:
  virtual const kldx::SceneMaterialCatalog& materials() const = 0;
  virtual const kldx::SceneLightAccess& lights() const = 0;
  virtual const kldx::ScenePropertyObjects& propertyObjects() const = 0;
  // Replaces the user's assignments by the table's.
  virtual void applyMaterialAssignments(const TableOfModifiedMaterialAssignment& table) = 0;
  // Deletes the object alone (a listed descendant is listed on its own), as
  // the outliner does, recording it for the next save.
  virtual void deleteObject(int32_t id) = 0;

 protected:
  ~ReplayedSceneEdits() = default;
};

struct SceneChangeCounts {
  int transforms = 0;
  int pivots = 0;
  int visibility = 0;
  int materials = 0;
  int deletions = 0;
  int objectProperties = 0;
  int lights = 0;

  bool any() const {
    return transforms + pivots + visibility + materials + deletions + objectProperties + lights > 0;
  }
};

// Applies the configuration's transform, pivot and visibility changes that
// name objects of the scene, and logs how many there were; with `edits` also
// the light and object properties, the material assignments (after the
// material names were read) and the deletions.
SceneChangeCounts replaySceneChanges(kldx::ConfigLoad& reader, SceneChangeReplaying& scene, ObjectStateTable& states,
                                     ReplayedSceneEdits* edits);

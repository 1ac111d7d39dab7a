#pragma once
// The commands on existing scene objects that the outliner, the main window
// and the viewport send: showing and hiding, selecting, selecting parents,
// renaming and deleting. Visibility, selection and renames become one step
// of the scene undo history each; a deletion cannot be undone. GUI thread
// only.

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/imports/appended_scene_entry.h"
#include "undo/action.h"
#include "kldx/config/config_changes.h"
#include "kldx/object_ids.h"

class AppEditing;
class ObjectEditingHost;
class ObjectStateTable;
class UndoHistory;

namespace kldx {
class CoreEditing;
}

// The per-scene lists a deletion updates: the scene-file objects the user
// deleted (for the configuration file) and the appended scenes and assets.
struct EditedSceneLists {
  std::vector<kldx::DeletedObjectRecord> deletedObjects;
  std::vector<AppendedSceneEntry> appendedScenes;
};

class ObjectEditCommands {
 public:
  ObjectEditCommands(kldx::CoreEditing& core, AppEditing& app, ObjectEditingHost& host, UndoHistory& undo,
                     ObjectStateTable& objectStates, EditedSceneLists& lists);

  // Shows or hides the objects (null: the selection) and their
  // descendants: their `enabled` switches where they differ, then the
  // scene's visibility of the listed objects, as one step.
  void toggleVisibility(const kldx::ObjectIdTable* objects, bool visible);
  // That step, applied, for the caller to record or fold into its own.
  std::unique_ptr<Action> visibilityStep(const kldx::ObjectIdTable& objects, bool visible);
  // Removes `deselected` from the selection and adds `selected`, as one step.
  void changeSelection(const kldx::ObjectIdTable& selected, const kldx::ObjectIdTable& deselected);
  // Adds the parents of the selected objects to the selection.
  void selectParents();
  // Renames through the scene; the name the scene gives is recorded, an
  // empty one (refused) records nothing. The window shows the name either
  // way.
  void rename(int32_t object, const QString& newName);
  // Deletes the object (and its descendants with `withChildren`); a user
  // deletion empties the scene undo history.
  void deleteObject(int32_t object, bool withChildren, bool isUserAction);
  // Removes an object a placement made and the user never dropped: no undo
  // step, and no entry among the deleted objects (no scene file held it).
  void discardPlacedObject(int32_t object);
  // Recomputes the manipulator after the object pivots changed, while
  // objects are selected under a manipulation tool.
  void refreshManipulatorAfterPivots();
  // The clipper's mesh was picked: its transform counts as edited.
  void markClipperMeshSelected(int32_t meshObject);

 private:
  kldx::CoreEditing& core;
  AppEditing& app;
  ObjectEditingHost& host;
  UndoHistory& undo;
  ObjectStateTable& objectStates;
  EditedSceneLists& lists;
};

#pragma once
// The scene's objects as the window's outliner shows and edits them: the
// object tree with each row's kind, light look and visibility, and the
// selection, visibility, rename and delete commands through the loaded
// scene's edit session, one undo step each but for a deletion. Reaches the
// rest of the program through the application's public members.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "gui/browsers/scene_outliner.h"

class TirselApp;

class AppOutliner {
 public:
  explicit AppOutliner(TirselApp& app) : app(app) {}
  AppOutliner(const AppOutliner&) = delete;
  AppOutliner& operator=(const AppOutliner&) = delete;

  // The rows read the edit session the scene already has: none, no rows.
  std::vector<OutlinedObject> outlinedObjects() const;
  std::optional<OutlinedObject> outlinedObject(int32_t id) const;
  int32_t outlinedParent(int32_t id) const;
  QString outlinedName(int32_t id) const;
  std::vector<int32_t> selectedObjectIds() const;
  bool objectHasClones(int32_t id, bool withChildren) const;
  bool temporaryObject(int32_t id) const;

  void changeObjectSelection(const std::vector<int32_t>& deselected, const std::vector<int32_t>& selected);
  void setObjectsVisible(const std::vector<int32_t>& ids, bool visible);
  void onObjectRename(int32_t id, const QString& name);
  // A deleted light leaves the light lister, a deleted object the
  // transform panel.
  void onObjectsDelete(int32_t id, bool withChildren, bool isUserAction);
  // The selection becomes empty as one "Select Objects" step.
  void deselectAllWithUndo();
  // Shows or hides the selection with its descendants, as one step.
  void onObjectsToggleVisibility(bool visible);
  void onSelectParents();

 private:
  TirselApp& app;
};

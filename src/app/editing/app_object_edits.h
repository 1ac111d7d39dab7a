#pragma once
// The selection's edits through the loaded scene's edit session: the
// transform readout behind the window's transform panel (recomputed for a
// manipulator handle, 0 the whole manipulator) and the panel's edits, each
// one undo step; new objects, clones and the deletion of the selection with
// the question asked before it; the chooser of a new IES light's file.
// Reaches the rest of the program through the application's public members.

#include <QString>

#include <functional>
#include <set>
#include <utility>

#include "kutils/maths/vector.h"

class TirselApp;
struct NewObjectParamsApp;

class AppObjectEdits {
 public:
  explicit AppObjectEdits(TirselApp& app) : app(app) {}
  AppObjectEdits(const AppObjectEdits&) = delete;
  AppObjectEdits& operator=(const AppObjectEdits&) = delete;

  // The selection's values for `handle`, also written into the core's
  // readout (all zero with nothing selected); the count of selected objects.
  int computeManipulatorReadout(int handle);
  // The same, shown in the window's transform panel.
  void updateManipulatorReadout(int handle);
  // A value typed or spun in a field moves the selection; the step is
  // recorded when the edit finishes, and a typed pivot marks the pivots as
  // moved under any tool. The pivot buttons move the pivots to `point`.
  void beginManipulation();
  void applyManipulationValue(int row, int axis, float value);
  void finishManipulationEdit();
  void resetSelectionPosition(const KUtils::Vector& point, bool maskMode, bool worldSpace);

  // Tools 6 to 8 (object picking, light and decal placement) give way to
  // tool 0.
  void leavePlacementTool();
  // A new object of `kind` (1 light ... 8 water surface) with its defaults,
  // placed at the cursor; a light goes to the light-placement tool, and the
  // outliner stays on a light or decal while it is being placed. Nothing on
  // a scene that came through the live link.
  void onObjectsNew(int kind, const NewObjectParamsApp& params);
  // The light or decal that follows the cursor after a placement click:
  // its row joins the outliner as the current, selected row.
  void showNextPreview(int32_t id);
  // Clones the selection with its descendants as one step.
  void cloneSelection();
  // Deletes the selected objects (with their descendants with
  // `withChildren`) after the user agreed; objects below another deleted
  // one go with it, and the scene history empties.
  void deleteSelectedObjects(bool withChildren);
  // The question before a deletion, given the number of selected objects;
  // true goes ahead. Outside console mode the application asks with a
  // message box; none: no question.
  void setDeletionConfirmation(std::function<bool(int count)> confirm) { confirmObjectDeletion = std::move(confirm); }
  // Chooses the photometric file of a new IES light (empty: none), in
  // place of the window's file dialog; none by default.
  void setPhotometricFileChooser(std::function<QString()> choose) { photometricFileChooser = std::move(choose); }
  const std::function<QString()>& photometricChooser() const { return photometricFileChooser; }

 private:
  // The rows of the objects `made` join the outliner where they belong,
  // which keeps the branches the user opened; the rows show the selection,
  // and the outliner stays on a light or decal being placed.
  void showNewRows(const std::set<int32_t>& made);

  TirselApp& app;
  // The edit since beginManipulation moved the selection's pivots.
  bool pivotFieldEdited = false;
  std::function<bool(int count)> confirmObjectDeletion;
  std::function<QString()> photometricFileChooser;
};

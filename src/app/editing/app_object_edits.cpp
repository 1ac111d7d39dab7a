/*
 * Passes the user's edits of the selected objects to the scene's edit session and refreshes the
 * transform panel and object tree. A typed value goes through beginManipulation,
 * applyManipulationValue and finishManipulationEdit in that order, with pivotFieldEdited telling
 * the last one that a pivot was typed. New objects are made by ObjectCreation, and their rows are
 * found by comparing object ids before and after. Where the session, window or renderer is absent,
 * the work that needs it is skipped.
 */
#include "app/editing/app_object_edits.h"

#include <array>
#include <set>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "app/editing/creation/object_creation.h"
#include "app/editing/object_editing_host.h"
#include "app/tirsel_app.h"
#include "gui/panels/lights/placement_panels.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/core_editing.h"
#include "kldx/scene_editing.h"
#include "props/app_props.h"

namespace {

// Rows count from 0: translation, rotation, scale, pivot. The result refers into the readout
// passed in, so writing through it changes that readout. A row outside 0 to 3 makes at() throw,
// negative ones too, as the cast turns them into huge indices.
KUtils::Vector& readoutRow(TransformReadoutValues& readout, int row) {
  const std::array<KUtils::Vector*, 4> rows{&readout.translation, &readout.rotation, &readout.scale,
                                            &readout.pivot};
  return *rows.at(static_cast<std::size_t>(row));
}

float& readoutAxis(KUtils::Vector& vector, int axis) {
  const std::array<float*, 3> axes{&vector.x, &vector.y, &vector.z};
  return *axes.at(static_cast<std::size_t>(axis));
}

}  // namespace

int AppObjectEdits::computeManipulatorReadout(int handle) {
  AppEditingSession* session = app.editing();
  GizmoReadoutRecord gizmo;
  int count = 0;
  if (session) {
    const ReadoutScene scene{session->core().scene().transformTree(), app.appProps().useLocalSpace(),
                             session->pivots().leftHanded()};
    // The leading :: reaches the free function; inside the class the plain name would find this
    // method instead.
    count = ::computeManipulatorReadout(session->transformBar().readout(), gizmo, handle,
                                        session->objects().selectedObjects(), scene);
  }
  // The core's readout is written in every case: all zero with nothing
  // selected.
  if (ViewportRendering* renderer = app.viewportRenderer()) renderer->setGizmoReadout(gizmo);
  return count;
}

void AppObjectEdits::updateManipulatorReadout(int handle) {
  // Runs before the window check, so the renderer's readout is refreshed even without a panel to
  // show it.
  const int count = computeManipulatorReadout(handle);
  TirselMainWindow* window = app.window();
  if (!window) return;
  AppEditingSession* session = app.existingEditSession();
  const TransformReadoutValues shown = session ? session->transformBar().readout() : TransformReadoutValues{};
  window->updateTransformPanel(count, shown.translation, shown.rotation, shown.scale, shown.pivot,
                               app.appProps().useLocalSpace());
}

void AppObjectEdits::beginManipulation() {
  pivotFieldEdited = false;
  if (AppEditingSession* session = app.editing()) session->transformBar().beginManipulation();
}

void AppObjectEdits::applyManipulationValue(int row, int axis, float value) {
  AppEditingSession* session = app.editing();
  // Bad indices stop here, because at() in the two helpers would throw on them.
  if (!session || row < 0 || row > 3 || axis < 0 || axis > 2) return;
  TransformBarEdits& bar = session->transformBar();
  // Must be a copy: the bar gets the old values as arguments while its own readout already holds
  // the new one. With x at 2 and 5 typed, before.translation.x stays 2 and the readout's x becomes
  // 5.
  const TransformReadoutValues before = bar.readout();
  // Once set, the flag survives later values typed into other rows of the same edit.
  pivotFieldEdited = pivotFieldEdited || row == 3;
  readoutAxis(readoutRow(bar.readout(), row), axis) = row == 2 ? typedScale(value) : value;
  bar.applyManipulationDelta(before.translation, before.rotation, before.scale, before.pivot,
                             session->objects().selectedObjects(), app.appProps().useLocalSpace());
}

void AppObjectEdits::finishManipulationEdit() {
  AppEditingSession* session = app.editing();
  if (!session) return;
  // The step marks moved pivots only under the pivot tool; a typed pivot
  // is a pivot change under any tool, else the saved configuration would
  // not hold it.
  const bool movedPivots = pivotFieldEdited && !session->moveSnapshot().empty();
  session->recordManipulation();
  if (movedPivots) session->markPivotsMoved(nullptr);
  pivotFieldEdited = false;
  // The panel shows the selection again; after an edit that moved nothing
  // too.
  updateManipulatorReadout(0);
}

void AppObjectEdits::resetSelectionPosition(const KUtils::Vector& point, bool maskMode, bool worldSpace) {
  AppEditingSession* session = app.editing();
  if (!session) return;
  session->pivotPlacement().moveSelectedPivots(session->objects().selectedObjects(), point, maskMode, worldSpace);
}

void AppObjectEdits::deleteSelectedObjects(bool withChildren) {
  AppEditingSession* session = app.editing();
  if (!session) return;
  // A copy, so the loops below keep their list even if a deletion changes the selection.
  const std::vector<int32_t> selected = session->objects().selectedObjects();
  if (selected.empty() || (confirmObjectDeletion && !confirmObjectDeletion(static_cast<int>(selected.size()))))
    return;
  // With their descendants, objects below another deleted one go with it.
  std::set<int32_t> doomed;
  if (withChildren) {
    std::vector<int32_t> subtree;
    for (int32_t id : selected) appendSubtree(session->objects(), id, subtree, doomed);
  }
  for (int32_t id : selected) {
    // With 1 the parent of 2 and 2 the parent of 3, selecting 1 and 3 dooms 1, 2 and 3; 3 is
    // skipped because its parent 2 is doomed, and goes when 1 is deleted. Without children doomed
    // stays empty, so each selected object is deleted by itself.
    if (!withChildren || !doomed.contains(session->objects().parentOf(id)))
      session->objectCommands().deleteObject(id, withChildren, true);
  }
  if (TirselMainWindow* window = app.window()) window->updateObjectTree(-1);
  app.rebuildLightsUI();
  updateManipulatorReadout(0);
}

void AppObjectEdits::leavePlacementTool() {
  AppProps& props = app.appProps();
  const int tool = props.currentTool();
  // The range test relies on the three placement tools having consecutive numbers.
  if (tool >= creation_tool::kPickObjects && tool <= creation_tool::kPlaceDecals)
    props.setCurrentTool(creation_tool::kNone);
}

void AppObjectEdits::onObjectsNew(int kind, const NewObjectParamsApp& params) {
  AppEditingSession* session = app.editing();
  ObjectCreation* creation = session ? session->objectCreation() : nullptr;
  if (!creation) return;
  // Has to precede createObject, which may switch to a placement tool itself; called later, this
  // would turn that tool off again.
  leavePlacementTool();
  const std::vector<int32_t> before = everyObject(session->objects());
  creation->createObject(kind, params);
  TirselMainWindow* window = app.window();
  if (window && kind == kNewLightKind) window->showPlacedLightType(params.lightKind, params.disc);
  if (window) {
    // createObject returns no id, so new objects are those missing from the earlier list: 1, 2
    // before and 1, 2, 3 after give 3.
    const std::set<int32_t> known(before.begin(), before.end());
    std::set<int32_t> made;
    for (int32_t id : everyObject(session->objects()))
      if (!known.contains(id)) made.insert(id);
    showNewRows(made);
  }
  if (LightDecalPlacement* placement = session->placement()) placement->placeNewAtCursor();
}

void AppObjectEdits::showNextPreview(int32_t id) {
  if (id >= 0) showNewRows({id});
}

void AppObjectEdits::showNewRows(const std::set<int32_t>& made) {
  AppEditingSession* session = app.existingEditSession();
  ObjectCreation* creation = session ? session->objectCreation() : nullptr;
  TirselMainWindow* window = app.window();
  if (!creation || !window) return;
  // A new object's row brings the rows of its new children.
  for (int32_t id : made)
    if (!made.contains(session->objects().parentOf(id))) window->updateObjectTree(id);
  // Follows the row updates, so that the new objects have rows to select.
  window->updateObjectSelection(app.selectedObjectIds(), {});
  // A pending light takes precedence over a pending decal; with neither, the window is given -1.
  const int32_t placed = creation->pendingLight() >= 0 ? creation->pendingLight() : creation->pendingDecalObject();
  window->setLockedObject(placed);
}

void AppObjectEdits::cloneSelection() {
  AppEditingSession* session = app.editing();
  ObjectCreation* creation = session ? session->objectCreation() : nullptr;
  if (!creation) return;
  creation->cloneSelection();
  if (TirselMainWindow* window = app.window()) window->updateObjectTree(-1);
}

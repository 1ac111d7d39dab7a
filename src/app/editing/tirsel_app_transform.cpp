// The transform readout of the selection and the edits of the transform
// panel and the tool dialogs: the readout follows the selection, drags,
// undo and redo; a value typed or spun in a field moves the selection as one
// undo step, and the pivot buttons move the pivots to the selection's boxes
// as one step.
#include <array>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "app/tirsel_app.h"
#include "gui/tirsel_main_window.h"
#include "kldx/core_editing.h"
#include "kldx/scene_editing.h"
#include "props/app_props.h"

namespace {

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

int TirselApp::computeManipulatorReadout(int handle) {
  AppEditingSession* session = editing();
  GizmoReadoutRecord gizmo;
  int count = 0;
  if (session) {
    const ReadoutScene scene{session->core().scene().transformTree(), props->useLocalSpace(),
                             session->pivots().leftHanded()};
    count = ::computeManipulatorReadout(session->transformBar().readout(), gizmo, handle,
                                        session->objects().selectedObjects(), scene);
  }
  // The core's readout is written in every case: all zero with nothing
  // selected.
  if (renderer) renderer->setGizmoReadout(gizmo);
  return count;
}

void TirselApp::updateManipulatorReadout(int handle) {
  const int count = computeManipulatorReadout(handle);
  if (!mainWindow) return;
  const AppEditingSession* session = editSession.get();
  const TransformReadoutValues shown = session ? editSession->transformBar().readout() : TransformReadoutValues{};
  mainWindow->updateTransformPanel(count, shown.translation, shown.rotation, shown.scale, shown.pivot,
                                   props->useLocalSpace());
}

void TirselApp::beginManipulation() {
  pivotFieldEdited = false;
  if (AppEditingSession* session = editing()) session->transformBar().beginManipulation();
}

void TirselApp::applyManipulationValue(int row, int axis, float value) {
  AppEditingSession* session = editing();
  if (!session || row < 0 || row > 3 || axis < 0 || axis > 2) return;
  TransformBarEdits& bar = session->transformBar();
  const TransformReadoutValues before = bar.readout();
  pivotFieldEdited = pivotFieldEdited || row == 3;
  readoutAxis(readoutRow(bar.readout(), row), axis) = row == 2 ? typedScale(value) : value;
  bar.applyManipulationDelta(before.translation, before.rotation, before.scale, before.pivot,
                             session->objects().selectedObjects(), props->useLocalSpace());
}

void TirselApp::finishManipulationEdit() {
  AppEditingSession* session = editing();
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

void TirselApp::resetSelectionPosition(const KUtils::Vector& point, bool maskMode, bool worldSpace) {
  AppEditingSession* session = editing();
  if (!session) return;
  session->pivotPlacement().moveSelectedPivots(session->objects().selectedObjects(), point, maskMode, worldSpace);
}

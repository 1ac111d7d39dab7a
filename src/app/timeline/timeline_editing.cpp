/*
 * Passes the timeline editor's requests on to the application and keeps nothing but the reference
 * to it. An edit is recorded in two steps: openEditRecord captures the state before the change,
 * and addEditRecord later hands the record to the undo history.
 */
#include "app/timeline/timeline_editing.h"

#include "app/timeline/animation_editor_change_action.h"
#include "app/tirsel_app.h"
#include "props/app_props.h"

AnimationGroupParallel& TimelineEditing::animationRoot() { return *app.animationTracks().root; }

CameraAnimation* TimelineEditing::createCameraAnimation(CameraConfig* slot) {
  // Without a slot no animation is made, so the caller must expect null.
  return slot ? app.createCameraAnimation(slot) : nullptr;
}

CameraTransitionAnimation* TimelineEditing::createCameraTransitionAnimation(CameraAnimation* before,
                                                                            CameraAnimation* after) {
  return app.createCameraTransitionAnimation(before, after);
}

NullAnimation* TimelineEditing::createNullAnimation() { return app.createNullAnimation(); }

CameraConfig* TimelineEditing::addCameraSlotOfView() { return app.addCameraSlot(QString()); }

QStringList TimelineEditing::cameraNames() const { return app.cameraNames(); }

CameraConfig* TimelineEditing::findCameraByName(const QString& name) const { return app.findCameraByName(name); }

double TimelineEditing::sceneScale() const { return app.sceneProps().renderMetersScale(); }

double TimelineEditing::transitionTime() const { return app.appProps().camTransitionTime(); }

std::unique_ptr<AnimationEditRecord> TimelineEditing::openEditRecord(AnimationEditorView* editor,
                                                                     const QByteArray& name, bool notMergeable) {
  auto record = std::make_unique<AnimationEditorChangeAction>(app, editor, name, notMergeable);
  // Captured on opening, so the record has to be opened before the edit changes anything.
  record->captureBefore();
  return record;
}

void TimelineEditing::addEditRecord(std::unique_ptr<AnimationEditRecord> record) {
  // Every record this role hands out is a change action.
  if (auto* action = dynamic_cast<AnimationEditorChangeAction*>(record.get())) {
    // Released only after the cast succeeds, so exactly one unique_ptr owns the action; a record
    // that fails the cast is destroyed with the parameter.
    record.release();
    app.addUndoAction(std::unique_ptr<Action>(action));
  }
}

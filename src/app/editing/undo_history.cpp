/*
 * Routes edits onto the scene or the camera stack and passes the resulting menu texts to the
 * display callback, if one is set. An edit joins the top step or is pushed as a new one; during a
 * held edit, a setting change may join only the step that this hold started. Undo, redo and
 * clearing end the hold first, because the remembered step may then no longer be on top or even
 * exist.
 */
#include "app/editing/undo_history.h"

#include <utility>

#include "props/tirsel_props_base.h"
#include "undo/property_change_actions.h"

namespace {

// The menu text of an action: its name, a single space for a nameless one,
// empty where there is no action.
QString undoEntryText(const Action* action) {
  if (!action) return {};
  const char* name = action->name();
  return name ? QString::fromUtf8(name) : QStringLiteral(" ");
}

}  // namespace

UndoHistory::UndoHistory(DisplayUpdate display_, const UndoClock& clock_) : display(std::move(display_)), clock(clock_) {}

void UndoHistory::push(std::unique_ptr<Action> action, bool camera) {
  if (!action || suppressed()) return;
  // The text is read before the move, which leaves `action` empty.
  const QString undoText = undoEntryText(action.get());
  stack(camera).push(std::move(action));
  if (display) display(0, camera, undoText, QString());
}

void UndoHistory::add(std::unique_ptr<Action> action) {
  if (!action) return;
  if (Action* top = scene.top(); top && top->merge(*action) == Action::kMerged) return;
  push(std::move(action), false);
}

bool UndoHistory::changeSceneProp(TirselPropsBase& sceneProps, const QByteArray& key, const QVariant& value,
                                  bool camera) {
  const QVariant before = sceneProps.property(key.constData());
  auto action = std::make_unique<ScenePropChangeAction>(sceneProps, key, value, clock);
  // Running the action applies the change; comparing the setting before and after shows whether it
  // had any effect.
  if (action->redo() != 0 || sceneProps.property(key.constData()) == before) return false;
  Action* top = stack(camera).top();
  if (editHeld) {
    // Matching the pointer keeps a drag from extending an older step for the same setting.
    auto* held = top != nullptr && top == heldStep ? dynamic_cast<ScenePropChangeAction*>(top) : nullptr;
    if (held != nullptr && held->extend(*action)) return true;
  } else if (top != nullptr && top->merge(*action) == Action::kMerged) {
    return true;
  }
  push(std::move(action), camera);
  // Read from the stack, as the action has been moved away.
  if (editHeld && !suppressed()) heldStep = stack(camera).top();
  return true;
}

void UndoHistory::holdSceneEdit(bool held) {
  editHeld = held;
  heldStep = nullptr;
}

void UndoHistory::undo(bool camera) {
  holdSceneEdit(false);
  stack(camera).undo();
  showStep(1, camera);
}

void UndoHistory::redo(bool camera) {
  holdSceneEdit(false);
  stack(camera).redo();
  showStep(2, camera);
}

void UndoHistory::showStep(int kind, bool camera) {
  const UndoStack& chosen = stack(camera);
  // At position 2, entry 1 gives the undo text and entry 2 the redo text.
  if (display)
    display(kind, camera, undoEntryText(chosen.at(chosen.position() - 1)), undoEntryText(chosen.at(chosen.position())));
}

void UndoHistory::clear() {
  holdSceneEdit(false);
  for (const bool camera : {false, true}) {
    stack(camera).clear();
    if (display) display(0, camera, QString(), QString());
  }
}

void UndoHistory::clearScene() {
  holdSceneEdit(false);
  stack(false).clearChanged();
  if (display) display(0, false, QString(), QString());
}

void UndoHistory::markSaved() {
  scene.markSaved();
  cameraStack.markSaved();
}

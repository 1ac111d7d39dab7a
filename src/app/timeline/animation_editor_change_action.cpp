/*
 * An edit is recorded as two whole texts of the animation section, taken as the scope opens and
 * closes. Undo and redo put one of them back through the application, then tell the editor, if
 * there is one.
 */
#include "app/timeline/animation_editor_change_action.h"

#include <utility>

#include "app/tirsel_app.h"

AnimationEditorChangeAction::AnimationEditorChangeAction(TirselApp& application_, AnimationEditorView* editor_,
                                                         QByteArray name, bool notMergeable_,
                                                         const UndoClock& clock)
    : notMergeable(notMergeable_),
      createdAt(clock.milliseconds()),
      application(application_),
      editor(editor_),
      name_(std::move(name)) {}

KUtils::CharString AnimationEditorChangeAction::serializeState() const { return application.animationSnapshot(); }

void AnimationEditorChangeAction::restoreState(const KUtils::CharString& snapshot) {
  application.restoreAnimationSnapshot(snapshot);
  if (editor) editor->onChange();
}

int32_t AnimationEditorChangeAction::redo() {
  restoreState(after);
  return 0;
}

int32_t AnimationEditorChangeAction::undo() {
  restoreState(before);
  return 0;
}

int32_t AnimationEditorChangeAction::merge(const Action& following) {
  const auto* next = dynamic_cast<const AnimationEditorChangeAction*>(&following);
  // Merging leaves createdAt alone, so the window runs from the first edit: with edits at 0, 600
  // and 1200 ms the second merges, but the third, 1200 ms after the first, does not.
  if (!next || notMergeable || next->notMergeable || !withinMergeWindow(createdAt, next->createdAt)) return kNotMerged;
  // The before-state stays, so one undo takes back both edits.
  after = next->after;
  return kMerged;
}

AnimationEditorChangeScope::AnimationEditorChangeScope(TirselApp& application_, AnimationEditorView* editor,
                                                       const QByteArray& name, bool notMergeable, bool wanted,
                                                       const UndoClock& clock)
    : application(application_) {
  // The record stays null, which makes the destructor do nothing.
  if (!wanted) return;
  record = std::make_unique<AnimationEditorChangeAction>(application, editor, name, notMergeable, clock);
  record->captureBefore();
}

AnimationEditorChangeScope::~AnimationEditorChangeScope() {
  if (!record) return;
  record->captureAfter();
  // A record whose two texts are equal is destroyed with the scope and leaves no empty undo step.
  if (record->hasChanges()) application.addUndoAction(std::move(record));
}

#pragma once
// The undo record of every timeline edit: snapshots of the whole animation
// section, in the configuration file's text, taken before and after the
// edit; undo and redo rebuild the tracks from one of them. Quick edits in
// a row merge into one step.

#include <QByteArray>

#include <cstdint>
#include <memory>

#include "gui/timeline/animation_editing.h"
#include "kutils/strings/charstring.h"
#include "undo/action.h"
#include "undo/undo_clock.h"

class TirselApp;

class AnimationEditorChangeAction final : public Action, public AnimationEditRecord {
 public:
  // `editor` may be null.
  AnimationEditorChangeAction(TirselApp& application, AnimationEditorView* editor, QByteArray name,
                              bool notMergeable, const UndoClock& clock = UndoClock::monotonic());

  void captureBefore() { before = serializeState(); }
  void captureAfter() override { after = serializeState(); }
  KUtils::CharString serializeState() const;
  void restoreState(const KUtils::CharString& snapshot);
  // The snapshots differ.
  bool hasChanges() const override { return !(before == after); }

  int32_t redo() override;
  int32_t undo() override;
  // The following record, made at most a second after this one, hands
  // this one its after-state; records that are not to merge never do.
  int32_t merge(const Action& following) override;
  const char* name() const override { return name_.constData(); }

  KUtils::CharString before;
  KUtils::CharString after;
  const bool notMergeable;
  const int64_t createdAt;  // milliseconds

 private:
  TirselApp& application;
  AnimationEditorView* editor;
  const QByteArray name_;
};

// Brackets one timeline edit: the before-state on entry, and on leaving
// (also by an exception) the record handed to the scene undo history when
// the edit changed anything.
class AnimationEditorChangeScope {
 public:
  // No record is made without `wanted`.
  AnimationEditorChangeScope(TirselApp& application, AnimationEditorView* editor, const QByteArray& name,
                             bool notMergeable, bool wanted = true, const UndoClock& clock = UndoClock::monotonic());
  ~AnimationEditorChangeScope();
  AnimationEditorChangeScope(const AnimationEditorChangeScope&) = delete;
  AnimationEditorChangeScope& operator=(const AnimationEditorChangeScope&) = delete;

 private:
  TirselApp& application;
  std::unique_ptr<AnimationEditorChangeAction> record;
};

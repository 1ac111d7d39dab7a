#pragma once
// A bounded history of applied actions. Actions below `position` are in
// effect; those at and above it were undone and can be redone until a new
// action is pushed. The stack also remembers which position was last saved,
// so the owner can tell whether the edits in effect differ from the file.

#include <cstdint>
#include <deque>
#include <memory>

#include "undo/action.h"

class UndoStack {
 public:
  // Saved-position values: nothing saved since the history began (the
  // position 0 state is the file's), and a saved state that no undo or redo
  // can bring back.
  static constexpr int kNothingSaved = -1;
  static constexpr int kSavedStateLost = -2;

  explicit UndoStack(int capacity);
  UndoStack(const UndoStack&) = delete;
  UndoStack& operator=(const UndoStack&) = delete;

  // Records an applied action. A NoOp action is destroyed unrecorded. The
  // redo tail is destroyed, newest first; a full stack drops its oldest.
  void push(std::unique_ptr<Action> action);
  // Destroys every action; the present state counts as saved.
  void clear();
  // Destroys every action after a change no undo can take back: the present
  // state differs from the saved one until the next save.
  void clearChanged();
  // The action last in effect; null when none.
  Action* top() const;
  // The action at `index` (oldest first); null outside the stack.
  Action* at(int index) const;

  // Undoes the action last in effect, or redoes the first undone one; false
  // when there is none.
  bool undo();
  bool redo();

  // A change outside the stack's actions (a camera slot made): the present
  // state differs from the saved one until the next save.
  void markChanged() { savedPosition_ = kSavedStateLost; }
  // The present position is the saved state.
  void markSaved() { savedPosition_ = position_ - 1; }
  // The actions in effect differ from the last saved (or loaded) state in
  // something a save writes: actions marked Unsaved between the two do not
  // count.
  bool modified() const;

  int position() const { return position_; }
  int savedPosition() const { return savedPosition_; }
  int count() const { return static_cast<int>(actions_.size()); }
  int capacity() const { return capacity_; }

 private:
  std::deque<std::unique_ptr<Action>> actions_;
  int position_ = 0;
  int savedPosition_ = kNothingSaved;
  const int capacity_;
};

#pragma once
// Every undoable edit is an Action. The code that makes an edit builds the
// action, applies it (usually by calling redo once) and hands it to one of the
// application's undo stacks, which may merge it into the action on top.

#include <cstdint>

class Action {
 public:
  // Flag bits.
  static constexpr uint32_t NoOp = 4;  // the action changes nothing; a stack discards it
  // The action changes nothing a save writes (a selection): the stack's
  // modified state passes over it.
  static constexpr uint32_t Unsaved = 8;

  // Results of merge.
  static constexpr int32_t kMerged = 0;     // the following action was absorbed
  static constexpr int32_t kNotMerged = 1;  // the following action stays separate

  Action() = default;
  Action(const Action&) = delete;
  Action& operator=(const Action&) = delete;
  virtual ~Action() = default;

  // Applies the change; called only while it is not in effect. 0 on success.
  virtual int32_t redo() = 0;
  // Reverts the change; called only while it is in effect. 0 on success.
  virtual int32_t undo() = 0;
  // Called by the stack with this action on top and `following` not yet
  // pushed: kMerged when this action absorbed it (the caller then destroys
  // it), kNotMerged otherwise. By default actions never merge.
  virtual int32_t merge(const Action& following);
  // UTF-8 text of the Undo and Redo entries; may be null (shown as " ").
  virtual const char* name() const;

  uint32_t flags() const { return flags_; }

 protected:
  void setFlags(uint32_t flags) { flags_ = flags; }

 private:
  uint32_t flags_ = 0;
};

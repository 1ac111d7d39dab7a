#include "undo/undo_stack.h"

#include <algorithm>
#include <utility>

UndoStack::UndoStack(int capacity) : capacity_(capacity) {}

void UndoStack::push(std::unique_ptr<Action> action) {
  if (!action || (action->flags() & Action::NoOp)) return;
  // A saved state among the undone actions can no longer be reached.
  if (savedPosition_ >= position_) savedPosition_ = kSavedStateLost;
  while (count() > position_) actions_.pop_back();
  if (count() >= capacity_ && !actions_.empty()) {
    actions_.pop_front();
    --position_;
    // Dropping the oldest action keeps its change in effect: a saved state
    // from before it is gone for good.
    savedPosition_ = savedPosition_ >= 0 ? savedPosition_ - 1 : kSavedStateLost;
  }
  actions_.push_back(std::move(action));
  ++position_;
}

void UndoStack::clear() {
  // Newest first, as the redo tail is destroyed.
  while (!actions_.empty()) actions_.pop_back();
  position_ = 0;
  savedPosition_ = kNothingSaved;
}

void UndoStack::clearChanged() {
  clear();
  savedPosition_ = kSavedStateLost;
}

bool UndoStack::modified() const {
  if (savedPosition_ == kSavedStateLost) return true;
  // The saved state is the position just above the saved index.
  const int saved = savedPosition_ + 1;
  for (int i = std::min(saved, position_); i < std::max(saved, position_); ++i)
    if (!(actions_[static_cast<size_t>(i)]->flags() & Action::Unsaved)) return true;
  return false;
}

Action* UndoStack::top() const { return at(position_ - 1); }

Action* UndoStack::at(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return actions_[static_cast<size_t>(index)].get();
}

bool UndoStack::undo() {
  if (position_ <= 0) return false;
  actions_[static_cast<size_t>(position_ - 1)]->undo();
  --position_;
  return true;
}

bool UndoStack::redo() {
  if (position_ >= count()) return false;
  actions_[static_cast<size_t>(position_)]->redo();
  ++position_;
  return true;
}

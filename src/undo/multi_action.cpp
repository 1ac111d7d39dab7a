#include "undo/multi_action.h"

#include <cassert>
#include <utility>

namespace {

// Runs `op` on every action from `first` to `last` and keeps the first
// failure.
template <class Iterator>
int32_t runAll(Iterator first, Iterator last, int32_t (Action::*op)()) {
  int32_t result = 0;
  for (; first != last; ++first) {
    const int32_t r = ((**first).*op)();
    if (result == 0) result = r;
  }
  return result;
}

}  // namespace

MultiAction::MultiAction(std::vector<std::unique_ptr<Action>> actions) : actions_(std::move(actions)) {
  for ([[maybe_unused]] const std::unique_ptr<Action>& action : actions_) assert(action);
}

int32_t MultiAction::redo() { return runAll(actions_.begin(), actions_.end(), &Action::redo); }

int32_t MultiAction::undo() { return runAll(actions_.rbegin(), actions_.rend(), &Action::undo); }

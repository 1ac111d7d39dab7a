#include "undo/multi_action.h"

#include <cassert>
#include <ranges>
#include <utility>

namespace {

// Runs `op` on every action of the range and keeps the first failure.
template <class Range>
int32_t runAll(Range&& actions, int32_t (Action::*op)()) {
  int32_t result = 0;
  for (const std::unique_ptr<Action>& action : actions) {
    const int32_t r = ((*action).*op)();
    if (result == 0) result = r;
  }
  return result;
}

}  // namespace

MultiAction::MultiAction(std::vector<std::unique_ptr<Action>> actions) : actions_(std::move(actions)) {
  for ([[maybe_unused]] const std::unique_ptr<Action>& action : actions_) assert(action);
}

int32_t MultiAction::redo() { return runAll(actions_, &Action::redo); }

int32_t MultiAction::undo() { return runAll(actions_ | std::views::reverse, &Action::undo); }

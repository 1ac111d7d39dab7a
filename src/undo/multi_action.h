#pragma once
// An action made of child actions that run as one undo step.

#include <memory>
#include <vector>

#include "undo/action.h"

class MultiAction final : public Action {
 public:
  // Takes ownership of the children, which must not be null.
  explicit MultiAction(std::vector<std::unique_ptr<Action>> actions);

  // Redoes the children in order, undoes them in reverse order. Every child
  // runs even after a failure; the result is the first non-zero one, else 0.
  int32_t redo() override;
  int32_t undo() override;

 private:
  std::vector<std::unique_ptr<Action>> actions_;
};

#pragma once
// The expand/collapse button of a rollout group.

#include <QToolButton>

class TirselRolloutButton : public QToolButton {
  Q_OBJECT
 public:
  // A null icon shows a right arrow collapsed and a down arrow expanded.
  explicit TirselRolloutButton(const QIcon& icon);
};

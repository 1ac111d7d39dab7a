/*
 * Checks a group of checkable actions in which triggering one member unchecks the others, while an
 * action added as independent keeps its own state. The fixture builds four actions, and the tests
 * compare their checked flags after each trigger.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QSignalSpy>

#include <array>

#include "gui/widgets/buttons/tool_group.h"

namespace {

// Select, Move, Snap (independent), Pivot.
class ToolGroupTest : public testing::Test {
 protected:
  ToolGroupTest() {
    for (size_t i = 0; i < actions.size(); ++i) {
      actions[i] = new QAction(&owner);
      actions[i]->setCheckable(true);
      // The flag is false for index 2 alone, which makes that action independent.
      group.addAction(actions[i], i != kSnap);
    }
  }
  std::array<bool, 4> checked() const {
    return {actions[0]->isChecked(), actions[1]->isChecked(), actions[2]->isChecked(), actions[3]->isChecked()};
  }

  static constexpr size_t kSnap = 2;
  // Owns the actions. Declared before the group, it outlives it, so the actions still exist while
  // the group is destroyed.
  QObject owner;
  ToolGroup group;
  std::array<QAction*, 4> actions{};
};

TEST_F(ToolGroupTest, CheckingAMemberQuietlyUnchecksTheOthersButNotTheIndependentOne) {
  struct Step {
    size_t trigger;
    std::array<bool, 4> after;
  };
  // The steps build on each other. The last one triggers the action that is already checked and
  // leaves the whole group empty, so no member has to stay on.
  for (const Step& step : {Step{0, {true, false, false, false}}, Step{kSnap, {true, false, true, false}},
                           Step{1, {false, true, true, false}}, Step{3, {false, false, true, true}},
                           Step{kSnap, {false, false, false, true}}, Step{3, {false, false, false, false}}}) {
    // A new spy for each step. Triggering action 1 unchecks action 0, yet its toggled() must not
    // be seen.
    QSignalSpy unchecked(actions[0], &QAction::toggled);
    actions[step.trigger]->trigger();
    EXPECT_EQ(checked(), step.after) << step.trigger;
    // The unchecking of others is silent.
    if (step.trigger != 0) {
      EXPECT_EQ(unchecked.count(), 0) << step.trigger;
    }
  }
}

TEST_F(ToolGroupTest, ACheckByCodeLeavesTheOthers) {
  actions[0]->trigger();
  // setChecked() emits toggled() but not triggered(), and the group reacts to triggers; two
  // members can thus be checked at once.
  actions[1]->setChecked(true);
  EXPECT_EQ(checked(), (std::array<bool, 4>{true, true, false, false}));
}

}  // namespace

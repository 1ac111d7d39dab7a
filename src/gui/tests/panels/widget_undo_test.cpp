/*
 * Checks how value changes in a widget become undo steps. A change reaches the creator, which
 * calls the apply callback and hands an action to the recorder; the recorder merges it into the
 * top step of the stack or pushes it as a new one. Time comes from a clock the tests move by hand,
 * so the merge window is tested to the millisecond without waiting.
 */
#include "gui/commands/widget_undo.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "gui_test_app.h"
#include "undo/undo_stack.h"

namespace {

class WidgetUndoClock final : public UndoClock {
 public:
  // The tests count in milliseconds and the interface in microseconds: 5000 becomes 5000000.
  int64_t microseconds() const override { return nowMs * 1000; }
  int64_t nowMs = 5000;
};

// A scene history as the application keeps it: a step is offered to the
// top step first and pushed when that does not take it.
class WidgetUndoTest : public gui_test::GuiTest {
 protected:
  // The returned function holds `this`, so it must not be called after the fixture is gone. A
  // merged action is not pushed; it is destroyed when the function returns.
  QWidgetAutoActionCreator<QDoubleSpinBox>::Recorder recorder() {
    return [this](std::unique_ptr<Action> action) {
      Action* top = stack.top();
      if (top != nullptr && top->merge(*action) == Action::kMerged) return;
      stack.push(std::move(action));
    };
  }

  WidgetUndoClock clock;
  UndoStack stack{50};
};

TEST_F(WidgetUndoTest, QuickSpinChangesMergeIntoOneStep) {
  QDoubleSpinBox speed;
  speed.setRange(0.01, 10.0);
  speed.setDecimals(3);
  // Set before the creator exists, so it makes no step and is the value the last undo returns to.
  speed.setValue(1.0);
  std::vector<double> applied;
  QWidgetAutoActionCreator<QDoubleSpinBox> creator(
      recorder(), speed, QStringLiteral("Playback speed changed"), [&applied](double v) { applied.push_back(v); },
      clock);

  speed.setValue(1.5);
  // 400 ms after the first change: 1.0 to 1.5 and 1.5 to 2.0 become one step from 1.0 to 2.0.
  clock.nowMs += 400;
  speed.setValue(2.0);
  ASSERT_EQ(stack.count(), 1);
  EXPECT_STREQ(stack.top()->name(), "Playback speed changed");

  // The window runs from the first change: 1001 ms after it is a new step.
  clock.nowMs += 601;
  speed.setValue(3.0);
  ASSERT_EQ(stack.count(), 2);

  // Drops the values applied by the edits, so that the list below holds only what the two undos
  // applied.
  applied.clear();
  ASSERT_TRUE(stack.undo());
  EXPECT_DOUBLE_EQ(speed.value(), 2.0);
  ASSERT_TRUE(stack.undo());
  EXPECT_DOUBLE_EQ(speed.value(), 1.0);
  EXPECT_EQ(applied, (std::vector<double>{2.0, 1.0}));
  // Undo made no step of its own.
  EXPECT_EQ(stack.count(), 2);
  EXPECT_EQ(stack.position(), 0);

  ASSERT_TRUE(stack.redo());
  EXPECT_DOUBLE_EQ(speed.value(), 2.0);
}

TEST_F(WidgetUndoTest, ACheckBoxToggledTwiceGivesTwoSteps) {
  QCheckBox force;
  force.setChecked(true);
  QWidgetAutoActionCreator<QCheckBox> creator(
      [this](std::unique_ptr<Action> action) { recorder()(std::move(action)); }, force,
      QStringLiteral("Force resolution changed"), [](bool) {}, clock);
  force.setChecked(false);
  // Only 10 ms pass, yet the toggles stay apart: joined, they would lead from true back to true.
  clock.nowMs += 10;
  force.setChecked(true);
  EXPECT_EQ(stack.count(), 2);
}

TEST_F(WidgetUndoTest, AChangeBackAfterAnUndoIsAppliedButNotRecorded) {
  QDoubleSpinBox fps;
  fps.setRange(0.01, 1000.0);
  fps.setValue(24.0);
  std::vector<double> applied;
  QWidgetAutoActionCreator<QDoubleSpinBox> creator(
      recorder(), fps, QStringLiteral("Animation FPS changed"), [&applied](double v) { applied.push_back(v); },
      clock);
  fps.setValue(30.0);
  ASSERT_TRUE(stack.undo());
  EXPECT_DOUBLE_EQ(fps.value(), 24.0);

  // The creator still holds 30, the value before the undo.
  applied.clear();
  // Far beyond the merge window, so a merge in time cannot explain the missing step.
  clock.nowMs += 5000;
  fps.setValue(30.0);
  EXPECT_EQ(applied, std::vector<double>{30.0});
  EXPECT_EQ(stack.count(), 1);
  // The undone step is still there to redo; a recorded change would have moved the position.
  EXPECT_EQ(stack.position(), 0);
}

TEST_F(WidgetUndoTest, MergeRefusals) {
  QDoubleSpinBox first;
  QDoubleSpinBox second;
  QCheckBox box;
  const auto none = [](double) {};
  using SpinAction = ChangeValueUIDrivenAction<QDoubleSpinBox>;
  SpinAction top(first, none, "step", 1.0, 2.0, 1000);

  struct MergeRow {
    const char* what;
    std::unique_ptr<Action> newer;
    int32_t result;
  };
  std::vector<MergeRow> rows;
  rows.push_back({"another widget kind", std::make_unique<ChangeValueUIDrivenAction<QCheckBox>>(
                                             box, [](bool) {}, "box", false, true, 1000),
                  Action::kNotMerged});
  rows.push_back({"too late", std::make_unique<SpinAction>(first, none, "step", 2.0, 3.0, 2001), Action::kNotMerged});
  rows.push_back({"another widget", std::make_unique<SpinAction>(second, none, "step", 2.0, 3.0, 1500),
                  Action::kNotMerged});
  // Merged with the top step this would run from 1.0 to 1.0, a step that changes nothing.
  rows.push_back({"back to the start", std::make_unique<SpinAction>(first, none, "step", 2.0, 1.0, 1500),
                  Action::kNotMerged});
  // Must stay the last row, since all rows meet the same top step and this one changes its end. At
  // 2000 it is exactly 1000 ms after the top step and still merges; 2001 above does not.
  rows.push_back({"in time", std::make_unique<SpinAction>(first, none, "step", 2.0, 4.0, 2000), Action::kMerged});
  for (const MergeRow& row : rows) EXPECT_EQ(top.merge(*row.newer), row.result) << row.what;

  // The merged step now ends at 4.
  top.redo();
  EXPECT_DOUBLE_EQ(first.value(), 4.0);
}

TEST_F(WidgetUndoTest, ANaNAlwaysCountsAsAChange) {
  QDoubleSpinBox spin;
  int records = 0;
  QWidgetAutoActionCreator<QDoubleSpinBox> creator(
      [&records](std::unique_ptr<Action>) { ++records; }, spin, QStringLiteral("nan"), [](double) {}, clock);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN is unequal even to itself, so a plain comparison finds a change in the second call too.
  // Calling onChange directly keeps the spin box's own handling of NaN out of the test.
  creator.onChange(nan);
  creator.onChange(nan);
  EXPECT_EQ(records, 2);
}

}  // namespace

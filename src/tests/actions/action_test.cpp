/*
 * Checks how MultiAction forwards redo and undo to the actions it owns, which results it returns
 * and when its children die. LoggingAction children append their calls and their destruction to a
 * string log shared by the whole test, so one comparison covers both which calls ran and their
 * order. The log is held by reference and written from destructors, so a test must declare it
 * before the actions that use it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "undo/action.h"
#include "undo/multi_action.h"

namespace {

// Logs its calls and its destruction; returns the configured results.
class LoggingAction final : public Action {
 public:
  LoggingAction(std::vector<std::string>& log, std::string id, int32_t redoResult = 0, int32_t undoResult = 0)
      : log_(log), id_(std::move(id)), redoResult_(redoResult), undoResult_(undoResult) {}
  ~LoggingAction() override { log_.push_back("~" + id_); }

  int32_t redo() override {
    log_.push_back("redo " + id_);
    return redoResult_;
  }
  int32_t undo() override {
    log_.push_back("undo " + id_);
    return undoResult_;
  }

 private:
  std::vector<std::string>& log_;
  std::string id_;
  int32_t redoResult_;
  int32_t undoResult_;
};

// Children are named by position: "a", "b", "c". The count comes from `redoResults`, so
// `undoResults` needs at least as many values.
std::unique_ptr<MultiAction> multi(std::vector<std::string>& log, std::vector<int32_t> redoResults,
                                   std::vector<int32_t> undoResults) {
  std::vector<std::unique_ptr<Action>> children;
  for (std::size_t i = 0; i < redoResults.size(); ++i) {
    children.push_back(
        std::make_unique<LoggingAction>(log, std::string(1, char('a' + i)), redoResults[i], undoResults[i]));
  }
  return std::make_unique<MultiAction>(std::move(children));
}

TEST(MultiAction, RedoRunsChildrenInOrderAndUndoInReverse) {
  std::vector<std::string> log;
  auto action = multi(log, {0, 0, 0}, {0, 0, 0});
  EXPECT_EQ(action->redo(), 0);
  EXPECT_EQ(action->undo(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"redo a", "redo b", "redo c", "undo c", "undo b", "undo a"}));
}

TEST(MultiAction, ReportsTheFirstFailureAfterRunningEveryChild) {
  // Both children return the same result from redo and undo; undo runs in
  // reverse, so its first failure is that of the last child.
  struct Case {
    std::vector<int32_t> results;
    int32_t redo;
    int32_t undo;
  };
  // With {2, 7} both children fail: redo meets 2 first, while undo starts at the last child and so
  // returns 7. {3, 0} and {0, 5} show that a lone failure is reported wherever it sits.
  for (const Case& c : {Case{{3, 0}, 3, 3}, Case{{0, 5}, 5, 5}, Case{{2, 7}, 2, 7}, Case{{0, 0}, 0, 0}}) {
    std::vector<std::string> log;
    auto action = multi(log, c.results, c.results);
    EXPECT_EQ(action->redo(), c.redo);
    EXPECT_EQ(action->undo(), c.undo);
    // The log is the same in every case, so a failing child stops neither the redo nor the undo of
    // the others.
    EXPECT_EQ(log, (std::vector<std::string>{"redo a", "redo b", "undo b", "undo a"}));
  }
}

TEST(MultiAction, HasNoNameNeverMergesAndDestroysItsChildren) {
  std::vector<std::string> log;
  auto first = multi(log, {0, 0}, {0, 0});
  auto second = multi(log, {0}, {0});
  EXPECT_EQ(first->name(), nullptr);
  EXPECT_EQ(first->merge(*second), Action::kNotMerged);
  EXPECT_EQ(first->flags(), 0u);
  // `second` is still alive at the comparison below. Its child is named "a" too, so a failed merge
  // that took over or destroyed that child would show up as an extra "~a".
  first.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"~a", "~b"}));
}

}  // namespace

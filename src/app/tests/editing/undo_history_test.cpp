#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/editing/undo_history.h"
#include "props/scene_props.h"

namespace {

// Records its redos, undos and destruction in a shared log by its number.
class LoggedAction final : public Action {
 public:
  LoggedAction(std::vector<std::string>& log, int number, bool noOp = false, const char* label = "Edit")
      : log(log), number(number), label(label) {
    if (noOp) setFlags(NoOp);
  }
  ~LoggedAction() override { log.push_back("~" + std::to_string(number)); }
  int32_t redo() override {
    log.push_back("redo" + std::to_string(number));
    return 0;
  }
  int32_t undo() override {
    log.push_back("undo" + std::to_string(number));
    return 0;
  }
  int32_t merge(const Action& following) override {
    return dynamic_cast<const LoggedAction*>(&following) && mergesFollowing ? kMerged : kNotMerged;
  }
  const char* name() const override { return label; }
  void markUnsaved() { setFlags(flags() | Unsaved); }

  bool mergesFollowing = false;

 private:
  std::vector<std::string>& log;
  const int number;
  const char* label;
};

struct UndoDisplayCall {
  int kind;
  bool camera;
  QString undoText;
  QString redoText;
};

class UndoHistoryTest : public ::testing::Test {
 protected:
  std::unique_ptr<LoggedAction> action(int number, bool noOp = false, const char* label = "Edit") {
    return std::make_unique<LoggedAction>(log, number, noOp, label);
  }
  void pushScene(int first, int last) {
    for (int i = first; i <= last; ++i) history.push(action(i), false);
  }

  std::vector<std::string> log;
  std::vector<UndoDisplayCall> shown;
  UndoHistory history{[this](int kind, bool camera, const QString& undoText, const QString& redoText) {
    shown.push_back({kind, camera, undoText, redoText});
  }};
};

TEST_F(UndoHistoryTest, AFullStackDropsAndDestroysItsOldestAction) {
  struct StackCapacityCase {
    bool camera;
    int capacity;
  };
  for (const StackCapacityCase& c : {StackCapacityCase{false, 50}, StackCapacityCase{true, 100}}) {
    log.clear();
    for (int i = 1; i <= c.capacity + 1; ++i) history.push(action(i), c.camera);
    const UndoStack& stack = history.stack(c.camera);
    EXPECT_EQ(stack.count(), c.capacity);
    EXPECT_EQ(stack.position(), c.capacity);
    ASSERT_EQ(log, std::vector<std::string>{"~1"}) << "camera " << c.camera;
    history.clear();
  }
}

TEST_F(UndoHistoryTest, APushAfterAnUndoDestroysTheRedoTailNewestFirst) {
  pushScene(1, 3);
  history.undo(false);
  history.undo(false);
  history.push(action(4), false);
  EXPECT_EQ(log, (std::vector<std::string>{"undo3", "undo2", "~3", "~2"}));
  EXPECT_EQ(history.stack(false).position(), 2);
  history.redo(false);  // nothing left to redo
  EXPECT_EQ(log.size(), 4u);
}

TEST_F(UndoHistoryTest, ANoOpActionAndASuppressedOneAreDestroyedUnrecorded) {
  history.push(action(1, true), false);
  {
    const UndoHistory::Suppression loading(history);
    history.push(action(2), true);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"~1", "~2"}));
  EXPECT_EQ(history.stack(false).count(), 0);
  EXPECT_EQ(history.stack(true).count(), 0);
  EXPECT_FALSE(history.suppressed());
}

TEST_F(UndoHistoryTest, UndoAndRedoNameTheirNeighboursAndLeaveTheOtherStackAlone) {
  history.push(action(1, false, "Move"), true);
  history.push(action(2, false, nullptr), false);
  history.push(action(3, false, "Rename"), false);
  ASSERT_EQ(shown.back().undoText, "Rename");
  history.undo(false);
  EXPECT_EQ(log.back(), "undo3");
  EXPECT_EQ(shown.back().kind, 1);
  EXPECT_FALSE(shown.back().camera);
  EXPECT_EQ(shown.back().undoText, " ");  // a nameless action
  EXPECT_EQ(shown.back().redoText, "Rename");
  history.undo(false);
  history.undo(false);  // nothing left: only the texts
  EXPECT_EQ(shown.back().undoText, "");
  EXPECT_EQ(shown.back().redoText, " ");
  history.redo(false);
  EXPECT_EQ(shown.back().kind, 2);
  EXPECT_EQ(history.stack(true).position(), 1);
}

TEST_F(UndoHistoryTest, AnActionTheTopMergesIsDestroyed) {
  history.push(action(1), false);
  static_cast<LoggedAction*>(history.stack(false).top())->mergesFollowing = true;
  history.add(action(2));
  EXPECT_EQ(log, std::vector<std::string>{"~2"});
  EXPECT_EQ(history.stack(false).count(), 1);
}

TEST_F(UndoHistoryTest, ASceneSettingChangeIsRecordedOnlyWhenItChangesTheValue) {
  SceneProps props(nullptr);
  EXPECT_FALSE(history.changeSceneProp(props, "camFov", props.camFov(), false));
  EXPECT_FALSE(history.changeSceneProp(props, "noSuchKey", 3, false));
  EXPECT_EQ(history.stack(false).count(), 0);
  EXPECT_TRUE(history.changeSceneProp(props, "camFov", 90.0, true));
  EXPECT_EQ(props.camFov(), 90.0);
  // The second change of the same key merges into the first.
  EXPECT_TRUE(history.changeSceneProp(props, "camFov", 95.0, true));
  EXPECT_EQ(history.stack(true).count(), 1);
  history.undo(true);
  EXPECT_EQ(props.camFov(), 75.0);
}

class SteppedClock final : public UndoClock {
 public:
  int64_t microseconds() const override { return ms * 1000; }
  int64_t ms = 0;
};

// A drag of a field may pause longer than changes merge: held, its changes
// are one step that begins at the press, and one after it is a step again.
TEST_F(UndoHistoryTest, AHeldEditIsOneStepHoweverSlowAndBeginsAStepOfItsOwn) {
  SteppedClock clock;
  UndoHistory timed({}, clock);
  SceneProps props(nullptr);
  const auto change = [&](double fov) {
    clock.ms += 2000;
    EXPECT_TRUE(timed.changeSceneProp(props, "camFov", fov, false));
  };
  change(80.0);
  timed.holdSceneEdit(true);
  for (const double fov : {81.0, 85.0, 90.0}) change(fov);
  timed.holdSceneEdit(false);
  EXPECT_EQ(timed.stack(false).count(), 2);
  change(95.0);
  change(96.0);
  EXPECT_EQ(timed.stack(false).count(), 4);
  for (const double before : {95.0, 90.0, 80.0}) {
    timed.undo(false);
    EXPECT_EQ(props.camFov(), before);
  }
}

// An undo in the middle of a drag ends the hold: the drag's later changes
// do not join the step undone or one before it.
TEST_F(UndoHistoryTest, AnUndoEndsAHeldEdit) {
  SceneProps props(nullptr);
  history.holdSceneEdit(true);
  EXPECT_TRUE(history.changeSceneProp(props, "camFov", 80.0, false));
  history.undo(false);
  EXPECT_TRUE(history.changeSceneProp(props, "camFov", 85.0, false));
  EXPECT_EQ(history.stack(false).count(), 1);
  history.undo(false);
  EXPECT_EQ(props.camFov(), 75.0);
}

TEST_F(UndoHistoryTest, TheSceneCountsAsModifiedUntilUndoneToTheSavedState) {
  EXPECT_FALSE(history.sceneModified());
  pushScene(1, 2);
  EXPECT_TRUE(history.sceneModified());
  history.markSaved();
  EXPECT_FALSE(history.sceneModified());
  history.undo(false);
  EXPECT_TRUE(history.sceneModified());
  history.redo(false);
  EXPECT_FALSE(history.sceneModified());
  history.clear();
  EXPECT_FALSE(history.sceneModified());
}

// An irreversible change (a deletion) empties the scene history: the scene
// differs from the file until it is saved, whatever the history held, and
// undoing camera moves does not change that.
TEST_F(UndoHistoryTest, AnIrreversibleChangeLeavesTheSceneModifiedUntilSaved) {
  struct Before {
    const char* what;
    int edits;
    int undos;
    bool saveFirst;
  };
  for (const Before& c : {Before{"nothing done", 0, 0, false}, Before{"an edit undone", 1, 1, false},
                          Before{"an edit undone after a save", 1, 1, true}, Before{"a saved edit", 1, 0, true}}) {
    history.clear();
    pushScene(1, c.edits);
    if (c.saveFirst) history.markSaved();
    for (int undo = 0; undo < c.undos; ++undo) history.undo(false);
    history.push(action(9), true);
    history.clearScene();
    EXPECT_TRUE(history.sceneModified()) << c.what;
    history.undo(true);
    EXPECT_TRUE(history.sceneModified()) << c.what;
    history.markSaved();
    EXPECT_FALSE(history.sceneModified()) << c.what;
  }
}

// What counts is what a save writes: the camera's steps (the view and the
// cameras are saved) count as the scene's do; a step that changes nothing
// saved (a selection) does not, on either side of the saved state.
TEST_F(UndoHistoryTest, OnlyStepsASaveWritesCountAsModified) {
  struct Steps {
    const char* what;
    std::vector<std::pair<bool, bool>> pushed;  // camera, unsaved
    int undos;
    bool camera;  // which stack the undos take
    bool modified;
  };
  for (const Steps& c : {
           Steps{"a camera move", {{true, false}}, 0, true, true},
           Steps{"a camera move undone", {{true, false}}, 1, true, false},
           Steps{"a selection", {{false, true}}, 0, false, false},
           Steps{"selections around an edit", {{false, true}, {false, false}, {false, true}}, 0, false, true},
           Steps{"the edit undone, a selection left", {{false, true}, {false, false}, {false, true}}, 2, false, false},
       }) {
    history.clear();
    int number = 0;
    for (const auto& [camera, unsaved] : c.pushed) {
      std::unique_ptr<LoggedAction> step = action(++number);
      if (unsaved) step->markUnsaved();
      history.push(std::move(step), camera);
    }
    for (int undo = 0; undo < c.undos; ++undo) history.undo(c.camera);
    EXPECT_EQ(history.sceneModified(), c.modified) << c.what;
  }
  // After a save, undoing a selection made before it changes nothing saved;
  // undoing an edit does.
  history.clear();
  history.push(action(1), false);
  std::unique_ptr<LoggedAction> selection = action(2);
  selection->markUnsaved();
  history.push(std::move(selection), false);
  history.markSaved();
  history.undo(false);
  EXPECT_FALSE(history.sceneModified());
  history.undo(false);
  EXPECT_TRUE(history.sceneModified());

  // A camera slot made or deleted counts until saved, unless a load made it.
  history.clear();
  {
    const UndoHistory::Suppression loading(history);
    history.markCamerasChanged();
  }
  EXPECT_FALSE(history.sceneModified());
  history.markCamerasChanged();
  EXPECT_TRUE(history.sceneModified());
  history.push(action(3), true);
  history.undo(true);
  EXPECT_TRUE(history.sceneModified());
  history.markSaved();
  EXPECT_FALSE(history.sceneModified());
}

TEST_F(UndoHistoryTest, ASavedStateNoUndoCanReachCountsAsUnsaved) {
  // The oldest of 51 edits is dropped but stays applied: undoing the other
  // 50 does not bring back the loaded scene.
  pushScene(1, 51);
  while (history.stack(false).position() > 0) history.undo(false);
  EXPECT_TRUE(history.sceneModified());

  // A save among the undone edits is cut off by a new edit.
  history.clear();
  pushScene(1, 3);
  history.markSaved();
  history.undo(false);
  history.undo(false);
  history.push(action(4), false);
  for (int undos = 0; undos < 3; ++undos) {
    EXPECT_TRUE(history.sceneModified()) << "after " << undos << " undos";
    history.undo(false);
  }

  // A save one step in is still reached after the oldest edit is dropped.
  history.clear();
  pushScene(1, 1);
  history.markSaved();
  pushScene(2, 51);
  while (history.stack(false).position() > 0) history.undo(false);
  EXPECT_FALSE(history.sceneModified());
}

}  // namespace

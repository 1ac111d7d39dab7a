/*
 * Checks the two actions that record value changes: one writes a key of SceneProps, the other
 * holds a list of property changes with the markers they found. Both get their time from a fake
 * clock, so the tests can put two changes inside or outside the merge window without waiting. A
 * scene property is written by redo, whereas a core property is edited first and then handed to
 * the action, so those tests start with undo. Merging folds a later action into an earlier one,
 * which then undoes to the oldest value and redoes to the newest.
 */
#include <gtest/gtest.h>

#include <QVariant>

#include "props/scene_props.h"
#include "undo/property_change_actions.h"
#include "undo_fakes.h"

namespace {

using undo_test::FakeClock;
using undo_test::floatOf;
using undo_test::floatValue;
using undo_test::SceneStatesFixture;

class ScenePropChange : public ::testing::Test {
 protected:
  // The action takes its time while it is being built. The merge test relies on this: it moves the
  // clock between two constructions and never calls redo.
  std::unique_ptr<ScenePropChangeAction> change(const char* key, const QVariant& value) {
    return std::make_unique<ScenePropChangeAction>(props, key, value, clock);
  }

  SceneProps props{nullptr};
  FakeClock clock;
};

TEST_F(ScenePropChange, SetsTheKeyAndRestoresTheValueItReplaced) {
  auto action = change("camFov", 90.0);
  EXPECT_STREQ(action->name(), "Change 'Camera Field of View'");
  EXPECT_EQ(action->redo(), 0);
  EXPECT_EQ(props.camFov(), 90.0);
  EXPECT_EQ(action->undo(), 0);
  // 75 is what a new SceneProps holds, so the undo has to return the value that was there before
  // redo wrote 90.
  EXPECT_EQ(props.camFov(), 75.0);
}

TEST_F(ScenePropChange, MergesChangesOfOneKeyWithinTheWindowOfTheLastChange) {
  struct Case {
    const char* key;
    int64_t delayMs;
    bool merges;
  };
  // A gap of 1000 ms still merges and one of 1100 ms does not. A clock that was set back gives a
  // negative gap, here -5000 ms, and that counts as inside the window. Another key does not merge
  // even after 10 ms.
  for (const Case& c : {Case{"camFov", 900, true}, Case{"camFov", 1000, true}, Case{"camFov", 1100, false},
                        Case{"camFov", -5000, true}, Case{"camZoomFactor", 10, false}}) {
    // Resets the time for each case, and leaves room for the case that goes back by 5000 ms.
    clock.setMs(10'000);
    auto first = change("camFov", 80.0);
    clock.advanceMs(c.delayMs);
    auto second = change(c.key, 85.0);
    EXPECT_EQ(first->merge(*second) == Action::kMerged, c.merges) << c.key << " after " << c.delayMs;
  }
}

TEST_F(ScenePropChange, AMergedStepUndoesToTheValueBeforeTheFirstChange) {
  auto first = change("camFov", 80.0);
  first->redo();
  clock.advanceMs(900);
  auto second = change("camFov", 85.0);
  second->redo();
  ASSERT_EQ(first->merge(*second), Action::kMerged);
  // The window moves with every merged change.
  clock.advanceMs(900);
  // This change comes 1800 ms after the first but 900 ms after the second. It merges because the
  // first action took over the time of the second when it absorbed it.
  auto third = change("camFov", 88.0);
  third->redo();
  ASSERT_EQ(first->merge(*third), Action::kMerged);

  first->undo();
  EXPECT_EQ(props.camFov(), 75.0);
  first->redo();
  EXPECT_EQ(props.camFov(), 88.0);
}

TEST_F(ScenePropChange, RefusesAKeyTheSettingsDoNotDeclare) {
  auto action = change("noSuchKey", 1.0);
  EXPECT_STREQ(action->name(), "Change ''");
  EXPECT_EQ(action->redo(), 1);
  EXPECT_EQ(action->undo(), 1);
  // QObject::setProperty adds a dynamic property when the name is not declared, so the action has
  // to refuse the key before it writes. An empty list shows that neither redo nor undo got that
  // far.
  EXPECT_TRUE(props.dynamicPropertyNames().isEmpty());
}

TEST_F(ScenePropChange, NeverMergesAnotherKindOfAction) {
  SceneStatesFixture f;
  auto action = change("camFov", 80.0);
  // Built at the same clock time as the first action, so the kind of action is what prevents the
  // merge.
  CorePropsChangeAction other(f.model, clock);
  EXPECT_EQ(action->merge(other), Action::kNotMerged);
}

class CorePropsChange : public ::testing::Test {
 protected:
  std::unique_ptr<CorePropsChangeAction> action() { return std::make_unique<CorePropsChangeAction>(f.model, clock); }

  // Records a change of `key` from its current value to `value`, as the
  // property-edit bracket does around an edit.
  void edit(CorePropsChangeAction& a, const char* key, float value) {
    kldx::Property& p = f.props[key];
    // Must be read before setValue, or the change would have the new value on both sides and undo
    // would do nothing.
    const kldx::Variant old = p.value();
    p.setValue(floatValue(value));
    a.addChange(&p, old, p.value(), f.model.store().kindOfProperty(p));
  }

  SceneStatesFixture f;
  FakeClock clock;
};

TEST_F(CorePropsChange, NamesItselfAfterTheFirstPropertyInItsDisplayMode) {
  auto a = action();
  // With no changes recorded there is no property to name, and the name stays empty.
  a->updateName();
  EXPECT_STREQ(a->name(), "");

  edit(*a, "light_intensity", 1.0f);
  a->updateName();
  EXPECT_STREQ(a->name(), "Change 'Intensity'");

  edit(*a, "light_size", 2.0f);
  edit(*a, "env_rotation", 3.0f);
  edit(*a, "misc", 4.0f);
  a->updateName();
  // Four changes are recorded: the first gives the label and the other three are counted.
  EXPECT_STREQ(a->name(), "Change 'Intensity' and 3 more");

  // The label follows the display mode at the time of updateName, so the same recorded change now
  // reads "Luminance".
  f.props["light_intensity"].setDisplayMode(2);
  a->updateName();
  EXPECT_STREQ(a->name(), "Change 'Luminance' and 3 more");
}

TEST_F(CorePropsChange, RecordingMarksThePropertyAndItsKindModified) {
  auto a = action();
  // A change without a property is dropped, so later code can use the property of any recorded
  // change.
  a->addChange(nullptr, floatValue(0), floatValue(1), SubStateType::Lights);
  EXPECT_EQ(a->changes().count(), 0);

  edit(*a, "light_intensity", 1.0f);
  edit(*a, "light_size", 2.0f);
  EXPECT_TRUE(f.props["light_intensity"].flags() & kldx::Property::Modified);
  EXPECT_TRUE(f.modified(SubStateType::Lights));
  EXPECT_EQ(f.model.refreshCount, 1);  // once, when the marker changed
  // The first change found the lights marker clear and set it, so the second one found it set.
  // Undo needs these two answers to decide what to do with the marker.
  EXPECT_FALSE(a->changes()[0].kindWasModified);
  EXPECT_TRUE(a->changes()[1].kindWasModified);

  // A property of no kind touches no marker.
  edit(*a, "misc", 3.0f);
  EXPECT_EQ(f.model.store().kindFlags, (std::array<uint32_t, kSubStateTypeCount>{1, 0, 0, 0, 0}));
}

TEST_F(CorePropsChange, ATransientPropertyIsMarkedModifiedOnlyByRedo) {
  auto a = action();
  edit(*a, "debug_view", 1.0f);
  EXPECT_FALSE(f.props["debug_view"].flags() & kldx::Property::Modified);
  // The edit already put the value in place when it was recorded, so an undo has to come before
  // the redo.
  a->undo();
  a->redo();
  EXPECT_TRUE(f.props["debug_view"].flags() & kldx::Property::Modified);
}

TEST_F(CorePropsChange, UndoAndRedoSwapValuesFlagsAndStoreRecords) {
  kldx::Property& intensity = f.props["light_intensity"];
  kldx::Property& misc = f.props["misc"];
  // misc is marked before its edit and intensity is not. After undo each must have the flag it
  // started with, so clearing both would be wrong.
  misc.setFlags(misc.flags() | kldx::Property::Modified);
  auto a = action();
  edit(*a, "light_intensity", 5.0f);
  edit(*a, "misc", 6.0f);

  a->undo();
  EXPECT_EQ(floatOf(intensity), 0.0f);
  EXPECT_EQ(floatOf(misc), 0.0f);
  EXPECT_FALSE(intensity.flags() & kldx::Property::Modified);
  EXPECT_TRUE(misc.flags() & kldx::Property::Modified);
  EXPECT_FALSE(f.modified(SubStateType::Lights));
  // misc belongs to no kind, so intensity is the one property that reaches the store.
  EXPECT_EQ(f.model.store().recorded, (std::vector<kldx::Property*>{&intensity}));
  // The store hears the value the undo replaced.
  EXPECT_EQ(f.model.store().liveContents.values[kindIndex(SubStateType::Lights)].at(&intensity).asFloat(), 0.0f);

  EXPECT_EQ(a->redo(), 0);
  EXPECT_EQ(floatOf(intensity), 5.0f);
  EXPECT_TRUE(intensity.flags() & kldx::Property::Modified);
  EXPECT_EQ(f.model.store().liveContents.values[kindIndex(SubStateType::Lights)].at(&intensity).asFloat(), 5.0f);
}

TEST_F(CorePropsChange, UndoKeepsAKindMarkerOnlyWhenEveryChangeFoundItSet) {
  auto a = action();
  f.model.store().kindFlags[kindIndex(SubStateType::Environment)] = SubStatesManager::Modified;
  edit(*a, "env_rotation", 1.0f);  // found the marker set
  f.model.store().kindFlags[kindIndex(SubStateType::Environment)] = 0;
  edit(*a, "env_rotation", 2.0f);  // found it clear
  f.model.store().kindFlags[kindIndex(SubStateType::PostProcessing)] = SubStatesManager::Modified;
  edit(*a, "post_exposure", 3.0f);

  // One change that found the marker clear is enough for undo to clear it. Environment has one of
  // each and ends up clear, while the single post-processing change found its marker set and keeps
  // it.
  a->undo();
  EXPECT_FALSE(f.modified(SubStateType::Environment));
  EXPECT_TRUE(f.modified(SubStateType::PostProcessing));
  // A property edited twice returns to its value before the first edit.
  EXPECT_EQ(floatOf(f.props["env_rotation"]), 0.0f);
}

TEST_F(CorePropsChange, MergesTheSamePropertiesInTheSameOrderWithinTheWindow) {
  struct Case {
    std::vector<const char*> following;
    int64_t delayMs;
    bool merges;
  };
  // The limit is inclusive: 1000 ms merges and 1001 ms does not. The same two properties in
  // another order, or just one of them, do not merge even after 10 ms.
  const Case cases[] = {
      {{"light_intensity", "light_size"}, 1000, true},
      {{"light_intensity", "light_size"}, 1001, false},
      {{"light_size", "light_intensity"}, 10, false},
      {{"light_intensity"}, 10, false},
  };
  for (const Case& c : cases) {
    auto first = action();
    edit(*first, "light_intensity", 1.0f);
    edit(*first, "light_size", 1.0f);
    clock.advanceMs(c.delayMs);
    auto next = action();
    for (const char* key : c.following) edit(*next, key, 2.0f);
    EXPECT_EQ(first->merge(*next) == Action::kMerged, c.merges) << c.following.size() << " after " << c.delayMs;
  }
}

TEST_F(CorePropsChange, AMergedStepUndoesToTheStateBeforeItsFirstEdit) {
  auto first = action();
  edit(*first, "light_intensity", 1.0f);
  clock.advanceMs(600);
  auto next = action();
  edit(*next, "light_intensity", 2.0f);
  ASSERT_EQ(first->merge(*next), Action::kMerged);
  // The last edit is 1200 ms after the first, more than the window allows, but 600 ms after the
  // one merged before it.
  clock.advanceMs(600);
  auto last = action();
  edit(*last, "light_intensity", 3.0f);
  ASSERT_EQ(first->merge(*last), Action::kMerged);

  first->undo();
  EXPECT_EQ(floatOf(f.props["light_intensity"]), 0.0f);
  // The later edits found the flag and the marker already set by the first. The merged step must
  // keep what the first edit found, or this undo would leave them set.
  EXPECT_FALSE(f.props["light_intensity"].flags() & kldx::Property::Modified);
  EXPECT_FALSE(f.modified(SubStateType::Lights));
  first->redo();
  EXPECT_EQ(floatOf(f.props["light_intensity"]), 3.0f);
}

TEST_F(CorePropsChange, AUnionMergeCollectsEveryPropertyWhateverTheTime) {
  auto pending = action();
  // Lifts the limits of an ordinary merge: the step below comes 60 seconds later, has its
  // properties in another order and brings one more.
  pending->setUnionMerge(true);
  edit(*pending, "light_intensity", 1.0f);
  edit(*pending, "light_size", 1.0f);
  pending->updateName();
  clock.advanceMs(60'000);
  auto step = action();
  edit(*step, "light_size", 2.0f);
  edit(*step, "env_rotation", 2.0f);
  edit(*step, "light_intensity", 2.0f);

  ASSERT_EQ(pending->merge(*step), Action::kMerged);
  // No updateName call follows the merge, so the merge itself has to refresh the name from "and 1
  // more".
  EXPECT_STREQ(pending->name(), "Change 'Intensity' and 2 more");
  ASSERT_EQ(pending->changes().count(), 3);
  // Properties already collected keep their places, and the new one goes to the end.
  EXPECT_EQ(pending->changes()[2].property, &f.props["env_rotation"]);

  // light_size went from 0 to 1 in the first action and from 1 to 2 in the second. The merged
  // change keeps the old 0 and the new 2, so it skips the 1 in both directions.
  pending->undo();
  for (const char* key : {"light_intensity", "light_size", "env_rotation"}) {
    EXPECT_EQ(floatOf(f.props[key]), 0.0f) << key;
  }
  EXPECT_FALSE(f.modified(SubStateType::Lights));
  EXPECT_FALSE(f.modified(SubStateType::Environment));
  pending->redo();
  for (const char* key : {"light_intensity", "light_size", "env_rotation"}) {
    EXPECT_EQ(floatOf(f.props[key]), 2.0f) << key;
  }
}

}  // namespace

// The animation tree on the program's own renderer: a timeline of all three
// tracks saved into a configuration file and opened again, and the undo
// record of a timeline edit.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

#include "anim/camera_animation.h"
#include "app/timeline/animation_editor_change_action.h"
#include "sample_scene_app_fixture.h"

namespace {

class TimelineClock final : public UndoClock {
 public:
  int64_t microseconds() const override { return ms * 1000; }
  int64_t ms = 5000;
};

class TimelineConfigTest : public SampleSceneAppTest {
 protected:
  // A slot recorded over `seconds` from the present view.
  CameraConfig* recordedSlot(const QString& name, float seconds) {
    CameraConfig* slot = app->addCameraSlot(name);
    EXPECT_TRUE(slot);
    CameraKeyframe later = slot->keyframes.front();
    later[kCameraKeyframeTime] = seconds * 1000.0f;
    slot->keyframes.push_back(later);
    return slot;
  }
  // Scene track: a pause and the scene animation playing all but the camera,
  // without frame interpolation;
  // camera track: shot, eased transition, shot (trimmed, linear path),
  // pause; sun track: a pause, switched off. Thirty frames a second.
  void buildTimeline() {
    AnimationTracks& tree = app->animationTracks();
    NullAnimation* hold = app->createNullAnimation();
    hold->setSpan(0.0, 2.0);
    tree.scene->insertAnimation(hold, 0);
    tree.sceneAnimation->useFlags =
        SceneAnimation::DefaultUseFlags & ~(SceneAnimation::UseCamera | SceneAnimation::UseFrameInterpolation);
    CameraAnimation* walk = app->createCameraAnimation(recordedSlot("Walk", 3.0f));
    CameraAnimation* run = app->createCameraAnimation(recordedSlot("Run", 4.0f));
    run->bendiness = 0.0f;
    run->setTrimStart(0.5);
    CameraTransitionAnimation* transition = app->createCameraTransitionAnimation(walk, run);
    transition->setSpan(0.0, 1.5);
    transition->easing = 2;
    NullAnimation* rest = app->createNullAnimation();
    rest->setSpan(0.0, 0.75);
    for (Animation* item : std::initializer_list<Animation*>{walk, transition, run, rest})
      tree.cameras->insertAnimation(item, -1);
    NullAnimation* dusk = app->createNullAnimation();
    dusk->setSpan(0.0, 1.25);
    tree.sun->insertAnimation(dusk, 0);
    tree.sun->setEnabled(false);
    tree.root->setFps(30.0, false);
  }
  // What the tracks hold, one line an item.
  std::string describe() {
    std::string text;
    const AnimationTracks& tree = app->animationTracks();
    for (const AnimationGroupSequential* track : {tree.scene, tree.cameras, tree.sun}) {
      text += track->objectName().toStdString() + (track->isEnabled() ? "" : " (off)") + ":\n";
      for (const Animation* item : track->children()) {
        text += " " + std::string(item->metaObject()->className()) + " " + std::to_string(item->duration()) + " " +
                std::to_string(item->trimStart());
        if (const auto* shot = qobject_cast<const CameraAnimation*>(item))
          text += " " + shot->objectName().toStdString() + " bend " + std::to_string(shot->bendiness);
        if (const auto* t = qobject_cast<const CameraTransitionAnimation*>(item))
          text += " from " + t->fromCamera()->objectName().toStdString() + " to " +
                  t->toCamera()->objectName().toStdString() + " easing " + std::to_string(t->easing);
        if (const auto* scene = qobject_cast<const SceneAnimation*>(item))
          text += " flags " + std::to_string(scene->useFlags);
        text += "\n";
      }
    }
    return text + "fps " + std::to_string(tree.root->fps()) + "\n";
  }
};

TEST_F(TimelineConfigTest, AThreeTrackTimelineComesBackFromItsConfigurationFile) {
  buildTimeline();
  const std::string built = describe();
  EXPECT_NE(built.find("CameraTransitionAnimation 1.500000 0.000000 from Walk to Run easing 2"), std::string::npos)
      << built;
  const QString config = dir.filePath("timeline.pellorn");
  ASSERT_TRUE(app->configFiles().onFileSaveConfigAs(config));
  QFile file(config);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
  ASSERT_EQ(json["animation_tracks"].toArray().size(), 3);
  EXPECT_EQ(json["animation_fps"].toDouble(), 30.0);

  // Opening it loads the scene again, which starts the tracks afresh.
  ASSERT_TRUE(app->onFileOpen(config));
  EXPECT_EQ(describe(), built);
  // The shots play their slots.
  const AnimationTracks& tree = app->animationTracks();
  const auto* walk = qobject_cast<const CameraAnimation*>(tree.cameras->children().front());
  ASSERT_TRUE(walk && walk->camera);
  EXPECT_EQ(walk->camera, app->findCameraByName("Walk"));
}

// The render setup offers the timeline root's frames and rate: from its
// trimmed start to its trimmed end, at its frames per second; without a
// timeline, the scene's own (still) range.
TEST_F(TimelineConfigTest, TheRenderSetupOffersTheTimelineRootsFramesAndRate) {
  RenderSetupServices& setup = *app->renderSetupServices();
  const AnimationFrames still = setup.animationFrames();
  EXPECT_EQ(still.first, 0);
  EXPECT_EQ(still.last, 0);
  buildTimeline();
  // 8.75 seconds of camera track at 30 frames a second.
  const AnimationFrames whole = setup.animationFrames();
  EXPECT_EQ(whole.first, 0);
  EXPECT_NEAR(whole.last, 263, 1);
  EXPECT_EQ(whole.fps, 30.0);
  AnimationTracks& tree = app->animationTracks();
  tree.root->setTrimStart(1.0);
  tree.root->setTrimEnd(0.5);
  const AnimationFrames trimmed = setup.animationFrames();
  EXPECT_EQ(trimmed.first, 30);
  EXPECT_EQ(trimmed.last, whole.last - 15);
}

// An edit is one undo step, quick edits in a row merge, and undo and redo
// bring back the tracks' texts exactly.
TEST_F(TimelineConfigTest, AnEditIsOneUndoStepAndQuickEditsMerge) {
  buildTimeline();
  TimelineClock clock;
  CameraTransitionAnimation* transition = nullptr;
  const auto findTransition = [this, &transition] {
    for (Animation* item : app->animationTracks().cameras->children())
      if (auto* found = qobject_cast<CameraTransitionAnimation*>(item)) transition = found;
    ASSERT_TRUE(transition);
  };
  findTransition();
  const KUtils::CharString original = app->animationSnapshot();
  const int steps = app->undoHistory().stack(false).count();
  {
    const AnimationEditorChangeScope unchanged(*app, nullptr, "Changing animation duration", false, true, clock);
  }
  EXPECT_EQ(app->undoHistory().stack(false).count(), steps) << "nothing changed";

  struct MergeCase {
    int64_t afterMs;
    bool merged;
  };
  for (const MergeCase& c : {MergeCase{1000, true}, MergeCase{1001, false}}) {
    SCOPED_TRACE(c.afterMs);
    findTransition();
    const int before = app->undoHistory().stack(false).count();
    {
      const AnimationEditorChangeScope first(*app, nullptr, "Changing animation duration", false, true, clock);
      transition->setSpan(0.0, transition->duration() + 1.0);
    }
    clock.ms += c.afterMs;
    {
      const AnimationEditorChangeScope second(*app, nullptr, "Changing animation duration", false, true, clock);
      transition->setSpan(0.0, transition->duration() + 1.0);
    }
    clock.ms += 5000;
    EXPECT_EQ(app->undoHistory().stack(false).count(), before + (c.merged ? 1 : 2));
  }
  // Adding items never merges.
  auto adding = std::make_unique<AnimationEditorChangeAction>(*app, nullptr, "Adding animation camera", true, clock);
  auto next = std::make_unique<AnimationEditorChangeAction>(*app, nullptr, "Adding animation camera", true, clock);
  EXPECT_EQ(adding->merge(*next), Action::kNotMerged);

  const KUtils::CharString edited = app->animationSnapshot();
  for (int i = 0; i < 3; ++i) app->undoHistory().undo(false);
  EXPECT_TRUE(app->animationSnapshot() == original);
  findTransition();
  EXPECT_DOUBLE_EQ(transition->duration(), 1.5);
  for (int i = 0; i < 3; ++i) app->undoHistory().redo(false);
  const KUtils::CharString redone = app->animationSnapshot();
  ASSERT_TRUE(redone.ptr() && edited.ptr());
  EXPECT_EQ(std::string(redone.ptr()), std::string(edited.ptr()));
}

}  // namespace

// The application's timeline: the animation tree made with the
// application, the scene track refilled for each loaded scene, the scene's
// own animation played as the scene track's time moves, and the tree's root
// as the animation bar's playback.
#include "app/timeline/app_timeline.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>

#include <cmath>
#include <utility>

#include "anim/camera_animation.h"
#include "app/timeline/timeline_editing.h"
#include "app/tirsel_app.h"
#include "gui/animation_bar.h"
#include "gui/main_window/tirsel_main_window.h"

AppTimeline::AppTimeline(TirselApp& app_, AppSceneStates& sceneStates_, TimelineRenderLinks links_)
    : app(app_),
      sceneStates(sceneStates_),
      links(std::move(links_)),
      tracks(std::make_unique<AnimationTracks>(&app)),
      playback(std::make_unique<MainAnimationPlayback>(*tracks->root, app, links)),
      timelineEditing(std::make_unique<TimelineEditing>(app)),
      timelineAnimation(playback.get()) {
  QObject::connect(tracks->sceneAnimation, &Animation::timeChanged, &app,
                   [this](double time) { onSceneAnimationTime(time); });
  QObject::connect(tracks->sunAnimation, &Animation::timeChanged, &app,
                   [this](double time) { onSunAnimationTime(time); });
  // The vegetation's sway follows the timeline, so that a frame of an
  // animation shows the same sway however it was reached.
  QObject::connect(tracks->root, &Animation::timeChanged, &app, [this](double time) {
    if (ViewportRendering* renderer = app.viewportRenderer()) renderer->setWindTime(time);
  });
}

AppTimeline::~AppTimeline() = default;

bool AppTimeline::advance(bool previewing) {
  if (!timelineAnimation || !animationPlaying || previewing) {
    // The next advance counts from the start of playing, not from the last
    // frame that played.
    timelineClock.invalidate();
    return false;
  }
  const double seconds = timelineClock.isValid() ? static_cast<double>(timelineClock.nsecsElapsed() / 1000) * 1e-6 : 0.0;
  timelineClock.start();
  timelineAnimation->advance(seconds);
  // A timeline that does not loop stops at its end.
  return timelineAtPlayEnd();
}

void AppTimeline::resetSceneAnimation() {
  ViewportRendering* renderer = app.viewportRenderer();
  tracks->sceneLoaded(renderer->animationTimeRange());
  SceneAnimation& scene = *tracks->sceneAnimation;
  const int32_t original = renderer->originalSceneCamera();
  if (original >= 0) scene.cameras.push_back({original, QStringLiteral("Original Camera")});
  for (const auto& [camera, name] : renderer->sceneCameras())
    if (camera != original) scene.cameras.push_back({camera, name});
  // The timeline counts the scene's own frames.
  if (const double rate = renderer->animationFrameRate(); rate > 0.0) tracks->root->setFps(rate, false);
  scene.setTime(scene.start(), true);
}

void AppTimeline::onSceneAnimationTime(double time) {
  ViewportRendering* renderer = app.viewportRenderer();
  const SceneAnimation& scene = *tracks->sceneAnimation;
  const bool drivesCamera = scene.usedCamUID() >= 0 && (scene.useFlags & SceneAnimation::UseCamera) != 0;
  if (drivesCamera && scene.duration() > 0.0 && renderer->activeSceneCamera() != scene.usedCamUID())
    renderer->setActiveSceneCamera(scene.usedCamUID());
  renderer->setAnimationTime(time, static_cast<uint32_t>(scene.useFlags));
}

namespace {

// The timeline's frame 0 in the scene's own frame numbers.
int sceneFrameOffset(const AnimationTracks& tree) {
  return static_cast<int>(std::lround(tree.sceneAnimation->start() * tree.root->fps()));
}

}  // namespace

void AppTimeline::setTimelineFrame(int frame, bool force) {
  tracks->root->setFrame(frame - sceneFrameOffset(*tracks), force);
}

int AppTimeline::timelineFirstFrame() const {
  return sceneFrameOffset(*tracks) + tracks->root->startFrame() + tracks->root->trimStartFrames();
}

int AppTimeline::timelineLastFrame() const { return timelineFirstFrame() + tracks->root->trimmedDurationFrames(); }

std::optional<AnimationFrames> AppTimeline::timelineFrames() const {
  if (!(tracks->root->duration() > 0.0)) return std::nullopt;
  return AnimationFrames{timelineFirstFrame(), timelineLastFrame(), tracks->root->fps()};
}

namespace {

// The trimmed span of an animation, in its own times.
std::pair<double, double> playedSpan(const Animation& animation) {
  const double first = animation.start() + animation.trimStart();
  return {first, first + animation.trimmedDuration()};
}

}  // namespace

bool AppTimeline::timelineAtPlayEnd() const {
  const Animation& root = *tracks->root;
  if (root.isLooping() || root.isUnclamped() || !(root.trimmedDuration() > 0.0)) return false;
  const auto [first, last] = playedSpan(root);
  // Played backwards, the end is the start.
  return root.isReversed() ? root.time() <= first : root.time() >= last;
}

void AppTimeline::restartTimelineAtEnd() {
  if (!timelineAtPlayEnd()) return;
  const auto [first, last] = playedSpan(*tracks->root);
  tracks->root->setTime(tracks->root->isReversed() ? last : first, false);
}

bool AppTimeline::sceneAnimated() const { return tracks->sceneAnimation->duration() > 0.0; }

AnimationPlayback* AppTimeline::mainAnimation() { return playback.get(); }

AnimationEditing* AppTimeline::animationEditing() { return timelineEditing.get(); }

kldx::AnimationEditorState AppTimeline::animationEditorState() const {
  kldx::AnimationEditorState state = configEditorSettings;
  state.currentTime = tracks->root->time();
  state.playbackSpeed = tracks->root->speed();
  const TirselMainWindow* window = app.window();
  if (const AnimationBar* bar = window ? window->animationControls() : nullptr) {
    state.shotMode = bar->shotButton()->isChecked();
    state.autoTransition = bar->autoTransitionBox()->isChecked();
    state.timeDisplay = bar->timeDisplayBox()->currentData().toInt();
    state.snapFrames = bar->snapBox()->value();
  }
  return state;
}

void AppTimeline::restoreAnimationEditorState(const kldx::AnimationEditorState& state) {
  configEditorSettings = state;
  Animation& root = *tracks->root;
  root.setSpeed(state.playbackSpeed);
  if (state.defaultFps > 0.0) root.setFps(state.defaultFps, false);
  root.setTime(state.currentTime, true);
  TirselMainWindow* window = app.window();
  AnimationBar* bar = window ? window->animationControls() : nullptr;
  if (!bar) return;
  window->syncAnimationControls(animationPlaying);
  bar->refreshFps();
  // The bar's boxes hand their values on to the timeline editor.
  for (QRadioButton* mode : bar->findChildren<QRadioButton*>())
    if ((mode == bar->shotButton()) == state.shotMode) mode->setChecked(true);
  bar->autoTransitionBox()->setChecked(state.autoTransition);
  if (const int shown = bar->timeDisplayBox()->findData(state.timeDisplay); shown >= 0)
    bar->timeDisplayBox()->setCurrentIndex(shown);
  if (state.snapFrames > 0) bar->snapBox()->setValue(state.snapFrames);
}

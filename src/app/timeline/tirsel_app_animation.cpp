// The application's animation tree: the scene track refilled for each
// loaded scene, the scene's own animation played as the scene track's time
// moves, and the tree's root as the animation bar's playback.
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>

#include <cmath>
#include <utility>

#include "anim/camera_animation.h"
#include "app/timeline/main_animation_playback.h"
#include "app/timeline/timeline_editing.h"
#include "app/tirsel_app.h"
#include "gui/animation_bar.h"
#include "gui/tirsel_main_window.h"

// The file's own render camera, when there is one (an id of 0 or more), goes first in the list,
// and the loop skips it so that it appears once.
void TirselApp::resetSceneAnimation() {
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

void TirselApp::onSceneAnimationTime(double time) {
  const SceneAnimation& scene = *tracks->sceneAnimation;
  // The renderer's camera changes only if the track names one, its flags include cameras and the
  // scene has a duration. Comparing with the active camera first avoids setting the same one at
  // each time step.
  const bool drivesCamera = scene.usedCamUID() >= 0 && (scene.useFlags & SceneAnimation::UseCamera) != 0;
  if (drivesCamera && scene.duration() > 0.0 && renderer->activeSceneCamera() != scene.usedCamUID())
    renderer->setActiveSceneCamera(scene.usedCamUID());
  renderer->setAnimationTime(time, static_cast<uint32_t>(scene.useFlags));
}

namespace {

// The timeline's frame 0 in the scene's own frame numbers.
int sceneFrameOffset(const AnimationTracks& tree) {
  // Rounded, not truncated: a start of 1 s at 29.97 fps is frame 30, not 29.
  return static_cast<int>(std::lround(tree.sceneAnimation->start() * tree.root->fps()));
}

}  // namespace

void TirselApp::setTimelineFrame(int frame, bool force) {
  // Takes a frame in the scene's numbering: with an offset of 30, frame 36 is the root's frame 6.
  tracks->root->setFrame(frame - sceneFrameOffset(*tracks), force);
}

int TirselApp::timelineFirstFrame() const {
  return sceneFrameOffset(*tracks) + tracks->root->startFrame() + tracks->root->trimStartFrames();
}

// The first frame plus the whole trimmed length: 100 frames from 35 end at 135, not 134.
int TirselApp::timelineLastFrame() const { return timelineFirstFrame() + tracks->root->trimmedDurationFrames(); }

std::optional<AnimationFrames> TirselApp::timelineFrames() const {
  // Written as a negation so that a NaN duration also gives no frames.
  if (!(tracks->root->duration() > 0.0)) return std::nullopt;
  return AnimationFrames{timelineFirstFrame(), timelineLastFrame(), tracks->root->fps()};
}

namespace {

// The trimmed span of an animation, in its own times.
std::pair<double, double> playedSpan(const Animation& animation) {
  // A start of 1, a trim of 0.5 and a trimmed duration of 4 give 1.5 to 5.5.
  const double first = animation.start() + animation.trimStart();
  return {first, first + animation.trimmedDuration()};
}

}  // namespace

bool TirselApp::timelineAtPlayEnd() const {
  const Animation& root = *tracks->root;
  // A looping or unclamped root has no end to rest at, and in an empty span the start and end
  // would coincide.
  if (root.isLooping() || root.isUnclamped() || !(root.trimmedDuration() > 0.0)) return false;
  const auto [first, last] = playedSpan(root);
  // Played backwards, the end is the start.
  return root.isReversed() ? root.time() <= first : root.time() >= last;
}

void TirselApp::restartTimelineAtEnd() {
  if (!timelineAtPlayEnd()) return;
  const auto [first, last] = playedSpan(*tracks->root);
  // Over a span of 1.5 to 5.5, forward play resumes from 1.5 and reversed play from 5.5. A
  // playhead short of its end was left alone above.
  tracks->root->setTime(tracks->root->isReversed() ? last : first, false);
}

bool TirselApp::sceneAnimated() const { return tracks->sceneAnimation->duration() > 0.0; }

AnimationPlayback* TirselApp::mainAnimation() { return playback.get(); }

AnimationEditing* TirselApp::animationEditing() { return timelineEditing.get(); }

kldx::AnimationEditorState TirselApp::animationEditorState() const {
  // Starts from the settings last restored, so values not read below survive, as do the bar's own
  // when there is no window.
  kldx::AnimationEditorState state = configEditorSettings;
  state.currentTime = tracks->root->time();
  state.playbackSpeed = tracks->root->speed();
  if (const AnimationBar* bar = mainWindow ? mainWindow->animationControls() : nullptr) {
    state.shotMode = bar->shotButton()->isChecked();
    state.autoTransition = bar->autoTransitionBox()->isChecked();
    state.timeDisplay = bar->timeDisplayBox()->currentData().toInt();
    state.snapFrames = bar->snapBox()->value();
  }
  return state;
}

void TirselApp::restoreAnimationEditorState(const kldx::AnimationEditorState& state) {
  // Kept before the bar is looked up, so a run without a window still reports these settings from
  // animationEditorState.
  configEditorSettings = state;
  Animation& root = *tracks->root;
  root.setSpeed(state.playbackSpeed);
  // A rate of 0 or less leaves the root's present one in place.
  if (state.defaultFps > 0.0) root.setFps(state.defaultFps, false);
  root.setTime(state.currentTime, true);
  AnimationBar* bar = mainWindow ? mainWindow->animationControls() : nullptr;
  if (!bar) return;
  mainWindow->syncAnimationControls(animationPlaying);
  bar->refreshFps();
  // The bar's boxes hand their values on to the timeline editor.
  for (QRadioButton* mode : bar->findChildren<QRadioButton*>())
    if ((mode == bar->shotButton()) == state.shotMode) mode->setChecked(true);
  bar->autoTransitionBox()->setChecked(state.autoTransition);
  // findData gives -1 for a value the box does not offer; passing that on would clear the
  // selection.
  if (const int shown = bar->timeDisplayBox()->findData(state.timeDisplay); shown >= 0)
    bar->timeDisplayBox()->setCurrentIndex(shown);
  if (state.snapFrames > 0) bar->snapBox()->setValue(state.snapFrames);
}

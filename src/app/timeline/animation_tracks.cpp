/*
 * Builds the track tree and refills it as scenes come and go. The scene and sun animations live as
 * long as the tree's owner, so emptying a track only takes them off, and the callers insert them
 * again.
 */
#include "app/timeline/animation_tracks.h"

namespace {

AnimationGroupSequential* makeTrack(QObject* owner, const char* name) {
  auto* track = new AnimationGroupSequential(owner);
  track->setObjectName(QString::fromLatin1(name));
  return track;
}

}  // namespace

AnimationTracks::AnimationTracks(QObject* owner)
    : root(new AnimationGroupParallel(owner)),
      scene(makeTrack(owner, "Scene Animation")),
      cameras(makeTrack(owner, "Cameras Animation")),
      sun(makeTrack(owner, "Sun Animation")),
      sceneAnimation(new SceneAnimation(owner)),
      sunAnimation(new SunAnimation(owner)) {
  scene->setUnclamped(true);
  scene->insertAnimation(sceneAnimation, -1);
  sun->insertAnimation(sunAnimation, -1);
  for (AnimationGroupSequential* track : {scene, cameras, sun}) root->insertAnimation(track, -1);
}

void AnimationTracks::clear(AnimationGroupSequential& track) {
  // Copied before the reset, since the track no longer lists its items afterwards.
  const QList<Animation*> items = track.children();
  track.reset();
  // These two are kept because the class's constant pointers to them are used again for the next
  // scene.
  for (Animation* item : items)
    if (item != sceneAnimation && item != sunAnimation) delete item;
}

void AnimationTracks::sceneLoaded(const std::optional<std::pair<double, double>>& range) {
  clear(*scene);
  scene->insertAnimation(sceneAnimation, -1);
  sceneAnimation->reset();
  // The span takes a start and a length: a range of 2 to 5 gives 2 and 3.
  if (range) sceneAnimation->setSpan(range->first, range->second - range->first);
}

void AnimationTracks::sceneCleared() {
  clear(*cameras);
  resetSun();
}

void AnimationTracks::resetSun() {
  sunAnimation->reset();
  clear(*sun);
  sun->insertAnimation(sunAnimation, -1);
}

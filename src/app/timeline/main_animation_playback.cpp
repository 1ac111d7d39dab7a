/*
 * Forwards the playback interface to the root animation, the application and the render links, and
 * keeps no playback state of its own; the objects it refers to have to outlive it.
 */
#include "app/timeline/main_animation_playback.h"

#include "anim/animation.h"
#include "app/tirsel_app.h"

void MainAnimationPlayback::advance(double seconds) { root.advance(seconds); }

double MainAnimationPlayback::speed() const { return root.speed(); }

void MainAnimationPlayback::setSpeed(double value) { root.setSpeed(value); }

bool MainAnimationPlayback::looping() const { return root.isLooping(); }

void MainAnimationPlayback::setLooping(bool on) { root.setLooping(on); }

double MainAnimationPlayback::fps() const { return root.fps(); }

void MainAnimationPlayback::setFps(double value) { root.setFps(value, false); }

// Counts the trimmed part of the root only, so moving a trim changes the number.
int MainAnimationPlayback::frameCount() const { return root.trimmedDurationFrames(); }

void MainAnimationPlayback::setForcedRenderSize(QSize size) { links.setTimelineResolution(size); }

QSize MainAnimationPlayback::renderSize() const { return app.requestedResolution(); }

bool MainAnimationPlayback::offlineRenderRunning() const { return links.offlineJobRunning(); }

void MainAnimationPlayback::onResolutionChange(int width, int height) { app.onResolutionChange(width, height); }

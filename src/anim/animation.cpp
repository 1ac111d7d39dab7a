#include "anim/animation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A frame count as an int: truncated toward zero, held to the range of
// int (a scene may declare times whose frames no int holds), NaN as 0.
int toFrames(double frames) {
  if (std::isnan(frames)) return 0;
  return static_cast<int>(std::clamp(frames, static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max())));
}

// Frame numbers truncate toward zero after the addition: + 0.5 gives the
// nearest frame for a time, + 0.001 forgives a duration's rounding.
int nearestFrame(double fps, double time) { return toFrames(fps * time + 0.5); }
int wholeFrames(double fps, double duration) { return toFrames(fps * duration + 0.001); }

}  // namespace

Animation::Animation(QObject* parent) : QObject(parent) {}

void Animation::reset() {
  setTrimStart(0);
  setTrimEnd(0);
  setSpan(0, 0);
}

double Animation::trimmedDuration() const { return std::max(0.0, duration() - trimStart() - trimEnd()); }

int Animation::trimmedDurationFrames() const { return toFrames(trimmedDuration() * fps()); }

int Animation::trimStartFrames() const { return toFrames(trimStart() * fps() + 0.001); }

int Animation::trimEndFrames() const { return toFrames(trimEnd() * fps() + 0.001); }

void Animation::updateFrames() {
  startFrame_ = nearestFrame(fps_, start_);
  frame_ = nearestFrame(fps_, time_);
  durationFrames_ = wholeFrames(fps_, duration_);
}

void Animation::setSpan(double start, double duration) {
  if (start == start_ && duration == duration_) return;
  start_ = start;
  duration_ = duration;
  if (trimStart_ > duration) trimStart_ = duration;
  // With the new span and start trim but the old end trim: overlapping
  // trims drop the end trim to what is left.
  trimEnd_ = std::min(trimEnd_, trimmedDuration());
  // Not std::clamp: a negative duration is kept as written.
  time_ = std::min(std::max(time_, start), start + duration);
  updateFrames();
  emitSpanChanged();
  setTime(time(), false);
}

void Animation::setSpanFrames(int startFrame, int durationFrames) {
  startFrame_ = startFrame;
  durationFrames_ = durationFrames;
  setSpan(startFrame / fps(), durationFrames / fps());
}

void Animation::setTime(double t, bool force) {
  const double c = trimmedDuration();
  const double lower = start() + trimStart(), upper = lower + c;
  if (!isUnclamped()) {
    // Looping wraps by one trimmed duration at most, then clamps.
    if (t > upper) {
      t = isLooping() ? std::min(std::max(t - c, lower), upper) : upper;
    } else if (t < lower) {
      t = isLooping() ? std::min(std::max(t + c, lower), upper) : lower;
    }
  }
  if (c == 0) force = true;
  if (t == time_ && !force) return;
  time_ = t;
  frame_ = nearestFrame(fps_, t);
  propagateTime(force);
}

void Animation::advance(double delta) {
  const double step = delta * speed();
  setTime(time() + (isReversed() ? -step : step), false);
}

void Animation::setFrame(int frame, bool force) { setTime(frame / fps(), force); }

void Animation::stepFrame() { setFrame(isReversed() ? frame() - 1 : frame() + 1, false); }

void Animation::setFps(double fps, bool keepFrames) {
  fps_ = fps == 0 ? 1.0 : fps;
  if (keepFrames) {
    // The frame as it was: the new span's clamp may have moved it.
    const int kept = frame();
    setSpanFrames(startFrame(), durationFrames());
    setFrame(kept, false);
  } else {
    updateFrames();
  }
}

void Animation::setTrimStart(double trim) {
  if (trim == trimStart_) return;
  trimStart_ = trim;
  emitOffsetsChanged();
}

void Animation::setTrimEnd(double trim) {
  if (trim == trimEnd_) return;
  trimEnd_ = trim;
  emitOffsetsChanged();
}

void Animation::setTrimStartFrames(int frames) { setTrimStart(frames / fps()); }

void Animation::setTrimEndFrames(int frames) { setTrimEnd(frames / fps()); }

bool Animation::isFinished() const {
  if (isLooping()) return false;
  if (isReversed()) return time() <= start() + trimStart();
  return time() >= start() + duration() - trimEnd();
}

void Animation::propagateTime(bool) {
  if (isEnabled()) Q_EMIT timeChanged(time());
}

void Animation::emitSpanChanged() { Q_EMIT spanChanged(start(), start() + duration()); }

void Animation::emitOffsetsChanged() { Q_EMIT offsetsChanged(trimStart(), trimEnd()); }

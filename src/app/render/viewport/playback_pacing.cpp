#include "app/render/viewport/playback_pacing.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The frames kept for the presenter's late images.
constexpr size_t kPacingFramesKept = 8;
// The frames whose times tell how quick the renderer is.
constexpr size_t kPacingFramesTimed = 4;
// How far behind the bar a frame may be and still show, in timeline steps.
constexpr double kPacingStepsBehind = 2.0;
// Frames take this share of a step after a drop, which leaves room for
// the time between frames to vary.
constexpr double kPacingStepShare = 0.8;
// Frames slower than a step by less than this are let be.
constexpr double kPacingSlack = 1.25;

}  // namespace

double PlaybackPacing::scaleForFrame(bool playing, double wallStep, double least) {
  if (!playing || !(wallStep > 0.0)) {
    scale = 1.0;
    return scale;
  }
  const std::optional<double> seconds = std::exchange(lastFrameSeconds, std::nullopt);
  if (!seconds || scale <= least) return scale;
  // The time of a frame goes with its pixels, the square of the scale.
  const double atScale = *seconds * (scale / lastFrameScale) * (scale / lastFrameScale);
  if (atScale > wallStep * kPacingSlack) scale = std::max(least, scale * std::sqrt(kPacingStepShare * wallStep / atScale));
  return scale;
}

void PlaybackPacing::frameStarted(std::optional<uint64_t> present, double time, bool playing) {
  pending = Pose{time, playing};
  pendingListed = present.has_value();
  if (present) {
    started.push_back({*present, *pending});
    if (started.size() > kPacingFramesKept) started.pop_front();
  }
  sinceFrameStart.start();
  frameScale = scale;
}

void PlaybackPacing::framePresented(bool drew) {
  const std::optional<Pose> frame = std::exchange(pending, std::nullopt);
  if (!frame) return;
  if (drew) {
    drawn = frame;
    return;
  }
  // Its present shows the image drawn before, if any was.
  if (drawn && pendingListed) started.back().pose = *drawn;
}

void PlaybackPacing::rendererIdle() {
  if (!sinceFrameStart.isValid()) return;
  lastFrameSeconds = static_cast<double>(sinceFrameStart.nsecsElapsed()) * 1e-9;
  lastFrameScale = frameScale;
  sinceFrameStart.invalidate();
  frameSeconds.push_back(*lastFrameSeconds);
  if (frameSeconds.size() > kPacingFramesTimed) frameSeconds.pop_front();
}

bool PlaybackPacing::shows(uint64_t present, double barTime, double step, double speed, bool playing) const {
  const auto found =
      std::find_if(started.begin(), started.end(), [present](const Started& frame) { return frame.present == present; });
  if (found == started.end() || (!found->pose.playing && !playing)) return true;
  // A frame as quick as the renderer gets is the freshest there can be;
  // one slower than a step shows a pose the bar has left.
  const double quickest = frameSeconds.empty() ? 0.0 : *std::min_element(frameSeconds.begin(), frameSeconds.end());
  const double lag = std::min(quickest * std::abs(speed), step);
  return std::abs(barTime - found->pose.time) <= kPacingStepsBehind * step + lag + 1e-9;
}

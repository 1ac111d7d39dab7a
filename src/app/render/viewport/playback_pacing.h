#pragma once
// Keeps what the viewport shows in step with playback: each presented frame
// is noted with the timeline time of the pose its image shows, so that one
// the bar has left behind by more than two of the timeline's steps (and a
// quick frame's time) is not shown, and the interactive resolution drops
// while frames take longer than a step.

#include <QElapsedTimer>

#include <cstdint>
#include <deque>
#include <optional>

class PlaybackPacing {
 public:
  // Called as a frame starts, after its resolution is applied: the scale
  // of the interactive resolution for it. During playback it drops while
  // the last frame finished took longer than `wallStep` (a timeline frame
  // in wall-clock seconds) at the scale, down to `least`; otherwise 1.
  double scaleForFrame(bool playing, double wallStep, double least);
  // A frame starts at timeline time `time`; `playing`: the timeline plays.
  // `present`: the swap chain's number of the image it presents, if any.
  void frameStarted(std::optional<uint64_t> present, double time, bool playing);
  // The frame started last has presented: `drew` false when it drew
  // nothing of its own (the first of a new accumulation), so that its
  // present shows the image the last frame that drew made, of that
  // frame's time.
  void framePresented(bool drew);
  // The renderer has no frame in flight: the last one started, if not yet
  // counted, took the time since its start.
  void rendererIdle();
  // Whether the image of present `present` may show with the bar at
  // `barTime` now, `step` being one timeline frame in timeline seconds and
  // `speed` the timeline's seconds a wall-clock second: during playback,
  // and after it for images of its frames, an image shows only while the
  // bar is within two steps of its pose's time and the time the quickest of
  // the last frames took (at most one step), so that no pose the bar has
  // left shows, the one before playback started included; any other image
  // shows.
  bool shows(uint64_t present, double barTime, double step, double speed, bool playing) const;

 private:
  // What an image shows: the timeline time of its pose, and whether the
  // timeline played when its frame started.
  struct Pose {
    double time;
    bool playing;
  };
  struct Started {
    uint64_t present;
    Pose pose;
  };
  // The last few frames started: at most one is in flight at a time, and
  // the presenter may hand over an older one while the window is busy.
  std::deque<Started> started;
  // The pose of the last frame that drew an image; none before the first.
  std::optional<Pose> drawn;
  // The frame started last, until it has presented, and whether it is the
  // last of `started`.
  std::optional<Pose> pending;
  bool pendingListed = false;
  // Since the last frame started, and its scale; invalid once counted.
  QElapsedTimer sinceFrameStart;
  double frameScale = 1.0;
  // The time the last frame counted took and its scale; none once used.
  std::optional<double> lastFrameSeconds;
  double lastFrameScale = 1.0;
  // The times the last frames took, newest last.
  std::deque<double> frameSeconds;
  double scale = 1.0;
};

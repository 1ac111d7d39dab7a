#pragma once
// Keeps what the viewport shows in step with playback: each presented frame
// is noted with the timeline time it started at, so that one the bar has
// left behind by more than two of the timeline's steps (and a quick frame's
// time) is not shown, and the interactive resolution drops while frames
// take longer than a step.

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
  // The renderer has no frame in flight: the last one started, if not yet
  // counted, took the time since its start.
  void rendererIdle();
  // Whether the image of present `present` may show with the bar at
  // `barTime` now, `step` being one timeline frame in timeline seconds and
  // `speed` the timeline's seconds a wall-clock second: frames that
  // started or end during playback show only while the bar is within two
  // steps of their time, and the time the quickest of the last frames
  // took; any other frame shows.
  bool shows(uint64_t present, double barTime, double step, double speed, bool playing) const;

 private:
  struct Started {
    uint64_t present;
    double time;
    bool playing;
  };
  // The last few frames started: at most one is in flight at a time, and
  // the presenter may hand over an older one while the window is busy.
  std::deque<Started> started;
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

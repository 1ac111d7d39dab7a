#pragma once
// How far an offline render job is: the current frame's and the whole job's
// share in ten-thousandths, and, with console status on, the job's
// percentage on standard output at each whole percent and at 100 %. The
// progress window shows it in its bars; a console run without a window
// prints it alone.

class RenderJobProgress {
 public:
  // The shares count up to this: a share divided by 100 is a percentage
  // with two decimals.
  static constexpr int kMaximum = 10000;

  // With `consoleStatus` the job's lines go to standard output.
  explicit RenderJobProgress(bool consoleStatus);

  // A new job of `numFrames` frames (1: a snapshot).
  void begin(int numFrames);
  // Frame `frame` (from 1) has `samples` of `maxSamples` done; true when the
  // report moved the job on to a later frame.
  bool update(int frame, int samples, int maxSamples);

  int frames() const { return totalFrames; }
  int frame() const { return currentFrame; }
  // The current frame's share: never lower within a frame, the new frame's
  // own share once the job moves on.
  int frameShare() const { return frameValue; }
  // The job's share, never lower within the job.
  int totalShare() const { return totalValue; }
  // The job's percentage as the last report computed it, whether or not
  // the share moved.
  float percent() const { return lastPercent; }

 private:
  const bool consoleStatus;
  int totalFrames = 1;
  int currentFrame = 1;
  int frameValue = 0;
  int totalValue = 0;
  float lastPercent = 0.0f;
  float lastPrintedPercent = 0.0f;
};

/*
 * Turns frame and sample counts into shares of ten-thousandths and prints the job's percentage
 * when asked to. begin() resets the state a job starts from, and update() then raises the shares
 * and reports a move to a later frame.
 */
#include "gui/dialogs/render/render_job_progress.h"

#include <cstdio>

RenderJobProgress::RenderJobProgress(bool consoleStatus_) : consoleStatus(consoleStatus_) {}

void RenderJobProgress::begin(int numFrames) {
  totalFrames = numFrames > 0 ? numFrames : 1;
  currentFrame = 1;
  frameValue = 0;
  totalValue = 0;
  lastPercent = 0.0f;
  lastPrintedPercent = 0.0f;
}

bool RenderJobProgress::update(int frame, int samples, int maxSamples) {
  // Single precision throughout, conversions truncating toward zero, so the
  // percentages printed are those the window's bars show. A report without a
  // sample count moves nothing.
  const float share = maxSamples > 0 ? float(samples) / float(maxSamples) : 0.0f;
  const int reported = static_cast<int>(float(kMaximum) * share);
  if (frameValue < reported) frameValue = reported;
  const float frames = float(totalFrames);
  // Finished frames plus the current one's part: frame 2 of 4 at 50 of 100 samples gives 10000 *
  // (0.25 + 0.25 * 0.5) = 3750, or 37.5 %.
  const int total = static_cast<int>(
      float(kMaximum) * (float(frame - 1) / frames + (1.0f / frames) * (float(reported) / float(kMaximum))));
  lastPercent = float(total) * 0.01f;
  if (totalValue < total) {
    totalValue = total;
    if (consoleStatus && (lastPercent >= 100.0f || lastPercent >= lastPrintedPercent + 1.0f)) {
      lastPrintedPercent = lastPercent;
      std::printf("Job %.2f%% done...\n", double(lastPercent));
      std::fflush(stdout);
    }
  }
  if (frame <= currentFrame) return false;
  frameValue = reported;
  currentFrame = frame;
  return true;
}

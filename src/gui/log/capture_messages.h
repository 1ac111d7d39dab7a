#pragma once
// The texts that end an offline render: the status message and the
// scene statistics' last-render line.

#include <QString>

#include <optional>

struct CaptureEndTexts {
  // Empty: nothing to show.
  QString message;
  // The last-render line; none leaves it as it is.
  std::optional<QString> lastRender;
};

// One snapshot, or one frame of a sequence when `totalFrames` is 2 or more.
CaptureEndTexts snapshotEndTexts(const QString& fileName, float secondsRender, float secondsWrite, int frameNumber,
                                 int totalFrames, bool aborted);
// A sequence that stops before its last frame counts as aborted.
CaptureEndTexts sequenceEndTexts(float secondsElapsed, int frameNumber, int totalFrames, bool aborted);

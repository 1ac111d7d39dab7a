/*
 * Builds the status message and the statistics line that close an offline render. Both functions
 * return them as a pair, in which an absent last-render value and an empty one differ: the empty
 * string blanks the old line.
 */
#include "gui/log/capture_messages.h"

#include <array>
#include <cstdio>

#include "gui/main_window/main_window_texts.h"

namespace {

// Six significant digits: 12.34567 becomes 12.3457.
QString secondsText(float seconds) { return QString::number(static_cast<double>(seconds), 'g', 6); }

// The last-render line is printf-formatted into at most 128 bytes.
using LastRenderLine = std::array<char, 128>;

}  // namespace

CaptureEndTexts snapshotEndTexts(const QString& fileName, float secondsRender, float secondsWrite, int frameNumber,
                                 int totalFrames, bool aborted) {
  if (totalFrames >= 2) {
    // sequenceEndTexts words the abort of a sequence, so its frame stays silent.
    if (aborted) return {};
    return {windowText("Sequence frame %1 of %2 rendered in %3 seconds")
                .arg(frameNumber)
                .arg(totalFrames)
                .arg(secondsText(secondsRender)),
            std::nullopt};
  }
  if (aborted) return {windowText("Snapshot render aborted"), QString()};
  QString message = windowText("Snapshot rendered in %1 seconds").arg(secondsText(secondsRender)) +
                    windowText(" (+%1s to write file)").arg(secondsText(secondsWrite));
  // Appended after the arg() calls, so a %1 inside a file name is not taken for a placeholder.
  if (!fileName.isEmpty()) message += QStringLiteral(": ") + fileName;
  LastRenderLine line{};
  std::snprintf(line.data(), line.size(), "Last snapshot rendered and saved in %.3f seconds",
                static_cast<double>(secondsRender + secondsWrite));
  return {message, QString::fromUtf8(line.data())};
}

CaptureEndTexts sequenceEndTexts(float secondsElapsed, int frameNumber, int totalFrames, bool aborted) {
  if (aborted || frameNumber != totalFrames)
    return {windowText("Sequence aborted on frame %1 of %2").arg(frameNumber).arg(totalFrames), QString()};
  // Truncated, not rounded: 125.9 seconds give 125, shown as 2m 5s, while the statistics line
  // divides the full value and prints 2.10 minutes.
  const int seconds = static_cast<int>(secondsElapsed);
  LastRenderLine line{};
  std::snprintf(line.data(), line.size(), "Last sequence rendered in %.2f minutes",
                static_cast<double>(secondsElapsed) / 60.0);
  return {windowText("Complete sequence of %1 frames rendered in %2m %3s")
              .arg(totalFrames)
              .arg(seconds / 60)
              .arg(seconds % 60),
          QString::fromUtf8(line.data())};
}

#pragma once
// What the application asks of the video encoder while it records the
// viewport: start a file at a size and rate, take the frame (as rendered, or
// as an image) as many times as the recording's pacing asks, report the
// encoder's error text and finish the file.

#include <QByteArray>
#include <QImage>
#include <QString>

class VideoEncoding {
 public:
  virtual ~VideoEncoding() = default;
  // Starts recording into `fileName` (UTF-8; Matroska or MP4 by its name)
  // at `width` x `height` (both 0: the viewport's size) at
  // `frameRateThousandths` / 1000 frames a second, with sound and AV1 when
  // asked and offered. False with the error text set when it cannot start.
  virtual bool startEncoding(const QByteArray& fileName, int width, int height, int frameRateThousandths,
                             bool captureAudio, bool useAV1) = 0;
  // A recording runs.
  virtual bool isEncoding() const = 0;
  // The frames are those the presentation renderer draws: a frame source
  // rendering through it is asked for them as it renders, not for images.
  virtual bool encodesPresentedFrames() const = 0;
  // Encodes `image` `count` times, scaled to the recording's size; an
  // encoder failure ends the recording and sets the error text.
  virtual void encodeFrame(const QImage& image, int count) = 0;
  // Finishes the file; nothing without a recording.
  virtual void endEncoding() = 0;
  // The error text of the last start or frame; empty when none failed.
  virtual QString encoderError() const = 0;
};

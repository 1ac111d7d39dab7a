#pragma once
// Video encoding through the presentation renderer's capture: the renderer
// that presents the viewport also encodes it. With a frame source the core
// draws each captured frame into the renderer's capture texture as it
// renders; without one the frame's image is copied there.

#include <functional>

#include "app/render/video/video_encoding.h"

class AppRenderer;

class PresentedVideoEncoding final : public VideoEncoding {
 public:
  // `presenter`: the program's presentation renderer; null while there is
  // none.
  explicit PresentedVideoEncoding(std::function<AppRenderer*()> presenter);

  bool startEncoding(const QByteArray& fileName, int width, int height, int frameRateThousandths, bool captureAudio,
                     bool useAV1) override;
  bool isEncoding() const override;
  bool encodesPresentedFrames() const override { return true; }
  void encodeFrame(const QImage& image, int count) override;
  void endEncoding() override;
  QString encoderError() const override;

 private:
  std::function<AppRenderer*()> presenter_;
  // Set when a start found no renderer; the renderer's own text otherwise.
  QString noRendererError_;
};

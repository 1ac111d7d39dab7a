#pragma once
// Video encoding through the presentation renderer's capture: the frame's
// image is copied into the renderer's capture texture, which the hardware
// encoder (or its stand-in) encodes into the container file. The renderer
// is made at the first recording and serves only captures: nothing it
// presents is shown.

#include <QSize>

#include <functional>
#include <memory>

#include "app/video_encoding.h"

class AppRenderer;

class PresentedVideoEncoding final : public VideoEncoding {
 public:
  // `viewportSize`: the size a recording of the viewport's size takes.
  explicit PresentedVideoEncoding(std::function<QSize()> viewportSize);
  ~PresentedVideoEncoding() override;
  PresentedVideoEncoding(const PresentedVideoEncoding&) = delete;
  PresentedVideoEncoding& operator=(const PresentedVideoEncoding&) = delete;

  bool startEncoding(const QByteArray& fileName, int width, int height, int frameRateThousandths, bool captureAudio,
                     bool useAV1) override;
  bool isEncoding() const override;
  void encodeFrame(const QImage& image, int count) override;
  void endEncoding() override;
  QString encoderError() const override;

 private:
  // The renderer at the viewport's size; null (with the error text) when
  // it cannot be made.
  AppRenderer* presentationRenderer();

  std::function<QSize()> viewportSize_;
  std::unique_ptr<AppRenderer> renderer_;
  QString error_;
};

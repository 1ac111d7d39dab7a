#pragma once
// The application's video members: TirselApp takes them from here, and each hands the call to the video
// recording and animation preview (AppVideo).

#include <QString>

#include <memory>
#include <utility>

#include "app/render/video/app_video.h"

class VideoCalls {
 public:
  bool startVideoEncoding(bool useEngineResolution, const QString& fileName, bool generateFilename) {
    return area->startVideoEncoding(useEngineResolution, fileName, generateFilename);
  }
  void startEncoding(bool useEngineResolution, const QString& fileName, bool generateName) {
    area->startVideoEncoding(useEngineResolution, fileName, generateName);
  }
  void endEncoding() { area->endEncoding(); }
  void onStartAnimPreviz(const QString& fileName, bool generateFilename) {
    area->onStartAnimPreviz(fileName, generateFilename);
  }
  void onStopAnimPreviz() { area->onStopAnimPreviz(); }
  bool recordingVideo() const { return area->recordingVideo(); }
  bool previewingAnimation() const { return area->previewingAnimation(); }
  const QString& videoFileName() const { return area->videoFileName(); }
  void setVideoEncoding(std::unique_ptr<VideoEncoding> encoding) { area->setVideoEncoding(std::move(encoding)); }

 protected:
  // The owner's video, bound before it is made; called only once it is.
  explicit VideoCalls(const std::unique_ptr<AppVideo>& video) : area(video) {}
  ~VideoCalls() = default;

 private:
  const std::unique_ptr<AppVideo>& area;
};

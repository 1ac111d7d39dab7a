#pragma once
// The application's video recording: the encoder, the file being recorded,
// the pacing of an interactive recording, the HDR output it switched off,
// and the animation preview played frame by frame into a video.

#include <QElapsedTimer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "app/render/video/video_encoding.h"

class TirselApp;

class AppVideo {
 public:
  // What the preview needs of the timeline: its trimmed first and last
  // frame in the scene's frame numbers, and putting the timeline on a frame
  // (`force`: every item takes the frame's times also when the timeline
  // stands there already). And how a file or folder opens.
  struct Links {
    std::function<int()> firstFrame;
    std::function<int()> lastFrame;
    std::function<void(int frame, bool force)> setFrame;
    std::function<bool(const QUrl&)> openUrl;
  };
  AppVideo(TirselApp& app, Links links);
  ~AppVideo();
  AppVideo(const AppVideo&) = delete;
  AppVideo& operator=(const AppVideo&) = delete;

  // Starts recording into `fileName`, or a name made from the scene file
  // and the date and time; `useEngineResolution` records at the render
  // resolution, else at the viewport's size. An interactive recording
  // switches HDR output off until it ends; an offline sequence records at
  // AppProps sequenceFPS without sound, a preview at the animation's rate.
  // False when the file cannot be written or the encoder refuses (both
  // reported as "Video Encoding Error").
  bool startVideoEncoding(bool useEngineResolution, const QString& fileName, bool generateFilename);
  void endEncoding();
  // A preview video: the scene's animation from its first frame, one frame
  // each rendered frame, recorded at the render resolution; it ends at the
  // animation's last frame, where AppProps actionAfterPrevizSave may open
  // the video (1) or its folder (2).
  void onStartAnimPreviz(const QString& fileName, bool generateFilename);
  void onStopAnimPreviz();
  bool recordingVideo() const { return videoEncoder && videoEncoder->isEncoding(); }
  bool previewingAnimation() const { return previzMode; }
  const QString& videoFileName() const { return captureFileName; }
  // The encoder; by default the presentation renderer's capture, made with
  // the first recording. Frames the presenter draws are encoded as they
  // are rendered when the encoder takes them and the core renders through
  // the presenter; images of the final frame otherwise.
  void setVideoEncoding(std::unique_ptr<VideoEncoding> encoding) { videoEncoder = std::move(encoding); }
  bool encoderTakesPresentedFrames() const { return videoEncoder && videoEncoder->encodesPresentedFrames(); }

  // The video frames this frame adds to the recording (paced, one per
  // offline sample or preview frame); a frame the presenter encoded as it
  // rendered (`presented`), or else the final image after the render,
  // encoded that many times, with an encoder failure reported.
  int videoFramesToCapture();
  void captureVideoFrames(int count, bool presented);
  // A preview's next animation frame, or its end after the last.
  void stepAnimationPreview();
  // Rendering resumes: the paced capture goes on from the interval the
  // pause ends in rather than catching up with the frames of the pause.
  void resumePacing();

 private:
  VideoEncoding& videoEncoding();
  // The animation's frames a second for a preview.
  double previewFrameRate() const;
  void setHdrOutputOption(bool on);

  TirselApp& app;
  Links links;
  // The recording: its file, the pacing of an interactive one (the next
  // frame's time and the interval in microseconds), whether it switched HDR
  // output off, and the preview's state (its clock and the scene animation
  // frame it shows).
  std::unique_ptr<VideoEncoding> videoEncoder;
  QString captureFileName;
  QElapsedTimer videoCaptureTimer;
  int64_t nextCaptureTime = 0;
  int captureLateness = 0;
  int captureInterval = 0;
  bool captureDisabledHdr = false;
  bool previzMode = false;
  // The preview's recording started, so its end has a file to report.
  bool previzRecorded = false;
  QElapsedTimer previzClock;
  int previzFrame = 0;
};

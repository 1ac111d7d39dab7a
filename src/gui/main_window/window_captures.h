#pragma once
// The window's captures: the camera path, the quick viewport video and the
// video start dialog, the previz video, the offline render's progress
// window and the messages at the end of an offline render.

#include <QString>

#include <memory>

#include "gui/main_window/window_area.h"

class QAction;
class TirselRenderProgressDialog;
class TirselVideoStartDialog;
struct CaptureEndTexts;

class WindowCaptures : public WindowArea {
 public:
  // Makes the camera recording's action.
  WindowCaptures(WindowShell& window, WindowHost& host, AppProps& props);

  // The video actions shared by the Tools menu and the bars, and the video
  // start dialog `recordVideo` opens; made while the menus are built.
  void createVideoActions(QAction* recordVideo, QAction* quick);
  QAction* createPrevizAction();
  // Each action starts or stops its capture.
  void connectActions();

  void toggleRecordCamera();
  void onRecord_internal(bool checked);
  void toggleQuickRecord(bool stopOnly);
  void onQuickRecordVideo(bool checked);
  void onRecordVideo(const QString& fileName, bool generateName);
  void onStopVideo();
  QString chooseVideoSaveFile(int container);
  void onRecordAnimPreviz();
  void onVideoStartRecording();
  void endSnapshot(const QString& fileName, float secondsElapsedRender, float secondsElapsedWrite, int frameNumber,
                   int totalFrames, bool aborted);
  void endSequence(float secondsElapsed, int frameNumber, int totalFrames, bool aborted);
  void beginSnapshotSequence(int numFrames);
  void updateSnapshotProgress(int frame, int samples, int maxSamples);

  QAction* quickRecordAction() const { return quickRecord; }
  QAction* recordCameraAction() const { return recordCamera; }
  QAction* recordPrevizAction() const { return recordPreviz; }
  TirselRenderProgressDialog* renderProgressDialog() const { return renderProgress; }
  TirselVideoStartDialog* videoStartDialog() const { return videoStart; }

 private:
  // Shows and logs an offline render's end message and passes its
  // last-render line to the scene statistics.
  void showCaptureEnd(const CaptureEndTexts& texts);

  QAction* recordCamera = nullptr;
  QAction* quickRecord = nullptr;
  QAction* recordPreviz = nullptr;
  // Made on the first offline render, kept while the window lives.
  TirselRenderProgressDialog* renderProgress = nullptr;
  // Made with the window: Tools > Record Viewport to Video File opens it.
  TirselVideoStartDialog* videoStart = nullptr;
};

// The window's capture members: TirselMainWindow takes them from here.
class WindowCaptureCalls {
 public:
  // Captures: the camera path, the quick viewport video and the video
  // save dialog (`container` 2 MP4 only, 4 Matroska only).
  void toggleRecordCamera() { area->toggleRecordCamera(); }
  void toggleQuickRecord(bool stopOnly) { area->toggleQuickRecord(stopOnly); }
  QString chooseVideoSaveFile(int container) { return area->chooseVideoSaveFile(container); }
  QAction* quickRecordAction() const { return area->quickRecordAction(); }
  QAction* recordCameraAction() const { return area->recordCameraAction(); }
  void onRecord_internal(bool checked) { area->onRecord_internal(checked); }
  void onQuickRecordVideo(bool checked) { area->onQuickRecordVideo(checked); }
  void onRecordVideo(const QString& fileName, bool generateName) { area->onRecordVideo(fileName, generateName); }
  void onStopVideo() { area->onStopVideo(); }
  // The end of an offline snapshot (or of one frame of a sequence) and of
  // a sequence: their messages and the last-render line.
  void endSnapshot(const QString& fileName, float secondsElapsedRender, float secondsElapsedWrite, int frameNumber,
                   int totalFrames, bool aborted) {
    area->endSnapshot(fileName, secondsElapsedRender, secondsElapsedWrite, frameNumber, totalFrames, aborted);
  }
  void endSequence(float secondsElapsed, int frameNumber, int totalFrames, bool aborted) {
    area->endSequence(secondsElapsed, frameNumber, totalFrames, aborted);
  }
  // The offline render's progress window: opened for a job of `numFrames`
  // frames (1 a snapshot), then told of each rendered sample; the job's end
  // closes it.
  void beginSnapshotSequence(int numFrames) { area->beginSnapshotSequence(numFrames); }
  void updateSnapshotProgress(int frame, int samples, int maxSamples) {
    area->updateSnapshotProgress(frame, samples, maxSamples);
  }
  TirselRenderProgressDialog* renderProgressDialog() const { return area->renderProgressDialog(); }
  TirselVideoStartDialog* videoStartDialog() const { return area->videoStartDialog(); }
  // Records the previz video after checking the denoiser, the animation
  // and the dynamic textures.
  void onRecordAnimPreviz() { area->onRecordAnimPreviz(); }
  // The video start dialog's "record": a file is asked for (MP4 or
  // Matroska) and the viewport recorded into it.
  void onVideoStartRecording() { area->onVideoStartRecording(); }

 protected:
  // The owner's captures, bound before they are made; called only once
  // they are.
  explicit WindowCaptureCalls(const std::unique_ptr<WindowCaptures>& captures) : area(captures) {}
  ~WindowCaptureCalls() = default;

 private:
  const std::unique_ptr<WindowCaptures>& area;
};

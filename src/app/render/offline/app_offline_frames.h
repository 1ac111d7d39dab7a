#pragma once
// The application's offline frames beside their job: the image writes of a
// job and on request, the job's progress and end in the window and the
// clock they are timed by, a write that failed, and the always-on-top
// setting a running batch of offline renders put aside.

#include <QElapsedTimer>
#include <QString>

#include <optional>
#include <utility>

#include "gui/dialogs/render/render_job_progress.h"
#include "kutils/strings/charstring.h"

class TirselApp;
struct OfflineRenderTaskInfo;

class AppOfflineFrames {
 public:
  // `headless`: no window shows the progress.
  AppOfflineFrames(TirselApp& app, bool headless);
  AppOfflineFrames(const AppOfflineFrames&) = delete;
  AppOfflineFrames& operator=(const AppOfflineFrames&) = delete;

  // The job waits for its update or renders; a sequence is such a job over
  // more than one frame.
  static bool jobRunning(const OfflineRenderTaskInfo& job);
  static bool sequenceRunning(const OfflineRenderTaskInfo& job);

  // A sequence: AppProps sequenceFPS takes the job's rate when it has one,
  // the frames begin, and the job's video records them (a video that
  // cannot start ends the job).
  void startSequence();
  // Ends a running snapshot or sequence without saving; nothing otherwise.
  void onRenderingCanceled();
  // Abort the running snapshot or sequence, without or with saving the
  // present frame; both empty the task queue.
  void abort();
  void abortAndSave();
  // With KLDX_DUMP_OFFLINE_CAMERA: the render camera's transform for
  // `frame` in the log.
  void logCameraTransform(int frame);
  // Images are written synchronously: nothing is pending.
  void waitForFileWrites() {}

  // Writes the final image; the format follows the name's extension. The
  // write is synchronous, and render elements are not written to files of
  // their own: `async` and `multiFile` change nothing yet.
  bool saveOutputImage(const KUtils::CharString& fileName, bool async, bool multiFile);
  // Image saving on request: under the given name, or beside the scene
  // under a time-stamped name. False when there is no name.
  bool saveImageAs(const QString& fileName);
  bool saveImageInSceneFolder();
  // An image of the running job could not be written; taking the mark
  // clears it.
  void markSaveFailed() { saveFailed = true; }
  bool takeSaveFailed() { return std::exchange(saveFailed, false); }

  // The job's progress and end in the window, or on standard output when
  // no window shows it; the job's clock.
  void beginProgress();
  void showProgress();
  void reportEnd(bool aborted, float writeSeconds);

  // A batch's start keeps AppProps alwaysOnTop and switches it off; its
  // end gives the kept value back. An end without a start (an aborted
  // single snapshot) has nothing to give back and leaves the setting alone.
  void leaveAlwaysOnTopForBatch();
  void restoreAlwaysOnTopAfterBatch();

 private:
  TirselApp& app;
  const bool headless;
  bool saveFailed = false;
  QElapsedTimer jobClock;
  // The running job's progress when no window shows it and the console
  // status is on.
  std::optional<RenderJobProgress> consoleProgress;
  // AppProps alwaysOnTop when the running batch started; none outside one.
  std::optional<bool> batchAlwaysOnTop;
};

// Offline frames beside their job: image writes, the job's progress and end
// in the window, and the batch's always-on-top setting.
#include "app/render/offline/app_offline_frames.h"

#include <QDateTime>
#include <QtGlobal>

#include <algorithm>

#include "app/render/offline/offline_camera_log.h"
#include "app/render/viewport/viewport_rendering.h"
#include "app/shell_text.h"
#include "app/startup/task_info.h"
#include "app/timeline/frame_list.h"
#include "app/tirsel_app.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/render_log.h"
#include "props/app_props.h"
#include "props/scene_props.h"

AppOfflineFrames::AppOfflineFrames(TirselApp& app_, bool headless_) : app(app_), headless(headless_) {}

bool AppOfflineFrames::jobRunning(const OfflineRenderTaskInfo& job) {
  // A job that is merely queued does not count as running, so a cancel that arrives before its
  // frames begin leaves it alone.
  return job.offlineState == OfflineAwaitingUpdate || job.offlineState == OfflineRendering;
}

// The end frame is part of the range, so first 7 and end 7 is a still and 7 to 8 is the shortest
// sequence.
bool AppOfflineFrames::sequenceRunning(const OfflineRenderTaskInfo& job) {
  return jobRunning(job) && job.firstFrame < job.endFrame;
}

void AppOfflineFrames::startSequence() {
  const OfflineRenderTaskInfo& offlineJob = app.currentOfflineJob();
  // A rate of zero or less means the job names none, and the setting keeps its value.
  if (offlineJob.fps > 0.0f) app.appProps().setSequenceFPS(offlineJob.fps);
  app.beginOfflineFrames();
  // The frames have begun by now, so a video that cannot start has to end the job again rather
  // than simply return.
  if (offlineJob.outputVideoFile.length() > 0 &&
      !app.startVideoEncoding(true, qStringOf(offlineJob.outputVideoFile), false))
    app.endOfflineRendering(false);
}

void AppOfflineFrames::onRenderingCanceled() {
  const OfflineRenderTaskInfo& offlineJob = app.currentOfflineJob();
  if (offlineJob.offlineState == OfflineRendering || offlineJob.offlineState == OfflineAwaitingUpdate)
    app.endOfflineRendering(false);
}

// Unlike a cancel, this does not look at the job's state first. Clearing the queue keeps the tasks
// behind the job from running after it.
void AppOfflineFrames::abort() {
  app.endOfflineRendering(false);
  app.tasks().clear();
}

void AppOfflineFrames::abortAndSave() {
  app.finishOfflineFrame(true);
  app.tasks().clear();
}

void AppOfflineFrames::logCameraTransform(int frame) {
  // Read once for the whole run.
  static const bool requested = offlineCameraDumpRequested(qgetenv("KLDX_DUMP_OFFLINE_CAMERA"));
  if (!requested) return;
  kldx::logInfo("%s", offlineCameraTransformText(frame, app.viewportRenderer()->renderCameraPose().transform).c_str());
}

bool AppOfflineFrames::saveOutputImage(const KUtils::CharString& fileName, bool async, bool multiFile) {
  const OfflineRenderTaskInfo& offlineJob = app.currentOfflineJob();
  const AppProps& props = app.appProps();
  // Any state but none counts here, a queued job included. An image saved on request while such a
  // job exists therefore takes the snapshot alpha setting, not the quick-save one.
  const bool snapshot = offlineJob.offlineState != OfflineNone;
  kldx::SaveImageOptions options;
  options.alpha = snapshot ? props.snapshotPngSaveAlpha() : props.pngQuickSaveAlpha();
  options.allRenderElements = multiFile;
  // The comparison depends on the order of the state enumerators: a new state placed at or after
  // OfflineAwaitingUpdate would number its images too. A still gets no number, and its frame is
  // passed as 0.
  options.hasFrameNumber = snapshot && offlineJob.offlineState >= OfflineAwaitingUpdate &&
                           offlineJob.firstFrame < offlineJob.endFrame;
  options.frameNumber = options.hasFrameNumber ? offlineJob.currentFrame : 0;
  if (!app.viewportRenderer()->saveImage(qStringOf(fileName), options, async)) {
    kldx::logError("Failed to save output to file %s", fileName.ptr());
    return false;
  }
  return true;
}

bool AppOfflineFrames::saveImageAs(const QString& fileName) {
  if (fileName.isEmpty()) return false;
  // The UTF-8 bytes are a temporary that lives until the call returns, so the pointer stays valid
  // throughout this synchronous write.
  return saveOutputImage(fileName.toUtf8().constData(), false, false);
}

bool AppOfflineFrames::saveImageInSceneFolder() {
  const QString scene = app.sceneProps().filenameScene();
  if (scene.isEmpty()) return false;
  return saveOutputImage(quickSaveFileName(scene, QDateTime::currentDateTime()).toUtf8().constData(), false, false);
}

namespace {

// The frames a job renders: its list's, else its range's at its step.
int jobFrames(const OfflineRenderTaskInfo& job) {
  // This test comes first, so a still counts as one frame whatever its list or step says. For a
  // range of 0 to 10 at step 4 the last line gives 10 / 4 + 1 = 3, the frames 0, 4 and 8. A step
  // of 0 is taken as 1, which avoids a division by zero.
  if (job.firstFrame >= job.endFrame) return 1;
  if (!job.frameList.isEmpty() && job.frameCount > 0) return job.frameCount;
  return (job.endFrame - job.firstFrame) / std::max(1, job.frameStep) + 1;
}

}  // namespace

void AppOfflineFrames::beginProgress() {
  // Started before the choice between window and console, since reportEnd tells the window nothing
  // unless this clock is valid.
  jobClock.start();
  const int frames = jobFrames(app.currentOfflineJob());
  TirselMainWindow* mainWindow = app.window();
  if (mainWindow && !headless) {
    mainWindow->beginSnapshotSequence(frames);
    return;
  }
  // No window shows the progress: a console run prints it unless quiet.
  consoleProgress.reset();
  if (!app.appProps().consoleStatusEnabled()) return;
  consoleProgress.emplace(true);
  consoleProgress->begin(frames);
}

void AppOfflineFrames::showProgress() {
  const OfflineRenderTaskInfo& offlineJob = app.currentOfflineJob();
  const int samplesDone = offlineJob.samples - offlineJob.samplesLeft;
  // Whether the console shows progress was settled in beginProgress; the presence of this object
  // carries that choice to each update.
  if (consoleProgress) {
    consoleProgress->update(offlineJob.frameIndex, samplesDone, offlineJob.samples);
    return;
  }
  TirselMainWindow* mainWindow = app.window();
  if (!mainWindow || headless) return;
  mainWindow->updateSnapshotProgress(offlineJob.frameIndex, samplesDone, offlineJob.samples);
}

void AppOfflineFrames::reportEnd(bool aborted, float writeSeconds) {
  consoleProgress.reset();
  TirselMainWindow* mainWindow = app.window();
  // An invalid clock means no job has begun since the last report, so a second end in a row is not
  // shown.
  if (!mainWindow || !jobClock.isValid()) return;
  // The clock counts milliseconds: 2500 becomes 2.5 seconds.
  const float seconds = static_cast<float>(jobClock.elapsed()) * 0.001f;
  jobClock.invalidate();
  const OfflineRenderTaskInfo& offlineJob = app.currentOfflineJob();
  // A sequence reports its whole time, while a still splits it: 12.5 seconds with 0.5 spent
  // writing is shown as 12 of rendering and 0.5 of writing.
  if (offlineJob.firstFrame < offlineJob.endFrame)
    mainWindow->endSequence(seconds, offlineJob.frameIndex, jobFrames(offlineJob), aborted);
  else
    mainWindow->endSnapshot(qStringOf(offlineJob.outputFile), seconds - writeSeconds, writeSeconds, 1, 1, aborted);
}

void AppOfflineFrames::leaveAlwaysOnTopForBatch() {
  AppProps& props = app.appProps();
  // Kept even when it is false, so that a batch that found the setting off still differs from no
  // batch at all.
  batchAlwaysOnTop = props.alwaysOnTop();
  if (*batchAlwaysOnTop) props.setAlwaysOnTop(false);
}

void AppOfflineFrames::restoreAlwaysOnTopAfterBatch() {
  AppProps& props = app.appProps();
  // Taking the value empties the member, so a second end finds nothing to restore.
  const std::optional<bool> remembered = std::exchange(batchAlwaysOnTop, std::nullopt);
  if (remembered && props.alwaysOnTop() != *remembered) props.setAlwaysOnTop(*remembered);
}

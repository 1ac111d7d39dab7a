// What the application tells the dialogs: the scene statistics after a
// load and the offline render's progress and end.
#include <algorithm>

#include "app/tirsel_app.h"
#include "gui/dialogs/program_dialogs.h"
#include "gui/tirsel_main_window.h"
#include "kldx/device/capture/audio_capture.h"
#include "app/shell_text.h"

void TirselApp::updateLoadStatistics() {
  if (!programDialogs || !renderer) return;
  const ViewportRendering::SceneFigures figures = renderer->sceneFigures();
  // The phases the scene does not time stay 0.
  SceneLoadTimes times;
  times.total = figures.loadSeconds;
  times.parse = figures.parseSeconds;
  times.geometryWait = figures.geometryWaitSeconds;
  times.animation = figures.animationSeconds;
  times.textureWait = figures.textureWaitSeconds;
  TirselSceneStatsDialog& stats = programDialogs->sceneStats();
  stats.setLoadInfo(sceneLoadText(times));
  stats.updateSceneUnits({figures.metersScale, figures.rgbColorSpace});
  stats.updateGeomInfo(renderer->geometryStats());
}

bool TirselApp::audioCaptureAvailable() {
  return presenter && presenter->audioDevice && ::audioCaptureAvailable(*presenter->audioDevice);
}

void TirselApp::beginOfflineProgress() {
  offlineJobClock.start();
  if (!mainWindow || headless) return;
  int frames = 1;
  if (offlineJob.firstFrame < offlineJob.endFrame)
    frames = !offlineJob.frameList.isEmpty() && offlineJob.frameCount > 0
                 ? offlineJob.frameCount
                 : (offlineJob.endFrame - offlineJob.firstFrame) / std::max(1, offlineJob.frameStep) + 1;
  mainWindow->beginSnapshotSequence(frames);
}

void TirselApp::showOfflineProgress() {
  if (!mainWindow || headless) return;
  mainWindow->updateSnapshotProgress(offlineJob.frameIndex, offlineJob.samples - offlineJob.samplesLeft,
                                     offlineJob.samples);
}

void TirselApp::reportOfflineEnd(bool aborted, float writeSeconds) {
  if (!mainWindow || !offlineJobClock.isValid()) return;
  const float seconds = static_cast<float>(offlineJobClock.elapsed()) * 0.001f;
  offlineJobClock.invalidate();
  const bool sequence = offlineJob.firstFrame < offlineJob.endFrame;
  const int frames = sequence ? (offlineJob.endFrame - offlineJob.firstFrame) / std::max(1, offlineJob.frameStep) + 1 : 1;
  if (sequence)
    mainWindow->endSequence(seconds, offlineJob.frameIndex, frames, aborted);
  else
    mainWindow->endSnapshot(qStringOf(offlineJob.outputFile), seconds - writeSeconds, writeSeconds, 1, 1,
                            aborted);
}

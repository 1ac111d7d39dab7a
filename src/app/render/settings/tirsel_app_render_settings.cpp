// What stays of the render settings with the application: the device
// choice, pausing and copying the viewport image. The settings themselves
// are AppRenderSettings'.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <mutex>
#include <vector>

#include "app/tirsel_app.h"
#include "props/app_props.h"

void TirselApp::onDeviceSelection(const QList<int>& newSelection) {
  appStartup->setDeviceSelection(std::vector<int>(newSelection.begin(), newSelection.end()));
}

// Bit 0 of the flags drives the job's state, while rendering counts as resumed only once all bits
// are clear. Going from 3 to 2 lifts the paused state but calls neither resumePacing nor
// markResumed; going from 2 to 0 calls both.
void TirselApp::onPauseRender(int newPauseFlags) {
  if (newPauseFlags == pauseFlags) return;
  const bool resuming = pauseFlags != 0 && newPauseFlags == 0;
  if (resuming) appVideo->resumePacing();
  {
    // Held just for reading and setting the state, so the calls further down run without this
    // lock.
    const std::lock_guard lock(appOfflineJob->lock());
    const int paused = offlineJobRunning() ? StateRenderingOfflinePaused : StateRenderingInteractivePaused;
    const int now = appOfflineJob->state();
    if (newPauseFlags & 1)
      appOfflineJob->setState(paused);
    else if (now == StateRenderingInteractivePaused || now == StateRenderingOfflinePaused)
      appOfflineJob->setState(paused - 1);
  }
  pauseFlags = newPauseFlags;
  if (resuming) {
    if (renderer) renderer->markResumed();
    return;
  }
  if ((newPauseFlags & 1) == 0) return;
  endViewportGestures();
  if (props->telemetryEnabled()) appTelemetry->usage().features().set_pause_render(true);
}

void TirselApp::copyViewportImage() {
  // With fewer than two samples the clipboard keeps its content, yet viewportCopied is still
  // emitted.
  if (renderer->samplesRendered() >= 2) {
    const QImage image = renderer->finalImage(false);
    if (!image.isNull()) QGuiApplication::clipboard()->setImage(image);
  }
  Q_EMIT viewportCopied();
}

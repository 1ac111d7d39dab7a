// Batches of offline renders: the scene is kept as it was and the window
// leaves always-on-top for the batch; both come back afterwards.
#include <optional>
#include <utility>

#include "app/tirsel_app.h"
#include "props/app_props.h"

void TirselApp::onStartBatchOfflineRendering() {
  // A camera move still running lands on its end before the scene is kept.
  appCameraMoves.finishRunningMove();
  captureCurrentSceneState();
  batchAlwaysOnTop = props->alwaysOnTop();
  if (*batchAlwaysOnTop) props->setAlwaysOnTop(false);
}

void TirselApp::onEndBatchOfflineRendering() {
  appSceneStates->restoreCurrentSceneState();
  // An end without a start (an aborted single snapshot) has nothing to give
  // back and leaves the user's setting alone.
  const std::optional<bool> remembered = std::exchange(batchAlwaysOnTop, std::nullopt);
  if (remembered && props->alwaysOnTop() != *remembered) props->setAlwaysOnTop(*remembered);
}

void TirselApp::onStartedBatchSize(int batchSize) {
  if (props->telemetryEnabled()) appTelemetry->usage().sceneEnd().add_batch_render_count(static_cast<uint32_t>(batchSize));
}

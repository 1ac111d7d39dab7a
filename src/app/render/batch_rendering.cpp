// Batches of offline renders: the scene is kept as it was and the window
// leaves always-on-top for the batch; both come back afterwards.
#include "app/tirsel_app.h"
#include "props/app_props.h"

void TirselApp::onStartBatchOfflineRendering() {
  // A camera move still running lands on its end before the scene is kept.
  appCameraMoves.finishRunningMove();
  captureCurrentSceneState();
  offlineFrames->leaveAlwaysOnTopForBatch();
}

void TirselApp::onEndBatchOfflineRendering() {
  appSceneStates->restoreCurrentSceneState();
  offlineFrames->restoreAlwaysOnTopAfterBatch();
}

void TirselApp::onStartedBatchSize(int batchSize) {
  if (props->telemetryEnabled()) appTelemetry->usage().sceneEnd().add_batch_render_count(static_cast<uint32_t>(batchSize));
}

// The telemetry of offline render batches: how many renders a batch of the
// render queue started.
#include "app/tirsel_app.h"
#include "props/app_props.h"

void TirselApp::onStartedBatchSize(int batchSize) {
  if (props->telemetryEnabled()) appTelemetry->usage().sceneEnd().add_batch_render_count(static_cast<uint32_t>(batchSize));
}

// Camera tracking of the application: the tracker plug-ins loaded once at
// start when tracking is enabled, the configured tracker started and
// stopped with the active switch, and the read-outs of its records.

#include "app/tracking/app_tracking.h"

#include <QCoreApplication>

#include <memory>
#include <optional>
#include <utility>

#include "app/render/viewport/viewport_rendering.h"
#include "gui/dialogs/settings_dialogs.h"
#include "kldx/render_log.h"
#include "props/app_props.h"

namespace {

void logTrackingError(const ViewportRendering::TrackingError& error) {
  kldx::logError("'%s' at %s", error.message.toUtf8().constData(), error.where.toUtf8().constData());
}

}  // namespace

AppTracking::AppTracking(AppProps& props_, Host host_) : props(props_), host(std::move(host_)) {}

void AppTracking::init() {
  ViewportRendering* renderer = host.renderer();
  if (!renderer) return;
  auto sink = std::make_shared<TrackingReadoutSink>(props);
  if (const std::optional<ViewportRendering::TrackingError> error =
          renderer->loadCameraTracking([sink](const TrackingRecordValues& record) { sink->post(record); })) {
    props.setIsCameraTrackingEnabled(false);
    kldx::logError("Failed to load camera tracking plugins. Error: %s", error->message.toUtf8().constData());
    return;
  }
  readouts.reset(std::move(sink));
  if (SettingsDialogs* settings = host.settingsDialogs()) settings->setCameraTrackers(renderer->cameraTrackers());
  kldx::logInfo("Camera tracking plugins loaded.");
  // -camTrackStart: the tracker runs from the start. The application follows
  // the active switch only once this returns, so the start is made here.
  if (props.cameraTrackingImmediateStart() && !props.isCameraTrackingActive()) {
    props.setIsCameraTrackingActive(true);
    onActiveChanged(true);
  }
}

void AppTracking::onActiveChanged(bool active) {
  ViewportRendering* renderer = host.renderer();
  if (!renderer) return;
  if (active) {
    const std::optional<ViewportRendering::TrackingError> error = renderer->startCameraTracking(
        props.cameraTrackingId().toStdString(), props.cameraTrackingPluginId(), props.cameraTrackingPort());
    if (!error) return;
    renderer->stopCameraTracking();
    readouts.dropPending();
    clearTrackingReadouts(props);
    host.ask(QMessageBox::Warning, QCoreApplication::translate("TirselApp", "Camera Tracking"),
             QCoreApplication::translate("TirselApp", error->message.toUtf8().constData()), QMessageBox::Ok);
    logTrackingError(*error);
    return;
  }
  const std::optional<ViewportRendering::TrackingError> error = renderer->stopCameraTracking();
  // Records still on their way would show after the clearing.
  readouts.dropPending();
  clearTrackingReadouts(props);
  if (error)
    logTrackingError(*error);
  else
    kldx::logInfo("Camera tracking stopped.");
}

// Camera tracking of the viewport renderer: the render core's tracker
// plug-ins loaded into a new host, one tracker started on the core's
// receiver, the accepted records handed to the application, and the
// calibration the settings give.

#include "app/tracking/core_tracking_forwarder.h"
#include "app/render/viewport/core_viewport_rendering.h"
#include "kldx/camera_editing.h"
#include "kldx/hub/camera_tracking.h"
#include "kldx/hub/core/tirsel_core.h"

namespace {

// Only the head record is passed on; without one both texts are empty.
ViewportRendering::TrackingError trackingErrorOf(const KUtils::ErrorCode& error) {
  const KUtils::ErrorRecord* head = error.head();
  return {QString::fromUtf8(head ? head->message : ""), QString::fromUtf8(head && head->where ? head->where : "")};
}

}  // namespace

// The new plug-ins are loaded to one side and swapped in only once that has worked, then the
// receiver is pointed at the new listener. A failed stop ends the load before anything is
// replaced.
std::optional<ViewportRendering::TrackingError> CoreViewportRendering::loadCameraTracking(TrackingRecords records) {
  // The running tracker belongs to the plug-ins about to be replaced.
  if (std::optional<TrackingError> stopped = stopCameraTracking()) return stopped;
  // Declared before the loader, which is given its address, so that on a failed load the loader is
  // destroyed first.
  auto host = std::make_unique<kldx::CameraTrackingPluginHost>();
  auto loader = std::make_unique<kldx::PluginLoader>();
  // A failed load keeps the plug-ins and the receiver there were.
  if (const KUtils::ErrorCode error = loader->init(kldx::TirselCore::cameraTrackingCategory, host.get()))
    return trackingErrorOf(error);
  // The old plug-ins are released while their host still exists.
  core_->pluginLoader = std::move(loader);
  core_->cameraTrackingHost = std::move(host);
  // Read by setTrackingOffsets, so calibrations made after this load use this scale.
  core_->trackingUnitScale = 0.01f;
  auto forwarder = std::make_unique<TrackingForwarder>(std::move(records));
  // The receiver gets the new forwarder before tracking_ lets go of the old one; the other way
  // round it would for a moment point at a destroyed listener.
  core_->cameraTrackerReceiver->setDataListener(forwarder.get());
  tracking_ = std::move(forwarder);
  return std::nullopt;
}

std::optional<ViewportRendering::TrackingError> CoreViewportRendering::startCameraTracking(const std::string& cameraId,
                                                                                         uint64_t pluginId, int port) {
  // A failed start is only reported here; AppTracking::onActiveChanged answers it by stopping the
  // tracker again.
  if (const KUtils::ErrorCode error = core_->startCameraTracking(cameraId, pluginId, port))
    return trackingErrorOf(error);
  return std::nullopt;
}

std::optional<ViewportRendering::TrackingError> CoreViewportRendering::stopCameraTracking() {
  // The error is held back until the camera is marked as not tracking, so the flag is cleared even
  // when the receiver fails to stop.
  const KUtils::ErrorCode error = core_->cameraTrackerReceiver->stop();
  if (kldx::CameraEditing* camera = core_->scene ? core_->scene->renderCamera() : nullptr) {
    camera->members().trackingActive = false;
    camera->markChanged();
  }
  if (error) return trackingErrorOf(error);
  return std::nullopt;
}

void CoreViewportRendering::setTrackingOffsets(const TrackingOffset& camera, const TrackingOffset& origin) {
  kldx::CameraEditing* render = core_->scene ? core_->scene->renderCamera() : nullptr;
  // Without a render camera there is no scale to work with, and the stored offsets stay as they
  // were.
  if (!render) return;
  // The scale as it is at this call goes into both stored transforms; they do not follow a later
  // change of it by themselves.
  const float metres = render->members().metersScale;
  const auto calibration = [&](const TrackingOffset& offset) {
    return kldx::trackingCalibrationTransform(offset.pan, offset.tilt, offset.roll, offset.position,
                                              core_->trackingUnitScale, metres);
  };
  core_->trackingCameraOffset = calibration(camera);
  core_->trackingOriginOffset = calibration(origin);
}

void CoreViewportRendering::setTrackedFovUsed(bool used) {
  // Without a render camera the choice is not kept for one that comes later.
  if (kldx::CameraEditing* camera = core_->scene ? core_->scene->renderCamera() : nullptr) {
    camera->members().useTrackedFov = used;
    camera->markChanged();
  }
}

void CoreViewportRendering::setTrackingCameraId(const std::string& cameraId) {
  core_->cameraTrackerReceiver->setCameraId(cameraId);
}

std::vector<std::pair<QString, uint64_t>> CoreViewportRendering::cameraTrackers() const {
  std::vector<std::pair<QString, uint64_t>> trackers;
  // The list is empty until a load has succeeded.
  if (!core_->pluginLoader) return trackers;
  for (const auto& desc : core_->pluginLoader->descriptors()) {
    if (!desc || !desc->supportsInterface(Morvo::Rimba::kCameraTrackerInterfaceId)) continue;
    // A plug-in that supports the interface but has another descriptor type is still listed, under
    // its plain name.
    const auto* tracker = dynamic_cast<const Morvo::Rimba::CameraTrackerPluginDesc*>(desc);
    trackers.emplace_back(QString::fromUtf8(tracker ? tracker->getDisplayName() : desc->getName()),
                          desc->getPluginID());
  }
  return trackers;
}

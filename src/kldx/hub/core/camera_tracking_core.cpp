// The render core's side of camera tracking: starting a tracker of a loaded
// plug-in and applying its records to the render camera.
#include "kldx/camera_editing.h"
#include "tirsel_core.h"

namespace kldx {

KUtils::ErrorCode TirselCore::startCameraTracking(std::optional<std::string> cameraId, uint64_t pluginId,
                                                  int32_t port) {
  constexpr const char* kWhere = "kldx::TirselCore::startCameraTracking";
  PluginDesc* desc = pluginLoader ? pluginLoader->manager().getPluginDescById(pluginId) : nullptr;
  if (!desc) return KUtils::ErrorCode(kWhere, -1, "Invalid camera tracking plugin id");
  Plugin* plugin = desc->newPlugin(cameraTrackingHost.get());
  if (!plugin) return KUtils::ErrorCode(kWhere, -1, "Plugin does not implement CameraTracker interface");
  if (auto* udp = static_cast<Morvo::Rimba::UDPCameraTrackingInterface*>(
          plugin->getInterface(Morvo::Rimba::kUDPCameraTrackingInterfaceId))) {
    udp->setPort(port);
    udp->setThreadCache(cameraTrackerReceiver->threadCache());
  }
  auto* tracker =
      static_cast<Morvo::Rimba::CameraTracker*>(plugin->getInterface(Morvo::Rimba::kCameraTrackerInterfaceId));
  if (!tracker) {
    desc->deletePlugin(plugin);
    return KUtils::ErrorCode(kWhere, -1, "Plugin does not implement CameraTracker interface");
  }
  if (KUtils::ErrorCode error = cameraTrackerReceiver->start(std::move(cameraId), tracker)) return error;
  if (CameraEditing* camera = scene ? scene->renderCamera() : nullptr) camera->members().trackingActive = true;
  return {};
}

void TirselCore::applyCameraTracking() {
  CameraEditing* camera = scene ? scene->renderCamera() : nullptr;
  if (!camera || !cameraTrackerReceiver->hasTracker()) return;
  const CameraTrackerDataReceiver::Record record = cameraTrackerReceiver->lastRecord();
  CameraMembers& members = camera->members();
  // Millimetres to metres to scene units.
  const float scale = 0.001f / members.metersScale;
  const KUtils::Transform tracked{rotationFromPanTiltRoll(record.pan, record.tilt, record.roll),
                                  KUtils::Vector{record.x, record.y, record.z} * scale};
  camera->setTransform(
      composeTrackedCameraTransform(tracked, trackingCameraOffset, trackingOriginOffset, trackingSensorTransform),
      false);
  members.trackedFovDeg = record.hfov;
  resetAccumulation(2, true, false);
}

}  // namespace kldx

// TirselApp's camera-slot commands, answered by AppCameraSlots.

#include "app/tirsel_app.h"

// The arguments and the returned pointer pass through unchanged, so the rules for reusing an
// existing slot belong in AppCameraSlots.
CameraConfig* TirselApp::addCameraSlot(const QString& name, int sceneCamera, bool tryToUpdateExistingCamera,
                                       uint8_t tiedObject) {
  return appCameraSlots.addCameraSlot(name, sceneCamera, tryToUpdateExistingCamera, tiedObject);
}

void TirselApp::restoreSavedCameras(const std::vector<kldx::SavedCameraRecord>& cameras) {
  appCameraSlots.restoreSavedCameras(cameras);
}

// The slot is const here: data goes from the slot to the object, not back.
void TirselApp::writeSlotToCameraObject(const CameraConfig& slot, int32_t object) {
  appCameraSlots.writeSlotToCameraObject(slot, object);
}

void TirselApp::onCamRename(CameraConfig* cam, const QString& newName, bool propagateToCore) {
  appCameraSlots.onCamRename(cam, newName, propagateToCore);
}

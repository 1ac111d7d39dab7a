/*
 * Gives the application class its camera-slot interface by forwarding each call unchanged to one
 * AppCameraSlots object. No state is kept besides the reference to that object, so the rules on
 * names, limits and ownership live behind it. The owner derives from this class and passes its
 * slots object to the constructor.
 */
#pragma once
// The application's camera-slot members: TirselApp takes them from here, and each hands the call to the
// slots (AppCameraSlots).

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/navigation/app_camera_slots.h"

// Usable only as a base class: the constructor and destructor are protected, so it can neither be
// created alone nor deleted through a pointer to this type.
class CameraSlotCalls {
 public:
  static constexpr size_t kMaxCameraSlots = AppCameraSlots::kMaxCameraSlots;

  // A `sceneCamera` of -1 stands for no scene camera, in which case the slot is made from the view
  // shown.
  CameraConfig* addCameraSlot(const QString& name, int sceneCamera = -1, bool tryToUpdateExistingCamera = false,
                              uint8_t tiedObject = 0) {
    return area.addCameraSlot(name, sceneCamera, tryToUpdateExistingCamera, tiedObject);
  }
  QString defaultCameraSlotName() const { return area.defaultCameraSlotName(); }
  void restoreSavedCameras(const std::vector<kldx::SavedCameraRecord>& cameras) { area.restoreSavedCameras(cameras); }
  void onCamNew(CameraConfig* cam, bool tryToUpdateExisting) { area.onCamNew(cam, tryToUpdateExisting); }
  void writeSlotToCameraObject(const CameraConfig& slot, int32_t object) { area.writeSlotToCameraObject(slot, object); }
  void onCamOverwrite(CameraConfig* cam) { area.onCamOverwrite(cam); }
  void onCamDelete(CameraConfig* cam) { area.onCamDelete(cam); }
  void onCamRename(CameraConfig* cam, const QString& newName, bool propagateToCore) {
    area.onCamRename(cam, newName, propagateToCore);
  }
  CameraConfig* findCameraByName(const QString& name) const { return area.findCameraByName(name); }
  QStringList cameraNames() const { return area.cameraNames(); }
  // Changes `name` in place, so the caller reads the result from its own string.
  void makeUniqueCameraName(QString& name) const { area.makeUniqueCameraName(name); }
  // Hands out a reference and not a copy, so adding or deleting slots while walking it can
  // invalidate the walk.
  const std::vector<CameraConfig*>& cameraSlots() const { return area.slots(); }
  CameraConfig* lastUsedCamera() const { return area.lastUsed(); }
  CameraConfig* pendingThumbnail() const { return area.pendingThumbnail(); }
  void onRecordWalkthrough(bool checked) { area.onRecordWalkthrough(checked); }
  void trimRecordedCamera() { area.trimRecordedCamera(); }
  CameraConfig* recordedCamera() const { return area.recordedCamera(); }
  // The slots and groups a scene append brings.
  void addAppendedCameraSlot(const QString& name, int32_t camera) { area.addAppendedCameraSlot(name, camera); }
  void finishCameraSlots(const QString& fileName) { area.finishCameraSlots(fileName); }
  // QPointer entries turn null when their slot is destroyed, so a list held for a later
  // restoreCameraSlots may contain nulls.
  std::vector<QPointer<CameraConfig>> withdrawCameraSlots(const std::vector<int32_t>& cameras) {
    return area.withdrawSlots(cameras);
  }
  void restoreCameraSlots(const std::vector<QPointer<CameraConfig>>& withdrawn, const QString& fileName) {
    area.restoreSlots(withdrawn, fileName);
  }
  void createCameraGroupFromScene(const QString& sceneFile) { area.createCameraGroupFromScene(sceneFile); }

 protected:
  // Bound to the owner's slots before they are made; called only once the owner is.
  explicit CameraSlotCalls(AppCameraSlots& slotsArea) : area(slotsArea) {}
  ~CameraSlotCalls() = default;

 private:
  // A reference can be bound before the object it names is constructed, but calling through it
  // before then is undefined. The owner's constructor must therefore not use these members until
  // its slots exist.
  AppCameraSlots& area;
};

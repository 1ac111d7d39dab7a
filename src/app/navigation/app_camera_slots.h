#pragma once
// The application's camera slots: the slot list in the camera list's order,
// the groups kept while no camera list shows them, the slots an append
// added, the slot used last, the walkthrough recording, the slot whose
// thumbnail the next good frame becomes and the slots of cameras the view
// does not show, which wait for a picture of their own camera. The slots are children of the
// application object; this object reaches the application only through its
// public members.

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "anim/camera_config.h"
#include "app/navigation/kept_camera_groups.h"
#include "app/navigation/walkthrough_keyframes.h"

class TirselApp;

namespace kldx {
struct SavedCameraRecord;
}

class AppCameraSlots {
 public:
  explicit AppCameraSlots(TirselApp& app);
  AppCameraSlots(const AppCameraSlots&) = delete;
  AppCameraSlots& operator=(const AppCameraSlots&) = delete;

  static constexpr size_t kMaxCameraSlots = 1000;

  // Camera slots, in the camera list's order; at most kMaxCameraSlots.
  // A new slot of the current view: named `name`, or "Camera 000" by the
  // slot count when empty; null at the limit. A scene camera's slot is
  // captured through that camera, keeps its base resolution or gives it the
  // slot's, and is tied to it.
  CameraConfig* addCameraSlot(const QString& name, int sceneCamera = -1, bool tryToUpdateExistingCamera = false,
                              uint8_t tiedObject = 0);
  // The name a new slot takes when none is given: "Camera 000" by the slot count.
  QString defaultCameraSlotName() const;
  // Each saved camera of a configuration becomes a slot, or updates the
  // slot of its name.
  void restoreSavedCameras(const std::vector<kldx::SavedCameraRecord>& cameras);
  // Registers `cam` under a unique name, or with tryToUpdateExistingCamera
  // hands its view to the slot of its name and deletes it.
  void onCamNew(CameraConfig* cam, bool tryToUpdateExistingCamera);
  // The slot's resolution, first view, settings, camera type and tied-object
  // flag into the scene camera object `object`.
  void writeSlotToCameraObject(const CameraConfig& slot, int32_t object);
  // Stores the current view in `cam`: outside console mode after the
  // user agreed to drop a recorded animation or the scene file's camera.
  void onCamOverwrite(CameraConfig* cam);
  void onCamDelete(CameraConfig* cam);
  void onCamRename(CameraConfig* cam, const QString& newName, bool propagateToCore);
  // The first slot named `name`; null for none or an empty name.
  CameraConfig* findCameraByName(const QString& name) const;
  QStringList cameraNames() const;
  // While a slot has exactly this name: the name as given with " #2",
  // " #3" and on.
  void makeUniqueCameraName(QString& name) const;

  std::vector<CameraConfig*>& slots() { return slotList; }
  const std::vector<CameraConfig*>& slots() const { return slotList; }
  // The slot at `index` of the list; null outside it.
  CameraConfig* slotAt(int index) const;
  // The position of the slot used last in the list; -1 when it is in none.
  int lastUsedIndex() const;
  CameraConfig* lastUsed() const { return lastUsedSlot; }
  void setLastUsed(CameraConfig* slot) { lastUsedSlot = slot; }
  // The slot that the next good frame becomes the thumbnail of: the one
  // loaded or saved from the view last; null when none waits.
  CameraConfig* pendingThumbnail() const { return pendingThumbnailSlot; }
  // The slot takes the view's next good frame: it waits for no picture of
  // its own camera any more.
  void setPendingThumbnail(CameraConfig* slot);
  // The first slot of a scene camera that the view did not show when the
  // slot was made and that still waits for a picture rendered through its
  // camera; null when none waits. `pictured` takes it off the list.
  CameraConfig* unseenSlot();
  void pictured(const CameraConfig* slot);
  // Runs `use` with the renderer following scene camera `camera`, then
  // gives the view back the camera it followed and its pose; just runs it
  // for no camera (-1) or the one followed.
  void viewThrough(int32_t camera, const std::function<void()>& use);
  // The groups a configuration restored, kept for the next save while no
  // camera list shows them.
  KeptCameraGroups& keptGroups() { return groupsKept; }
  const KeptCameraGroups& keptGroups() const { return groupsKept; }

  // An append's slot of one of its file's cameras; the slots of the file's
  // cameras go into a group named after it ("<base name> Cams").
  void addAppendedCameraSlot(const QString& name, int32_t camera);
  void finishCameraSlots(const QString& fileName);
  // An undone append: the slots of its scene cameras `cameras` leave the
  // list and the camera lister (a group they leave empty goes too), kept
  // for a redo rather than deleted; nothing counts as a change of the
  // cameras. Returns them.
  std::vector<QPointer<CameraConfig>> withdrawSlots(const std::vector<int32_t>& cameras);
  // The append redone: the slots come back into the list, in the group of
  // `fileName`'s cameras.
  void restoreSlots(const std::vector<QPointer<CameraConfig>>& withdrawn, const QString& fileName);
  // The scene's own cameras (not its original camera) that are in no group
  // go into "<file> Cams", unless a group of that name exists; an empty name
  // means the main scene file.
  void createCameraGroupFromScene(const QString& sceneFile);

  // A walkthrough recording: a slot "Recorded Camera" that takes one
  // keyframe per rendered frame; at its end the still start and end are
  // trimmed when AppProps autoTrimCamera is on.
  void onRecordWalkthrough(bool checked);
  void trimRecordedCamera();
  CameraConfig* recordedCamera() const { return walkthroughTrack; }
  bool recordingWalkthrough() const { return walkthroughRecording; }
  void recordWalkthroughFrame();

 private:
  void groupUngroupedCameras(const QString& sceneFile, const std::function<bool(const CameraConfig&)>& take);
  // Appends a keyframe of the current view to `slot` with the render
  // core's camera settings and the render camera's type.
  void appendCurrentView(CameraConfig& slot);
  // The current view with the effective focal length of `settings`, at
  // `ms`.
  CameraKeyframe currentViewKeyframe(const CameraSettings& settings, float ms) const;

  TirselApp& app;
  bool walkthroughRecording = false;
  QElapsedTimer walkthroughTimer;
  QPointer<CameraConfig> walkthroughTrack;
  std::vector<CameraConfig*> slotList;  // children of the application
  KeptCameraGroups groupsKept{slotList};
  // The slots an append added for its file's cameras, until they are grouped.
  std::vector<const CameraConfig*> appendedCameraSlots;
  QPointer<CameraConfig> lastUsedSlot;
  QPointer<CameraConfig> pendingThumbnailSlot;
  std::vector<QPointer<CameraConfig>> unseenSlots;
};

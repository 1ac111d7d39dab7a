// The application's camera slots: saving the current view, registering,
// merging, deleting and renaming slots, their names, the slots of a
// configuration's saved cameras, and the walkthrough recording into a slot.
#include <algorithm>
#include <bit>
#include <functional>
#include <optional>
#include <utility>

#include <QFileInfo>
#include <QPixmap>

#include "anim/camera_config.h"
#include "app/navigation/camera_moves.h"
#include "app/navigation/camera_settings_record.h"
#include "app/navigation/camera_slots_restore.h"
#include "app/tirsel_app.h"
#include "gui/camera_lister/camera_groups.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/camera_lister/camera_tile.h"
#include "gui/tirsel_main_window.h"
#include "props/app_props.h"
#include "props/scene_props.h"

// Remembers each slot of a running append until finishCameraSlots groups them. A slot refused at
// the limit comes back null and is not remembered.
void TirselApp::addAppendedCameraSlot(const QString& name, int32_t camera) {
  if (const CameraConfig* slot = addCameraSlot(name, camera)) appendedCameraSlots.push_back(slot);
}

void TirselApp::finishCameraSlots(const QString& fileName) {
  // Takes the list and empties the member in one step, so the next append starts with none of
  // these slots.
  const std::vector<const CameraConfig*> added = std::exchange(appendedCameraSlots, {});
  // The appended file's cameras go into a group of their own.
  groupUngroupedCameras(fileName, [&added](const CameraConfig& slot) {
    return std::find(added.begin(), added.end(), &slot) != added.end();
  });
}

void TirselApp::createCameraGroupFromScene(const QString& sceneFile) {
  // With no file given, the name of the main scene file is used.
  const QString file = sceneFile.isEmpty() ? sceneProperties->filenameMainKLScene() : sceneFile;
  const QString original = tr("Original Camera");
  // The scene file's cameras: the saved cameras' own objects stay out.
  groupUngroupedCameras(file, [&original](const CameraConfig& slot) {
    // onCamOverwrite clears sceneFileCamera, so a scene camera the user has overwritten no longer
    // matches here.
    return slot.sceneCamera >= 0 && slot.sceneFileCamera && slot.objectName() != original;
  });
}

// Moves the ungrouped slots that `take` accepts into a new group named after the file:
// "lobby.v2.klscene" gives "lobby.v2 Cams", as only the last extension is dropped. If the lister
// already has a group of that name, nothing is moved.
void TirselApp::groupUngroupedCameras(const QString& sceneFile, const std::function<bool(const CameraConfig&)>& take) {
  const QString name = QFileInfo(sceneFile).completeBaseName() + QStringLiteral(" Cams");
  TirselCameraLister* lister = windowCameraLister();
  // Without a lister window the groups kept by the application do the same work.
  if (!lister) {
    cameraGroupsKept.groupUngrouped(name, take);
    return;
  }
  // A configuration may have restored the group already.
  for (const TirselCameraGroup* group : lister->cameraGroups())
    if (group->headerControl()->groupName() == name) return;
  // Slots are gathered first and moved afterwards, so the walk by index is not disturbed by tiles
  // changing place.
  std::vector<CameraConfig*> taken;
  for (int i = 0; i < lister->cameraCount(); ++i)
    if (CameraConfig* cam = lister->cameraAt(i); cam && cam->cameraGroupIndex < 0 && take(*cam)) taken.push_back(cam);
  // Leaves before the group is created, so no empty group appears.
  if (taken.empty()) return;
  const int group = lister->onCreateGroup(name, -1);
  // Read before the tiles move, so the tile that was current can be marked current again in its
  // new group.
  const TirselCameraWidget* current = lister->currentCameraTile();
  for (CameraConfig* cam : taken)
    if (TirselCameraWidget* tile = lister->ungrouped()->takeCameraWidget(cam))
      lister->addCameraWidget(tile, cam, group, tile == current, nullptr, false);
  lister->collectCameraIndices();
}

// The number is the slot count padded to three digits: with 7 slots the name is "Camera 007".
// After deletions it may already be taken; onCamNew then makes it unique.
QString TirselApp::defaultCameraSlotName() const {
  return QStringLiteral("Camera %1").arg(static_cast<qulonglong>(cameraSlotList.size()), 3, 10, QLatin1Char('0'));
}

// Captures a view into a new slot and registers it through onCamNew. The order matters: switch to
// the scene camera if needed, capture, put the shown view back, then register. Returns null when
// the slot limit is reached.
CameraConfig* TirselApp::addCameraSlot(const QString& name, int sceneCamera, bool tryToUpdateExistingCamera,
                                       uint8_t tiedObject) {
  if (cameraSlotList.size() >= kMaxCameraSlots) {
    // In console mode the refusal is silent, with no dialog to wait on.
    if (!console)
      ask(QMessageBox::Warning, tr("Camera limit reached"), tr("You can't save more than 1000 camera slots."),
          QMessageBox::Ok);
    return nullptr;
  }
  // A scene camera is captured as the render camera; the view shown, where
  // the user may have moved it, comes back afterwards.
  const int32_t shownCamera = renderer->activeSceneCamera();
  // False for -1 and for the camera already shown; both are captured without touching the active
  // camera.
  const bool switched = sceneCamera >= 0 && sceneCamera != shownCamera;
  const ViewportRendering::CameraPose shownPose = renderer->renderCameraPose();
  if (switched) renderer->setActiveSceneCamera(sceneCamera);
  auto* slot = new CameraConfig(this);
  slot->sceneCamera = sceneCamera;
  slot->sceneFileCamera = sceneCamera >= 0;
  slot->resolution = renderSettings->requestedResolution();
  slot->setObjectName(name.isEmpty() ? defaultCameraSlotName() : name);
  slot->tiedObject = tiedObject;
  // A scene camera keeps its own resolution, or takes the slot's.
  const std::optional<QSize> ownResolution =
      sceneCamera >= 0 ? renderer->sceneCameraResolution(sceneCamera) : std::nullopt;
  if (ownResolution)
    slot->resolution = *ownResolution;
  else if (sceneCamera >= 0)
    renderer->setSceneCameraResolution(sceneCamera, slot->resolution);
  appendCurrentView(*slot);
  // Pairs with the storeCameraSettings call inside appendCurrentView, and comes before the shown
  // camera is made active again.
  renderer->restoreCameraSettings();
  if (switched) {
    renderer->setActiveSceneCamera(shownCamera);
    // Making the camera active is not enough, because the user may have moved the view away from
    // it; the saved pose is placed on top.
    renderer->placeCamera(shownPose.transform, shownPose.rollDegrees);
  }
  // Set before onCamNew, which compares it with the slot to choose the current tile and, when
  // merging, passes it on to the existing slot.
  lastUsedSlot = slot;
  // A slot of the view shown takes its thumbnail from the next good frame.
  if (!switched) pendingThumbnailSlot = slot;
  if (ownResolution) {
    // No frame of that camera yet: a black one of its size.
    QPixmap black(*ownResolution);
    black.fill(Qt::black);
    slot->setPixmap(black);
  }
  onCamNew(slot, tryToUpdateExistingCamera);
  return slot;
}

// Packs the current view into the layout cameraViewOfKeyframe reads: 12 floats of transform, then
// roll at 12 and focal length at 13. Orthographic width and the time in milliseconds have their
// own named indices.
CameraKeyframe TirselApp::currentViewKeyframe(const CameraSettings& settings, float ms) const {
  const ViewportRendering::CameraPose pose = renderer->renderCameraPose();
  CameraKeyframe view{};
  // The cast compiles only while the transform is trivially copyable and exactly 12 floats in
  // size.
  const auto transform = std::bit_cast<std::array<float, 12>>(pose.transform);
  std::copy(transform.begin(), transform.end(), view.begin());
  view[12] = pose.rollDegrees;
  // In field-of-view mode this stores the equivalent focal length, so moves can interpolate one
  // value whichever mode the slot uses.
  view[13] = cameraFocalLength(settings, static_cast<float>(sceneProperties->renderMetersScale()));
  view[kCameraKeyframeOrthoWidth] = static_cast<float>(sceneProperties->camOrthoWidth());
  view[kCameraKeyframeTime] = ms;
  return view;
}

// Adds a keyframe at time 0 and replaces the settings. It leaves the renderer's camera settings
// stored, so the caller must call restoreCameraSettings afterwards.
void TirselApp::appendCurrentView(CameraConfig& slot) {
  slot.settings =
      cameraSettingsRecord(renderer->storeCameraSettings(), static_cast<float>(sceneProperties->renderMetersScale()));
  slot.cameraType = renderer->renderCameraPose().cameraType;
  slot.keyframes.push_back(currentViewKeyframe(slot.settings, 0.0f));
}

void TirselApp::onRecordWalkthrough(bool checked) {
  walkthroughRecording = checked;
  if (checked) {
    // The new slot already holds a first keyframe at 0 ms, and the timer starts right after it. At
    // the slot limit the track is null, and recordWalkthroughFrame then does nothing.
    walkthroughTrack = addCameraSlot(tr("Recorded Camera"));
    walkthroughTimer.restart();
    return;
  }
  // Trimming works on the current track, so it must come before the track is cleared.
  if (props->autoTrimCamera()) trimRecordedCamera();
  walkthroughTrack.clear();
}

void TirselApp::trimRecordedCamera() {
  if (walkthroughTrack) trimWalkthroughKeyframes(walkthroughTrack->keyframes);
}

void TirselApp::recordWalkthroughFrame() {
  if (!walkthroughTrack) return;
  const CameraSettings settings =
      cameraSettingsRecord(renderer->storeCameraSettings(), static_cast<float>(sceneProperties->renderMetersScale()));
  renderer->restoreCameraSettings();
  // Whole microseconds are taken first, then scaled to milliseconds: 16,666,700 ns becomes 16,666
  // µs and then 16.666 ms.
  const auto ms = static_cast<float>(static_cast<double>(walkthroughTimer.nsecsElapsed() / 1000) * 0.001);
  walkthroughTrack->keyframes.push_back(currentViewKeyframe(settings, ms));
}

void TirselApp::onCamOverwrite(CameraConfig* cam) {
  if (!console) {
    if (cam->sceneFileCamera) {
      const QMessageBox::StandardButton answer =
          ask(QMessageBox::Question, tr("Overwrite klscene camera?"),
              tr("Press OK to only save the camera resolution.\n\nPress Save All to discard existing KLSCENE camera "
                 "data."),
              QMessageBox::Ok | QMessageBox::SaveAll | QMessageBox::Cancel);
      if (answer == QMessageBox::Ok) {
        cam->resolution = renderSettings->requestedResolution();
        return;
      }
      // Cancelling or closing the dialog leaves the slot untouched.
      if (answer != QMessageBox::SaveAll) return;
    }
    // Two or more keyframes are a recorded animation; a single one is just a saved view and is
    // replaced without asking.
    if (cam->keyframes.size() >= 2 &&
        ask(QMessageBox::Question, tr("Discard camera animation?"),
            tr("This will discard existing recorded animation.\n\nContinue?"),
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
    cam->keyframes.clear();
  }
  appendCurrentView(*cam);
  cam->resolution = renderSettings->requestedResolution();
  // From here the slot counts as the program's own: a later merge in onCamNew may write to its
  // camera object.
  cam->sceneFileCamera = false;
  // The object is written from the slot's resolution, view, settings and type, so those are
  // updated first.
  if (cam->sceneCamera >= 0) writeSlotToCameraObject(*cam, cam->sceneCamera);
  renderer->restoreCameraSettings();
  lastUsedSlot = cam;
  pendingThumbnailSlot = cam;
  if (mainWindow) mainWindow->showStatusMessage(tr("Updated camera ") + cam->objectName(), 10000);
}

void TirselApp::restoreSavedCameras(const std::vector<kldx::SavedCameraRecord>& cameras) {
  // The saved cameras' objects come back without taking the view: the
  // configuration shows the camera it was saved with.
  const int32_t shown = renderer->activeSceneCamera();
  for (const kldx::SavedCameraRecord& record : cameras) {
    auto* slot = new CameraConfig(this);
    restoreCameraSlot(*slot, record);
    onCamNew(slot, true);
  }
  // onCamNew makes each camera object it creates the active one, so the earlier camera is put back
  // once after the loop.
  if (renderer->activeSceneCamera() != shown) renderer->setActiveSceneCamera(shown);
}

// Registers a slot, or with `tryToUpdateExistingCamera` merges it into the slot of the same name.
// A merge copies the contents but keeps the existing slot's tied camera, group and identity, so
// pointers to it remain valid.
void TirselApp::onCamNew(CameraConfig* cam, bool tryToUpdateExistingCamera) {
  if (tryToUpdateExistingCamera) {
    if (CameraConfig* existing = findCameraByName(cam->objectName())) {
      // When the slot found is `cam` itself there is nothing to copy, but the signals and the
      // object write below still run.
      if (existing != cam) {
        existing->keyframes = cam->keyframes;
        existing->settings = cam->settings;
        existing->cameraType = cam->cameraType;
        existing->thumbnail = cam->thumbnail;
        existing->resolution = cam->resolution;
        existing->sceneStateIndex = cam->sceneStateIndex;
        if (lastUsedSlot == cam) lastUsedSlot = existing;
        // The view the slot now holds still takes the next good frame.
        if (pendingThumbnailSlot == cam) pendingThumbnailSlot = existing;
        // Deletion waits for the event loop, so a caller still holding the pointer, such as
        // addCameraSlot, does not lose it in the middle of its work.
        cam->deleteLater();
      }
      Q_EMIT existing->thumbnailUpdated(existing->thumbnail);
      Q_EMIT existing->sceneStateUpdated(existing->sceneStateIndex);
      // A camera of the scene file keeps its own data, unless it is the
      // file's original camera.
      if (existing->sceneCamera >= 0 &&
          (!existing->sceneFileCamera || existing->sceneCamera == renderer->originalSceneCamera()))
        writeSlotToCameraObject(*existing, existing->sceneCamera);
      return;
    }
  }
  // Registering the same slot twice has no effect.
  if (std::find(cameraSlotList.begin(), cameraSlotList.end(), cam) != cameraSlotList.end()) return;
  QString name = cam->objectName();
  // The slot is not in the list yet, so its own name does not count as a clash.
  makeUniqueCameraName(name);
  if (name != cam->objectName()) cam->setObjectName(name);
  cam->setParent(this);
  // A slot made in the program gets a camera object of its own, shown in
  // the outliner; without one the slot stays untied.
  if (const int32_t object = cam->sceneCamera < 0 ? renderer->createSceneCamera(name) : -1; object >= 0) {
    // The object receives the slot's values before it becomes active, so the view does not switch
    // to an unfilled camera.
    writeSlotToCameraObject(*cam, object);
    renderer->setActiveSceneCamera(object);
    cam->sceneCamera = object;
    if (!renderer->sceneFromLiveLink()) refreshObjectTree(object, false, false);
  }
  cameraGroupsKept.add(cam);
  if (TirselCameraLister* lister = windowCameraLister())
    lister->addCameraWidget(nullptr, cam, cam->cameraGroupIndex, lastUsedSlot == cam, nullptr, false);
}

void TirselApp::writeSlotToCameraObject(const CameraConfig& slot, int32_t object) {
  ViewportRendering::SceneCameraValues values;
  values.resolution = slot.resolution;
  // A recorded walkthrough places the object at its first view. With no keyframes, transform and
  // roll keep the defaults of `values`.
  if (!slot.keyframes.empty()) {
    const CameraView view = cameraViewOfKeyframe(slot.keyframes.front());
    values.transform = view.transform;
    values.rollDegrees = view.rollAngle;
  }
  values.settings = slot.settings;
  values.cameraType = slot.cameraType;
  values.tiedObject = slot.tiedObject;
  renderer->writeSceneCamera(object, values);
}

void TirselApp::onCamDelete(CameraConfig* cam) {
  // Deleting the slot being recorded into ends the recording.
  if (walkthroughRecording && walkthroughTrack == cam) {
    walkthroughRecording = false;
    walkthroughTrack.clear();
  }
  const auto found = std::find(cameraSlotList.begin(), cameraSlotList.end(), cam);
  if (found == cameraSlotList.end()) return;
  // The slot leaves the list and the lister before deletion is scheduled, so neither keeps a
  // pointer to a destroyed object.
  cameraSlotList.erase(found);
  if (lastUsedSlot == cam) lastUsedSlot.clear();
  if (TirselCameraLister* lister = windowCameraLister()) lister->forgetCamera(cam);
  cam->deleteLater();
}

void TirselApp::onCamRename(CameraConfig* cam, const QString& newName, bool propagateToCore) {
  // The slot's own name is no clash.
  if (newName == cam->objectName()) return;
  // A clash changes the name given, and the camera object receives the final unique name, not the
  // one typed.
  QString name = newName;
  makeUniqueCameraName(name);
  cam->setObjectName(name);
  // The tied camera object follows as an undoable rename.
  if (propagateToCore && cam->sceneCamera >= 0) onObjectRename(cam->sceneCamera, name);
}

CameraConfig* TirselApp::findCameraByName(const QString& name) const {
  // An empty name matches no slot, so makeUniqueCameraName leaves an empty name as it is.
  if (name.isEmpty()) return nullptr;
  const auto found = std::find_if(cameraSlotList.begin(), cameraSlotList.end(),
                                  [&name](const CameraConfig* slot) { return slot->objectName() == name; });
  return found == cameraSlotList.end() ? nullptr : *found;
}

QStringList TirselApp::cameraNames() const {
  QStringList names;
  for (const CameraConfig* slot : cameraSlotList) names.append(slot->objectName());
  return names;
}

void TirselApp::makeUniqueCameraName(QString& name) const {
  const QString given = name;
  // Each try appends to the name as given, so suffixes do not pile up: with "Lobby" and "Lobby #2"
  // taken, "Lobby" becomes "Lobby #3". The slot list is finite, so a free number is found.
  for (int counter = 2; findCameraByName(name); ++counter) name = given + QStringLiteral(" #%1").arg(counter);
}

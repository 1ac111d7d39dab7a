// The application's camera slots: saving the current view, registering,
// merging, deleting and renaming slots, their names, the slots of a
// configuration's saved cameras, and the walkthrough recording into a slot.
#include "app/navigation/app_camera_slots.h"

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
#include "gui/main_window/tirsel_main_window.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// The pointer is dereferenced without a check, so each method that goes through here needs the
// renderer to exist already.
ViewportRendering& slotRenderer(TirselApp& app) { return *app.viewportRenderer(); }

}  // namespace

AppCameraSlots::AppCameraSlots(TirselApp& app_) : app(app_) {}

// The range test runs before the cast to size_t, so a negative index never wraps to a huge one.
// With three slots, 0 to 2 give a slot, while -1 and 3 give null.
CameraConfig* AppCameraSlots::slotAt(int index) const {
  if (index < 0 || index >= static_cast<int>(slotList.size())) return nullptr;
  return slotList[static_cast<size_t>(index)];
}

// The position is searched for on each call rather than stored, so erasing or reordering slots
// cannot leave it stale.
int AppCameraSlots::lastUsedIndex() const {
  const auto found = std::find(slotList.begin(), slotList.end(), lastUsedSlot.data());
  return found == slotList.end() ? -1 : static_cast<int>(found - slotList.begin());
}

// At the slot limit addCameraSlot returns null and nothing is noted. The noted pointers serve only
// for comparing addresses in finishCameraSlots.
void AppCameraSlots::addAppendedCameraSlot(const QString& name, int32_t camera) {
  if (const CameraConfig* slot = addCameraSlot(name, camera)) appendedCameraSlots.push_back(slot);
}

void AppCameraSlots::finishCameraSlots(const QString& fileName) {
  // The member is emptied before the grouping, which can return early, so the next append never
  // inherits slots of this one.
  const std::vector<const CameraConfig*> added = std::exchange(appendedCameraSlots, {});
  // The appended file's cameras go into a group of their own.
  groupUngroupedCameras(fileName, [&added](const CameraConfig& slot) {
    // Slots are matched by address, not by name, so an older slot that shares a name with an
    // appended one is not taken.
    return std::find(added.begin(), added.end(), &slot) != added.end();
  });
}

// One pass both removes the slots and collects them; the slots that stay keep their order. With
// `cameras` {4, 7} and slots tied to 4, -1 and 7, only the untied one remains. The slots stay
// alive as children of the application, and the QPointers turn null if one is destroyed before
// restoreSlots gets them.
std::vector<QPointer<CameraConfig>> AppCameraSlots::withdrawSlots(const std::vector<int32_t>& cameras) {
  std::vector<QPointer<CameraConfig>> withdrawn;
  std::vector<const CameraConfig*> tiled;
  std::erase_if(slotList, [&](CameraConfig* slot) {
    if (std::find(cameras.begin(), cameras.end(), slot->sceneCamera) == cameras.end()) return false;
    withdrawn.emplace_back(slot);
    tiled.push_back(slot);
    // A withdrawn slot is not destroyed, so these QPointers would not turn null by themselves and
    // would go on naming a slot outside the list.
    if (lastUsedSlot == slot) lastUsedSlot.clear();
    if (pendingThumbnailSlot == slot) pendingThumbnailSlot.clear();
    return true;
  });
  if (TirselCameraLister* lister = app.windowCameraLister(); lister && !tiled.empty()) lister->forgetCameras(tiled);
  return withdrawn;
}

void AppCameraSlots::restoreSlots(const std::vector<QPointer<CameraConfig>>& withdrawn, const QString& fileName) {
  std::vector<const CameraConfig*> back;
  for (CameraConfig* slot : withdrawn) {
    // Slots destroyed in the meantime read as null here, and one already in the list must not
    // enter it twice.
    if (!slot || std::find(slotList.begin(), slotList.end(), slot) != slotList.end()) continue;
    // The old group index may no longer fit the groups of now. Being below 0, the new one also
    // lets groupUngroupedCameras pick the slot up.
    slot->cameraGroupIndex = -1;
    groupsKept.add(slot);
    back.push_back(slot);
    if (TirselCameraLister* lister = app.windowCameraLister())
      lister->addCameraWidget(nullptr, slot, -1, false, nullptr, false);
  }
  if (back.empty()) return;
  groupUngroupedCameras(fileName, [&back](const CameraConfig& slot) {
    return std::find(back.begin(), back.end(), &slot) != back.end();
  });
}

void AppCameraSlots::createCameraGroupFromScene(const QString& sceneFile) {
  const QString file = sceneFile.isEmpty() ? app.sceneProps().filenameMainKLScene() : sceneFile;
  const QString original = TirselApp::tr("Original Camera");
  // The scene file's cameras: the saved cameras' own objects stay out.
  groupUngroupedCameras(file, [&original](const CameraConfig& slot) {
    // onCamOverwrite clears sceneFileCamera, so a scene camera overwritten with a new view is no
    // longer taken here. The original camera is recognised by its translated name.
    return slot.sceneCamera >= 0 && slot.sceneFileCamera && slot.objectName() != original;
  });
}

void AppCameraSlots::groupUngroupedCameras(const QString& sceneFile,
                                           const std::function<bool(const CameraConfig&)>& take) {
  // Only the last suffix is dropped: "shots/city.v2.klscene" gives "city.v2 Cams".
  const QString name = QFileInfo(sceneFile).completeBaseName() + QStringLiteral(" Cams");
  TirselCameraLister* lister = app.windowCameraLister();
  // Without a camera list the same name and the same test go to the kept groups instead of to
  // tiles.
  if (!lister) {
    groupsKept.groupUngrouped(name, take);
    return;
  }
  // A configuration may have restored the group already.
  for (const TirselCameraGroup* group : lister->cameraGroups())
    if (group->headerControl()->groupName() == name) return;
  // The cameras are gathered first and moved afterwards, so no tile moves while the index loop
  // runs over the lister.
  std::vector<CameraConfig*> taken;
  for (int i = 0; i < lister->cameraCount(); ++i)
    if (CameraConfig* cam = lister->cameraAt(i); cam && cam->cameraGroupIndex < 0 && take(*cam)) taken.push_back(cam);
  // Returning here keeps a group without cameras from being created.
  if (taken.empty()) return;
  const int group = lister->onCreateGroup(name, -1);
  // Read before the tiles are taken out, so that the tile that was current can be handed back as
  // the current one.
  const TirselCameraWidget* current = lister->currentCameraTile();
  for (CameraConfig* cam : taken)
    if (TirselCameraWidget* tile = lister->ungrouped()->takeCameraWidget(cam))
      lister->addCameraWidget(tile, cam, group, tile == current, nullptr, false);
  lister->collectCameraIndices();
}

// The number is the count, padded to three digits: 7 slots give "Camera 007". After a deletion it
// can name an existing slot: with 000, 001 and 002, deleting 000 leaves two slots and gives
// "Camera 002" again, which makeUniqueCameraName turns into "Camera 002 #2".
QString AppCameraSlots::defaultCameraSlotName() const {
  return QStringLiteral("Camera %1").arg(static_cast<qulonglong>(slotList.size()), 3, 10, QLatin1Char('0'));
}

CameraConfig* AppCameraSlots::addCameraSlot(const QString& name, int sceneCamera, bool tryToUpdateExistingCamera,
                                       uint8_t tiedObject) {
  // Checked before anything is allocated: with 999 slots one more is accepted, with 1000 none.
  // Console mode skips the message and just gets null.
  if (slotList.size() >= kMaxCameraSlots) {
    if (!app.consoleMode())
      app.ask(QMessageBox::Warning, TirselApp::tr("Camera limit reached"),
              TirselApp::tr("You can't save more than 1000 camera slots."), QMessageBox::Ok);
    return nullptr;
  }
  // A scene camera is captured as the render camera; the view shown, where
  // the user may have moved it, comes back afterwards.
  const bool switched = sceneCamera >= 0 && sceneCamera != slotRenderer(app).activeSceneCamera();
  auto* slot = new CameraConfig(&app);
  slot->sceneCamera = sceneCamera;
  slot->sceneFileCamera = sceneCamera >= 0;
  slot->resolution = app.requestedResolution();
  slot->setObjectName(name.isEmpty() ? defaultCameraSlotName() : name);
  slot->tiedObject = tiedObject;
  std::optional<QSize> ownResolution;
  viewThrough(sceneCamera, [&] {
    // A scene camera keeps its own resolution, or takes the slot's.
    if (sceneCamera >= 0) ownResolution = slotRenderer(app).sceneCameraResolution(sceneCamera);
    // The scene camera's own resolution wins over the requested one. Without its own it is given
    // the slot's, so the two agree either way; an untied slot keeps the requested resolution.
    if (ownResolution)
      slot->resolution = *ownResolution;
    else if (sceneCamera >= 0)
      slotRenderer(app).setSceneCameraResolution(sceneCamera, slot->resolution);
    appendCurrentView(*slot);
    // Pairs with the storeCameraSettings call in appendCurrentView and runs inside the callback,
    // while the captured camera is still the active one.
    slotRenderer(app).restoreCameraSettings();
  });
  // Set before onCamNew, which compares it with the slot to mark the new tile as current, and
  // moves it to the existing slot when the view is merged.
  lastUsedSlot = slot;
  // A slot of the view shown takes its thumbnail from the next good frame.
  // Another camera's slot waits for a picture through that camera.
  if (!switched)
    pendingThumbnailSlot = slot;
  else
    unseenSlots.emplace_back(slot);
  if (ownResolution) {
    // No frame of that camera yet: a black one of its size.
    QPixmap black(*ownResolution);
    black.fill(Qt::black);
    slot->setPixmap(black);
  }
  // Comes last because onCamNew copies or writes out the slot's view, settings, resolution and
  // thumbnail, which must all be filled in by then.
  onCamNew(slot, tryToUpdateExistingCamera);
  return slot;
}

void AppCameraSlots::setPendingThumbnail(CameraConfig* slot) {
  pendingThumbnailSlot = slot;
  // With a null slot this call drops the entries of deleted slots, since their QPointers compare
  // equal to null.
  pictured(slot);
}

CameraConfig* AppCameraSlots::unseenSlot() {
  // Deleted slots leave null entries behind.
  std::erase_if(unseenSlots, [](const QPointer<CameraConfig>& slot) { return slot.isNull(); });
  // The slot stays first in the list until `pictured` removes it, so repeated calls return the
  // same one.
  return unseenSlots.empty() ? nullptr : unseenSlots.front().data();
}

void AppCameraSlots::pictured(const CameraConfig* slot) {
  std::erase_if(unseenSlots, [slot](const QPointer<CameraConfig>& waiting) { return waiting.data() == slot; });
}

// `use` runs exactly once and before this method returns, so callbacks may capture locals by
// reference.
void AppCameraSlots::viewThrough(int32_t camera, const std::function<void()>& use) {
  ViewportRendering& renderer = slotRenderer(app);
  const int32_t shown = renderer.activeSceneCamera();
  if (camera < 0 || camera == shown) {
    use();
    return;
  }
  // The pose has to be read before the switch. Following the old camera again would not by itself
  // bring back a view the user had moved away from it.
  const ViewportRendering::CameraPose shownPose = renderer.renderCameraPose();
  renderer.setActiveSceneCamera(camera);
  use();
  renderer.setActiveSceneCamera(shown);
  renderer.placeCamera(shownPose.transform, shownPose.rollDegrees);
}

// Elements 0 to 11 hold the transform, 12 the roll and 13 the focal length; the ortho width and
// the time have named positions. The bit_cast compiles only while the pose's transform is exactly
// twelve floats in size.
CameraKeyframe AppCameraSlots::currentViewKeyframe(const CameraSettings& settings, float ms) const {
  const ViewportRendering::CameraPose pose = slotRenderer(app).renderCameraPose();
  CameraKeyframe view{};
  const auto transform = std::bit_cast<std::array<float, 12>>(pose.transform);
  std::copy(transform.begin(), transform.end(), view.begin());
  view[12] = pose.rollDegrees;
  view[13] = cameraFocalLength(settings, static_cast<float>(app.sceneProps().renderMetersScale()));
  view[kCameraKeyframeOrthoWidth] = static_cast<float>(app.sceneProps().camOrthoWidth());
  view[kCameraKeyframeTime] = ms;
  return view;
}

// The settings are filled first because the keyframe's focal length is derived from them. The
// keyframe is added at time 0 behind those already there. The caller must call
// restoreCameraSettings afterwards, as storeCameraSettings is called here.
void AppCameraSlots::appendCurrentView(CameraConfig& slot) {
  slot.settings =
      cameraSettingsRecord(slotRenderer(app).storeCameraSettings(),
                           static_cast<float>(app.sceneProps().renderMetersScale()));
  slot.cameraType = slotRenderer(app).renderCameraPose().cameraType;
  slot.keyframes.push_back(currentViewKeyframe(slot.settings, 0.0f));
}

// Starting creates a slot that already holds one keyframe at 0 ms, and the timer starts after
// that, so later times count from the slot's creation. If the slot limit refuses it, the track is
// null and recordWalkthroughFrame adds nothing.
void AppCameraSlots::onRecordWalkthrough(bool checked) {
  walkthroughRecording = checked;
  if (checked) {
    walkthroughTrack = addCameraSlot(TirselApp::tr("Recorded Camera"));
    walkthroughTimer.restart();
    return;
  }
  // Trimming reads walkthroughTrack, so it has to come before the clear.
  if (app.appProps().autoTrimCamera()) trimRecordedCamera();
  walkthroughTrack.clear();
}

void AppCameraSlots::trimRecordedCamera() {
  if (walkthroughTrack) trimWalkthroughKeyframes(walkthroughTrack->keyframes);
}

void AppCameraSlots::recordWalkthroughFrame() {
  // The QPointer is null outside a recording and also once the slot has been destroyed.
  if (!walkthroughTrack) return;
  const CameraSettings settings =
      cameraSettingsRecord(slotRenderer(app).storeCameraSettings(),
                           static_cast<float>(app.sceneProps().renderMetersScale()));
  slotRenderer(app).restoreCameraSettings();
  // Whole microseconds are taken first and then scaled to milliseconds: 1,234,567 ns becomes 1234
  // µs and then 1.234 ms.
  const auto ms = static_cast<float>(static_cast<double>(walkthroughTimer.nsecsElapsed() / 1000) * 0.001);
  walkthroughTrack->keyframes.push_back(currentViewKeyframe(settings, ms));
}

void AppCameraSlots::onCamOverwrite(CameraConfig* cam) {
  if (!app.consoleMode()) {
    if (cam->sceneFileCamera) {
      const QMessageBox::StandardButton answer =
          app.ask(QMessageBox::Question, TirselApp::tr("Overwrite klscene camera?"),
                  TirselApp::tr("Press OK to only save the camera resolution.\n\nPress Save All to discard existing "
                                "KLSCENE camera data."),
                  QMessageBox::Ok | QMessageBox::SaveAll | QMessageBox::Cancel);
      // Only the resolution changes on this path; the keyframes, the settings and the scene file
      // mark stay.
      if (answer == QMessageBox::Ok) {
        cam->resolution = app.requestedResolution();
        return;
      }
      if (answer != QMessageBox::SaveAll) return;
    }
    // A single keyframe is a still view and is replaced without asking; two or more count as an
    // animation.
    if (cam->keyframes.size() >= 2 &&
        app.ask(QMessageBox::Question, TirselApp::tr("Discard camera animation?"),
                TirselApp::tr("This will discard existing recorded animation.\n\nContinue?"),
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
    cam->keyframes.clear();
  }
  app.undoHistory().markCamerasChanged();
  appendCurrentView(*cam);
  cam->resolution = app.requestedResolution();
  // From here on the slot counts as the program's own, so a later merge in onCamNew may write to
  // its camera object.
  cam->sceneFileCamera = false;
  if (cam->sceneCamera >= 0) writeSlotToCameraObject(*cam, cam->sceneCamera);
  slotRenderer(app).restoreCameraSettings();
  lastUsedSlot = cam;
  pendingThumbnailSlot = cam;
  if (TirselMainWindow* window = app.window())
    window->showStatusMessage(TirselApp::tr("Updated camera ") + cam->objectName(), 10000);
}

void AppCameraSlots::restoreSavedCameras(const std::vector<kldx::SavedCameraRecord>& cameras) {
  // The saved cameras' objects come back without taking the view: the
  // configuration shows the camera it was saved with.
  const int32_t shown = slotRenderer(app).activeSceneCamera();
  for (const kldx::SavedCameraRecord& record : cameras) {
    auto* slot = new CameraConfig(&app);
    restoreCameraSlot(*slot, record);
    // With updating on, a record whose name is taken overwrites that slot's view instead of adding
    // a second slot.
    onCamNew(slot, true);
  }
  // onCamNew makes each camera object it creates the active one, so the camera shown before the
  // loop has to be set again.
  if (slotRenderer(app).activeSceneCamera() != shown) slotRenderer(app).setActiveSceneCamera(shown);
}

// Ends in one of two ways: the view is merged into the slot of the same name and `cam` is
// scheduled for deletion, or `cam` itself is registered. After a merge callers must not hold on to
// `cam`.
void AppCameraSlots::onCamNew(CameraConfig* cam, bool tryToUpdateExistingCamera) {
  if (tryToUpdateExistingCamera) {
    if (CameraConfig* existing = findCameraByName(cam->objectName())) {
      if (existing != cam) {
        // Only the view data moves over. The existing slot keeps its name, group, tied camera and
        // tied-object flag.
        existing->keyframes = cam->keyframes;
        existing->settings = cam->settings;
        existing->cameraType = cam->cameraType;
        existing->thumbnail = cam->thumbnail;
        existing->resolution = cam->resolution;
        existing->sceneStateIndex = cam->sceneStateIndex;
        // References to `cam` are moved before it is deleted; otherwise these QPointers would turn
        // null and the existing slot would lose its place as last used or waiting.
        if (lastUsedSlot == cam) lastUsedSlot = existing;
        // The view the slot now holds still takes the next good frame.
        if (pendingThumbnailSlot == cam) pendingThumbnailSlot = existing;
        for (QPointer<CameraConfig>& waiting : unseenSlots)
          if (waiting == cam) waiting = existing;
        // The deletion waits for the event loop, so code further up the call stack can still touch
        // `cam` until then.
        cam->deleteLater();
      }
      Q_EMIT existing->thumbnailUpdated(existing->thumbnail);
      Q_EMIT existing->sceneStateUpdated(existing->sceneStateIndex);
      // A camera of the scene file keeps its own data, unless it is the
      // file's original camera.
      if (existing->sceneCamera >= 0 &&
          (!existing->sceneFileCamera || existing->sceneCamera == slotRenderer(app).originalSceneCamera()))
        writeSlotToCameraObject(*existing, existing->sceneCamera);
      return;
    }
  }
  // A slot already in the list is left alone, so registering it again adds neither a second entry
  // nor a second tile.
  if (std::find(slotList.begin(), slotList.end(), cam) != slotList.end()) return;
  QString name = cam->objectName();
  makeUniqueCameraName(name);
  if (name != cam->objectName()) cam->setObjectName(name);
  cam->setParent(&app);
  // A slot made in the program gets a camera object of its own, shown in
  // the outliner; without one the slot stays untied.
  if (const int32_t object = cam->sceneCamera < 0 ? slotRenderer(app).createSceneCamera(name) : -1; object >= 0) {
    // The object receives the slot's view before it becomes active, so the switch shows that view.
    writeSlotToCameraObject(*cam, object);
    slotRenderer(app).setActiveSceneCamera(object);
    cam->sceneCamera = object;
    if (!slotRenderer(app).sceneFromLiveLink()) app.refreshObjectTree(object, false, false);
  }
  // The list is not appended to directly here: registration goes through groupsKept, which is
  // constructed with slotList.
  groupsKept.add(cam);
  if (TirselCameraLister* lister = app.windowCameraLister())
    lister->addCameraWidget(nullptr, cam, cam->cameraGroupIndex, lastUsedSlot == cam, nullptr, false);
}

void AppCameraSlots::writeSlotToCameraObject(const CameraConfig& slot, int32_t object) {
  ViewportRendering::SceneCameraValues values;
  values.resolution = slot.resolution;
  // Only the first keyframe reaches the object, so a recorded slot contributes its starting view.
  // Without keyframes the transform and roll stay as SceneCameraValues initialises them.
  if (!slot.keyframes.empty()) {
    const CameraView view = cameraViewOfKeyframe(slot.keyframes.front());
    values.transform = view.transform;
    values.rollDegrees = view.rollAngle;
  }
  values.settings = slot.settings;
  values.cameraType = slot.cameraType;
  values.tiedObject = slot.tiedObject;
  slotRenderer(app).writeSceneCamera(object, values);
}

void AppCameraSlots::onCamDelete(CameraConfig* cam) {
  // Deleting the slot being recorded into ends the recording.
  if (walkthroughRecording && walkthroughTrack == cam) {
    walkthroughRecording = false;
    walkthroughTrack.clear();
  }
  const auto found = std::find(slotList.begin(), slotList.end(), cam);
  // A slot outside the list is not deleted and does not count as a change of the cameras.
  if (found == slotList.end()) return;
  slotList.erase(found);
  app.undoHistory().markCamerasChanged();
  // deleteLater keeps the object alive for a while, so the QPointer would still name the deleted
  // slot until then.
  if (lastUsedSlot == cam) lastUsedSlot.clear();
  if (TirselCameraLister* lister = app.windowCameraLister()) lister->forgetCamera(cam);
  cam->deleteLater();
}

void AppCameraSlots::onCamRename(CameraConfig* cam, const QString& newName, bool propagateToCore) {
  // The slot's own name is no clash.
  if (newName == cam->objectName()) return;
  QString name = newName;
  // The name may gain a suffix here, and the tied object is renamed to that final name: if "B" is
  // taken, both become "B #2".
  makeUniqueCameraName(name);
  cam->setObjectName(name);
  // The tied camera object follows as an undoable rename.
  if (propagateToCore && cam->sceneCamera >= 0) app.onObjectRename(cam->sceneCamera, name);
}

CameraConfig* AppCameraSlots::findCameraByName(const QString& name) const {
  // The empty name counts as never taken, so makeUniqueCameraName leaves it unchanged.
  if (name.isEmpty()) return nullptr;
  const auto found = std::find_if(slotList.begin(), slotList.end(),
                                  [&name](const CameraConfig* slot) { return slot->objectName() == name; });
  return found == slotList.end() ? nullptr : *found;
}

QStringList AppCameraSlots::cameraNames() const {
  QStringList names;
  for (const CameraConfig* slot : slotList) names.append(slot->objectName());
  return names;
}

void AppCameraSlots::makeUniqueCameraName(QString& name) const {
  const QString given = name;
  // The suffix is put on the given name each time, not on the last attempt: with "Cam" and "Cam
  // #2" taken the result is "Cam #3". The loop ends because the list is finite.
  for (int counter = 2; findCameraByName(name); ++counter) name = given + QStringLiteral(" #%1").arg(counter);
}

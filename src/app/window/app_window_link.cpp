/*
 * Passes the window's calls on to the application or to one of its area objects, mostly with the
 * arguments unchanged and the result handed straight back. Calls that reach into the renderer, its
 * live link host, the presentation renderer or the main window fetch the pointer anew and test it,
 * and they give a neutral answer or do nothing when it is null. A few calls do more than pass on:
 * they arrange the camera slots, join a load note to a status text or mark the cameras as changed.
 * No answer is cached here.
 */
#include "app/window/app_window_link.h"

#include <string>
#include <utility>
#include <vector>

#include "app/editing/app_object_edits.h"
#include "app/imports/app_imports.h"
#include "app/navigation/app_camera_moves.h"
#include "app/navigation/app_camera_slots.h"
#include "app/render/settings/app_render_settings.h"
#include "app/render/viewport/viewport_rendering.h"
#include "app/scene/app_object_panels.h"
#include "app/scene/app_outliner.h"
#include "app/scene/app_scene_states.h"
#include "app/startup/app_log.h"
#include "app/timeline/app_timeline.h"
#include "app/tirsel_app.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/device/app_renderer.h"
#include "kldx/device/capture/audio_capture.h"
#include "kldx/livelink/host/live_link_host.h"

// Lights.

std::vector<ListedSceneLight> AppWindowLink::sceneLights() const { return app.sceneLights(); }

int AppWindowLink::liveLinkState() const { return app.currentLiveLinkState(); }

// The groups come from the object panels area while the list of lights comes from the application,
// so a change to how lights are gathered may concern both.
std::vector<std::vector<int32_t>> AppWindowLink::instancedLightGroups() const {
  return areas.objectPanels.instancedLightGroups();
}

// The link does not test the pointer: whatever the application returns for an id it does not know
// reaches the caller as it is.
kldx::Light* AppWindowLink::lightRecord(int32_t id) { return app.lightRecord(id); }

PropertyUILinksManager* AppWindowLink::propertyLinks() { return app.propertyLinks(); }

void AppWindowLink::onSunGeoAnimationToggled(int32_t sunUid, bool enabled) {
  app.onSunGeoAnimationToggled(sunUid, enabled);
}

void AppWindowLink::onSunGeoAnimationUpdated(int32_t sunUid, bool startKeyframe) {
  app.onSunGeoAnimationUpdated(sunUid, startKeyframe);
}

std::vector<int32_t> AppWindowLink::selectedObjectIds() const { return app.selectedObjectIds(); }

// The outliner.

std::vector<OutlinedObject> AppWindowLink::outlinedObjects() const { return app.outlinedObjects(); }

// One object is looked up in the outliner area, whereas the full list comes from the application.
// Both deliver OutlinedObject values, so a change to what that record holds has to consider both
// paths.
std::optional<OutlinedObject> AppWindowLink::outlinedObject(int32_t id) const {
  return areas.outliner.outlinedObject(id);
}

int32_t AppWindowLink::outlinedParent(int32_t id) const { return app.outlinedParent(id); }

QString AppWindowLink::outlinedName(int32_t id) const { return app.outlinedName(id); }

// Asks for the same list as selectedObjectIds, so the outliner and the other users of the
// selection work from the same ids.
std::vector<int32_t> AppWindowLink::outlinedSelection() const { return app.selectedObjectIds(); }

// Both lists have the same type, so swapped arguments would still compile and would select what
// was to be dropped. The deselected ids come first.
void AppWindowLink::changeObjectSelection(const std::vector<int32_t>& deselected,
                                          const std::vector<int32_t>& selected) {
  areas.outliner.changeObjectSelection(deselected, selected);
}

void AppWindowLink::setObjectsVisible(const std::vector<int32_t>& ids, bool visible) {
  areas.outliner.setObjectsVisible(ids, visible);
}

void AppWindowLink::onObjectRename(int32_t id, const QString& name) { app.onObjectRename(id, name); }

bool AppWindowLink::objectHasClones(int32_t id, bool withChildren) const {
  return app.objectHasClones(id, withChildren);
}

bool AppWindowLink::temporaryObject(int32_t id) const { return areas.outliner.temporaryObject(id); }

void AppWindowLink::onObjectsDelete(int32_t id, bool withChildren, bool isUserAction) {
  app.onObjectsDelete(id, withChildren, isUserAction);
}

kldx::PropertyOwner* AppWindowLink::enabledParameterOwner(int32_t id) {
  return areas.objectPanels.enabledParameterOwner(id);
}

// Scene states.

std::vector<SceneStateEntry> AppWindowLink::sceneStateList() const { return areas.sceneStates.sceneStateList(); }

// Reading the current name, applying a state and creating one go through the application; the
// other scene state calls go straight to the scene states area. Keep to that split when changing a
// call, or whatever the application does besides is bypassed.
QString AppWindowLink::currentSceneStateName() const { return app.currentSceneStateName(); }

void AppWindowLink::applySceneState(int index) { app.applySceneState(index); }

SubStateKindView AppWindowLink::subStatesOf(SubStateType kind) const { return areas.sceneStates.subStatesOf(kind); }

bool AppWindowLink::sceneStateChangedByHand() const { return areas.sceneStates.sceneStateChangedByHand(); }

QString AppWindowLink::uniqueSceneStateName(const QString& base) const {
  return areas.sceneStates.uniqueSceneStateName(base);
}

// The flags come in the array type that deleteSceneState takes, so a caller can start from this
// answer and pass its own choice back.
std::array<bool, kSubStateTypeCount> AppWindowLink::exclusiveSubStates(int index) const {
  return areas.sceneStates.exclusiveSubStates(index);
}

// The previous index comes first: a change from state 2 to state 5 is changeSceneState(2, 5).
void AppWindowLink::changeSceneState(int previousIndex, int index) {
  areas.sceneStates.changeSceneState(previousIndex, index);
}

void AppWindowLink::createSceneState(const QString& name, int index) { app.createSceneState(name, index); }

void AppWindowLink::updateSceneState(int index, const SubStateNames& previous, const SubStateNames& names) {
  areas.sceneStates.updateSceneState(index, previous, names);
}

// The state is named twice, by index and by name, and nothing here checks that the two belong
// together; the caller has to take both from the same entry.
void AppWindowLink::deleteSceneState(int index, const SubStateNames& names, const QString& name,
                                     const std::array<bool, kSubStateTypeCount>& deleteSubStates) {
  areas.sceneStates.deleteSceneState(index, names, name, deleteSubStates);
}

void AppWindowLink::renameSceneState(const QString& previous, const QString& name) {
  areas.sceneStates.renameSceneState(previous, name);
}

void AppWindowLink::changeSubState(SubStateType kind, const QString& previous, const QString& name) {
  areas.sceneStates.changeSubState(kind, previous, name);
}

void AppWindowLink::createSubState(SubStateType kind) { areas.sceneStates.createSubState(kind); }

void AppWindowLink::updateSubState(SubStateType kind) { areas.sceneStates.updateSubState(kind); }

void AppWindowLink::deleteSubState(SubStateType kind, const QString& name) {
  areas.sceneStates.deleteSubState(kind, name);
}

void AppWindowLink::renameSubState(SubStateType kind, const QString& previous, const QString& name) {
  areas.sceneStates.renameSubState(kind, previous, name);
}

void AppWindowLink::refreshSceneStateViews() { areas.sceneStates.refreshSceneStateViews(); }

// The transform panel.

void AppWindowLink::beginManipulation() { app.beginManipulation(); }

// An edit is opened in the application by beginManipulation, but its values and its end go to the
// object edits area. A change to how an edit is opened or closed therefore has to look at both
// objects.
void AppWindowLink::applyManipulationValue(int row, int axis, float value) {
  areas.objectEdits.applyManipulationValue(row, axis, value);
}

void AppWindowLink::finishManipulationEdit() { areas.objectEdits.finishManipulationEdit(); }

void AppWindowLink::resetSelectionPosition(const KUtils::Vector& point, bool maskMode, bool worldSpace) {
  app.resetSelectionPosition(point, maskMode, worldSpace);
}

bool AppWindowLink::upAxisIsZ() const { return app.upAxisIsZ(); }

// The program and its scene.

bool AppWindowLink::consoleMode() const { return app.consoleMode(); }

bool AppWindowLink::sceneModified() const { return app.sceneModified(); }

bool AppWindowLink::saveSceneSettings() { return app.saveSceneSettings(); }

void AppWindowLink::onQuit() { app.onQuit(); }

// Returns the log area itself as a LogViewing, not a copy, so the reference is good only as long
// as that area lives.
LogViewing& AppWindowLink::logViewing() { return areas.log; }

SceneProps& AppWindowLink::sceneProps() { return app.sceneProps(); }

ShortcutBindings& AppWindowLink::shortcutBindings() { return app.shortcutBindings(); }

ProgramVersion AppWindowLink::programVersion() const { return app.programVersion(); }

bool AppWindowLink::probeXrHeadset() { return app.probeXrHeadset(); }

std::optional<HeadsetStatus> AppWindowLink::headsetStatus() const { return app.headsetStatus(); }

// True only while the application's state is exactly StateShutdown at the moment of the call; any
// other state counts as not shutting down.
bool AppWindowLink::shuttingDown() const { return app.state() == StateShutdown; }

// Files, drops and the home screen.

bool AppWindowLink::onFileOpen(const QString& path) { return app.onFileOpen(path); }

bool AppWindowLink::onFileSaveImage(const QString& fileName) { return app.onFileSaveImage(fileName); }

bool AppWindowLink::onFileSaveImageInDir() { return app.onFileSaveImageInDir(); }

void AppWindowLink::onFileNew() { app.onFileNew(); }

void AppWindowLink::onFileOpenConfig(const QString& path, bool loadMainScene) {
  app.onFileOpenConfig(path, loadMainScene);
}

// The path is a std::string, unlike the QString of the other file calls, and is not converted
// here. partsFlags is passed on unread, null included, so telling given flags from none is left to
// the application.
void AppWindowLink::onFileImport(const std::string& path, Qt::KeyboardModifiers modifiers, bool dragDropImport,
                                 const int* partsFlags) {
  app.onFileImport(path, modifiers, dragDropImport, partsFlags);
}

// The drag and drop handlers get the caller's own event by reference, so what the imports area
// accepts or ignores on it is what Qt reads afterwards. Passing on a copy would lose that answer.
void AppWindowLink::onWindowDragEnter(QDragEnterEvent& event) { areas.imports.onWindowDragEnter(event); }

void AppWindowLink::onWindowDragMove(QDragMoveEvent& event) { areas.imports.onWindowDragMove(event); }

void AppWindowLink::onWindowDragLeave() { areas.imports.onWindowDragLeave(); }

void AppWindowLink::onWindowDrop(QDropEvent& event) { areas.imports.onWindowDrop(event); }

void AppWindowLink::onFileReloadScene() { app.onFileReloadScene(); }

void AppWindowLink::onFileOpenLocation() { app.onFileOpenLocation(); }

bool AppWindowLink::onFileSaveConfigAs(const QString& fileName) { return app.onFileSaveConfigAs(fileName); }

bool AppWindowLink::saveDefaultSceneSettings() { return app.saveDefaultSceneSettings(); }

void AppWindowLink::closeHomeWindow() { app.closeHomeWindow(); }

void AppWindowLink::showHomeWindow() { app.showHomeWindow(); }

AssetLibraryService* AppWindowLink::assetLibrary() { return app.assetLibrary(); }

void AppWindowLink::onAmbrelBrowser(Qt::DockWidgetArea area) { app.onAmbrelBrowser(area); }

// Edits and undo.

void AppWindowLink::onEditUndo(bool camera) { app.onEditUndo(camera); }

void AppWindowLink::onEditRedo(bool camera) { app.onEditRedo(camera); }

// A unique_ptr cannot be copied, so the action has to be moved on; after the call the link holds
// nothing of it.
void AppWindowLink::addUndoAction(std::unique_ptr<Action> action) { app.addUndoAction(std::move(action)); }

bool AppWindowLink::changeScenePropWithUndo(const QByteArray& key, const QVariant& value, bool camera) {
  return app.changeScenePropWithUndo(key, value, camera);
}

// Goes to the undo history itself. The link does not count holds, so what nested or repeated calls
// mean is decided there.
void AppWindowLink::holdSceneEdit(bool held) { app.undoHistory().holdSceneEdit(held); }

void AppWindowLink::onSelectParents() { app.onSelectParents(); }

void AppWindowLink::onObjectsNew(int kind, const NewLightRequest& params) { app.onObjectsNew(kind, params); }

kldx::MovableObject* AppWindowLink::panelObject(int32_t id) { return areas.objectPanels.panelObject(id); }

// The address of an existing object, so the result is never null. The picking calls that follow,
// such as objectListPickingActive, ask the application and not this object.
ObjectListPicking* AppWindowLink::objectListPicking() { return &areas.objectPanels; }

bool AppWindowLink::objectListPickingActive() const { return app.objectListPickingActive(); }

void AppWindowLink::pickIntoObjectList(int32_t id, bool remove) { app.pickIntoObjectList(id, remove); }

bool AppWindowLink::objectListAccepts(int32_t id) { return app.objectListAccepts(id); }

void AppWindowLink::onClipperMeshSelected(int32_t id) { app.onClipperMeshSelected(id); }

MaterialBrowsing* AppWindowLink::materialBrowsing() { return app.materialBrowsing(); }

// Live link and review sessions.

int AppWindowLink::liveLinkHostKind() const { return app.liveLinkHostKind(); }

QString AppWindowLink::liveLinkHostDescription() const { return {}; }

void AppWindowLink::onStartLiveLinkServer() { app.onStartLiveLinkServer(); }

void AppWindowLink::onStopLiveLinkServer() { app.onStopLiveLinkServer(); }

void AppWindowLink::onChangeLiveLinkPort() { app.onChangeLiveLinkPort(); }

bool AppWindowLink::liveLinkScene() const { return app.liveLinkScene(); }

// False has three causes that a caller cannot tell apart: no renderer, a renderer without a live
// link host, or a flag that is not set.
bool AppWindowLink::liveLinkJobFlag(int index) const {
  ViewportRendering* renderer = app.viewportRenderer();
  // A missing renderer is turned into a null host, so the single test in the return covers both
  // cases.
  kldx::LiveLinkHost* host = renderer ? renderer->liveLinkHost() : nullptr;
  // The host is tested before its manager is touched. The index goes through without a range check
  // here.
  return host && host->liveLink2Manager().getJobFlag(index);
}

// Answers in two ways: the state is the return value, and `text` is the caller's own string, which
// the application can write to.
int AppWindowLink::dalmoSessionState(QString& text) const { return app.dalmoSessionState(text); }

// `progress` is handed on as the caller's own object, so what the application writes there is
// visible to the caller.
void AppWindowLink::onNewDalmoSession(const kldx::DalmoCreateSessionRequest& request, kldx::SessionProgress& progress,
                                      int task) {
  app.onNewDalmoSession(request, progress, task);
}

void AppWindowLink::onCancelDalmoSession() { app.onCancelDalmoSession(); }

bool AppWindowLink::onDestroyDalmoSession() { return app.onDestroyDalmoSession(); }

// The view, its cameras and navigation.

bool AppWindowLink::blendingCameraSettings() const { return areas.cameraMoves.blendingCameraSettings(); }

void AppWindowLink::onFlipUpAxis() { app.onFlipUpAxis(); }

void AppWindowLink::onFrameView() { app.onFrameView(); }

// The cameras are marked as changed only when addCameraSlot reports success; otherwise the undo
// history is not touched.
void AppWindowLink::addCameraOfView() {
  // The user's camera is saved with the scene's configuration.
  if (app.addCameraSlot(QString(), -1, false, 0)) app.undoHistory().markCamerasChanged();
}

// The link is its own camera lister host. The caller gets a pointer to this object, must not
// delete it and must not use it after the link is gone.
CameraListerHost* AppWindowLink::cameraListerHost() { return this; }

bool AppWindowLink::firstPersonNavigation() const { return app.firstPersonNavigation(); }

void AppWindowLink::onFirstPerson(bool checked) { app.onFirstPerson(checked); }

void AppWindowLink::setFineMouseNavigation(bool fine) { app.setFineMouseNavigation(fine); }

bool AppWindowLink::handleNavigationInput(const QKeyEvent& event) { return app.handleNavigationInput(event); }

void AppWindowLink::onLightGizmosToggled(bool shown) { app.onLightGizmosToggled(shown); }

void AppWindowLink::onCameraGizmosToggled(bool shown) { app.onCameraGizmosToggled(shown); }

GridOverlaySettings* AppWindowLink::gridOverlaySettings() { return app.gridOverlaySettings(); }

// The camera lister.

void AppWindowLink::onCamLoad(CameraConfig* cam, bool instant) { app.onCamLoad(cam, instant); }

void AppWindowLink::onCamOverwrite(CameraConfig* cam) { app.onCamOverwrite(cam); }

void AppWindowLink::onCamRename(CameraConfig* cam, const QString& newName, bool propagateToCore) {
  app.onCamRename(cam, newName, propagateToCore);
}

void AppWindowLink::onCamDelete(CameraConfig* cam) { app.onCamDelete(cam); }

// Takes the lister's order first and appends the remaining slots in their present order. With
// slots A, B, C, D and the order C, A the result is C, A, B, D; an empty order leaves the
// arrangement as it was. The listed pointers are expected to be slots, each given once, since they
// are copied in without a check.
void AppWindowLink::setCameraOrder(const QList<CameraConfig*>& order) {
  // Slots the lister does not show keep their place after its own.
  std::vector<CameraConfig*> arranged(order.begin(), order.end());
  // The result grows in a separate vector because adding to the slots while walking them could
  // invalidate the iteration. Each slot is searched for in the whole order, which suits short
  // camera lists.
  for (CameraConfig* slot : areas.cameraSlots.slots())
    if (!order.contains(slot)) arranged.push_back(slot);
  // Only pointers change place: no camera is created or destroyed, so a CameraConfig pointer held
  // elsewhere stays usable. Iterators into the former list do not.
  areas.cameraSlots.slots() = std::move(arranged);
}

void AppWindowLink::setCurrentCamera(CameraConfig* cam) { areas.cameraSlots.setLastUsed(cam); }

void AppWindowLink::showCameraStatus(const QString& text, int timeoutMs) {
  TirselMainWindow* window = app.window();
  // With no window to show it the text is dropped, not kept for later.
  if (!window) return;
  // The switch a load ends with would replace the load's note at once: the
  // note stays beside it.
  const QString note = app.loadNote();
  // The text "Camera 2" and the note "Done" give "Camera 2 | Done"; with an empty note the text
  // appears alone. The timeout covers the joined message, so text and note vanish together.
  window->showStatusMessage(note.isEmpty() ? text : text + QStringLiteral(" | ") + note, timeoutMs);
}

// The link is itself a SceneStateChoosing through its bases, so the camera lister reaches scene
// states through the same object as the window.
SceneStateChoosing& AppWindowLink::sceneStateChoosing() { return *this; }

QMessageBox::StandardButton AppWindowLink::askCameraQuestion(const QString& text,
                                                             QMessageBox::StandardButtons buttons) {
  TirselMainWindow* window = app.window();
  // Cancel is the answer when there is no window to ask in, even if it is not among `buttons`, so
  // a caller has to handle it for any set of buttons.
  return window ? window->askWarning(text, buttons) : QMessageBox::Cancel;
}

// The preferences and the shortcut editor.

const ShortcutBindings& AppWindowLink::defaultShortcutTable() const { return app.defaultShortcutTable(); }

void AppWindowLink::resetShortcutsToDefault() { app.resetShortcutsToDefault(); }

void AppWindowLink::onNavigationPresetChanged(int preset) { app.onNavigationPresetChanged(preset); }

AppWindowLink::Denoisers AppWindowLink::interactiveDenoisers() const {
  const ViewportRendering* renderer = app.viewportRenderer();
  // Without a renderer a default record is used, so the return needs no null test of its own.
  const DenoiserAvailability offered = renderer ? renderer->denoiserAvailability() : DenoiserAvailability{};
  // The values fill Denoisers by position, so their order has to follow that type's members. Open
  // Image Denoise counts only when it is not limited to the CPU: offered with the CPU-only flag
  // set gives false, offered with the flag clear gives true.
  return {offered.optix, offered.dlss, offered.openImageDenoise && !offered.openImageDenoiseCpuOnly};
}

// Rendering, its settings and captures.

bool AppWindowLink::dlssDenoiserAvailable() const {
  const ViewportRendering* renderer = app.viewportRenderer();
  // The renderer is tested first, so without one the answer is false and no availability is read.
  return renderer && renderer->denoiserAvailability().dlss;
}

// Upscaling takes the denoiser's answer, so the window sees both as available or neither.
bool AppWindowLink::dlssUpscalingAvailable() const { return dlssDenoiserAvailable(); }

// Does nothing without a renderer, and the request is not remembered for one that is created
// later.
void AppWindowLink::updateTessellationForView() {
  if (ViewportRendering* renderer = app.viewportRenderer()) renderer->updateTessellationForView();
}

void AppWindowLink::onPauseRender(int pauseFlags) { app.onPauseRender(pauseFlags); }

int AppWindowLink::currentPauseFlags() const { return app.currentPauseFlags(); }

void AppWindowLink::onFileAbortSnapshot() { app.onFileAbortSnapshot(); }

void AppWindowLink::onFileAbortSnapshotAndSave() { app.onFileAbortSnapshotAndSave(); }

bool AppWindowLink::audioCaptureAvailable() {
  const AppRenderer* presenter = app.presentationRenderer();
  // The tests run from left to right, so the audio device is dereferenced only once both it and
  // its presenter are known to exist. The leading :: is needed because this member hides the free
  // function of the same name; without it the lookup would stop at the member, which takes no
  // argument.
  return presenter && presenter->audioDevice && ::audioCaptureAvailable(*presenter->audioDevice);
}

void AppWindowLink::onRecordWalkthrough(bool record) { app.onRecordWalkthrough(record); }

void AppWindowLink::startEncoding(bool useEngineResolution, const QString& fileName, bool generateName) {
  app.startEncoding(useEngineResolution, fileName, generateName);
}

void AppWindowLink::endEncoding() { app.endEncoding(); }

// The application's file name is passed on only during a recording. Otherwise the string is empty,
// whatever name the application still holds.
QString AppWindowLink::videoCaptureFile() const { return app.recordingVideo() ? app.videoFileName() : QString(); }

// This is the requested resolution, while outputRenderWidth reads the applied one; the two come
// from separate getters and should not be exchanged.
QSize AppWindowLink::viewportRenderResolution() const { return areas.renderSettings.requestedResolution(); }

QSize AppWindowLink::internalRenderSize() const {
  const ViewportRendering* renderer = app.viewportRenderer();
  // QSize() is the invalid size with both sides at -1, not 0 by 0. Callers should test isValid()
  // before they compute a ratio or a pixel count from the result.
  return renderer ? renderer->internalRenderSize() : QSize();
}

// Only the width is passed on: an applied resolution of 1920 by 1080 gives 1920.
int AppWindowLink::outputRenderWidth() const { return areas.renderSettings.appliedResolution().width(); }

void AppWindowLink::onResolutionChange(int width, int height) { app.onResolutionChange(width, height); }

void AppWindowLink::onResolutionFilterChanged(int filter) { app.onResolutionFilterChanged(filter); }

double AppWindowLink::denoiserAmount() const { return areas.renderSettings.denoiserAmount(); }

void AppWindowLink::setDenoiserAmount(double amount) { areas.renderSettings.setDenoiserAmount(amount); }

void AppWindowLink::onPreviewRenderElementChange(int renderElement) {
  app.onPreviewRenderElementChange(renderElement);
}

bool AppWindowLink::exposureApplied() const { return areas.renderSettings.exposureApplied(); }

bool AppWindowLink::dynamicTexturesEnabled() const { return areas.renderSettings.dynamicTexturesEnabled(); }

RenderSetupServices* AppWindowLink::renderSetupServices() { return app.renderSetupServices(); }

kldx::PropertyList* AppWindowLink::rendererOptions() { return app.rendererOptions(); }

kldx::PropertyList* AppWindowLink::postProcessingOptions() { return app.postProcessingOptions(); }

int AppWindowLink::renderDeviceCount() const { return areas.renderSettings.renderDeviceCount(); }

// The timeline.

bool AppWindowLink::sceneAnimated() const { return areas.timeline.sceneAnimated(); }

// This call and animationEditing return the timeline's bare pointers: the link neither tests them
// nor takes ownership.
AnimationPlayback* AppWindowLink::mainAnimation() { return areas.timeline.mainAnimation(); }

AnimationEditing* AppWindowLink::animationEditing() { return areas.timeline.animationEditing(); }

// Starting a preview and switching playback go through the application, while the timeline queries
// above ask the area directly.
void AppWindowLink::onStartAnimPreviz(const QString& fileName, bool generateFilename) {
  app.onStartAnimPreviz(fileName, generateFilename);
}

void AppWindowLink::onToggleAnimation(bool play) { app.onToggleAnimation(play); }

/*
 * Gives three host interfaces one implementation, so the main window, the camera lister and the
 * preferences talk to the same object. The link keeps just two members, the application and a
 * bundle of references to its areas, and has no working state of its own. Control runs one way: a
 * caller uses an interface method, the link forwards the call and any result comes back in the
 * same call. The application and the areas have to exist before the link is made and must outlive
 * its last use.
 */
#pragma once
// The application as the main window, its panels, its camera lister and its
// preferences see it: every call they make goes through here, to the
// application's public members or straight to the area object that does the
// work.

#include "gui/camera_lister/camera_lister_host.h"
#include "gui/dialogs/settings_dialogs_host.h"
#include "gui/main_window/window_host.h"

// Declarations are enough here because the class only keeps references to these types. The full
// definitions are needed where their members are called, so the area headers stay out of the files
// that include this one.
class AppCameraMoves;
class AppCameraSlots;
class AppImports;
class AppLog;
class AppObjectEdits;
class AppObjectPanels;
class AppOutliner;
class AppRenderSettings;
class AppSceneStates;
class AppTimeline;
class TirselApp;

// Callers hold the link by one of its three bases. Pointers to different bases of one object can
// differ in address, so convert between them with ordinary or static casts, not through a void
// pointer or a reinterpret_cast.
class AppWindowLink final : public WindowHost, public CameraListerHost, public SettingsDialogsHost {
 public:
  // The areas the window reaches without a member of the application in
  // between; each outlives the link's use (the window goes first).
  struct Areas {
    // The members are references, so an Areas has to be filled completely when it is made; leaving
    // one out does not compile. With a plain initialiser list the values must follow the order of
    // these members.
    AppImports& imports;
    AppSceneStates& sceneStates;
    AppOutliner& outliner;
    AppObjectPanels& objectPanels;
    AppObjectEdits& objectEdits;
    AppTimeline& timeline;
    AppRenderSettings& renderSettings;
    AppLog& log;
    // The only const area: the link can ask the camera moves something but cannot call a member
    // that changes them.
    const AppCameraMoves& cameraMoves;
    // Not const, because setCameraOrder rewrites the list of slots and setCurrentCamera sets the
    // last used one.
    AppCameraSlots& cameraSlots;
  };
  // Copying the bundle copies the references and not the areas, so the caller may pass a temporary
  // Areas. Neither the application nor an area is called here; they only have to exist. Inside the
  // parentheses the names mean the parameters, outside them the members.
  AppWindowLink(TirselApp& app, const Areas& areas) : app(app), areas(areas) {}

  // Lights (SceneLightListing).
  std::vector<ListedSceneLight> sceneLights() const override;
  std::vector<std::vector<int32_t>> instancedLightGroups() const override;
  int liveLinkState() const override;
  kldx::Light* lightRecord(int32_t id) override;
  PropertyUILinksManager* propertyLinks() override;
  void onSunGeoAnimationToggled(int32_t sunUid, bool enabled) override;
  void onSunGeoAnimationUpdated(int32_t sunUid, bool startKeyframe) override;
  std::vector<int32_t> selectedObjectIds() const override;

  // The outliner (SceneOutlining).
  std::vector<OutlinedObject> outlinedObjects() const override;
  // The result can be empty, so test it before reading the object.
  std::optional<OutlinedObject> outlinedObject(int32_t id) const override;
  int32_t outlinedParent(int32_t id) const override;
  QString outlinedName(int32_t id) const override;
  std::vector<int32_t> outlinedSelection() const override;
  void changeObjectSelection(const std::vector<int32_t>& deselected, const std::vector<int32_t>& selected) override;
  void setObjectsVisible(const std::vector<int32_t>& ids, bool visible) override;
  void onObjectRename(int32_t id, const QString& name) override;
  bool objectHasClones(int32_t id, bool withChildren) const override;
  bool temporaryObject(int32_t id) const override;
  void onObjectsDelete(int32_t id, bool withChildren, bool isUserAction) override;
  kldx::PropertyOwner* enabledParameterOwner(int32_t id) override;

  // Scene states (SceneStateEditing).
  std::vector<SceneStateEntry> sceneStateList() const override;
  QString currentSceneStateName() const override;
  void applySceneState(int index) override;
  SubStateKindView subStatesOf(SubStateType kind) const override;
  bool sceneStateChangedByHand() const override;
  QString uniqueSceneStateName(const QString& base) const override;
  std::array<bool, kSubStateTypeCount> exclusiveSubStates(int index) const override;
  void changeSceneState(int previousIndex, int index) override;
  void createSceneState(const QString& name, int index) override;
  void updateSceneState(int index, const SubStateNames& previous, const SubStateNames& names) override;
  void deleteSceneState(int index, const SubStateNames& names, const QString& name,
                        const std::array<bool, kSubStateTypeCount>& deleteSubStates) override;
  void renameSceneState(const QString& previous, const QString& name) override;
  void changeSubState(SubStateType kind, const QString& previous, const QString& name) override;
  void createSubState(SubStateType kind) override;
  void updateSubState(SubStateType kind) override;
  void deleteSubState(SubStateType kind, const QString& name) override;
  void renameSubState(SubStateType kind, const QString& previous, const QString& name) override;
  void refreshSceneStateViews() override;

  // The transform panel (TransformFieldEditing).
  void beginManipulation() override;
  // Sets one component at a time, chosen by row and axis; the link does not check the range of
  // either index.
  void applyManipulationValue(int row, int axis, float value) override;
  void finishManipulationEdit() override;
  void resetSelectionPosition(const KUtils::Vector& point, bool maskMode, bool worldSpace) override;
  bool upAxisIsZ() const override;

  // The program and its scene.
  bool consoleMode() const override;
  bool sceneModified() const override;
  bool saveSceneSettings() override;
  void onQuit() override;
  LogViewing& logViewing() override;
  // The application's own object, not a copy. A value written through this reference does not pass
  // through changeScenePropWithUndo.
  SceneProps& sceneProps() override;
  ShortcutBindings& shortcutBindings() override;
  ProgramVersion programVersion() const override;
  bool probeXrHeadset() override;
  // The optional can be empty, so a caller has to test it before reading the status.
  std::optional<HeadsetStatus> headsetStatus() const override;
  bool shuttingDown() const override;

  // Files, drops and the home screen.
  bool onFileOpen(const QString& path) override;
  bool onFileSaveImage(const QString& fileName) override;
  bool onFileSaveImageInDir() override;
  void onFileNew() override;
  void onFileOpenConfig(const QString& path, bool loadMainScene) override;
  void onFileImport(const std::string& path, Qt::KeyboardModifiers modifiers, bool dragDropImport,
                    const int* partsFlags) override;
  void onWindowDragEnter(QDragEnterEvent& event) override;
  void onWindowDragMove(QDragMoveEvent& event) override;
  void onWindowDragLeave() override;
  void onWindowDrop(QDropEvent& event) override;
  void onFileReloadScene() override;
  void onFileOpenLocation() override;
  bool onFileSaveConfigAs(const QString& fileName) override;
  bool saveDefaultSceneSettings() override;
  void closeHomeWindow() override;
  void showHomeWindow() override;
  AssetLibraryService* assetLibrary() override;
  void onAmbrelBrowser(Qt::DockWidgetArea area) override;

  // Edits and undo.
  void onEditUndo(bool camera) override;
  void onEditRedo(bool camera) override;
  // Takes ownership: pass the action with std::move and do not use the pointer afterwards, not
  // even when the application has no use for the action.
  void addUndoAction(std::unique_ptr<Action> action) override;
  bool changeScenePropWithUndo(const QByteArray& key, const QVariant& value, bool camera) override;
  void holdSceneEdit(bool held) override;
  void onSelectParents() override;
  void onObjectsNew(int kind, const NewLightRequest& params) override;
  kldx::MovableObject* panelObject(int32_t id) override;
  ObjectListPicking* objectListPicking() override;
  bool objectListPickingActive() const override;
  void pickIntoObjectList(int32_t id, bool remove) override;
  bool objectListAccepts(int32_t id) override;
  void onClipperMeshSelected(int32_t id) override;
  MaterialBrowsing* materialBrowsing() override;

  // Live link and review sessions.
  int liveLinkHostKind() const override;
  QString liveLinkHostDescription() const override;
  void onStartLiveLinkServer() override;
  void onStopLiveLinkServer() override;
  void onChangeLiveLinkPort() override;
  bool liveLinkScene() const override;
  // May be called at any time; no renderer or live link host has to exist.
  bool liveLinkJobFlag(int index) const override;
  int dalmoSessionState(QString& text) const override;
  void onNewDalmoSession(const kldx::DalmoCreateSessionRequest& request, kldx::SessionProgress& progress,
                         int task) override;
  void onCancelDalmoSession() override;
  bool onDestroyDalmoSession() override;

  // The view, its cameras and navigation.
  bool blendingCameraSettings() const override;
  void onFlipUpAxis() override;
  void onFrameView() override;
  void addCameraOfView() override;
  // Returns this same object, so no second host has to be kept alive for the lister.
  CameraListerHost* cameraListerHost() override;
  bool firstPersonNavigation() const override;
  void onFirstPerson(bool checked) override;
  void setFineMouseNavigation(bool fine) override;
  bool handleNavigationInput(const QKeyEvent& event) override;
  void onLightGizmosToggled(bool shown) override;
  void onCameraGizmosToggled(bool shown) override;
  GridOverlaySettings* gridOverlaySettings() override;

  // The camera lister (CameraListerHost) arranges the camera slots: its flat
  // order is the slots' order.
  void onCamLoad(CameraConfig* cam, bool instant) override;
  void onCamOverwrite(CameraConfig* cam) override;
  void onCamRename(CameraConfig* cam, const QString& newName, bool propagateToCore) override;
  void onCamDelete(CameraConfig* cam) override;
  // The order may name fewer cameras than there are slots; those left out are kept.
  void setCameraOrder(const QList<CameraConfig*>& order) override;
  void setCurrentCamera(CameraConfig* cam) override;
  // May be called without a window, in which case nothing is shown.
  void showCameraStatus(const QString& text, int timeoutMs) override;
  SceneStateChoosing& sceneStateChoosing() override;
  QMessageBox::StandardButton askCameraQuestion(const QString& text, QMessageBox::StandardButtons buttons) override;

  // The preferences and the shortcut editor (SettingsDialogsHost).
  const ShortcutBindings& defaultShortcutTable() const override;
  void resetShortcutsToDefault() override;
  void onNavigationPresetChanged(int preset) override;
  // The answer is a copy made at the time of the call. Ask again after the renderer has changed,
  // as an earlier answer does not follow it.
  Denoisers interactiveDenoisers() const override;

  // Rendering, its settings and captures.
  bool dlssDenoiserAvailable() const override;
  bool dlssUpscalingAvailable() const override;
  void updateTessellationForView() override;
  void onPauseRender(int pauseFlags) override;
  int currentPauseFlags() const override;
  void onFileAbortSnapshot() override;
  void onFileAbortSnapshotAndSave() override;
  bool audioCaptureAvailable() override;
  void onRecordWalkthrough(bool record) override;
  void startEncoding(bool useEngineResolution, const QString& fileName, bool generateName) override;
  void endEncoding() override;
  QString videoCaptureFile() const override;
  QSize viewportRenderResolution() const override;
  QSize internalRenderSize() const override;
  int outputRenderWidth() const override;
  void onResolutionChange(int width, int height) override;
  void onResolutionFilterChanged(int filter) override;
  double denoiserAmount() const override;
  void setDenoiserAmount(double amount) override;
  void onPreviewRenderElementChange(int renderElement) override;
  bool exposureApplied() const override;
  bool dynamicTexturesEnabled() const override;
  RenderSetupServices* renderSetupServices() override;
  // This list and the post-processing list below come back as bare pointers from the application;
  // the link does not test them, and the caller does not receive ownership.
  kldx::PropertyList* rendererOptions() override;
  kldx::PropertyList* postProcessingOptions() override;
  int renderDeviceCount() const override;

  // The timeline.
  bool sceneAnimated() const override;
  AnimationPlayback* mainAnimation() override;
  AnimationEditing* animationEditing() override;
  void onStartAnimPreviz(const QString& fileName, bool generateFilename) override;
  void onToggleAnimation(bool play) override;

 private:
  // A reference cannot be bound anew, so a link stays with the application it was made for and
  // cannot be assigned to.
  TirselApp& app;
  // Held by value, but only as a set of references. Const methods of the link can still call
  // members that change an area, because const does not reach through a reference; cameraMoves is
  // protected by its own const instead.
  Areas areas;
};

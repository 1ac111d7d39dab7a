#pragma once
// The application object: reads the command line, brings up the window and runs the idle tick; owns one
// object per area of the program and answers for them; the areas with the most calls declare their members
// in their rooms (the `...Calls` bases). Lives on the GUI thread for the whole run.

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "anim/camera_config.h"
#include "app/config/app_config.h"
#include "app/config/scene_config_files.h"
#include "app/editing/object_states.h"
#include "app/editing/undo_history.h"
#include "app/imports/app_asset_library.h"
#include "app/imports/app_imports.h"
#include "app/imports/file_kinds.h"
#include "app/live_link/live_link_calls.h"
#include "app/navigation/app_mouse3d.h"
#include "app/navigation/camera_move_calls.h"
#include "app/navigation/camera_slot_calls.h"
#include "app/navigation/viewport_input_calls.h"
#include "app/render/app_frame_loop.h"
#include "app/render/offline/app_offline_job.h"
#include "app/render/settings/app_render_setup.h"
#include "app/render/settings/core_options_observer.h"
#include "app/render/offline/offline_frame_calls.h"
#include "app/render/settings/render_setting_calls.h"
#include "app/render/scene_frame_statistics.h"
#include "app/render/video/video_calls.h"
#include "app/render/viewport/viewport_rendering.h"
#include "app/scene/app_scene_states.h"
#include "app/scene/environment_switch.h"
#include "app/scene/scene_stats_showing.h"
#include "app/sessions/app_sessions.h"
#include "app/startup/app_log.h"
#include "app/startup/app_scene_tests.h"
#include "app/startup/app_startup.h"
#include "app/startup/command_line.h"
#include "app/startup/task_queue.h"
#include "app/streaming/app_streaming.h"
#include "app/telemetry/app_telemetry.h"
#include "app/telemetry/usage_telemetry.h"
#include "app/timeline/timeline_calls.h"
#include "app/tracking/app_headset.h"
#include "app/tracking/app_tracking.h"
#include "app/render/frame_loop_calls.h"
#include "app/render/offline/offline_job_calls.h"
#include "app/sessions/session_calls.h"
#include "app/scene/scene_state_calls.h"
#include "app/telemetry/telemetry_calls.h"
#include "app/startup/startup_calls.h"
#include "app/startup/log_calls.h"
#include "app/imports/import_calls.h"
#include "app/tracking/headset_calls.h"
#include "app/streaming/streaming_calls.h"
#include "app/imports/asset_library_calls.h"
#include "app/navigation/mouse3d_calls.h"
#include "app/version.h"
#include "app/window/app_window_link.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "gui/widgets/colour/color_manager.h"
#include "kldx/livelink/live_link_info.h"
#include "props/kldx_variant.h"
#include "scene_states/program_scene_states.h"
#include "scene_states/scene_states_model.h"
#include "services/dalmo_pin_types.h"
#include "services/tirsel_telemetry.h"

class AppEditingSession;
class AppHomeScreen;
class AppMaterials;
class AppObjectEdits;
class AppObjectPanels;
class AppOutliner;
class FinishedImage;
class PresentedFrames;
class ProgramWindowDialogs;
class TirselCameraLister;
class TirselGUI;
class TirselHomeWindow;
class TirselObjectListWidget;
struct NewObjectParamsApp;

class TirselApp : public QObject,
                  public CommandLineTarget,
                  public CameraSlotCalls,
                  public CameraMoveCalls,
                  public ViewportInputCalls,
                  public LiveLinkCalls,
                  public OfflineFrameCalls,
                  public RenderSettingCalls,
                  public TimelineCalls,
                  public FrameLoopCalls,
                  public OfflineJobCalls,
                  public SessionCalls,
                  public SceneStateCalls,
                  public TelemetryCalls,
                  public StartupCalls,
                  public LogCalls,
                  public ImportCalls,
                  public HeadsetCalls,
                  public StreamingCalls,
                  public AssetLibraryCalls,
                  public Mouse3DCalls,
                  public VideoCalls {
  Q_OBJECT

 public:
  // Makes the renderer on the presentation renderer's devices.
  using RendererMaker = std::function<std::unique_ptr<ViewportRendering>(AppRenderer& presenter)>;

  // `makeRenderer` runs in init() on a thread of its own once the presenter has chosen the devices (an
  // exception leaves no renderer); `consoleMode`: boxes print instead; `headless`: no window is shown.
  TirselApp(RendererMaker makeRenderer, bool consoleMode, bool headless);
  ~TirselApp() override;
  TirselApp(const TirselApp&) = delete;
  TirselApp& operator=(const TirselApp&) = delete;

  // Command line, init, event loop: the exit code (0, 1 init failed, 2 command-line error, -1 crash).
  int run(const QStringList& arguments);

  // Window, idle timer, interactive state. False when start-up fails.
  virtual bool init();

  // CommandLineTarget
  AppProps& appProps() override { return *props; }
  bool consoleMode() const override { return console; }
  void addTask(std::shared_ptr<BaseTaskInfo> task) override;
  void selectDevice(int index) override { appStartup->selectDevice(index); }
  void setForceHdrSupport() override { appStartup->setForceHdrSupport(); }
  bool retargetLogFile(const QString& path) override { return appLog->retarget(path); }
  bool loadDalmoPinImage(const QString& path) override;
  void print(const QByteArray& text) override;
  void printDeviceList() override { appStartup->printDeviceList(); }
  void showCriticalError(const QString& text, const QString& title) override;

  // A changed core option: telemetry notes the transparency overlay; HDR switches the presented range.
  void propertyChanged(const kldx::Property& property);

  SceneProps& sceneProps() { return *sceneProperties; }
  TaskQueue& tasks() { return taskQueue; }
  bool lastSceneLoadFailed() const { return lastLoadFailed; }
  // The first error the last failed load logged; empty when it logged none.
  const QString& lastSceneLoadReason() const { return lastLoadReason; }
  // The first structure, voxel or file the scene lost since its load began
  // (see scene_losses.h); empty when it lost none.
  QString sceneLossSinceLoad();
  // The presentation renderer and the in-viewport overlay; null before init.
  AppRenderer* presentationRenderer() { return presenter.get(); }
  TirselGUI* viewportOverlay() { return overlay.get(); }
  // The overlay's debug-texture controls: texture A, its comparison with B, the dump of every channel.
  void drawDebugTextureOptions();
  bool dumpAllChannelsRequested = false;
  bool debugTextureCompare = false;

  // The idle tick: tasks, then a frame: see AppFrameLoop (render/app_frame_loop.h).
  void onIdleTick();
  void processTasks();
  void updateAndRenderFrame();

  // Scenes. A load applies `configFile`, else the scene's companion configuration (none for a test scene);
  // `liveLinkState` 2 or 3 loads what the live-link host sent; `loopMode` 0 import setting, 1 no loop, 2 loop.
  // Opened by the user, a USD file first lists what it holds (File Contents); openFile does not.
  bool onFileOpen(const QString& path);
  bool openFile(const QString& path);
  // A main scene that is not a scene file (a mesh, an archive, an
  // interchange file) gets the sunny environment map shipped beside the
  // program, unless an environment image is set already.
  void applySampleEnvironment();
  // Opens the scene's file (or its configuration file) again; nothing for a scene without a file.
  void onFileReloadScene();
  bool loadScene(const QString& path, const QString& configFile = QString(), bool isTestScene = false,
                 int liveLinkState = 0, int loopMode = 0);
  SceneConfigFiles& configFiles() { return appConfig->files(); }
  // Scene tests: see AppSceneTests (startup/app_scene_tests.h).
  bool onFileOpenTestDir(const QString& path, const QString& resultsFolder = QString()) {
    return sceneTests.openTestDir(path, resultsFolder);
  }
  void stepSceneTest() { sceneTests.step(); }
  TestSuite& testSuite() { return sceneTests.suite(); }

  // Imports, appends and drops: see AppImports (imports/app_imports.h).
  void onFileImport(const std::string& path, Qt::KeyboardModifiers modifiers, bool dragDrop,
                    const int* importPartsFlags);
  // Tools 6 to 8 (picking, light and decal placement) give way to tool 0; drag flags go to the manipulator.
  void leavePlacementTool();
  void setGizmoDragFlags(bool dragging, bool alignToSurface);

  void refreshObjectTree(int32_t object, bool markFirst, bool markChanged);

  void onImportAmbrelPackage(const QList<AmbrelImportUserParameters>& packages);
  void onAmbrelBrowser(Qt::DockWidgetArea area) { appAssetLibrary->noteBrowserUsed(area); }
  // Opens the address with the URL opener; false when it could not.
  bool openInBrowser(const QUrl& address);

  // Camera tracking: see AppTracking (tracking/app_tracking.h).
  void initCameraTracking() { appTracking->init(); }
  void onCameraTrackingActiveChanged(bool active) { appTracking->onActiveChanged(active); }

  // Configuration files, their host and their replay: see AppConfig (config/app_config.h).
  void replayConfiguration(kldx::ConfigLoad& reader, const QString& path) { appConfig->replay(reader, path); }
  // Rendering pauses while a replay appends (pause flag 8).
  void pauseForImports(bool paused);

  // Ends the scene: empties both undo stacks and every per-scene table, forgets its file names.
  void closeScene();
  ObjectStateTable& objectStates() { return objectStateTable; }
  const SceneFrameStatistics& sceneFrameStatistics() const { return frameStatistics; }

  // Lights, object panels and object-list picking: see AppObjectPanels (scene/app_object_panels.h).
  std::vector<ListedSceneLight> sceneLights() const;
  kldx::Light* lightRecord(int32_t id);
  PropertyUILinksManager* propertyLinks() { return propertyUILinks.get(); }
  bool objectListPickingActive() const;
  void pickIntoObjectList(int32_t id, bool remove);
  bool objectListAccepts(int32_t id);
  void onClipperMeshSelected(int32_t id);
  void startObjectListPicking(TirselObjectListWidget* widget);
  void endObjectListPickingForTool(int tool);
  TirselCameraLister* windowCameraLister() const;
  void rebuildLightsUI();
  // The Lights page shows the groups a live-link host's change formed.
  void followHostLightGroups();

  // Outliner: see AppOutliner (scene/app_outliner.h).
  std::vector<int32_t> selectedObjectIds() const;
  std::vector<OutlinedObject> outlinedObjects() const;
  int32_t outlinedParent(int32_t id) const;
  QString outlinedName(int32_t id) const;
  void onObjectRename(int32_t id, const QString& name);
  bool objectHasClones(int32_t id, bool withChildren) const;
  void onObjectsDelete(int32_t id, bool withChildren, bool isUserAction);

  // Scene states: see AppSceneStates (scene/app_scene_states.h).
  QStringList sceneStateNames() const { return windowLink->sceneStateNames(); }
  void onSubStateChange(const QString& subStateName, SubStateType type);

  // Transform readout and edits: see AppObjectEdits (editing/app_object_edits.h).
  int computeManipulatorReadout(int handle);
  void updateManipulatorReadout(int handle);
  void beginManipulation();
  void resetSelectionPosition(const KUtils::Vector& point, bool maskMode, bool worldSpace);

  // Undo: edits are applied by their command, then recorded; camera moves have a stack of their own.
  void pushUndoAction(std::unique_ptr<Action> action, bool camera);
  void addUndoAction(std::unique_ptr<Action> action);
  bool changeScenePropWithUndo(const QByteArray& key, const QVariant& value, bool camera);
  void onEditUndo(bool camera);
  void onEditRedo(bool camera);
  UndoHistory& undoHistory() { return undo; }

  // What a configuration's load and save read of the application
  // (AppConfig is their host); the render camera as the viewport shows it.
  kldx::PropertyList* rendererOptions();
  kldx::PropertyList* postProcessingOptions();
  KUtils::Transform cameraTransform() const { return renderer->renderCameraPose().transform; }
  float cameraRoll() const { return renderer->renderCameraPose().rollDegrees; }
  void placeCamera(const std::optional<KUtils::Transform>& transform, float rollDegrees);
  // Printed in console and headless runs, where nothing is answered.
  virtual QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                          QMessageBox::StandardButtons buttons);
  // The window's lister's groups, else those kept for the next save.
  std::vector<kldx::CameraGroupEntry> cameraGroups() const;
  // The scene-state index stored with the camera group of that index; -1
  // when the group has none or does not exist.
  int cameraGroupSceneState(int groupIndex) const;
  std::vector<kldx::SceneImportRecord> appendedScenes() const;
  TableOfModifiedMaterialAssignment modifiedMaterialAssignments();
  std::vector<kldx::DeletedObjectRecord> deletedObjects() const;
  ProgramSceneStates* savedSceneStates() { return sceneStateModel.get(); }

  // Offline frames under the job's lock; their image writes: see AppOfflineFrames.
  void beginOfflineFrames();
  void finishOfflineFrame(bool save);
  void endOfflineRendering(bool save);
  void onFileCancelSnapshotOrSequenceDialog();

  // The GPU devices the user chose, in order, for the next start.
  void onDeviceSelection(const QList<int>& newSelection);
  // The viewport image on the clipboard once it has two samples; then viewportCopied (also when not).
  void copyViewportImage();
  // Pause flags (bit 1: the user's); the state follows; resuming puts the capture's pacing on its grid.
  void onPauseRender(int newPauseFlags);
  int currentPauseFlags() const { return pauseFlags; }
  RenderSetupServices* renderSetupServices() { return &renderSetupLink; }
  TirselMainWindow* window() const;
  ViewportRendering* viewportRenderer() const { return renderer.get(); }

  // The window's calls: see AppWindowLink (window/app_window_link.h), handed to whoever takes the
  // application as the window's host.
  operator WindowHost&() { return *windowLink; }
  bool sceneModified() const { return undo.sceneModified(); }
  bool saveSceneSettings();
  // The scene ends (reported; an empty scene takes its place in the core) before the windows close.
  void onQuit();
  // An empty scene under the cloudy sky, its one light on; asks first when the scene has unsaved changes.
  void onFileNew();
  void onFileOpenConfig(const QString& path, bool loadMainScene);
  // The scene file's folder in the desktop's file manager; a box when it cannot be opened.
  void onFileOpenLocation();
  bool onFileSaveConfigAs(const QString& fileName) { return configFiles().onFileSaveConfigAs(fileName); }
  bool saveDefaultSceneSettings() { return configFiles().saveDefaultConfig(); }
  ProgramVersion programVersion() const;
  // The "Grid Overlay" panel's settings, handed to the renderer before each frame.
  GridOverlaySettings* gridOverlaySettings() { return &gridOverlay; }

  // Navigation presets, shown in the preferences.
  void onNavigationPresetChanged(int preset);
  // Editing is locked (tool 0) while the animation plays or free look or game navigation is on.
  void updateEditingLock();
  void onToggleAnimation(bool play);

  // Opens a file or folder with the system's application for it.
  using UrlOpener = std::function<bool(const QUrl&)>;
  void setUrlOpener(UrlOpener opener) { openUrl = std::move(opener); }

  // Camera moves that reach the scene states and the camera list.
  // applyCameraInterpolation's step, with the scene blended from the present scene state to the target's at `t`.
  void applyAnimatedCameraStep(const CameraMoveTarget& from, const CameraSettings& fromSettings,
                               const CameraMoveTarget& to, const CameraSettings& toSettings, double t);
  void blendSceneStates(const SubStateNames& from, const SubStateNames& to, double t);
  void blendSceneStatesPerComponent(const SubStateNames& from, const SubStateNames& to,
                                    const std::array<double, kSubStateTypeCount>& fractions);
  void onCameraMoveEnded();
  // Moves to the slot's view, animated unless `instant`.
  void onCamLoad(CameraConfig* cam, bool instant);

  // The time of the camera transition that sent it.
  void onCameraTransitionTime(double timeSec);

  // The view filter's gizmo switches, into the render core.
  void onCameraGizmosToggled(bool checked) { renderer->setCameraGizmos(checked); }
  void onLightGizmosToggled(bool checked) { renderer->setLightGizmos(checked); }

  // A checked record of the remote viewport stream: it moves the camera, its keys become held keys.
  void applyStreamingInput(const StreamLib::StreamInputRecord& record);

  void setMaterialDragSource(std::function<kldx::Material*()> source);
  // Materials, the material browser and material drags: see AppMaterials (editing/materials/app_materials.h).
  MaterialBrowsing* materialBrowsing();
  void onMaterialSelectBy(kldx::Material* material);
  void onMaterialAssignToSelection(kldx::Material* material, bool withChildren);
  void showDuplicateMaterialNameWarning();
  void onMaterialDeleteUnusedAmbrel();
  void updateMaterialBrowser();
  // The home screen: see AppHomeScreen (startup/app_home_screen.h).
  void showHomeWindow();
  void closeHomeWindow();
  TirselHomeWindow* homeWindow() const;
  bool beginAmbrelMaterialDrag(const AmbrelImportUserParameters& package);
  // Ends the drag: an assignment is kept as one undo step when applying, else taken back.
  void endDrag(bool apply);
  // The swap chain follows the viewport widget's size.
  void fitSwapChain();
  // Hands the swap chain's presented images to the viewport, once there is
  // a swap chain.
  void showPresentedFrames();

  // Scene edits: the loaded scene's edit session is made on first use (null when it answers no edits),
  // dropped when it closes. Selection: see AppOutliner; new objects and deletion: see AppObjectEdits.
  ProgramSceneStates& sceneStates() { return *sceneStateModel; }
  AppEditingSession* editing();
  AppEditingSession* existingEditSession() const { return editSession.get(); }
  void deselectAllWithUndo();
  void onObjectsToggleVisibility(bool visible);
  void onSelectParents();
  void onObjectsNew(int kind, const NewObjectParamsApp& params);
  void onObjectsNew(int kind, const NewLightRequest& params);
  void cloneSelection();
  void deleteSelectedObjects(bool withChildren);
  void setDeletionConfirmation(std::function<bool(int count)> confirm);
  void setPhotometricFileChooser(std::function<QString()> choose);

  // Telemetry of the size of a batch the render queue started.
  void onStartedBatchSize(int batchSize);

  // Log sink callback: one line into the log.
  static void writeLogLine(void* application, const char* text, int level, int zero);

  // Live link: see AppLiveLink (live_link/app_live_link.h); a worker's change is queued as a task.
  static void onComponentChangedRemotely(void* application, int type, const char* name,
                                         const kldx::Variant& value);
  bool liveLinkScene() const { return renderer && renderer->sceneFromLiveLink(); }

  // Review sessions: see AppSessions (sessions/app_sessions.h); the state is idle without a live-link host.
  int dalmoSessionState(QString& text) const;
  void onNewDalmoSession(const kldx::DalmoCreateSessionRequest& request, kldx::SessionProgress& progress, int task);

  // Streaming: see AppStreaming (streaming/app_streaming.h).
  void startStreamingServer() { appStreaming->start(viewport); }
  void setUpdateChecking(std::unique_ptr<UpdateChecking> checker);

 Q_SIGNALS:
  // A live-link worker's change to apply; queued to addTask on the GUI thread.
  void componentChangedRemotely(std::shared_ptr<BaseTaskInfo> task);
  // The live-link state or live link 1 port changed.
  void liveLinkToggled(const kldx::LiveLinkInfo& info);
  // copyViewportImage ended.
  void viewportCopied();

 private:
  int interactiveState() const { return StateRenderingInteractive + (pauseFlags & 1); }
  // The viewport's settings back, the interactive state, no job; the caller holds the job's lock.
  void returnToViewport();
  bool createMainWindow();
  // The live-link servers and the command server, detached first at the end.
  std::unique_ptr<AppLiveLink> appLiveLink;
  // Connects every setting to its reaction, then applies each once.
  void connectPropertySignals();
  // The presentation renderer on the settings file's devices; false (the reason shown and reported)
  // when the system lacks what it needs.
  bool createPresenter(const QElapsedTimer& sinceStart);

  const bool console;
  const bool headless;
  // What the window holds of the application; made with it, it goes last.
  std::unique_ptr<AppWindowLink> windowLink;
  RendererMaker makeRenderer;
  // Made before the renderer, whose hub runs on its devices and queue, and destroyed after it.
  std::unique_ptr<AppRenderer> presenter;
  // The core's last finished frame, which paused frames show again.
  std::unique_ptr<FinishedImage> finishedImage;
  // On the presentation renderer; shown only with the experimental features (developer controls).
  std::unique_ptr<TirselGUI> overlay;
  // Shows the presented images in the viewport of a window that is shown.
  std::unique_ptr<PresentedFrames> presentedFrames;
  // The review sessions; before the renderer, so they outlive its threads.
  std::unique_ptr<AppSessions> appSessions;
  // The window's preferences and shortcut editor, owned by the window.
  SettingsDialogs* settingsDialogs = nullptr;
  // Outlives the renderer, whose progress reports it shows.
  std::unique_ptr<AppFrameLoop> frameLoop;
  std::unique_ptr<ViewportRendering> renderer;
  // Its session is made after the renderer and destroyed before it.
  std::unique_ptr<AppHeadset> appHeadset;
  std::unique_ptr<CoreOptionsObserver> optionsObserver;
  GridOverlaySettings gridOverlay;
  std::unique_ptr<AppProps> props;
  // The session's pin types from the command line; null without one.
  std::unique_ptr<DalmoPinTypes> dalmoPinImage;
  std::unique_ptr<SceneProps> sceneProperties;
  std::unique_ptr<AppLog> appLog;
  std::unique_ptr<AppOfflineJob> appOfflineJob;
  std::unique_ptr<AppOfflineFrames> offlineFrames;
  TaskQueue taskQueue;
  std::unique_ptr<AppStartup> appStartup;
  AppCameraMoves appCameraMoves{*this, {[this] { return sequenceRunning(); }, [this] { return offlineJobRunning(); }}};
  int pauseFlags = 0;
  bool lastLoadFailed = false;
  QString lastLoadReason;
  // The log's error count when the last load began.
  qsizetype loadErrorsFrom = 0;
  // A refused load is opening the scene that was open before it.
  bool reopeningScene = false;
  std::unique_ptr<AppRenderSettings> renderSettings;
  AppCameraSlots appCameraSlots{*this};
  AppRenderSetup renderSetupLink{*this};
  // Made with the application, they outlive the property links and the edit session.
  std::unique_ptr<AppOutliner> appOutliner;
  std::unique_ptr<AppObjectPanels> appObjectPanels;
  std::unique_ptr<AppMaterials> appMaterials;
  std::unique_ptr<AppObjectEdits> appObjectEdits;
  std::unique_ptr<AppSceneStates> appSceneStates;
  // The application's reactions to tool changes.
  void installViewportInput();
  void setPauseFlags(int flags) { appViewportInput.setPauseFlags(flags); }
  AppViewportInput appViewportInput{*this, {[this] { return viewport; }}};
  std::unique_ptr<AppVideo> appVideo;
  UrlOpener openUrl;
  // The tool saved while editing is locked; -1 when not locked.
  int lockedTool = -1;
  QPointer<TirselMainWindow> mainWindow;
  TirselViewportWidget* viewport = nullptr;
  QProgressBar* progressBar = nullptr;
  std::unique_ptr<QTimer> idleTimer;
  UndoHistory undo;
  // How render colours look on screen, for the loaded scene's primaries; the colour rows show through it.
  UIColorManager renderColorSpace;
  // Links the panels' widgets to object properties; outlives the window.
  std::unique_ptr<PropertyUILinksManager> propertyUILinks;
  ObjectStateTable objectStateTable;
  // Made by init(); the session refers to both, so it is declared after.
  std::unique_ptr<ProgramSceneStates> sceneStateModel;
  std::unique_ptr<AppEditingSession> editSession;
  // The loaded scene answered no edits: `editing()` does not ask it again.
  bool editSessionRefused = false;
  SceneFrameStatistics frameStatistics;
  QElapsedTimer sceneClock;  // the milliseconds of the scene statistics
  std::unique_ptr<AppConfig> appConfig;
  AppSceneTests sceneTests{*this, [this] { return frameLoop->framesRendered(); },
                           [this](int code) { appOfflineJob->autoClose(code); }};
  std::unique_ptr<AppImports> appImports;
  std::unique_ptr<AppHomeScreen> homeScreen;
  // Started through run(), whose command line may skip the home screen.
  bool commandLineRun = false;
  std::unique_ptr<AppAssetLibrary> appAssetLibrary;
  // The dialogs the window's menus open, owned by the window.
  ProgramWindowDialogs* programDialogs = nullptr;
  // The statistics' load times, units and geometry of the loaded scene.
  void updateLoadStatistics();
  std::unique_ptr<AppTelemetry> appTelemetry;
  QElapsedTimer lifeClock;           // since construction, for the session's end
  // The stream server while streaming; stopped before the renderer goes.
  std::unique_ptr<AppStreaming> appStreaming;
  // After the properties its read-outs write, so it goes before they do.
  std::unique_ptr<AppTracking> appTracking;
  std::unique_ptr<AppMouse3D> appMouse3D;
  std::unique_ptr<AppTimeline> appTimeline;
};

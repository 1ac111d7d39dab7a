#include "app/tirsel_app.h"
#include "gui/dialogs/session_dialogs.h"
#include "gui/dialogs/settings_dialogs.h"
#include "app/startup/app_home_screen.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/dialogs/message_box.h"
#include "gui/dialogs/program_dialogs.h"
#include "gui/dialogs/window_dialog_set.h"

#include <QReadWriteLock>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDesktopServices>
#include <QFileInfo>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPixmap>
#include <QSignalBlocker>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "app/editing/app_editing_session.h"
#include "app/editing/materials/app_materials.h"
#include "app/editing/app_object_edits.h"
#include "app/scene/app_object_panels.h"
#include "app/scene/app_outliner.h"
#include "anim/camera_config.h"
#include "app/startup/cloud_resource_files.h"
#include "app/render/wind_noise_image.h"
#include "app/render/viewport/core_viewport_rendering.h"
#include "app/editing/creation/creation_thread.h"
#include "app/scene/environment_switch.h"
#include "app/render/offline/scene_losses.h"
#include "app/render/viewport/finished_image.h"
#include "app/timeline/frame_list.h"
#include "app/render/viewport/presented_frames.h"
#include "app/render/settings/render_settings.h"
#include "app/render/settings/render_settings_report.h"
#include "app/startup/update_checking.h"
#include "app/startup/user_switches.h"
#include "app/imports/embedded_browser_view.h"
#include "kelo/usd_support.h"
#include "app/version.h"
#include "gui/panels/status/render_stats_texts.h"
#include "gui/panels/status/status_strip.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/widgets/colour/color_button.h"
#include "kldx/convert/parsing_callback.h"
#include "kldx/device/driver_checks.h"
#include "kldx/device/tirsel_gui.h"
#include "kldx/gizmos/readout_font_atlas.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/livelink/host/live_link_host.h"
#include "kldx/render_log.h"
#include "kutils/processes/crash_dump.h"
#include "props/app_props.h"
#include "props/kldx_property.h"
#include "props/scene_props.h"
#include "win32/registry.h"
#include "app/shell_text.h"

namespace {

// A procedural update of the scene taking at least this long waits while
// the user interacts.
constexpr int kSlowProceduralUpdateMs = 30;

// A new scene's environment: the sky with clouds, lit by the scene's one
// light (the default sun of the empty scene).
void showNewSceneSky(ViewportRendering& renderer, AppObjectPanels& panels) {
  renderer.setRendererOption("env_use_texture", 2);
  renderer.setRendererOption("env_cloud_enable", true);
  panels.enableSingleSceneLight();
}

// A logged error chain ("[where] -101: what | [where] -3: why") as a person
// reads it: each link's text on a line of its own, without the function
// names and codes, which stay in the log.
QString readableReason(const QString& chain) {
  static const QRegularExpression prefix(QStringLiteral("^\\[[^\\]]*\\]\\s*(-?\\d+:\\s*)?"));
  QStringList said;
  for (QString link : chain.split(QStringLiteral(" | "))) {
    link.remove(prefix);
    if (!link.trimmed().isEmpty()) said << link.trimmed();
  }
  return said.join(QLatin1Char('\n'));
}

}  // namespace

TirselApp::TirselApp(RendererMaker makeRenderer_, bool consoleMode, bool headless_)
    : CameraSlotCalls(appCameraSlots),
      CameraMoveCalls(appCameraMoves),
      ViewportInputCalls(appViewportInput),
      LiveLinkCalls(appLiveLink),
      OfflineFrameCalls(offlineFrames),
      RenderSettingCalls(renderSettings),
      TimelineCalls(appTimeline),
      FrameLoopCalls(frameLoop),
      OfflineJobCalls(appOfflineJob),
      SessionCalls(appSessions),
      SceneStateCalls(appSceneStates),
      TelemetryCalls(appTelemetry),
      StartupCalls(appStartup),
      LogCalls(appLog),
      ImportCalls(appImports),
      HeadsetCalls(appHeadset),
      StreamingCalls(appStreaming),
      AssetLibraryCalls(appAssetLibrary),
      Mouse3DCalls(appMouse3D),
      VideoCalls(appVideo),
      console(consoleMode),
      headless(headless_),
      makeRenderer(std::move(makeRenderer_)),
      undo([this](int kind, bool camera, const QString& undoText, const QString& redoText) {
        if (mainWindow) mainWindow->updateUndoRedoActions(kind, camera, undoText, redoText);
      }) {
  appOfflineJob = std::make_unique<AppOfflineJob>(
      *this,
      AppOfflineJob::Links{appCameraSlots, appCameraMoves, [this]() -> AppTimeline& { return *appTimeline; },
                           [this]() -> AppOfflineFrames& { return *offlineFrames; },
                           [this]() -> AppSceneStates& { return *appSceneStates; },
                           [this] { frameLoop->followSceneCameras(); },
                           [this] {
                             if (idleTimer) idleTimer->disconnect(this);
                           }},
      console, headless);
  appConfig = std::make_unique<AppConfig>(
      *this,
      AppConfig::Areas{appCameraSlots, [this]() -> AppTimeline& { return *appTimeline; },
                       [this]() -> AppTelemetry& { return *appTelemetry; }},
      QCoreApplication::applicationDirPath(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
  appImports = std::make_unique<AppImports>(*this, experimentalFeaturesSwitch.value() != 0, headless);
  appAssetLibrary = std::make_unique<AppAssetLibrary>(*this, appImports->appends(), *appConfig, headless);
  appImports->connectAssetLibrary(*appAssetLibrary);
  // Message boxes of every caller print instead under the console wrapper.
  TirselMessageBox::setConsoleMode(console);
  // What files leave out (USD's warnings among them) the console prints.
  kldx::echoParseWarnings(console);
  appStartup = std::make_unique<AppStartup>(*this, console, headless);
  lifeClock.start();
  QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
  const bool separate = qApp && qApp->property("separate_log_file").toBool();
  appLog = std::make_unique<AppLog>(
      separate ? QStringLiteral("debug_log_pid%1.txt").arg(QCoreApplication::applicationPid())
               : QStringLiteral("debug_log.txt"));
  kldx::globalLogSink = {&TirselApp::writeLogLine, this};
  props = std::make_unique<AppProps>();
  appTelemetry = std::make_unique<AppTelemetry>(*props);
  offlineFrames = std::make_unique<AppOfflineFrames>(*this, headless);
  renderSettings = std::make_unique<AppRenderSettings>(*this, [this](QSize size) {
    if (dalmoPinImage) dalmoPinImage->uploadIconAtlas(*renderer, size.width(), size.height());
  });
  appVideo = std::make_unique<AppVideo>(
      *this, AppVideo::Links{[this] { return appTimeline->timelineFirstFrame(); },
                             [this] { return appTimeline->timelineLastFrame(); },
                             [this](int frame, bool force) { appTimeline->setTimelineFrame(frame, force); },
                             [this](const QUrl& url) { return openInBrowser(url); }});
  appOutliner = std::make_unique<AppOutliner>(*this);
  appObjectPanels = std::make_unique<AppObjectPanels>(*this);
  appMaterials = std::make_unique<AppMaterials>(*this);
  appObjectEdits = std::make_unique<AppObjectEdits>(*this);
  sceneProperties = std::make_unique<SceneProps>();
  appTracking = std::make_unique<AppTracking>(
      *props, AppTracking::Host{[this] { return renderer.get(); }, [this] { return settingsDialogs; },
                                [this](QMessageBox::Icon icon, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons) {
                                  return ask(icon, title, text, buttons);
                                }});
  appHeadset = std::make_unique<AppHeadset>(
      *props, *sceneProperties, *appTelemetry,
      AppHeadset::Host{[this] { return renderer.get(); }, [this](int filter) { onResolutionFilterChanged(filter); },
                       [this](QSize size) {
                         if (size == renderSettings->appliedResolution()) return false;
                         onResolutionChange(size.width(), size.height(), false, renderSettings->previewElementFlags(),
                                            renderSettings->rememberedDenoiser(), true);
                         return true;
                       },
                       [this] {
                         if (CameraConfig* current = appCameraSlots.lastUsed()) onCamLoad(current, true);
                       },
                       console || headless, [this](const QByteArray& text) { print(text); },
                       [this]() -> QWidget* { return mainWindow; }});
  appMouse3D = std::make_unique<AppMouse3D>(*this);
  props->setHeadless(headless);
  // A console run leaves the user's settings as they are.
  if (console) props->setAutoSaveIniFile(false);
  const UserSwitches switches = readUserSwitches(Win32::Registry(Win32::Registry::defaultStorePath()));
  props->setTelemetryEnabled(switches.sendFeedback);
  props->setPersonalizedTelemetryEnabled(switches.sendPersonalizedFeedback);
  props->setDalmoEnabled(switches.dalmo);
  appSessions = std::make_unique<AppSessions>(*this);
  appLiveLink = std::make_unique<AppLiveLink>(*this, *appOfflineJob, *props, *appSessions, console, headless, [this] {
    appOfflineJob->autoClose(0, "Auto-closing due to livelink request...");
  });
  appStreaming = std::make_unique<AppStreaming>([this] { return renderer.get(); });
  propertyUILinks = std::make_unique<PropertyUILinksManager>(appObjectPanels.get());
  propertyUILinks->renderColorSpace = &renderColorSpace;
  appSceneStates = std::make_unique<AppSceneStates>(*this);
  appTimeline = std::make_unique<AppTimeline>(*this, *appSceneStates,
                                              TimelineRenderLinks{[this] { return offlineJobRunning(); },
                                                                  [this] { return renderSettings->timelineResolution(); },
                                                                  [this](QSize size) {
                                                                    renderSettings->setTimelineResolution(size);
                                                                  }});
  windowLink = std::make_unique<AppWindowLink>(
      *this, AppWindowLink::Areas{*appImports, *appSceneStates, *appOutliner, *appObjectPanels, *appObjectEdits,
                                  *appTimeline, *renderSettings, *appLog, appCameraMoves, appCameraSlots});
  frameLoop = std::make_unique<AppFrameLoop>(
      *this,
      AppFrameLoop::Parts{appCameraSlots, appCameraMoves, *renderSettings, *appTimeline, *appVideo, *appSessions,
                          *appMouse3D, sceneTests, frameStatistics, [this] { return viewport; },
                          [this] { return progressBar; }, [this] { return finishedImage.get(); }},
      headless);
}

TirselApp::~TirselApp() {
  // No command reaches an application that is going, and the live-link
  // workers stop calling into it.
  appLiveLink->detach();
  appOfflineJob->setState(StateShutdown);
  // The headset's last copies read the renderer's images.
  appHeadset->closeSession();
  appStreaming->stop();
  // Only an initialised run writes the settings file: a refused command
  // line must not put defaults over the user's file.
  if (idleTimer) {
    idleTimer->stop();
    writeSettingsFile();
  }
  closeScene();
  appTelemetry->reportSessionEnd(lifeClock.elapsed());
  if (mainWindow) {
    kldx::logInfo("Closing core...");
    renderer.reset();
    presentedFrames.reset();
    overlay.reset();
    finishedImage.reset();
    presenter.reset();
    kldx::logInfo("Closing window...");
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Picking ends while the window is whole: its lists go with it.
    startObjectListPicking(nullptr);
    delete mainWindow.data();
    // The widgets the window owned are gone with it.
    viewport = nullptr;
    progressBar = nullptr;
    settingsDialogs = nullptr;
    programDialogs = nullptr;
  } else if (QCoreApplication::instance()) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  // Lines logged after this point have no file to go to.
  if (kldx::globalLogSink.userData == this) kldx::globalLogSink = {};
}

int TirselApp::run(const QStringList& arguments) {
  try {
    switch (parseCommandLine(arguments, *this)) {
      case CommandLineError:
        return 2;
      case CommandLineInfoOnly:
        return 0;
      case CommandLineGoOn:
        break;
    }
    commandLineRun = true;
    if (!init()) return 1;
    return QApplication::exec();
  } catch (const std::exception& error) {
    kldx::logError("Unhandled exception: %s", error.what());
  } catch (...) {
    kldx::logError("Unhandled exception");
  }
  const QByteArray dumpName = crashDumpName();
  KUtils::writeCrashDump(nullptr, nullptr, dumpName.constData());
  if (console) {
    std::printf("Pellorn crashed! %s.dmp written to %%TEMP%%\n", dumpName.constData());
    std::fflush(stdout);
  } else {
    TirselMessageBox::critical(nullptr, QStringLiteral("Pellorn crashed!"),
                               QStringLiteral("Minidump written to %TEMP% folder.\nFilename %1.dmp").arg(dumpName),
                               QMessageBox::Ok);
  }
  return -1;
}

bool TirselApp::init() {
  QElapsedTimer total;
  total.start();
  if (console) kldx::logInfo("Started from console wrapper.");
  if (!appStartup->obtainAgreements()) return false;
  appStartup->startDriversDownload();
  QElapsedTimer stage;
  stage.start();
  // The scene states of every scene; the window's panel shows them.
  // Its views: the panel, and the transform readout, which an object
  // sub-state moves.
  sceneStateModel = std::make_unique<ProgramSceneStates>([this] {
    if (mainWindow) mainWindow->refreshSceneStatesPanel();
    updateManipulatorReadout(0);
  });
  sceneStateModel->setSubStateChosenHook(
      [this](const QString& name, SubStateType kind) { onSubStateChange(name, kind); });
  // A state put into the list moves the ones after it: the cameras' and
  // groups' links follow them.
  sceneStateModel->setSceneStateInsertedHook([this](int at) {
    for (CameraConfig* slot : appCameraSlots.slots())
      if (slot->sceneStateIndex >= at) ++slot->sceneStateIndex;
    if (TirselCameraLister* lister = windowCameraLister()) lister->followInsertedSceneState(at);
  });
  sceneStateModel->setSceneStateAppliedHook([this] {
    if (props->telemetryEnabled()) appTelemetry->usage().features().set_scene_state_changed(true);
  });
  if (!console) {
    setDeletionConfirmation([this](int) {
      return ask(QMessageBox::Question, tr("Delete objects"), tr("This action cannot be undone!"),
                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    });
  }
  createMainWindow();
  kldx::logInfo("Window initialized in %.1f ms", static_cast<double>(stage.nsecsElapsed()) * 1e-6);
  stage.restart();
  readDeviceSettings();
  if (!createPresenter(total)) return false;
  kldx::logInfo("Base renderer initialized in %.1f ms", static_cast<double>(stage.nsecsElapsed()) * 1e-6);
  stage.restart();
  overlay = std::make_unique<TirselGUI>(*presenter);
  const auto [chainWidth, chainHeight] = presenter->swapChainSize();
  overlay->setDisplaySize(static_cast<float>(chainWidth), static_cast<float>(chainHeight));
  overlay->visible = debugTexturesSwitch.value() != 0;
  kldx::logDev("IMGUI initialized in %.1f ms", static_cast<double>(stage.nsecsElapsed()) * 1e-6);
  stage.restart();
  // The hub and its core take a while to build: the GUI thread handles its
  // events meanwhile. A switch to another program reported then finds no
  // renderer to pause; the last state reported is taken up below.
  std::optional<Qt::ApplicationState> reported;
  if (makeRenderer) {
    const QMetaObject::Connection noting = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                                                   [&reported](Qt::ApplicationState now) { reported = now; });
    const auto stopNoting = qScopeGuard([&noting] { disconnect(noting); });
    renderer = MyThread(makeRenderer, *presenter, console).makeRenderer();
  }
  if (!renderer) renderer = std::make_unique<AbsentRenderer>();
  // The HDR switch applies only where a display takes HDR images.
  if (kldx::PropertyList* post = postProcessingOptions())
    if (kldx::Property* hdr = post->find("hdr_on"))
      hdr->setFlags(presenter->hdrDisplayFound ? hdr->flags() | kldx::Property::Active
                                               : hdr->flags() & ~kldx::Property::Active);
  showPresentedFrames();
  renderer->setProgressHandler(
      [this](const QString& text, int done, int total) { onCoreProgress(text, done, total); });
  // A camera moved by the scene's animation or by a live-link host shows
  // in the camera properties; slow procedural updates wait while the user
  // drags, navigates or plays an animation.
  renderer->setCameraSyncHandler([this](bool fromLiveLink) { syncCamProps(fromLiveLink); });
  renderer->setInteractionQuery([this] { return isUserInteracting(); }, kSlowProceduralUpdateMs);
  // Session starts asked for without a dialog report to the log; a
  // session's thumbnail requests reach the frame update.
  if (kldx::LiveLinkHost* host = renderer->liveLinkHost()) appSessions->connectHost(host->sessionControl());
  installViewportInput();
  // The readout's font atlas is drawn here, where the application's fonts
  // are at hand, rather than shipped as an image.
  renderer->setGizmoFontAtlas(kldx::drawReadoutFontAtlas(kldx::GizmoReadout{}));
  // The sky's cloud textures, only as a complete set: without one of them
  // the scene has none.
  if (const CloudResourceFiles clouds = CloudResourceFiles::read(); clouds.complete()) {
    renderer->loadCloudResources(clouds.block());
  }
  // The wind's noise is made here rather than shipped as an image.
  renderer->setWindNoiseTexture(windNoisePng());
  kldx::logInfo("Renderer initialized in %.1f ms", static_cast<double>(stage.nsecsElapsed()) * 1e-6);
  if (programDialogs) programDialogs->devices().fillDeviceList(renderer->deviceList());
  readWindowSettings();
  // The preferences hold the navigation preset the default bindings follow;
  // the window's saved state then brings the user's own.
  appViewportInput.setDefaultBindings(defaultShortcutBindings(props->navigationPreset()));
  mainWindow->setupRenderCoreUI();
  mainWindow->finishInitialization();
  // After the window's set-up, whose focus on the viewport ends a pause
  // for lost focus.
  if (reported && *reported != Qt::ApplicationActive) onFocusOut();
  optionsObserver = std::make_unique<CoreOptionsObserver>(
      std::initializer_list<kldx::PropertyList*>{rendererOptions(), postProcessingOptions()},
      [this](kldx::Property& property) { propertyChanged(property); });
  qRegisterMetaType<std::shared_ptr<BaseTaskInfo>>();
  connect(this, &TirselApp::componentChangedRemotely, this, &TirselApp::addTask, Qt::QueuedConnection);
  for (const auto signal : {&TirselCommandServer::commandOpenFile, &TirselCommandServer::commandLoadConfig,
                            &TirselCommandServer::commandStartSnapshot, &TirselCommandServer::commandStartLiveLinkSequence,
                            &TirselCommandServer::commandContinueLiveLinkSequence,
                            &TirselCommandServer::commandCancelLiveLinkSequence})
    connect(&appLiveLink->commandServer(), signal, this, &TirselApp::addTask, Qt::QueuedConnection);
  connectPropertySignals();
  // The devices the core renders on are known once it exists.
  mainWindow->setRenderDevicesText(renderDeviceNames(renderer->renderStats()));
  // Trackers are loaded, and follow the active switch, only when camera
  // tracking is enabled at start.
  if (props->isCameraTrackingEnabled()) {
    initCameraTracking();
    connect(props.get(), &AppProps::isCameraTrackingActiveChanged, this, &TirselApp::onCameraTrackingActiveChanged);
  }
  startAssetLibrary(appAssetLibrary->optionsFromPreferences());
  if (!appStartup->updateCheckingSet()) kldx::logInfo("Update checker: no update server set (updateServerUrl).");
  appMouse3D->start();
  if (!headless && commandLineRun && !console && !props->skipHomeScreen())
    showHomeWindow();
  else if (!headless)
    mainWindow->show();
  appStartup->runStartupChecks();
  appLiveLink->startServers();
  appLiveLink->startCommandServer();
  startStreamingServer();
  if (dalmoPinImage) {
    const QSize size = streamingServer() ? streamingServer()->size() : renderSettings->appliedResolution();
    dalmoPinImage->uploadIconAtlas(*renderer, size.width(), size.height());
  }
  // The window starts on the core's empty scene, under a new scene's sky
  // (a load here would ask about a failure before the window is used). A
  // console run goes on to its own scene in the environment it had.
  if (!console && !headless) showNewSceneSky(*renderer, *appObjectPanels);
  idleTimer = std::make_unique<QTimer>();
  idleTimer->setInterval(0);
  connect(idleTimer.get(), &QTimer::timeout, this, &TirselApp::onIdleTick);
  idleTimer->start();
  frameLoop->startFrameClock();
  appOfflineJob->setState(interactiveState());
  const double initSeconds = static_cast<double>(total.nsecsElapsed()) * 1e-9;
  kldx::logInfo("Total initialization time: %.2f seconds", initSeconds);
  appTelemetry->start(*this, *sceneProperties, sceneClock, static_cast<float>(initSeconds));
  appStartup->startVersionCheck();
  return true;
}

bool TirselApp::createPresenter(const QElapsedTimer& sinceStart) {
  KUtils::Table<int> selection;
  for (const int index : appStartup->deviceSelection()) selection.append(index);
  // The platform's window handle stands for the viewport widget itself.
  presenter = std::make_unique<AppRenderer>(reinterpret_cast<HWND>(viewport), static_cast<uint32_t>(viewport->width()),
                                            static_cast<uint32_t>(viewport->height()), selection);
  if (presenter->errorMessage.length() == 0) {
    presenter->forceHdr = appStartup->hdrSupportForced();
    finishedImage = std::make_unique<FinishedImage>(*presenter);
    return true;
  }
  const QString reason = qStringOf(presenter->errorMessage);
  kldx::logError("%s", presenter->errorMessage.ptr());
  if (props->telemetryEnabled())
    appTelemetry->sendSessionStart(presenter->deviceInfos, false, static_cast<float>(sinceStart.nsecsElapsed()) * 1e-9f,
                                   renderer.get(), presenter.get());
  // No requirements page is set, so the text carries no link.
  QString text = QStringLiteral("<p>%1</p>").arg(reason);
  text.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
  showCriticalError(text, tr("Fatal Error: Requirements not met!"));
  presenter.reset();
  return false;
}

void TirselApp::fitSwapChain() {
  if (!presenter || !viewport) return;
  const auto width = static_cast<uint32_t>(viewport->width());
  const auto height = static_cast<uint32_t>(viewport->height());
  // Only a new size tries a refused swap chain again.
  if (presenter->width == width && presenter->height == height) return;
  presenter->width = width;
  presenter->height = height;
  presenter->updateSwapChain();
  const auto [chainWidth, chainHeight] = presenter->swapChainSize();
  if (overlay) overlay->setDisplaySize(static_cast<float>(chainWidth), static_cast<float>(chainHeight));
  showPresentedFrames();
}

void TirselApp::showPresentedFrames() {
  // The viewport shows what is presented once a window shows it; a
  // headless run presents to no one. A swap chain the device refused at
  // start is taken up once a later size makes it.
  if (presentedFrames || headless || !viewport || !renderer || !frameLoop->presenting()) return;
  presentedFrames = std::make_unique<PresentedFrames>(presenter->swapChain, [this](const QImage& image,
                                                                                   uint64_t present) {
    if (!viewport || !frameLoop->presentedImageShows(present)) return;
    // A swap chain smaller than the viewport (bounded by the largest
    // texture) is stretched over it, as the window system stretches it.
    QImage shown = image;
    if (image.width() > 0 && image.width() < viewport->width() &&
        presenter->swapChainSize() != std::pair(presenter->width, presenter->height))
      shown.setDevicePixelRatio(static_cast<qreal>(image.width()) / viewport->width());
    viewport->setFrame(shown);
  });
}

bool TirselApp::createMainWindow() {
  WindowSeams seams;
  auto settings = std::make_unique<SettingsDialogs>(*windowLink, *props);
  settingsDialogs = settings.get();
  auto program = std::make_unique<ProgramWindowDialogs>();
  programDialogs = program.get();
  seams.dialogs = std::make_unique<WindowDialogSet>(std::move(settings), std::move(program));
  seams.sessionDialogs = std::make_unique<ReviewSessionWindows>(
      *windowLink, [this]() -> TirselMainWindow* { return mainWindow.data(); });
  seams.makeBrowserView = embeddedBrowserViews();
  mainWindow = new TirselMainWindow(*windowLink, *props, std::move(seams));
  programDialogs->attachTo(mainWindow);
  setSceneStatsShowing(&programDialogs->sceneStats());
  connect(&programDialogs->devices(), &TirselDevicesDialog::deviceSelectionChanged, this,
          &TirselApp::onDeviceSelection);
  // The dialogs go with the window.
  appImports->attachWindow(*mainWindow);
  connect(mainWindow.data(), &QObject::destroyed, this, [this] {
    appImports->detachWindow();
    programDialogs = nullptr;
    settingsDialogs = nullptr;
    setSceneStatsShowing(nullptr);
  });
  viewport = mainWindow->viewport();
  if (TirselResolutionWidget* editor = mainWindow->resolutionWidget(); editor != nullptr)
    setResolutionControls({editor->widthSpin, editor->heightSpin, editor->presetCombo, nullptr, nullptr, nullptr, nullptr});
  viewport->setMinimumSize(320, 240);
  progressBar = mainWindow->statusStrip()->progressBar();
  // Log lines arrive on any thread; the counters follow on the GUI thread.
  connect(&appLog->logManager(), &LogManager::sceneWarningOrErrorChange, mainWindow.data(),
          &TirselMainWindow::onWarningOrErrorChange, Qt::QueuedConnection);
  connect(mainWindow.data(), &TirselMainWindow::requestClearWarningAndErrorCounters, this,
          [this] { appLog->clearCounters(); });
  connect(this, &TirselApp::liveLinkToggled, mainWindow.data(), &TirselMainWindow::onLiveLinkToggled);
  // Another program taking the focus ends the viewport's gestures (and may
  // pause); coming back resumes. The application object is the context, as
  // it may go before the Qt application; a change reported while the
  // application object is being destroyed is ignored.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState now) {
    if (state() == StateShutdown) return;
    if (now == Qt::ApplicationActive)
      onFocusIn();
    else
      onFocusOut();
  });
  // Closing the main window ends the event loop (onQuit); the window itself
  // stays until the application goes, which stops the frames, the renderer
  // and the links into its widgets before deleting it.
  return true;
}

bool TirselApp::saveSceneSettings() { return configFiles().onFileSaveConfig(); }

void TirselApp::onFileNew() {
  if (!confirmDiscardChanges()) return;
  loadScene(QString());
  showNewSceneSky(*renderer, *appObjectPanels);
}

void TirselApp::onQuit() {
  closeScene();
  // The closed scene's content goes with it; a failure is logged there.
  renderer->loadScene(QString());
  // The window accepts its close: the event loop ends with it.
  QCoreApplication::exit(0);
}

void TirselApp::onFileOpenConfig(const QString& path, bool loadMainScene) {
  configFiles().onFileOpenConfig(path, loadMainScene);
}

void TirselApp::onFileOpenLocation() {
  const QString folder = QFileInfo(sceneProperties->filenameScene()).absolutePath();
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) return;
  ask(QMessageBox::Warning, tr("Error"), tr("Failed to open location") + QStringLiteral("\n\n") + folder,
      QMessageBox::Ok);
}

bool TirselApp::loadDalmoPinImage(const QString& path) {
  dalmoPinImage = std::make_unique<DalmoPinTypes>(path);
  return dalmoPinImage->isValid();
}

void TirselApp::print(const QByteArray& text) {
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
  std::fflush(stdout);
}

void TirselApp::setUpdateChecking(std::unique_ptr<UpdateChecking> checker) {
  appStartup->setUpdateChecking(std::move(checker));
}

void TirselApp::showCriticalError(const QString& text, const QString& title) {
  if (console || headless) {
    print(text.toUtf8() + "\n");
    return;
  }
  TirselMessageBox::critical(mainWindow, title, text, QMessageBox::Ok);
}

void TirselApp::writeLogLine(void* application, const char* text, int level, int) {
  static_cast<TirselApp*>(application)->appLog->writeLine(text, level);
}

// --- Task queue ---

void TirselApp::addTask(std::shared_ptr<BaseTaskInfo> task) { taskQueue.add(std::move(task)); }

void TirselApp::processTasks() {
  taskQueue.process([this](BaseTaskInfo& task) { return appOfflineJob->runTask(task); });
}

// --- Scenes ---

bool TirselApp::onFileOpen(const QString& path) {
  // Whatever the path holds replaces the scene: a scene, a configuration
  // with its scene, a suite or a folder of scene tests.
  if (path.isEmpty() || !confirmDiscardChanges()) return false;
  if (KUtils::keloIsUsdSceneFile(path.toUtf8().constData())) appImports->showUsdDependencies(path);
  return openFile(path);
}

bool TirselApp::openFile(const QString& path) {
  if (path.isEmpty()) return false;
  if (QFileInfo(path).isDir()) return onFileOpenTestDir(path);
  if (isConfigFile(path)) {
    // A ".kldx" file may be a suite of scene tests.
    if (path.endsWith(QLatin1String("kldx")) && sceneTests.suite().startFromFile(path)) return true;
    const bool opened = configFiles().onFileOpenConfig(path, true);
    applySampleEnvironment();
    return opened;
  }
  const bool opened = loadScene(path);
  applySampleEnvironment();
  return opened;
}

void TirselApp::onFileReloadScene() {
  // A copy: the load empties the name before it sets it again.
  const QString path = sceneProperties->filenameScene();
  if (!path.isEmpty() && confirmDiscardChanges()) openFile(path);
}

bool TirselApp::loadScene(const QString& path, const QString& configFile, bool isTestScene, int liveLinkState,
                          int loopMode) {
  const bool fromLiveLink = kldx::LiveLinkHost::hostConnected(liveLinkState);
  const UndoHistory::Suppression loading(undo);
  const int previous = state();
  // The scene open now, opened again when this one is refused.
  const QString openScene = sceneProperties->filenameMainKLScene();
  const QString openConfig = sceneProperties->filenameScene();
  appOfflineJob->setState(StateLoadingScene);
  closeScene();
  appConfig->takeRestoredPackages();
  frameLoop->resetFrameCount();
  sceneTests.clearFrameTimes();
  placeCamera(std::nullopt, 0.0f);
  // Each scene starts from the default view and navigation; the user's saved
  // defaults, its camera and its configuration then set their own.
  SceneProps& scene = *sceneProperties;
  scene.setCamFov(scene.default_camFov());
  scene.setCamClipEnabled(scene.default_camClipEnabled());
  scene.setCamMoveSpeed(scene.default_camMoveSpeed());
  scene.setCamCollisionsUI(scene.default_camCollisionsUI());
  scene.setCamAvatarHeight(scene.default_camAvatarHeight());
  scene.setCamStepHeightRatio(scene.default_camStepHeightRatio());
  props->setNumTestAASamples(1);
  if (!isTestScene) configFiles().loadDefaultConfig();
  QString config = configFile;
  if (config.isEmpty() && !path.isEmpty() && !isTestScene) {
    config = configSavePath(path);
    if (!QFileInfo::exists(config)) config = config.left(config.size() - 7) + QStringLiteral("kldx");
  }
  const bool loop = loopMode == 0 ? props->importWithLoopedAnimation() : loopMode == 2;
  scene.setMainSceneLoopAnimation(loop);
  const auto errorsLogged = [this] {
    const QReadLocker hold(&logLock());
    return logManager().errorCount();
  };
  const qsizetype errorsBefore = errorsLogged();
  loadErrorsFrom = errorsBefore;
  lastLoadFailed = !(fromLiveLink ? renderer->loadLiveLinkScene(liveLinkState) : renderer->loadScene(path));
  lastLoadReason.clear();
  if (lastLoadFailed) {
    // The box and the console name the first reason the load logged; the
    // log has the rest.
    {
      const QReadLocker hold(&logLock());
      lastLoadReason = logManager().firstErrorLineFrom(errorsBefore);
    }
    // A file refused for its content returns the view to the empty scene:
    // frames of what the load left unfinished would fail and be taken for a
    // memory failure. A scene broken for memory stays for the frame loop's
    // question.
    if (!renderer->failedForMemory()) renderer->loadScene(QString());
    // The empty scene's load just said it is ready: the status line says
    // the file failed instead, and stays until something replaces it.
    const QString refusedStatus = QStringLiteral("Error loading scene: ") + QFileInfo(path).fileName();
    if (mainWindow) {
      mainWindow->setLoadProgress(0.0f);
      mainWindow->showStatusMessage(refusedStatus, 0);
    }
    // A refused file keeps the scene that was open: it is opened again from
    // its files (its unsaved changes were given up for the new one).
    const bool reopen = !renderer->failedForMemory() && !fromLiveLink && !isTestScene && !reopeningScene &&
                        !openScene.isEmpty() && openScene != path && QFileInfo::exists(openScene);
    if (!console && !headless) {
      const QString back = reopen ? QStringLiteral("Press OK to return to %1.").arg(QFileInfo(openConfig).fileName())
                                  : QStringLiteral("Press OK to return to an empty scene.");
      const QString reason = readableReason(lastLoadReason);
      TirselMessageBox::critical(mainWindow, QStringLiteral("Error loading scene"),
                                 (reason.isEmpty() ? QString() : reason + QStringLiteral("\n\n")) + back +
                                     QStringLiteral("\n\nDetails about the error are in the log."),
                                 QMessageBox::Ok);
    }
    if (reopen) {
      const QString refused = lastLoadReason;
      reopeningScene = true;
      loadScene(openScene, openConfig != openScene ? openConfig : QString());
      reopeningScene = false;
      // The refusal stays the answer of this load, and the status line's.
      lastLoadFailed = true;
      lastLoadReason = refused;
      if (mainWindow) mainWindow->showStatusMessage(refusedStatus, 0);
      appOfflineJob->setState(previous);
      return false;
    }
  } else {
    // The panels built below show the scene's colours in its own primaries.
    renderColorSpace.init(renderer->sceneFigures().rgbColorSpace);
    // Swatches already showing a colour show it through the new primaries.
    if (mainWindow)
      for (TirselColorButton* swatch : mainWindow->findChildren<TirselColorButton*>()) swatch->restyle();
    // The camera slots start from the loaded scene's cameras: the scene
    // file's own render camera, then the others in the scene's order. The
    // list they come from is taken as seen, so no frame adds them again.
    renderer->takeSceneCamerasChanged();
    const int32_t original = renderer->originalSceneCamera();
    if (original >= 0)
      if (const CameraConfig* slot = addCameraSlot(tr("Original Camera"), original))
        writeSlotToCameraObject(*slot, original);
    for (const auto& [camera, name] : renderer->sceneCameras())
      if (camera != original) addCameraSlot(name, camera);
    if (appCameraSlots.slots().empty()) {
      onResolutionChange();
    } else {
      const QSize first = appCameraSlots.slots().front()->resolution;
      onResolutionChange(first.width(), first.height(), false, renderSettings->previewElementFlags(), nullptr, false);
    }
    if (appCameraSlots.slots().size() >= 2) appCameraSlots.setLastUsed(appCameraSlots.slots().front());
    {
      // The listeners hear the scene camera's values once, all of them in.
      const QSignalBlocker quiet(scene);
      syncCamProps(false);
      // The camera type goes from the properties to no render camera yet,
      // so only a load takes the scene camera's.
      scene.setCamType(renderer->renderCameraPose().cameraType);
    }
    scene.notifyAll();
    editSessionRefused = false;
    if (AppEditingSession* session = editing()) session->registerSceneObjects();
    // A scene starts from its original state; its configuration's replay
    // puts the states it saved in their place.
    if (sceneStateModel) {
      sceneStateModel->clear();
      sceneStateModel->addDefaultStates();
    }
    appTimeline->resetSceneAnimation();
    // The configuration's replay looks for moved files beside the main scene.
    sceneProperties->setFilenameMainKLScene(path);
    if (!config.isEmpty() && QFileInfo::exists(config)) configFiles().loadConfig(config, false, true, false);
    sceneProperties->setIsTestScene(isTestScene);
    sceneProperties->setFilenameScene(!fromLiveLink && !config.isEmpty() && QFileInfo::exists(config) ? config : path);
    rebuildLightsUI();
    if (mainWindow) {
      mainWindow->updateObjectTree(-1);
      mainWindow->refreshCameraOptions();
      mainWindow->resetListerFilters();
      mainWindow->refreshRenderStartDialog();
    }
    createCameraGroupFromScene({});
    updateMaterialBrowser();
    updateLoadStatistics();
    updateManipulatorReadout(0);
    if (ViewportNavigation* navigator = viewportNavigation()) navigator->resetAfterSceneLoad();
    appMouse3D->enableAgain();
    sceneClock.start();
    const AppConfig::RestoredPackages packages = appConfig->takeRestoredPackages();
    appTelemetry->reportSceneStart(path, !config.isEmpty() && QFileInfo::exists(config), fromLiveLink, *renderer,
                                   packages.checked, packages.downloads,
                                   [this] { return homeScreen ? homeScreen->takeSampleSceneName() : QString(); });
    appAssetLibrary->updateImporter(path, fromLiveLink);
    // The scene loaded without all it draws: said where the user looks.
    if (const QString lost = sceneLossSinceLoad(); mainWindow && !lost.isEmpty())
      mainWindow->showStatusMessage(QStringLiteral("Part of the scene is not drawn: ") + lost, 0);
  }
  // Scene times count from the end of the load.
  frameStatistics.sceneLoaded(0);
  appOfflineJob->setState(previous);
  return !lastLoadFailed;
}

QString TirselApp::sceneLossSinceLoad() {
  const QReadLocker hold(&logLock());
  return firstSceneLoss(logManager(), loadErrorsFrom);
}

kldx::PropertyList* TirselApp::rendererOptions() {
  auto* core = dynamic_cast<CoreViewportRendering*>(renderer.get());
  return core ? &core->core().renderOptions->properties() : nullptr;
}

kldx::PropertyList* TirselApp::postProcessingOptions() {
  auto* core = dynamic_cast<CoreViewportRendering*>(renderer.get());
  return core ? &core->core().postProcessOptions->properties() : nullptr;
}

void TirselApp::placeCamera(const std::optional<KUtils::Transform>& transform, float rollDegrees) {
  if (transform)
    renderer->placeCamera(*transform, rollDegrees);
  else
    renderer->setCameraRoll(rollDegrees);
}

QMessageBox::StandardButton TirselApp::ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                           QMessageBox::StandardButtons buttons) {
  const int type = messageTypeOfIcon(icon);
  if (console && messageConsolePrefix(type)) {
    const int answer = TirselMessageBox::showMessage(mainWindow, title, text, static_cast<int>(buttons), type);
    return buttons.testFlag(static_cast<QMessageBox::StandardButton>(answer))
               ? static_cast<QMessageBox::StandardButton>(answer)
               : QMessageBox::NoButton;
  }
  // A run without a window has no one to answer, not even a question.
  if (headless) {
    print((title + QStringLiteral(": ") + text + QLatin1Char('\n')).toUtf8());
    return QMessageBox::NoButton;
  }
  return PlainMessageBoxes().show(icon, mainWindow, title, text, buttons);
}

void TirselApp::closeScene() {
  endEncoding();
  if (mainWindow) mainWindow->clearSceneUi();
  // The closed scene's picture goes now, also one presented and not yet
  // shown.
  frameLoop->clearClosedScene();
  if (presentedFrames) presentedFrames->drop();
  undo.clear();
  // The reports of a loaded scene: its unsaved changes, which the edit
  // session still holds, then its end.
  if (props->telemetryEnabled() && sceneClock.isValid()) {
    configFiles().saveConfig(QString(), false, true, false);
    appTelemetry->reportSceneEnd(frameStatistics, sceneClock.elapsed());
  }
  // The temporary scene state belonged to the closed scene's states: a
  // later move must not take another scene's state for it. It refers to
  // the edit session, whose surfaces belong to the scene that goes.
  appSceneStates->sceneClosed();
  editSession.reset();
  editSessionRefused = false;
  sceneClock.invalidate();
  objectStateTable.clear();
  sceneAppends().clear();
  assetImports().clear();
  if (TirselCameraLister* lister = windowCameraLister()) lister->clearAll();
  for (CameraConfig* slot : std::exchange(appCameraSlots.slots(), {})) slot->deleteLater();
  appCameraSlots.keptGroups().clear();
  appTimeline->animationTracks().sceneCleared();
  sceneProperties->setFilenameScene(QString());
  sceneProperties->setFilenameMainKLScene(QString());
  sceneProperties->setMainSceneLoopAnimation(false);
  appLog->clearCounters();
}

// --- Undo ---

void TirselApp::pushUndoAction(std::unique_ptr<Action> action, bool camera) { undo.push(std::move(action), camera); }

void TirselApp::addUndoAction(std::unique_ptr<Action> action) { undo.add(std::move(action)); }

bool TirselApp::changeScenePropWithUndo(const QByteArray& key, const QVariant& value, bool camera) {
  return undo.changeSceneProp(*sceneProperties, key, value, camera);
}

void TirselApp::onEditUndo(bool camera) {
  undo.undo(camera);
  updateManipulatorReadout(0);
  if (props->telemetryEnabled()) appTelemetry->usage().features().set_undo(true);
}

void TirselApp::onEditRedo(bool camera) {
  undo.redo(camera);
  updateManipulatorReadout(0);
}

// --- Idle tick and frames ---

void TirselApp::onIdleTick() {
  // Without a window there is nothing to stay for: a headless run that
  // closes after its work ends at the first tick that finds none left.
  if (headless && props->snapshotAutoClose() && taskQueue.empty() && appOfflineJob->job().offlineState == OfflineNone)
    return appOfflineJob->autoClose(0);
  frameLoop->idleTick();
}

void TirselApp::updateAndRenderFrame() {
  OfflineRenderTaskInfo& job = appOfflineJob->job();
  const std::optional<AppFrameLoop::Frame> frame = frameLoop->renderFrame();
  if (!frame) return;
  // After the offline counting, however this step ends: the frame that ends
  // a job already takes a thumbnail. The session job's camera loads would
  // change an offline image, so both thumbnail steps wait for the job to
  // end.
  const auto thumbnails = qScopeGuard([this] { frameLoop->takeThumbnails(); });
  if (!frame->jobRunning) return;
  if (frame->result >= ViewportRendering::Failed) {
    kldx::logError("Offline rendering failed.");
    if (!console) return endOfflineRendering(false);
    {
      const std::lock_guard lock(appOfflineJob->lock());
      returnToViewport();
    }
    return appOfflineJob->failTask("ERROR: Rendering failed.\n");
  }

  std::unique_lock lock(appOfflineJob->lock());
  const int expected = job.samples - job.samplesLeft + 1;
  const auto actual = static_cast<int>(frameLoop->lastRenderStats().samples);
  if (job.samples > 1 && actual != expected) {
    job.samplesLeft = job.samples - actual + 1;
    if (expected - actual > 1)
      kldx::logWarning("Sampling counter desynchronized (actual %d, expected %d). Applying correction.", actual,
                       expected);
  }
  --job.samplesLeft;
  lock.unlock();
  offlineFrames->showProgress();
  if (job.samplesLeft > 0) return;
  const bool last = job.currentFrame >= job.endFrame;
  if (last) {
    endOfflineRendering(true);
  } else {
    finishOfflineFrame(true);
    job.advanceToNextFrame();
  }
  renderer->resetAccumulation();
}

// --- Offline frames ---

void TirselApp::beginOfflineFrames() {
  OfflineRenderTaskInfo& job = appOfflineJob->job();
  if (animationIsPlaying()) onToggleAnimation(false);
  {
    const std::lock_guard lock(appOfflineJob->lock());
    appOfflineJob->setState(StateRenderingOffline);
    job.offlineState = OfflineRendering;
    if (job.samples <= 0) job.samples = props->snapshotSamples();
    job.samplesLeft = job.samples;
  }
  pauseFlags &= ~1;
  if (!applySnapshotSettings()) {
    // Outputs of the job's size could not be made: nothing is rendered or
    // written, and the job fails once the viewport's settings are back.
    {
      const std::lock_guard lock(appOfflineJob->lock());
      offlineFrames->reportEnd(true, 0.0f);
      returnToViewport();
    }
    QTimer::singleShot(0, this, [this, failure = outputsFailureText()] {
      if (!failure.isEmpty()) showCriticalError(failure, tr("Critical Error"));
      appOfflineJob->failTask(QByteArray());
    });
    return;
  }
  renderer->resetAccumulation();
  offlineFrames->beginProgress();
}

void TirselApp::finishOfflineFrame(bool save) {
  OfflineRenderTaskInfo& job = appOfflineJob->job();
  std::unique_lock lock(appOfflineJob->lock());
  const bool multiFile = job.renderElements != 0 && props->snapshotMultiFileElementSave();
  const bool named = job.outputFile.length() > 0;
  if (!sequenceRunning() || job.currentFrame >= job.endFrame) {
    float writeSeconds = 0.0f;
    // A console run writes no image of a scene missing what it lost.
    const bool lost = console && save && !sceneLossSinceLoad().isEmpty();
    if (save && named && !lost) {
      if (job.samplesLeft > 0 && !props->snapshotDenoiseIntermediate() && props->snapshotDenoise()) {
        // Stopped early: one more frame, denoised, before the save.
        renderer->setRendererOption("skip_denoising", false);
        frameLoop->renderAndPresent(0, 0);
      }
      // The last frame of a sequence is numbered like the others.
      const KUtils::CharString name =
          job.firstFrame < job.endFrame
              ? sequenceFrameFileName(job.outputFile, job.currentFrame, multiFile)
              : job.outputFile;
      lock.unlock();
      QElapsedTimer writing;
      writing.start();
      if (!saveOutputImage(name, false, multiFile)) offlineFrames->markSaveFailed();
      writeSeconds = static_cast<float>(writing.elapsed()) * 0.001f;
      lock.lock();
    }
    offlineFrames->reportEnd(!save, writeSeconds);
    logOfflineCameraTransform(0);
    returnToViewport();
    lock.unlock();
    // A run whose image could not be written has failed, whatever it rendered.
    if (lost) {
      appOfflineJob->failIfLost(sceneProperties->filenameMainKLScene());
    } else if (offlineFrames->takeSaveFailed()) {
      appOfflineJob->failTask("ERROR: Failed to save the output image!\n");
    } else if (props->snapshotAutoClose()) {
      appOfflineJob->autoClose(0);
    }
    return;
  }
  if (save && named) {
    const KUtils::CharString name = sequenceFrameFileName(job.outputFile, job.currentFrame, multiFile);
    lock.unlock();
    if (!saveOutputImage(name, false, multiFile)) offlineFrames->markSaveFailed();
    lock.lock();
  }
  job.samplesLeft = job.samples;
  if (!job.keepStateBetweenFrames) job.offlineState = OfflineAwaitingUpdate;
  logOfflineCameraTransform(job.frameIndex);
}

void TirselApp::endOfflineRendering(bool save) {
  endEncoding();
  const std::lock_guard lock(appOfflineJob->lock());
  finishOfflineFrame(save);
  if (appOfflineJob->job().offlineState != OfflineNone) {
    offlineFrames->reportEnd(true, 0.0f);
    returnToViewport();
    if (props->snapshotAutoClose()) appOfflineJob->autoClose(0);
  }
}

void TirselApp::returnToViewport() {
  restoreViewportSettings();
  appOfflineJob->setState(interactiveState());
  appOfflineJob->job() = OfflineRenderTaskInfo();
}

// --- Aborting ---

void TirselApp::onFileCancelSnapshotOrSequenceDialog() {
  const std::lock_guard lock(appOfflineJob->lock());
  appOfflineJob->job() = OfflineRenderTaskInfo();
}

/*
 * Builds the window's menu bar once, in the constructor, and answers its entries afterwards. A
 * chosen entry calls the host for work on the scene, the window for what belongs to the window, or
 * a method here that first asks for a file or a confirmation. Later calls change what was built:
 * the live-link state enables and disables entries, the recent files are refilled, and an update
 * notice becomes a question or a label in the top bar. A file dialog starts in the folder last
 * used for its kind, or in the scene's folder when there is none yet.
 */
#include "gui/main_window/window_menus.h"

#include <QMainWindow>
#include <QAction>
#include <QDialog>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>
#include <QUrl>
#include <QVersionNumber>

#include "gui/asset_browser.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "kldx/livelink/live_link_info.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/files/import_file_filters.h"
#include "gui/main_window/window_captures.h"
#include "gui/main_window/window_render_setup.h"
#include "gui/main_window/window_session.h"
#include "gui/panels/main_window_panels.h"
#include "gui/widgets/buttons/clickable_label.h"
#include "gui/web_addresses.h"
#include "gui/main_window/window_host.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// Shortcut command ids of the menu entries.
enum MenuCommand : int {
  // These numbers go to addCommandAction, so changing one ties its entry to another command. They
  // need not be consecutive.
  kFullscreenCommand = 9,
  kFlipUpAxisCommand = 11,
  kFrameViewCommand = 16,
  kSelectParentCommand = 20,
  kToggleRecordingCommand = 21,
  kToggleVideoRecordingCommand = 22,
  kUpdateFrameCommand = 34,
  kRenderSetupCommand = 36,
};

// An entry of `menu`; `icon` names a file under ":/res/icons/", null for
// none.
QAction* addMenuEntry(QMenu* menu, const char* icon, const char* text) {
  QAction* action = menu->addAction(windowText(text));
  if (icon) {
    const QString path = QStringLiteral(":/res/icons/") + QString::fromLatin1(icon);
    action->setIcon(QIcon(path));
    // The path is kept beside the icon because a QIcon does not tell which file it was made from.
    action->setProperty(kIconPathProperty, path);
  }
  return action;
}

// Takes the window instead of a menu, since the action is shared. The constructor adds such
// actions to the Tools menu itself; autoUpdate goes into none of the menus built here.
QAction* sharedMenuAction(QObject* window, const char* icon, const char* text) {
  return newIconAction(*window, text, QStringLiteral(":/res/icons/") + QString::fromLatin1(icon));
}

// The file resetDefaultSceneSettings deletes. Writing the defaults is the host's work, so both
// must agree on this path for a reset to take effect.
QString userDefaultsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/defaults.pellorn");
}

}  // namespace

// Needs its neighbours ready: the camera action, the render start dialog and the application's
// dialogs are asked for while the menus are built. `captures` is used during construction alone,
// but `renderSetup` and `session` are held by reference in the entries' functions and must live as
// long as the entries can be chosen.
WindowMenus::WindowMenus(WindowShell& window_, WindowHost& host_, AppProps& props_, WindowCaptures& captures,
                         WindowRenderSetup& renderSetup, WindowSession& session)
    : WindowArea(window_, host_, props_) {
  // The window's widget is the parent and so deletes the bar, with the menus in it.
  bar = new QMenuBar(&window.widget());
  // Gives back a function that opens one fixed address. It keeps the pointer, not a copy of the
  // text, so the text must outlive the menus, as a constant does.
  const auto openAddress = [this](const char* address) {
    return [this, address] { window.openWebAddress(QUrl(QString::fromLatin1(address))); };
  };

  QMenu* file = bar->addMenu(windowText("&File"));
  QAction* newScene = addMenuEntry(file, "file_icon.svg", "&New Scene");
  connect(newScene, &QAction::triggered, this, [this] { host.onFileNew(); });
  QAction* openScene = addMenuEntry(file, "browse.svg", "&Open Scene...");
  openScene->setShortcut(QKeySequence::Open);
  connect(openScene, &QAction::triggered, this, [this] { openSceneDialog(); });
  connect(addMenuEntry(file, "file_config_icon.svg", "Open Scene as Config Only..."), &QAction::triggered, this,
          &WindowMenus::openConfigDialog);
  // The setting is read once, here. While it is off no entry is made and dalmoSession stays null,
  // which is why showLiveLinkState tests it before use.
  if (props.dalmoEnabled()) {
    dalmoSession = addMenuEntry(file, "browse.svg", "&Dalmo Session");
    connect(dalmoSession, &QAction::triggered, this, [&session] { session.openEntry(); });
  }
  QAction* import = addMenuEntry(file, "import_icon.svg", "&Import...");
  // Null flags ask the host to import everything.
  connect(import, &QAction::triggered, this, [this] { onFileImport(nullptr); });
  QAction* reload = addMenuEntry(file, "reload_icon.svg", "&Reload Scene");
  connect(reload, &QAction::triggered, this, [this] { host.onFileReloadScene(); });
  QAction* location = addMenuEntry(file, nullptr, "&Open Scene Location");
  connect(location, &QAction::triggered, this, [this] { host.onFileOpenLocation(); });
  // The entries showLiveLinkState disables while a live link is connected. Opening a file as
  // configuration only is not among them and stays available; the session entry follows a rule of
  // its own.
  sceneFileActions = {newScene, openScene, import, reload, location};
  file->addSeparator();
  recentFilesMenu = file->addMenu(QIcon(QStringLiteral(":/res/icons/recent_icon.svg")), windowText("R&ecent Files"));
  recentFilesMenu->menuAction()->setProperty(kIconPathProperty, QStringLiteral(":/res/icons/recent_icon.svg"));
  // A QMenu shows no tool tips by default. The recent entries display the bare file name, so the
  // tip is where the user sees the full path.
  recentFilesMenu->setToolTipsVisible(true);
  file->addSeparator();
  addDialogEntry(file, "statistics_icon.svg", "Scene S&tats...", WindowDialog::SceneStats);
  file->addSeparator();
  QAction* save = addMenuEntry(file, "save_icon.svg", "&Save Scene");
  save->setShortcut(QKeySequence::Save);
  connect(save, &QAction::triggered, this, &WindowMenus::saveConfig);
  connect(addMenuEntry(file, "save_as_icon.svg", "Save Scene &As..."), &QAction::triggered, this,
          &WindowMenus::saveConfigAs);
  QAction* saveImage = addMenuEntry(file, nullptr, "Save &Image...");
  // The standard "save as" key belongs to the image here; Save Scene As has no key of its own.
  saveImage->setShortcut(QKeySequence::SaveAs);
  connect(saveImage, &QAction::triggered, this, &WindowMenus::saveImageAs);
  connect(addMenuEntry(file, nullptr, "Save Image in Scene &Folder"), &QAction::triggered, this,
          &WindowMenus::quickSaveImage);
  file->addSeparator();
  QAction* quit = addMenuEntry(file, "quit_icon.svg", "&Quit");
  quit->setShortcut(QKeySequence::Quit);
  // Goes through the window's close, so unsaved changes are asked about as
  // when the window is closed; a refused close keeps the program running.
  connect(quit, &QAction::triggered, this, [this] {
    if (window.widget().close()) QCoreApplication::exit(0);
  });

  QMenu* edit = bar->addMenu(windowText("&Edit"));
  edit->setToolTipsVisible(true);
  // Makes one of the four history entries. `redo` picks the direction and `camera` the stack:
  // false and true together run host.onEditUndo(true), one step back on the camera stack. The
  // entry starts disabled, and none of the methods below enables it.
  const auto undoEntry = [this, edit](const char* icon, const char* text, int command, bool redo, bool camera) {
    QAction* action = addMenuEntry(edit, icon, text);
    action->setEnabled(false);
    window.addCommandAction(command, action);
    connect(action, &QAction::triggered, this, [this, redo, camera] {
      if (redo)
        host.onEditRedo(camera);
      else
        host.onEditUndo(camera);
    });
  };
  undoEntry("undo_icon.svg", "&Undo", kUndoCommand, false, false);
  undoEntry("redo_icon.svg", "&Redo", kRedoCommand, true, false);
  edit->addSeparator();
  undoEntry("undo_camera_icon.svg", "Undo Camera", kUndoCameraCommand, false, true);
  undoEntry("redo_camera_icon.svg", "Redo Camera", kRedoCameraCommand, true, true);
  edit->addSeparator();
  // addDialogEntry has already connected the entry to showing the dialog. Qt runs connected
  // functions in the order they were connected, so the dialog is up before this signal goes out.
  connect(addDialogEntry(edit, "preferences_icon.svg", "&Preferences...", WindowDialog::Preferences),
          &QAction::triggered, this, [this] { window.emitDialogOptionsActivated(); });
  addDialogEntry(edit, "render_device_icon.svg", "Render &Devices...", WindowDialog::RenderDevices);
  addDialogEntry(edit, "mouse_keyboard_icon.svg", "Mouse and Key &Shortcuts...", WindowDialog::KeyShortcuts);
  edit->addSeparator();
  QAction* saveDefaults = addMenuEntry(edit, nullptr, "Save Scene Settings as Default");
  saveDefaults->setToolTip(
      windowText("The default scene settings are stored in %APPDATA%\nand loaded before opening a scene.\nThe scene "
                 "may then overwrite some of them if it\ncomes with its own pellorn file"));
  connect(saveDefaults, &QAction::triggered, this, &WindowMenus::saveDefaultSceneSettings);
  QAction* resetDefaults = addMenuEntry(edit, nullptr, "Reset Default Scene Settings");
  resetDefaults->setToolTip(
      windowText("This will delete any user defaults saved with the 'Save Scene Settings as Default' command."));
  connect(resetDefaults, &QAction::triggered, this, &WindowMenus::resetDefaultSceneSettings);

  QMenu* select = bar->addMenu(windowText("&Select"));
  QAction* parent = addMenuEntry(select, nullptr, "Select &Parent");
  window.addCommandAction(kSelectParentCommand, parent);
  connect(parent, &QAction::triggered, this, [this] { host.onSelectParents(); });

  QMenu* view = bar->addMenu(windowText("&View"));
  QAction* fullscreen = addMenuEntry(view, "fullscreen_icon.svg", "&Fullscreen");
  window.addCommandAction(kFullscreenCommand, fullscreen);
  connect(fullscreen, &QAction::triggered, this, [this] { window.toggleFullscreen(); });
  QAction* flip = addMenuEntry(view, nullptr, "Flip &Up Axis Y<->Z");
  window.addCommandAction(kFlipUpAxisCommand, flip);
  connect(flip, &QAction::triggered, this, [this] { host.onFlipUpAxis(); });
  QAction* frameView = addMenuEntry(view, "frame_selection_icon.svg", "Frame &Selected/Scene");
  window.addCommandAction(kFrameViewCommand, frameView);
  connect(frameView, &QAction::triggered, this, [this] { host.onFrameView(); });

  // Shared with the tool bars and the animation bar.
  autoUpdate = sharedMenuAction(
      &window.widget(), "update_anim_icon.svg",
      "Auto-&Update image sequences and animated meshes for the current frame (when stopped)");
  autoUpdate->setCheckable(true);
  // Checked before the signal is connected below, so building the menus writes nothing to the
  // scene's properties.
  autoUpdate->setChecked(true);
  window.addCommandAction(kUpdateFrameCommand, autoUpdate);
  connect(autoUpdate, &QAction::toggled, &host.sceneProps(), &SceneProps::setAutoUpdateDynamicObjects);
  QAction* render = sharedMenuAction(&window.widget(), "render.svg", "&High Quality Render...");
  window.addCommandAction(kRenderSetupCommand, render);
  // Decided once, while the menus are built: a start dialog made later would not enable the entry.
  render->setEnabled(renderSetup.renderStartDialog() != nullptr);
  connect(render, &QAction::triggered, this, [&renderSetup] { renderSetup.onRenderSetup(); });
  window.addCommandAction(kToggleRecordingCommand, captures.recordCameraAction());
  // The video actions are made here, but the captures drive them. No trigger is connected in this
  // constructor; WindowCaptures::connectActions does that, so it has to run after
  // createVideoActions and createPrevizAction.
  QAction* recordVideo = sharedMenuAction(&window.widget(), "record_settings_icon.svg", "Record Viewport to Video File...");
  QAction* quickRecord = sharedMenuAction(&window.widget(), "record_icon.svg", "Quick Record Viewport");
  captures.createVideoActions(recordVideo, quickRecord);
  quickRecord->setCheckable(true);
  window.addCommandAction(kToggleVideoRecordingCommand, quickRecord);
  QAction* recordPreviz = captures.createPrevizAction();
  headsetSettings = sharedMenuAction(&window.widget(), "VR_stereo_icon.svg", "&(WIP) VR Settings");
  headsetSettings->setCheckable(true);
  // QAction emits triggered when the user chooses the entry, not when code calls setChecked, so
  // the check mark can be brought up to date without calling onEnableXR again.
  connect(headsetSettings, &QAction::triggered, this, [this] { window.onEnableXR(); });

  QMenu* toolsMenu = bar->addMenu(windowText("&Tools"));
  toolsMenu->addAction(render);
  toolsMenu->addSeparator();
  toolsMenu->addAction(captures.recordCameraAction());
  toolsMenu->addSeparator();
  toolsMenu->addAction(quickRecord);
  toolsMenu->addAction(recordVideo);
  toolsMenu->addAction(recordPreviz);
  toolsMenu->addSeparator();
  toolsMenu->addAction(headsetSettings);

  QMenu* liveLink = bar->addMenu(windowText("&Live Link"));
  startServer = addMenuEntry(liveLink, nullptr, "&Start Server");
  connect(startServer, &QAction::triggered, this, [this] { host.onStartLiveLinkServer(); });
  stopServer = addMenuEntry(liveLink, nullptr, "S&top Server");
  // The starting state of the server entries and of the status line must match what
  // showLiveLinkState shows for a server that is not running, as it may not have been called yet.
  stopServer->setEnabled(false);
  connect(stopServer, &QAction::triggered, this, [this] { host.onStopLiveLinkServer(); });
  changePort = addMenuEntry(liveLink, nullptr, "&Change Port...");
  connect(changePort, &QAction::triggered, this, [this] { host.onChangeLiveLinkPort(); });
  QAction* startWithApp = addMenuEntry(liveLink, nullptr, "St&art Server on Application Start");
  startWithApp->setCheckable(true);
  // Set before the connections below, so reading the setting does not write it back.
  startWithApp->setChecked(props.startLiveLinkServerWithApp());
  // The setter ignores an unchanged value; the setting's signal brings the
  // check mark along when it changes elsewhere.
  connect(startWithApp, &QAction::toggled, &props, &AppProps::setStartLiveLinkServerWithApp);
  connect(&props, &AppProps::startLiveLinkServerWithAppChanged, startWithApp, &QAction::setChecked);
  liveLink->addSeparator();
  liveLinkStatus = addMenuEntry(liveLink, nullptr, "Status: server not running");
  // The status is a line of text in the menu, so it is kept disabled and cannot be chosen.
  liveLinkStatus->setEnabled(false);

  assetLibraryMenu = bar->addMenu(windowText("&Ambrel"));
  ambrelBrowser = addMenuEntry(assetLibraryMenu, "ambrel.svg", "Morvo Ambrel &Browser");
  ambrelBrowser->setCheckable(true);
  // Uses triggered rather than toggled for the same reason as the headset entry: setting the check
  // mark from code does not open or close the browser.
  connect(ambrelBrowser, &QAction::triggered, this,
          [this](bool checked) { window.toggleAmbrelBrowser(checked, Qt::RightDockWidgetArea); });
  QAction* external = addMenuEntry(assetLibraryMenu, "open_external_icon.svg", "Open in &External Browser");
  connect(external, &QAction::triggered, this, [this] {
    // The service is asked for again at the click, because the entry's enabled state dates from
    // when the menu was last opened.
    if (AssetLibraryService* service = host.assetLibrary()) window.openWebAddress(QUrl(service->serviceHttpUrl()));
  });
  // Without the asset library's service there is no address to open.
  connect(assetLibraryMenu, &QMenu::aboutToShow, external,
          [this, external] { external->setEnabled(host.assetLibrary() != nullptr); });
  // The state is also set now, since the connection above acts first when the menu opens.
  external->setEnabled(host.assetLibrary() != nullptr);

  QMenu* feedback = bar->addMenu(windowText("Feedbac&k"));
  connect(addMenuEntry(feedback, "feedback_icon.svg", "Submit an idea"), &QAction::triggered, this,
          openAddress(web_address::kSubmitIdea));

  QMenu* help = bar->addMenu(windowText("&Help"));
  connect(addMenuEntry(help, "book_icon.svg", "Documentation Homepage"), &QAction::triggered, this,
          openAddress(web_address::kDocumentation));
  connect(addMenuEntry(help, "tutorial_icon.svg", "\"Getting Started\" Tutorials"), &QAction::triggered, this,
          openAddress(web_address::kTutorials));
  connect(addMenuEntry(help, "forum_icon.svg", "Support Forums"), &QAction::triggered, this,
          openAddress(web_address::kSupportForums));
  help->addSeparator();
  connect(addMenuEntry(help, "debug_log.svg", "Open Debug &Log..."), &QAction::triggered, this,
          [this] { window.showDebugLog(); });
  help->addSeparator();
  connect(addMenuEntry(help, "update_icon.svg", "Check for &Updates"), &QAction::triggered, this, [this] {
    // Set before the request goes out, so that an answer arriving at once is already treated as
    // one the user asked for.
    manualUpdateCheck = true;
    window.emitUpdateCheckRequested();
  });
  connect(addMenuEntry(help, "info_icon.svg", "&About..."), &QAction::triggered, this, [this] { window.showAbout(); });
}

// Adds an entry that shows one of the application's dialogs. The dialog is looked up during
// construction to decide whether the entry is enabled, so the dialogs must be built before the
// menus. The entry is returned so the caller can connect more to it.
QAction* WindowMenus::addDialogEntry(QMenu* menu, const char* icon, const char* text, WindowDialog which) {
  QAction* entry = addMenuEntry(menu, icon, text);
  // An entry whose dialog the application does not offer is disabled, not
  // silent.
  entry->setEnabled(window.windowDialogs() && window.windowDialogs()->dialog(which));
  connect(entry, &QAction::triggered, this, [this, which] { showWindowDialog(which); });
  return entry;
}

// Asks the owner for the dialog again at each call instead of keeping a pointer. Without an owner,
// or without this dialog, nothing happens.
void WindowMenus::showWindowDialog(WindowDialog which) {
  QDialog* dialog = window.windowDialogs() ? window.windowDialogs()->dialog(which) : nullptr;
  if (!dialog) return;
  // The shortcuts dialog is centred on the window each time it is opened. With the window at x 100
  // and 1600 wide and a dialog 600 wide, its left edge goes to 100 + 800 - 300 = 600. The other
  // dialogs keep their own position.
  if (which == WindowDialog::KeyShortcuts)
    dialog->move(window.widget().x() + window.widget().width() / 2 - dialog->width() / 2,
                 window.widget().y() + window.widget().height() / 2 - dialog->height() / 2);
  dialog->show();
  // In front and taking the keys (Escape closes it), also where no window
  // manager raises what is shown or shown again.
  dialog->raise();
  dialog->activateWindow();
}

void WindowMenus::openConfigDialog() {
  const QString folder = lastConfigFolder.isEmpty() ? window.sceneFolder() : lastConfigFolder;
  const QString chosen = window.fileDialogs().openFileName(&window.widget(), windowText("Open Pellorn file"), folder,
                                             windowText("Pellorn file (*.pellorn)"));
  if (chosen.isEmpty()) return;
  // False keeps the main scene from being loaded with the configuration.
  host.onFileOpenConfig(chosen, false);
  // canonicalPath resolves symbolic links and is empty for a file that does not exist; an empty
  // folder makes the next dialog start in the scene's folder again.
  lastConfigFolder = QFileInfo(chosen).canonicalPath();
}

// True means that a file was chosen and handed to the host, not that the host could open it. False
// is a cancelled dialog, after which nothing has changed.
bool WindowMenus::openSceneDialog() {
  // A reference into the window's shared dialog locations, so the assignment at the end updates
  // them directly. It has to stay valid while the scene is opened.
  QString& lastFolder = window.dialogLocations().openScene;
  const QString folder = lastFolder.isEmpty() ? window.sceneFolder() : lastFolder;
  // Two filters, the scene formats first. The patterns of each are joined by spaces, as Qt
  // expects: *.a and *.b would give "Scenes (*.a *.b)".
  const QString chosen = window.fileDialogs().openFileName(
      &window.widget(), windowText("Open scene file"), folder,
      QStringLiteral("Scenes (%1);;Files (%2)")
          .arg(sceneFileFilters().join(QLatin1Char(' ')), importFileFilters().join(QLatin1Char(' '))));
  if (chosen.isEmpty()) return false;
  if (window.widget().isHidden()) {
    // The start screen is still in front: the window comes first.
    window.widget().show();
    // Lets the window appear before the host starts opening the scene. User input is held back, so
    // no click or key can start another command in between.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  host.onFileOpen(chosen);
  lastFolder = QFileInfo(chosen).canonicalPath();
  return true;
}

// Any answer but Yes, closing the box included, leaves the defaults as they are. The camera
// options are refreshed after a successful write only, because a failed one has left no new
// defaults to reset to.
void WindowMenus::saveDefaultSceneSettings() {
  if (window.ask(QMessageBox::Question, windowText("Confirm Settings Overwrite"),
          windowText("Overwrite default scene settings file with current settings?"),
          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  if (!host.saveDefaultSceneSettings()) {
    window.ask(QMessageBox::Warning, windowText("Error"), windowText("Failed to write settings"), QMessageBox::Ok);
    return;
  }
  // The camera options reset to the defaults just saved.
  window.refreshCameraOptions();
}

// Deletes the user's defaults file after a confirmation. Nothing here touches the settings of the
// scene that is open.
void WindowMenus::resetDefaultSceneSettings() {
  if (window.ask(QMessageBox::Question, windowText("Confirm Settings Reset"),
          windowText("Overwrite user default scene settings file with application defaults?"),
          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  const QString path = userDefaultsPath();
  // A missing file counts as already reset and gives no message; the warning is for a file that
  // exists and could not be removed.
  if (QFile::exists(path) && !QFile::remove(path))
    window.ask(QMessageBox::Warning, windowText("Error"), windowText("Failed to reset settings"), QMessageBox::Ok);
}

// Refills the submenu from the first of the window's recent lists. It must be called again after
// that list changes, or the names shown no longer match what the entries open.
void WindowMenus::rebuildRecentFilesMenu() {
  // Also deletes the old entries, which belong to this menu, and their connections with them.
  recentFilesMenu->clear();
  const QStringList& scenes = window.recentFileLists()[0].files;
  for (qsizetype i = 0; i < scenes.size(); ++i) {
    QAction* entry = recentFilesMenu->addAction(QFileInfo(scenes[i]).fileName());
    entry->setToolTip(scenes[i]);
    // The entry at this place of the list when chosen.
    connect(entry, &QAction::triggered, this, [this, i] {
      const QStringList& current = window.recentFileLists()[0].files;
      // The entry holds a position, not a path, and the list may have become shorter since the
      // menu was filled. With three entries built and two files left, choosing the third does
      // nothing.
      if (i < current.size()) host.onFileOpen(current[i]);
    });
  }
}

// Brings the File and Live Link menus in line with the link. There are three cases: connected,
// listening, and not running; `info.state` matters only when nothing is connected.
void WindowMenus::showLiveLinkState(const kldx::LiveLinkInfo& info, bool connected, bool session) {
  // The session entry is disabled only while connected without a session. With connected and
  // session both true it stays enabled, so the user can still reach the running session.
  if (dalmoSession) dalmoSession->setEnabled(!connected || session);
  for (QAction* action : sceneFileActions) action->setEnabled(!connected);
  recentFilesMenu->setEnabled(!connected);
  // While connected the server can be neither started, stopped nor moved to another port. The
  // early return keeps the port entry disabled, which the last line would enable again.
  if (connected) {
    startServer->setEnabled(false);
    stopServer->setEnabled(false);
    changePort->setEnabled(false);
    liveLinkStatus->setText(windowText("Status: connected on port %1").arg(info.link1Port));
    return;
  }
  if (info.state == 1) {
    startServer->setEnabled(false);
    stopServer->setEnabled(true);
    // Each arg call fills the lowest numbered place still open, so the order matters: ports 5000
    // and 5001 give "port 5000 and livelink2 port 5001".
    liveLinkStatus->setText(
        windowText("Status: listening on port %1 and livelink2 port %2").arg(info.link1Port).arg(info.link2Port));
  } else {
    startServer->setEnabled(true);
    stopServer->setEnabled(false);
    liveLinkStatus->setText(windowText("Status: server not running"));
  }
  changePort->setEnabled(true);
}

void WindowMenus::showAssetLibraryMenu(bool shown) {
  // A menu in a bar is hidden through its menuAction; setVisible on the QMenu itself would act on
  // its popup.
  assetLibraryMenu->menuAction()->setVisible(shown);
  assetLibraryMenu->menuAction()->setEnabled(shown);
}

// Answers a found update in one of two ways: with a question when the user has asked for a check,
// otherwise with a link in the top bar that waits to be clicked.
void WindowMenus::onUpdateAvailable(const QString& name, const QString& url) {
  if (manualUpdateCheck) {
    // Once the user asked, every answer is a question, in place of the link.
    dropUpdateTag();
    if (window.ask(QMessageBox::Question, windowText("Update check"), name + windowText(" available.\nOpen download page?"),
                   QMessageBox::Open | QMessageBox::Cancel) == QMessageBox::Open) {
      // The signal reports a link that was really passed on; a refused address sends none.
      if (openUpdateLink(url)) window.emitUpdateLinkClicked();
    }
    return;
  }
  const MainWindowPanelWidgets& parts = window.panelWidgets();
  // Without the top bar's layout there is no place for the link, and the notice is dropped.
  if (parts.topBarExtras == nullptr) return;
  // On the first notice the pointer is null, and deleting null does nothing.
  delete updateTag.data();  // a later notice replaces the earlier link
  updateTag = new TirselClickableLabel(name + windowText(" is available"), parts.topBar);
  updateTag->setObjectName(QStringLiteral("updateTag"));
  updateTag->setToolTip(windowText("Click to to open download page"));
  updateTag->setCursor(Qt::PointingHandCursor);
  connect(updateTag, &TirselClickableLabel::clicked, this, &WindowMenus::onUpdateLinkClicked);
  parts.topBarExtras->addWidget(updateTag);
  // The label's click carries no address, so it is kept here for onUpdateLinkClicked.
  updateUrl = url;
}

void WindowMenus::onUpdateNotAvailable() {
  // Only a check the user asked for is answered.
  if (manualUpdateCheck)
    window.ask(QMessageBox::Information, windowText("Update check"),
               windowText("No updates found. You are running the latest version."), QMessageBox::Ok);
}

// Takes the link out of the top bar; does nothing when there is none, so callers need not check.
void WindowMenus::dropUpdateTag() {
  if (!updateTag) return;
  if (QHBoxLayout* extras = window.panelWidgets().topBarExtras; extras != nullptr) extras->removeWidget(updateTag);
  // Hidden at once, because deleteLater acts only when control is back in the event loop.
  // Otherwise the link could still be seen behind the question onUpdateAvailable asks next.
  updateTag->hide();
  // The label may be the sender of the click being handled, so deleting it directly would destroy
  // it while its signal is still running.
  updateTag->deleteLater();
  updateTag = nullptr;
}

void WindowMenus::onUpdateLinkClicked() {
  if (!updateTag) return;
  // The link goes first, whether or not its address is then accepted, so a second click cannot
  // open the page again.
  dropUpdateTag();
  if (openUpdateLink(updateUrl)) window.emitUpdateLinkClicked();
}

// True means that the address was handed to the window, not that a browser showed it. Both callers
// send their signal on true alone.
bool WindowMenus::openUpdateLink(const QString& url) {
  // The address comes from the remote version data: only a web page opens,
  // never a local file or another program's scheme.
  const QUrl link(url, QUrl::StrictMode);
  const QString scheme = link.scheme().toLower();
  // The host test is needed beside the scheme: a file address fails on its scheme, but an https
  // address with a path and no host is valid to QUrl and is stopped by the last condition.
  if (!link.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
      link.host().isEmpty()) {
    qWarning("The update notice's download link is not a web address; it is not opened: %s", qUtf8Printable(url));
    return false;
  }
  window.openWebAddress(link);
  return true;
}

// `importPartsFlags` is passed on as it is and may be null. A cancelled dialog imports nothing and
// keeps the remembered folder.
void WindowMenus::onFileImport(const int* importPartsFlags) {
  const QString folder = lastImportFolder.isEmpty() ? window.sceneFolder() : lastImportFolder;
  const QString chosen = window.fileDialogs().openFileName(&window.widget(), windowText("Import file"), folder,
                                             QStringLiteral("Files (%1)").arg(importFileFilters().join(QLatin1Char(' '))));
  if (chosen.isEmpty()) return;
  // toStdString gives UTF-8, the encoding the host expects. The file comes from a dialog, so no
  // modifier keys are reported and the drag-and-drop flag is false.
  host.onFileImport(chosen.toStdString(), Qt::NoModifier, false, importPartsFlags);
  lastImportFolder = QFileInfo(chosen).canonicalPath();
}

// False covers both a cancelled dialog and a failed write; the status message appears for a write
// that was tried.
bool WindowMenus::saveConfigAs() {
  const QString folder = window.dialogLocations().saveConfig.isEmpty() ? window.sceneFolder() : window.dialogLocations().saveConfig;
  const QString chosen = window.fileDialogs().saveFileName(&window.widget(), windowText("Save Pellorn file"), folder,
                                             windowText("Pellorn file (*.pellorn)"));
  if (chosen.isEmpty()) return false;
  const bool saved = host.onFileSaveConfigAs(chosen);
  window.showStatusMessage(saved ? windowText("Config saved") : windowText("ERROR: Failed to save Pellorn file"),
                    kResultMessageMs);
  // absolutePath works without the file being there, where canonicalPath would be empty, so the
  // folder is remembered even after a failed save.
  window.dialogLocations().saveConfig = QFileInfo(chosen).absolutePath();
  return saved;
}

// Without a scene folder there is no known place for the settings file, so the user is asked for
// one and that result is returned.
bool WindowMenus::saveConfig() {
  if (window.sceneFolder().isEmpty()) return saveConfigAs();
  const bool saved = host.saveSceneSettings();
  window.showStatusMessage(saved ? windowText("Pellorn file saved") : windowText("ERROR: Failed to save Pellorn file"),
                    kResultMessageMs);
  return saved;
}

// Returns an empty name when the dialog is cancelled. The folder is remembered on choosing, before
// anything is written.
QString WindowMenus::chooseImageSaveFile() {
  const QString folder = window.dialogLocations().saveImage.isEmpty() ? window.sceneFolder() : window.dialogLocations().saveImage;
  const QString chosen = window.fileDialogs().saveFileName(
      &window.widget(), windowText("Save Image"), folder,
      windowText("Supported formats (*.png *.exr *jpg *.jpeg);;PNG (*.png);;OpenEXR (*.exr);;JPEG (*.jpg *.jpeg)"));
  if (!chosen.isEmpty()) window.dialogLocations().saveImage = QFileInfo(chosen).absolutePath();
  return chosen;
}

void WindowMenus::saveImageAs() {
  const QString chosen = chooseImageSaveFile();
  // An empty name goes too: the application reports the failure.
  const bool saved = host.onFileSaveImage(chosen);
  // A cancelled dialog ends here without a status message.
  if (chosen.isEmpty()) return;
  if (saved)
    window.showStatusMessage(windowText("Saved ") + chosen, kResultMessageMs);
  else
    window.showStatusMessage(windowText("ERROR: Failed to save image ") + chosen, 0);
}

// Saves beside the scene under a name the host generates. Without a scene folder the host has
// nowhere to put the image, so the dialog takes over.
void WindowMenus::quickSaveImage() {
  if (window.sceneFolder().isEmpty()) {
    saveImageAs();
    return;
  }
  if (host.onFileSaveImageInDir())
    window.showStatusMessage(windowText("Image saved in scene folder"), kResultMessageMs);
  else
    window.showStatusMessage(windowText("ERROR: Failed to save image in scene folder"), 0);
}

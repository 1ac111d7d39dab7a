// The menu bar: File, Edit, Select, View, Tools, Live Link, the asset
// library, Feedback and Help, with the actions the bars share.

#include <QAction>
#include <QDialog>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>
#include <QUrl>

#include "gui/asset_browser.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/files/import_file_filters.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/web_addresses.h"
#include "gui/main_window/window_host.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// Shortcut command ids of the menu entries.
enum MenuCommand : int {
  // These numbers identify commands to addCommandAction. They have gaps and are written out one by
  // one, so a new entry must not renumber the existing ones.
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
    // The path is kept as a property because the icon cannot give it back. Entries without an icon
    // do not get the property.
    action->setProperty(kIconPathProperty, path);
  }
  return action;
}

// Makes an action that belongs to no menu yet, so that the same object can be added in several
// places and its check mark and enabled state agree in all of them.
QAction* sharedMenuAction(QObject* window, const char* icon, const char* text) {
  return newIconAction(*window, text, QStringLiteral(":/res/icons/") + QString::fromLatin1(icon));
}

QString userDefaultsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/defaults.pellorn");
}

}  // namespace

// Builds the menu bar and the actions the other bars share. recordCamera must already exist, since
// it is registered and added to the Tools menu here. renderStart and the named dialogs should be
// set as well: whether their entries are enabled is decided during this call.
void TirselMainWindow::createMenus() {
  menus = new QMenuBar(this);
  const auto openAddress = [this](const char* address) {
    // The returned handler copies the pointer and not the text, so an address must live as long as
    // the menu. The constants passed below do; a temporary string's buffer would not.
    return [this, address] { openWebAddress(QUrl(QString::fromLatin1(address))); };
  };

  QMenu* file = menus->addMenu(windowText("&File"));
  QAction* newScene = addMenuEntry(file, "file_icon.svg", "&New Scene");
  connect(newScene, &QAction::triggered, this, [this] { host.onFileNew(); });
  QAction* openScene = addMenuEntry(file, "browse.svg", "&Open Scene...");
  // Open, Save, Save Image and Quit take the platform's standard keys directly. Entries that go
  // through addCommandAction are registered under a command id instead.
  openScene->setShortcut(QKeySequence::Open);
  connect(openScene, &QAction::triggered, this, [this] { openSceneDialog(); });
  connect(addMenuEntry(file, "file_config_icon.svg", "Open Scene as Config Only..."), &QAction::triggered, this,
          &TirselMainWindow::openConfigDialog);
  // The setting is read once while the menu is built, so switching it on later does not add the
  // entry.
  if (props.dalmoEnabled()) {
    dalmoSession = addMenuEntry(file, "browse.svg", "&Dalmo Session");
    connect(dalmoSession, &QAction::triggered, this, &TirselMainWindow::openDalmoSessionEntry);
  }
  QAction* import = addMenuEntry(file, "import_icon.svg", "&Import...");
  // A null pointer asks for an import without a preset selection of parts. The material browser
  // calls the same method with a pointer to its own parts value.
  connect(import, &QAction::triggered, this, [this] { onFileImport(nullptr); });
  QAction* reload = addMenuEntry(file, "reload_icon.svg", "&Reload Scene");
  connect(reload, &QAction::triggered, this, [this] { host.onFileReloadScene(); });
  QAction* location = addMenuEntry(file, nullptr, "&Open Scene Location");
  connect(location, &QAction::triggered, this, [this] { host.onFileOpenLocation(); });
  sceneFileActions = {newScene, openScene, import, reload, location};
  file->addSeparator();
  recentFilesMenu = file->addMenu(QIcon(QStringLiteral(":/res/icons/recent_icon.svg")), windowText("R&ecent Files"));
  recentFilesMenu->menuAction()->setProperty(kIconPathProperty, QStringLiteral(":/res/icons/recent_icon.svg"));
  // Qt menus do not show the tool tips of their entries unless told to. The recent entries display
  // just the file name and carry the full path in the tool tip, so two scenes of the same name
  // could not be told apart without this.
  recentFilesMenu->setToolTipsVisible(true);
  file->addSeparator();
  addDialogEntry(file, "statistics_icon.svg", "Scene S&tats...", WindowDialog::SceneStats);
  file->addSeparator();
  QAction* save = addMenuEntry(file, "save_icon.svg", "&Save Scene");
  save->setShortcut(QKeySequence::Save);
  connect(save, &QAction::triggered, this, &TirselMainWindow::saveConfig);
  connect(addMenuEntry(file, "save_as_icon.svg", "Save Scene &As..."), &QAction::triggered, this,
          &TirselMainWindow::saveConfigAs);
  QAction* saveImage = addMenuEntry(file, nullptr, "Save &Image...");
  // The standard Save As key belongs to saving the image. "Save Scene As..." above has no shortcut
  // set here, and giving it the same key would make the two ambiguous.
  saveImage->setShortcut(QKeySequence::SaveAs);
  connect(saveImage, &QAction::triggered, this, &TirselMainWindow::saveImageAs);
  connect(addMenuEntry(file, nullptr, "Save Image in Scene &Folder"), &QAction::triggered, this,
          &TirselMainWindow::quickSaveImage);
  file->addSeparator();
  QAction* quit = addMenuEntry(file, "quit_icon.svg", "&Quit");
  quit->setShortcut(QKeySequence::Quit);
  // Goes through the window's close, so unsaved changes are asked about as
  // when the window is closed; a refused close keeps the program running.
  connect(quit, &QAction::triggered, this, [this] {
    if (close()) QCoreApplication::exit(0);
  });

  QMenu* edit = menus->addMenu(windowText("&Edit"));
  // Needed for the explanations on the two default-settings entries at the end of this menu, which
  // would otherwise stay hidden.
  edit->setToolTipsVisible(true);
  // Builds one of the four history entries. The two flags are fixed per entry and pick the host
  // call: "Redo Camera" has both set and ends in onEditRedo(true), plain "Undo" has neither and
  // ends in onEditUndo(false). The entries start disabled.
  const auto undoEntry = [this, edit](const char* icon, const char* text, int command, bool redo, bool camera) {
    QAction* action = addMenuEntry(edit, icon, text);
    action->setEnabled(false);
    addCommandAction(command, action);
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
  // The entry already opens its dialog through the connection made in addDialogEntry. Qt runs
  // slots in the order they were connected, so dialogOptionsActivated is called after the dialog
  // has been shown.
  connect(addDialogEntry(edit, "preferences_icon.svg", "&Preferences...", WindowDialog::Preferences),
          &QAction::triggered, this, &TirselMainWindow::dialogOptionsActivated);
  addDialogEntry(edit, "render_device_icon.svg", "Render &Devices...", WindowDialog::RenderDevices);
  addDialogEntry(edit, "mouse_keyboard_icon.svg", "Mouse and Key &Shortcuts...", WindowDialog::KeyShortcuts);
  edit->addSeparator();
  QAction* saveDefaults = addMenuEntry(edit, nullptr, "Save Scene Settings as Default");
  saveDefaults->setToolTip(
      windowText("The default scene settings are stored in %APPDATA%\nand loaded before opening a scene.\nThe scene "
                 "may then overwrite some of them if it\ncomes with its own pellorn file"));
  connect(saveDefaults, &QAction::triggered, this, &TirselMainWindow::saveDefaultSceneSettings);
  QAction* resetDefaults = addMenuEntry(edit, nullptr, "Reset Default Scene Settings");
  resetDefaults->setToolTip(
      windowText("This will delete any user defaults saved with the 'Save Scene Settings as Default' command."));
  connect(resetDefaults, &QAction::triggered, this, &TirselMainWindow::resetDefaultSceneSettings);

  QMenu* select = menus->addMenu(windowText("&Select"));
  QAction* parent = addMenuEntry(select, nullptr, "Select &Parent");
  addCommandAction(kSelectParentCommand, parent);
  connect(parent, &QAction::triggered, this, [this] { host.onSelectParents(); });

  QMenu* view = menus->addMenu(windowText("&View"));
  QAction* fullscreen = addMenuEntry(view, "fullscreen_icon.svg", "&Fullscreen");
  addCommandAction(kFullscreenCommand, fullscreen);
  connect(fullscreen, &QAction::triggered, this, &TirselMainWindow::toggleFullscreen);
  QAction* flip = addMenuEntry(view, nullptr, "Flip &Up Axis Y<->Z");
  addCommandAction(kFlipUpAxisCommand, flip);
  connect(flip, &QAction::triggered, this, [this] { host.onFlipUpAxis(); });
  QAction* frameView = addMenuEntry(view, "frame_selection_icon.svg", "Frame &Selected/Scene");
  addCommandAction(kFrameViewCommand, frameView);
  connect(frameView, &QAction::triggered, this, [this] { host.onFrameView(); });

  // Shared with the tool bars and the animation bar.
  autoUpdate = sharedMenuAction(
      this, "update_anim_icon.svg",
      "Auto-&Update image sequences and animated meshes for the current frame (when stopped)");
  autoUpdate->setCheckable(true);
  // Checked before toggled is connected, so setting up the menu does not write to the scene's
  // setting.
  autoUpdate->setChecked(true);
  addCommandAction(kUpdateFrameCommand, autoUpdate);
  // Uses toggled, which also reports changes made from code. That is why onAutoUpdateAnimChange
  // blocks the action's signals while it follows the setting.
  connect(autoUpdate, &QAction::toggled, &host.sceneProps(), &SceneProps::setAutoUpdateDynamicObjects);
  QAction* render = sharedMenuAction(this, "render.svg", "&High Quality Render...");
  addCommandAction(kRenderSetupCommand, render);
  // Evaluated once, here: without a renderStart the entry is shown but cannot be chosen.
  render->setEnabled(renderStart != nullptr);
  connect(render, &QAction::triggered, this, &TirselMainWindow::onRenderSetup);
  addCommandAction(kToggleRecordingCommand, recordCamera);
  QAction* recordVideo = sharedMenuAction(this, "record_settings_icon.svg", "Record Viewport to Video File...");
  quickRecord = sharedMenuAction(this, "record_icon.svg", "Quick Record Viewport");
  // The handler connected in this call reads the shortcut of quickRecord for its dialog, so that
  // action is created first. The reading itself happens on each trigger.
  createVideoCapture(recordVideo);
  quickRecord->setCheckable(true);
  addCommandAction(kToggleVideoRecordingCommand, quickRecord);
  recordPreviz = new QAction(windowText("Record Animation Previz Video..."), this);
  headsetSettings = sharedMenuAction(this, "VR_stereo_icon.svg", "&(WIP) VR Settings");
  headsetSettings->setCheckable(true);
  // Connected to triggered, so a change of the check mark from code does not call onEnableXR.
  connect(headsetSettings, &QAction::triggered, this, &TirselMainWindow::onEnableXR);

  QMenu* toolsMenu = menus->addMenu(windowText("&Tools"));
  toolsMenu->addAction(render);
  toolsMenu->addSeparator();
  toolsMenu->addAction(recordCamera);
  toolsMenu->addSeparator();
  toolsMenu->addAction(quickRecord);
  toolsMenu->addAction(recordVideo);
  toolsMenu->addAction(recordPreviz);
  toolsMenu->addSeparator();
  toolsMenu->addAction(headsetSettings);

  QMenu* liveLink = menus->addMenu(windowText("&Live Link"));
  startServer = addMenuEntry(liveLink, nullptr, "&Start Server");
  connect(startServer, &QAction::triggered, this, [this] { host.onStartLiveLinkServer(); });
  stopServer = addMenuEntry(liveLink, nullptr, "S&top Server");
  // Matches the status line below, which starts out as "server not running".
  stopServer->setEnabled(false);
  connect(stopServer, &QAction::triggered, this, [this] { host.onStopLiveLinkServer(); });
  changePort = addMenuEntry(liveLink, nullptr, "&Change Port...");
  connect(changePort, &QAction::triggered, this, [this] { host.onChangeLiveLinkPort(); });
  QAction* startWithApp = addMenuEntry(liveLink, nullptr, "St&art Server on Application Start");
  startWithApp->setCheckable(true);
  startWithApp->setChecked(props.startLiveLinkServerWithApp());
  // The setter ignores an unchanged value; the setting's signal brings the
  // check mark along when it changes elsewhere.
  connect(startWithApp, &QAction::toggled, &props, &AppProps::setStartLiveLinkServerWithApp);
  // The pair of connections does not loop: setChecked with the state the action already has emits
  // nothing.
  connect(&props, &AppProps::startLiveLinkServerWithAppChanged, startWithApp, &QAction::setChecked);
  liveLink->addSeparator();
  liveLinkStatus = addMenuEntry(liveLink, nullptr, "Status: server not running");
  // A disabled entry serves as a line of text that cannot be chosen.
  liveLinkStatus->setEnabled(false);

  assetLibraryMenu = menus->addMenu(windowText("&Ambrel"));
  ambrelBrowser = addMenuEntry(assetLibraryMenu, "ambrel.svg", "Morvo Ambrel &Browser");
  ambrelBrowser->setCheckable(true);
  connect(ambrelBrowser, &QAction::triggered, this,
          [this](bool checked) { toggleAmbrelBrowser(checked, Qt::RightDockWidgetArea); });
  QAction* external = addMenuEntry(assetLibraryMenu, "open_external_icon.svg", "Open in &External Browser");
  connect(external, &QAction::triggered, this, [this] {
    // The service is fetched at the moment of the click and tested again, because it may have gone
    // since the menu was last shown.
    if (AssetLibraryService* service = host.assetLibrary()) openWebAddress(QUrl(service->serviceHttpUrl()));
  });
  // Without the asset library's service there is no address to open.
  connect(assetLibraryMenu, &QMenu::aboutToShow, external,
          [this, external] { external->setEnabled(host.assetLibrary() != nullptr); });
  // Sets the first state by hand, as aboutToShow has not been emitted yet.
  external->setEnabled(host.assetLibrary() != nullptr);

  QMenu* feedback = menus->addMenu(windowText("Feedbac&k"));
  connect(addMenuEntry(feedback, "feedback_icon.svg", "Submit an idea"), &QAction::triggered, this,
          openAddress(web_address::kSubmitIdea));

  QMenu* help = menus->addMenu(windowText("&Help"));
  connect(addMenuEntry(help, "book_icon.svg", "Documentation Homepage"), &QAction::triggered, this,
          openAddress(web_address::kDocumentation));
  connect(addMenuEntry(help, "tutorial_icon.svg", "\"Getting Started\" Tutorials"), &QAction::triggered, this,
          openAddress(web_address::kTutorials));
  connect(addMenuEntry(help, "forum_icon.svg", "Support Forums"), &QAction::triggered, this,
          openAddress(web_address::kSupportForums));
  help->addSeparator();
  connect(addMenuEntry(help, "debug_log.svg", "Open Debug &Log..."), &QAction::triggered, this,
          &TirselMainWindow::showDebugLog);
  help->addSeparator();
  connect(addMenuEntry(help, "update_icon.svg", "Check for &Updates"), &QAction::triggered, this, [this] {
    // Set before the signal is emitted: directly connected slots run inside the emit and would
    // otherwise still see the old value.
    manualUpdateCheck = true;
    Q_EMIT updateCheckRequested();
  });
  connect(addMenuEntry(help, "info_icon.svg", "&About..."), &QAction::triggered, this, &TirselMainWindow::showAbout);
}

// Adds an entry that opens one of the named dialogs and returns it so that the caller can connect
// more to it. Availability is checked once when the menu is built; showWindowDialog looks the
// dialog up again on each use.
QAction* TirselMainWindow::addDialogEntry(QMenu* menu, const char* icon, const char* text, WindowDialog which) {
  QAction* entry = addMenuEntry(menu, icon, text);
  // An entry whose dialog the application does not offer is disabled, not
  // silent.
  entry->setEnabled(namedDialogs && namedDialogs->dialog(which));
  connect(entry, &QAction::triggered, this, [this, which] { showWindowDialog(which); });
  return entry;
}

// Does nothing when there are no named dialogs or this one is not offered, so callers need not
// check first.
void TirselMainWindow::showWindowDialog(WindowDialog which) {
  QDialog* dialog = namedDialogs ? namedDialogs->dialog(which) : nullptr;
  if (!dialog) return;
  // Centres the shortcuts dialog on the window before it is shown, so it does not jump. For a
  // window at x = 100 that is 1200 wide and a dialog 400 wide, the left edge becomes 100 + 600 -
  // 200 = 500.
  if (which == WindowDialog::KeyShortcuts)
    dialog->move(x() + width() / 2 - dialog->width() / 2, y() + height() / 2 - dialog->height() / 2);
  dialog->show();
  // In front and taking the keys (Escape closes it), also where no window
  // manager raises what is shown or shown again.
  dialog->raise();
  dialog->activateWindow();
}

void TirselMainWindow::openConfigDialog() {
  // The folder of the last chosen config file comes first; until one has been chosen, the scene's
  // folder is used.
  const QString folder = lastConfigFolder.isEmpty() ? sceneFolder() : lastConfigFolder;
  const QString chosen = files->openFileName(this, windowText("Open Pellorn file"), folder,
                                             windowText("Pellorn file (*.pellorn)"));
  // An empty name means the chooser was cancelled. The remembered folder then stays as it was.
  if (chosen.isEmpty()) return;
  host.onFileOpenConfig(chosen, false);
  lastConfigFolder = QFileInfo(chosen).canonicalPath();
}

// Returns whether a file was chosen and passed to the host. True does not say that the scene
// loaded, since the result of opening is not examined here.
bool TirselMainWindow::openSceneDialog() {
  // A reference, so the assignment near the end updates the stored folder itself and the next call
  // starts there.
  QString& lastFolder = folders.openScene;
  const QString folder = lastFolder.isEmpty() ? sceneFolder() : lastFolder;
  // Builds the chooser's two filters. Scene patterns *.a and *.b would give "Scenes (*.a *.b)",
  // followed after ";;" by the import patterns under "Files". Both texts are passed to a single
  // arg call, so a percent sign in the first is not taken for a place marker.
  const QString chosen = files->openFileName(
      this, windowText("Open scene file"), folder,
      QStringLiteral("Scenes (%1);;Files (%2)")
          .arg(sceneFileFilters().join(QLatin1Char(' ')), importFileFilters().join(QLatin1Char(' '))));
  if (chosen.isEmpty()) return false;
  if (isHidden()) {
    // The start screen is still in front: the window comes first.
    show();
    // Lets the new window be laid out and painted before opening the scene occupies the thread.
    // User input is held back, so no click can start something else in between.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  host.onFileOpen(chosen);
  lastFolder = QFileInfo(chosen).canonicalPath();
  return true;
}

// An answer other than Yes, including closing the question, leaves the stored settings untouched.
// If writing fails, the user is told and the camera options are not refreshed.
void TirselMainWindow::saveDefaultSceneSettings() {
  if (ask(QMessageBox::Question, windowText("Confirm Settings Overwrite"),
          windowText("Overwrite default scene settings file with current settings?"),
          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  if (!host.saveDefaultSceneSettings()) {
    ask(QMessageBox::Warning, windowText("Error"), windowText("Failed to write settings"), QMessageBox::Ok);
    return;
  }
  // The camera options reset to the defaults just saved.
  refreshCameraOptions();
}

// Resets by deleting the user's defaults file after a confirmation. The settings of the scene now
// open are not changed by this method.
void TirselMainWindow::resetDefaultSceneSettings() {
  if (ask(QMessageBox::Question, windowText("Confirm Settings Reset"),
          windowText("Overwrite user default scene settings file with application defaults?"),
          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  const QString path = userDefaultsPath();
  // A file that does not exist counts as already reset and raises no message; the warning is for a
  // file that exists and cannot be removed.
  if (QFile::exists(path) && !QFile::remove(path))
    ask(QMessageBox::Warning, windowText("Error"), windowText("Failed to reset settings"), QMessageBox::Ok);
}

void TirselMainWindow::rebuildRecentFilesMenu() {
  // Clearing deletes the actions the menu created for the previous list, and their connections go
  // with them, so repeated rebuilds do not pile up handlers.
  recentFilesMenu->clear();
  const QStringList& scenes = recentLists[0].files;
  for (qsizetype i = 0; i < scenes.size(); ++i) {
    QAction* entry = recentFilesMenu->addAction(QFileInfo(scenes[i]).fileName());
    entry->setToolTip(scenes[i]);
    // The entry at this place of the list when chosen.
    connect(entry, &QAction::triggered, this, [this, i] {
      const QStringList& current = recentLists[0].files;
      // The entry keeps its position and not the path, so the position is tested against the list
      // as it is now. If the list shrank from five files to three, choosing the former fifth entry
      // does nothing.
      if (i < current.size()) host.onFileOpen(current[i]);
    });
  }
}

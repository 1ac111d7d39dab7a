/*
 * Builds a main window under test on a host that answers from plain fields and logs what the
 * window asks of it. A test sets fields on the host and queues answers for boxes and dialogs,
 * makes the window, drives it, and then reads the shared call log and the lists of asked boxes,
 * dialogs and addresses. The host and the scripted answerers hold references into the fixture, so
 * its members must outlive the window. Home folder and test paths are set for the whole suite
 * before the application starts, while the settings file is removed around each test.
 */
#pragma once
// A main window on two offscreen screens with a recording application, and
// message boxes and file dialogs that answer from scripts.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_light_records.h"
#include "gui/asset_browser.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/main_window/window_host.h"
#include "gui_test_app.h"
#include "props/app_props.h"
#include "props/pellorn_ini.h"
#include "props/scene_props.h"

namespace gui_test {

// Plain data owned by the fixture and not by the host, so that tests read it directly. Vectors
// keep the order of calls and their arguments; the counters hold just how often something
// happened.
struct WindowHostCalls {
  std::vector<QSize> resolutionChanges;
  int quits = 0;
  int saves = 0;
  int questions = 0;
  std::vector<QString> opened;
  std::vector<QString> configsSavedAs;
  std::vector<QString> imagesSaved;
  int imagesSavedInFolder = 0;
  std::vector<std::string> imported;
  // The parts flags of each import; -1 for everything.
  std::vector<int> importParts;
  int camerasOfView = 0;
  int tessellations = 0;
  int homeClosed = 0;
  int homeShown = 0;
  int defaultsSaved = 0;
  std::vector<Qt::DockWidgetArea> dockAreas;
  std::vector<int> pauses;
  std::vector<bool> walkthroughs;
  std::vector<QString> encodings;
  int encodingEnds = 0;
  std::vector<std::string> undoSteps;
  int previzStarts = 0;
  std::vector<int> resolutionFilters;
  std::vector<int> renderElements;
  // The lights and key of each light edit.
  // The transform panel's edits: "begin", "row axis value", "finish".
  std::vector<QString> manipulation;
  // "kind type disc" of each new object.
  std::vector<std::string> objectsNew;
  std::vector<QString> sceneStatesCreated;
  std::vector<bool> firstPerson;
  std::vector<bool> fineMouse;
  // "press key" or "release key" of each key offered to the navigation.
  std::vector<std::string> navigationKeys;
  // "lights on" or "cameras off" of each gizmo switch.
  std::vector<std::string> gizmos;
};

// Queries answer from the public fields below, which a test may change while the window is alive;
// the action overrides write to the shared call log. Few actions change a later answer:
// setDenoiserAmount does, while onFirstPerson is logged and leaves the firstPerson field alone.
class RecordingWindowHost final : public WindowHost {
 public:
  explicit RecordingWindowHost(WindowHostCalls& calls) : calls(calls) {}
  bool consoleMode() const override { return console; }
  bool sceneModified() const override { return modified; }
  bool saveSceneSettings() override {
    // Counted before the result is chosen, so a save that is scripted to fail through saveSucceeds
    // still shows up in the log.
    ++calls.saves;
    return saveSucceeds;
  }
  void onQuit() override { ++calls.quits; }
  LogViewing& logViewing() override { return log; }
  SceneProps& sceneProps() override { return scene; }
  ProgramVersion programVersion() const override { return {2, 6, 1, 2926312, "Oct.30.2024"}; }
  bool probeXrHeadset() override { return headsetPresent; }
  std::optional<HeadsetStatus> headsetStatus() const override { return headset; }
  QString programFolder() const override { return folder; }
  ShortcutBindings& shortcutBindings() override { return bindings; }
  int liveLinkHostKind() const override { return hostKind; }
  QString liveLinkHostDescription() const override { return {}; }
  bool onFileOpen(const QString& path) override {
    calls.opened.push_back(path);
    return true;
  }
  bool onFileSaveImage(const QString& fileName) override {
    calls.imagesSaved.push_back(fileName);
    // An empty name is logged like the others but reported as a failed save, even while
    // saveSucceeds is true.
    return saveSucceeds && !fileName.isEmpty();
  }
  bool onFileSaveImageInDir() override {
    ++calls.imagesSavedInFolder;
    return saveSucceeds;
  }
  bool onFileSaveConfigAs(const QString& fileName) override {
    calls.configsSavedAs.push_back(fileName);
    return saveSucceeds;
  }
  void onFileImport(const std::string& path, Qt::KeyboardModifiers, bool, const int* partsFlags) override {
    calls.imported.push_back(path);
    // A null pointer means no choice of parts was passed; it is stored as -1 so that this list
    // stays in step with the imported paths, entry by entry.
    calls.importParts.push_back(partsFlags ? *partsFlags : -1);
  }
  void closeHomeWindow() override { ++calls.homeClosed; }
  void showHomeWindow() override { ++calls.homeShown; }
  bool saveDefaultSceneSettings() override {
    ++calls.defaultsSaved;
    return saveSucceeds;
  }
  AssetLibraryService* assetLibrary() override { return assets; }
  bool liveLinkScene() const override { return liveScene; }
  // The range is tested before the cast, because a negative index turned into size_t would be
  // huge. Index 4 or -1 answers false without touching the array.
  bool liveLinkJobFlag(int index) const override { return index >= 0 && index < 4 && jobFlags[static_cast<size_t>(index)]; }
  bool sceneAnimated() const override { return animated; }
  bool dlssDenoiserAvailable() const override { return dlss; }
  bool dlssUpscalingAvailable() const override { return dlssUpscaling; }
  void onAmbrelBrowser(Qt::DockWidgetArea area) override { calls.dockAreas.push_back(area); }
  int dalmoSessionState(QString& text) const override {
    text = sessionText;
    return sessionState;
  }

  void onPauseRender(int pauseFlags) override { calls.pauses.push_back(pauseFlags); }
  int currentPauseFlags() const override { return pauseFlagsNow; }
  void addCameraOfView() override { ++calls.camerasOfView; }
  void updateTessellationForView() override { ++calls.tessellations; }
  void onRecordWalkthrough(bool record) override { calls.walkthroughs.push_back(record); }
  void startEncoding(bool, const QString& fileName, bool) override { calls.encodings.push_back(fileName); }
  void endEncoding() override { ++calls.encodingEnds; }
  // A null name is stored as an empty string, since building a std::string from a null pointer is
  // undefined. The action itself is destroyed on return, so a step logged here cannot be undone.
  void addUndoAction(std::unique_ptr<Action> action) override { calls.undoSteps.emplace_back(action->name() ? action->name() : ""); }
  AnimationPlayback* mainAnimation() override { return animation; }
  bool dynamicTexturesEnabled() const override { return dynamicTextures; }
  void onResolutionFilterChanged(int filter) override { calls.resolutionFilters.push_back(filter); }
  void onResolutionChange(int width, int height) override { calls.resolutionChanges.emplace_back(width, height); }
  double denoiserAmount() const override { return denoiser; }
  bool exposureApplied() const override { return exposure; }
  bool firstPersonNavigation() const override { return firstPerson; }
  void setDenoiserAmount(double amount) override { denoiser = amount; }
  void onPreviewRenderElementChange(int element) override { calls.renderElements.push_back(element); }
  void onStartAnimPreviz(const QString&, bool) override { ++calls.previzStarts; }
  QSize internalRenderSize() const override { return internalSize; }
  std::vector<ListedSceneLight> sceneLights() const override { return lights; }
  std::vector<std::vector<int32_t>> instancedLightGroups() const override { return lightGroups; }
  // Looks among the records already made first, so asking twice for one id gives the same record
  // with its edits kept. Otherwise a record is made from the listed light's type, and an id that
  // is in neither place gives null.
  kldx::Light* lightRecord(int32_t id) override {
    if (kldx::LightPropertyOwner* made = lightRecords.find(id)) return made;
    for (const ListedSceneLight& light : lights)
      if (light.id == id) return &lightRecords.add(id, light.type);
    return nullptr;
  }
  PropertyUILinksManager* propertyLinks() override { return &lightRecords.links; }
  std::vector<int32_t> selectedObjectIds() const override { return selection; }
  int outputRenderWidth() const override { return outputWidth; }
  void beginManipulation() override { calls.manipulation.emplace_back("begin"); }
  void applyManipulationValue(int row, int axis, float value) override {
    // Row 0, axis 2 and value 1.5 become "0 2 1.5", so a test can compare a whole edit, from begin
    // to finish, as one list of strings.
    calls.manipulation.push_back(QStringLiteral("%1 %2 %3").arg(row).arg(axis).arg(static_cast<double>(value)));
  }
  void finishManipulationEdit() override { calls.manipulation.emplace_back("finish"); }
  GridOverlaySettings* gridOverlaySettings() override { return &grid; }
  void onLightGizmosToggled(bool shown) override { calls.gizmos.push_back(shown ? "lights on" : "lights off"); }
  void onCameraGizmosToggled(bool shown) override { calls.gizmos.push_back(shown ? "cameras on" : "cameras off"); }
  void onObjectsNew(int kind, const NewLightRequest& params) override {
    calls.objectsNew.push_back(std::to_string(kind) + " " + std::to_string(params.lightType) + " " +
                               std::to_string(static_cast<int>(params.discVariant)));
  }
  // "Scene state" is taken; any other name is free.
  QString uniqueSceneStateName(const QString& base) const override {
    // Gives the window one name clash to deal with: "Scene state" comes back as "Scene state 2",
    // while "Evening" comes back unchanged.
    return base == QLatin1String("Scene state") ? base + QStringLiteral(" 2") : base;
  }
  void createSceneState(const QString& name, int) override { calls.sceneStatesCreated.push_back(name); }
  void onFirstPerson(bool checked) override { calls.firstPerson.push_back(checked); }
  void setFineMouseNavigation(bool fine) override { calls.fineMouse.push_back(fine); }
  bool handleNavigationInput(const QKeyEvent& event) override {
    // The key is written as its number, so pressing W gives "press 87". An event of another type
    // than KeyPress is logged as a release.
    calls.navigationKeys.push_back((event.type() == QEvent::KeyPress ? "press " : "release ") +
                                   std::to_string(event.key()));
    // Reports the key as not taken by the navigation, so the caller sees the answer for an
    // unhandled key.
    return false;
  }

  GridOverlaySettings grid;
  bool console = false;
  bool headsetPresent = false;
  std::optional<HeadsetStatus> headset;
  bool modified = false;
  QSize internalSize{1920, 1080};
  int outputWidth = 1920;
  AnimationPlayback* animation = nullptr;
  bool dynamicTextures = false;
  double denoiser = 0.0;
  bool exposure = false;
  bool firstPerson = false;
  bool saveSucceeds = true;
  int hostKind = 0;
  int sessionState = 0;
  QString sessionText;
  QString folder;
  AssetLibraryService* assets = nullptr;
  bool animated = false;
  bool dlss = false;
  bool dlssUpscaling = false;
  std::array<bool, 4> jobFlags{};
  bool liveScene = false;
  int pauseFlagsNow = 0;
  std::vector<ListedSceneLight> lights;
  std::vector<std::vector<int32_t>> lightGroups;
  // The listed lights' properties, made when the window first asks.
  FakeLightRecords lightRecords;
  std::vector<int32_t> selection;
  LogOwner log;
  SceneProps scene;
  ShortcutBindings bindings = defaultShortcutBindings(0);

 private:
  // A reference, so the log must be built before the host and live longer than it.
  WindowHostCalls& calls;
};

struct AskedBox {
  QMessageBox::Icon icon;
  QString title;
  QString text;
  QMessageBox::StandardButtons buttons;
};

// Answers each box with the next scripted button, NoButton when none is
// left.
class ScriptedMessageBoxes final : public MessageBoxes {
 public:
  // Keeps references to the fixture's containers. The object itself is moved into the window, yet
  // a test can still queue answers and read the asked boxes after the window is made.
  ScriptedMessageBoxes(std::vector<AskedBox>& asked, std::deque<QMessageBox::StandardButton>& answers)
      : asked(asked), answers(answers) {}
  QMessageBox::StandardButton show(QMessageBox::Icon icon, QWidget*, const QString& title, const QString& text,
                                   QMessageBox::StandardButtons buttons) override {
    // Logged before the script is consulted, so a box that no answer was queued for is still
    // visible to the test.
    asked.push_back({icon, title, text, buttons});
    if (answers.empty()) return QMessageBox::NoButton;
    const QMessageBox::StandardButton answer = answers.front();
    answers.pop_front();
    return answer;
  }

 private:
  std::vector<AskedBox>& asked;
  std::deque<QMessageBox::StandardButton>& answers;
};

struct AskedFileDialog {
  // True for a save dialog, false for an open dialog; both kinds share one list and one queue of
  // answers.
  bool save;
  QString caption;
  QString folder;
  QString filter;
};

// Answers each dialog with the next scripted name, empty (cancelled) when
// none is left.
class ScriptedFileDialogs final : public FileDialogs {
 public:
  ScriptedFileDialogs(std::vector<AskedFileDialog>& asked, std::deque<QString>& answers)
      : asked(asked), answers(answers) {}
  QString openFileName(QWidget*, const QString& caption, const QString& folder, const QString& filter) override {
    return answer({false, caption, folder, filter});
  }
  // The last parameter, a place for the chosen filter, is ignored and left unwritten.
  QString saveFileName(QWidget*, const QString& caption, const QString& folder, const QString& filter,
                       QString* = nullptr) override {
    return answer({true, caption, folder, filter});
  }

 private:
  QString answer(const AskedFileDialog& dialog) {
    asked.push_back(dialog);
    if (answers.empty()) return {};
    // Copied out first, because pop_front destroys the element that front refers to.
    const QString name = answers.front();
    answers.pop_front();
    return name;
  }
  std::vector<AskedFileDialog>& asked;
  std::deque<QString>& answers;
};

// Base for main window tests. Members are built in the order declared and destroyed in reverse,
// which is why the log comes before the host and the window comes last.
class MainWindowTest : public TwoScreenGuiTest {
 protected:
  static void SetUpTestSuite() {
    // The folder and the environment must be in place before the base class starts the
    // application, so that paths looked up from then on lead into the temporary home.
    home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home->path().toUtf8());
    qputenv("XDG_DATA_HOME", home->filePath("share").toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    TwoScreenGuiTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    // The application ends before its home folder is deleted, so nothing it writes while shutting
    // down meets a missing folder.
    TwoScreenGuiTest::TearDownTestSuite();
    home.reset();
  }

  MainWindowTest() {
    // Starts the test without the settings file that an earlier test may have left behind, as the
    // home folder is shared by the suite.
    QFile::remove(pellornIniPath());
    host.folder = files.filePath("program");
    QDir().mkpath(host.folder);
  }
  ~MainWindowTest() override {
    // The window goes first, so that a settings file written while it closes is removed by the
    // next line as well.
    window.reset();
    QFile::remove(pellornIniPath());
  }

  // Boxes and dialogs answer from the scripts; addresses are recorded.
  WindowSeams scriptedSeams() {
    WindowSeams seams;
    seams.boxes = std::make_unique<ScriptedMessageBoxes>(boxes, boxAnswers);
    seams.files = std::make_unique<ScriptedFileDialogs>(dialogs, fileAnswers);
    // Captures the fixture, which outlives the window holding this function. Addresses are stored
    // and reported as opened, so no browser starts.
    seams.openUrl = [this](const QUrl& url) {
      openedUrls.push_back(url);
      return true;
    };
    return seams;
  }

  TirselMainWindow& makeWindow(WindowSeams seams) {
    // Destroys an earlier window before building the next. Assigning alone would build the new one
    // first, and two windows would then share the host and settings for a moment.
    window.reset();
    window = std::make_unique<TirselMainWindow>(host, props, std::move(seams));
    return *window;
  }
  TirselMainWindow& makeWindow() { return makeWindow(scriptedSeams()); }

  // The entry of `menu` with this text (a submenu's too); null for none.
  static QAction* menuEntry(const QMenu* menu, const QString& text) {
    // Looks at this menu's own entries and not inside submenus; to reach a nested entry, call it
    // again with the submenu. The first match wins.
    for (QAction* action : menu->actions())
      if (action->text() == text) return action;
    return nullptr;
  }

  // A file in the test's folder, made when missing; its canonical path.
  QString existingFile(const QString& name) {
    const QString path = files.filePath(name);
    // The name may contain folders: for "a/b.txt" the folder "a" is made first, because opening a
    // file does not create its parents.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Append creates a missing file and leaves the content of an existing one alone. It has to
    // come before the next line, since the canonical path of a file that does not exist is empty.
    EXPECT_TRUE(file.open(QIODevice::Append));
    return QFileInfo(path).canonicalFilePath();
  }

  // Static because the suite setup runs without a fixture object; a pointer because the folder
  // must be created and removed at set moments, not at program start and exit.
  static inline std::unique_ptr<QTemporaryDir> home;
  QTemporaryDir files;
  WindowHostCalls calls;
  std::vector<AskedBox> boxes;
  std::deque<QMessageBox::StandardButton> boxAnswers;
  std::vector<AskedFileDialog> dialogs;
  std::deque<QString> fileAnswers;
  std::vector<QUrl> openedUrls;
  RecordingWindowHost host{calls};
  AppProps props;
  // Declared last and so destroyed first, since it is built on the host and the properties above.
  std::unique_ptr<TirselMainWindow> window;
};

}  // namespace gui_test

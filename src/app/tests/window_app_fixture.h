#pragma once
// The application with its main window shown on a private X display, on the
// program's own renderer: the tests reach it through the window's menus,
// dialogs and viewport as a user does.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDialog>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>
#include <QEvent>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "app_fixture.h"
#include "app/startup/command_line.h"
#include "gui/animation_bar.h"
#include "gui/timeline/tirsel_animation_editor.h"
#include "app/editing/app_editing_session.h"
#include "gui/browsers/scene_outliner.h"
#include "gui/dialogs/message_box.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/panels/main_window_panels.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/widgets/layout/side_bar.h"
#include "gui/widgets/values/slider.h"
#include "gui/widgets/windows/tool_dialog.h"
#include "private_display.h"
#include "window_manager_stand_in.h"
#include "window_user_steps.h"
#include "props/pellorn_ini.h"

class WindowAppTest : public AppTest, public WindowUserSteps {
 protected:
  static void SetUpTestSuite() {
    display = new PrivateDisplay;
    const std::string name = display->start("1600x1000x24", "-br");
    displayName.emplace("DISPLAY", QString::fromStdString(name));
    startApplication("xcb");
  }
  static void TearDownTestSuite() {
    keptApp.reset();
    AppTest::TearDownTestSuite();
    // The programs later suites start (a headless render) must not reach
    // for the display that ends here.
    displayName.reset();
    delete display;
    display = nullptr;
  }

  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(QGuiApplication::platformName() == QLatin1String("xcb")) << "no private X display";
    windowManager.watch();
    writeQuickSettings();
    acceptAgreements();
    if (keptApp) {
      app = std::move(keptApp);
      renderer = keptRenderer;
      window = mainWindow();
      ASSERT_NO_FATAL_FAILURE(bringBackToStart());
    } else {
      ASSERT_TRUE(startApp());
    }
    window = mainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(renderer);
  }
  // The denoiser this machine runs, so that start-up has no fall-back to
  // note, and a quarter of the viewport's size, which keeps frames quick.
  static void writeQuickSettings() {
    QDir().mkpath(QFileInfo(pellornIniPath()).path());
    QFile ini(pellornIniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Preferences]\ndenoiserChoice=1\nresolutionFilter=0\n");
  }
  // The application in its window on the program's renderer, initialised;
  // whether it started.
  bool startApp() {
    app = std::make_unique<TirselApp>(
        [this](AppRenderer& presenter) {
          std::unique_ptr<ViewportRendering> made = makeSystemRenderer(presenter);
          renderer = made.get();
          return made;
        },
        false, false);
    app->appProps().setStartLiveLinkServerWithApp(false);
    if (!startOptions.isEmpty() &&
        parseCommandLine(QStringList{QStringLiteral("pellorn")} + startOptions, *app) != CommandLineGoOn)
      return false;
    return app->init();
  }
  // Options the program starts with, as on its command line; a suite sets
  // them in its constructor.
  QStringList startOptions;
  // A suite whose tests need no fresh start of the program sets this in its
  // constructor: one application then serves all its tests, brought back
  // before each to the state a start gives (a start costs more than many a
  // test). A test that fails or ends the program leaves the next one a
  // fresh start.
  bool keepsApplication = false;
  void TearDown() override {
    if (keepsApplication && app && !app->requestedExit() && !HasFailure() && mainWindow()) {
      keptApp = std::move(app);
      keptRenderer = renderer;
    }
    app.reset();
    AppTest::TearDown();
  }
  // What an earlier test of the suite left, undone as a user would: its
  // dialogs and tool windows closed, and File > New Scene chosen (its
  // changes discarded when the program asks).
  void bringBackToStart() {
    ASSERT_TRUE(window);
    for (QWidget* shown : QApplication::topLevelWidgets())
      if (shown != window && shown->isVisible()) shown->close();
    runFor(20);
    if (app->sceneModified()) pressButton(QMessageBox::Yes);
    QAction* newScene = menuAction("File", "New Scene");
    ASSERT_TRUE(newScene && newScene->isEnabled());
    newScene->trigger();
    ASSERT_FALSE(app->sceneModified());
  }

  static TirselMainWindow* mainWindow() { return shownMainWindow(); }


  // The id of the scene's light named `name`; -1 when there is none.
  int32_t sceneLightNamed(const QString& name) const {
    for (const ListedSceneLight& light : app->sceneLights())
      if (light.name == name) return light.id;
    return -1;
  }

  // File > Open Scene... of `path`; the open scene's changes discarded when
  // the program asks about them.
  void openSceneDiscarding(const QString& path) {
    if (app->sceneModified())
      chooseFile(path, [] { pressButton(QMessageBox::Yes); });
    else
      chooseFile(path);
    trigger("File", "Open Scene...");
  }
  // The scene saved as configuration `path` from the File menu, a new scene
  // made and `path` opened again.
  void saveAndReopen(const QString& path) {
    chooseFile(path);
    trigger("File", "Save Scene As...");
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    trigger("File", "New Scene");
    chooseFile(path);
    trigger("File", "Open Scene...");
  }

  // Clicks the right side bar's tab `key`, as a user opens its page.
  void clickRightTab(const QString& key) { clickSideTab(true, key); }
  void clickSideTab(bool right, const QString& key) {
    TirselSideBar* tabs = right ? window->panelWidgets().rightTabs : window->panelWidgets().leftTabs;
    const int tab = tabs->tabIndexForKey(key);
    ASSERT_GE(tab, 0) << key.toStdString();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(tab).center());
    runFor(50);
  }
  // Opens the Objects page and clicks the outliner's row of object `id`.
  void clickOutlinerRow(int32_t id) {
    TirselTreeWidget& tree = window->sceneOutliner()->tree();
    if (!tree.isVisible()) clickRightTab(QStringLiteral("Objects"));
    QTreeWidgetItem* row = tree.itemOf(id);
    ASSERT_NE(row, nullptr);
    tree.scrollToItem(row);
    clickOn(*tree.viewport(), tree.visualItemRect(row).center());
    runFor(50);
  }
  // The id of the open scene's object named `name`; -1 for none.
  int32_t sceneObjectNamed(const std::string& name) const {
    if (!app->editing()) return -1;
    for (int32_t id : everyObject(app->editing()->objects())) {
      const KUtils::CharString shown = app->editing()->objects().objectName(id);
      if (shown.ptr() && shown.ptr() == name) return id;
    }
    return -1;
  }
  // Clicks a create button (the States page's, say), then types `name` into
  // the window's pop-up that asks for it and clicks its Create button.
  void createNamedThrough(QWidget& createButton, const QString& name) {
    clickOn(createButton);
    runFor(20);
    QLineEdit* field = nullptr;
    QPushButton* create = nullptr;
    for (TirselToolDialog* popup : window->findChildren<TirselToolDialog*>()) {
      if (!popup->isVisible()) continue;
      for (QPushButton* button : popup->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Create")) create = button;
      if (create != nullptr) field = popup->findChild<QLineEdit*>();
    }
    ASSERT_NE(create, nullptr);
    ASSERT_NE(field, nullptr);
    clickOn(*field);
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, name);
    clickOn(*create);
    runFor(20);
  }
  // Tools > High Quality Render... from the menu bar, then a click on its
  // still mode; the dialog, null when it did not show in that mode.
  TirselRenderStartDialog* openStillRenderSetup() {
    chooseFromMenuBar("Tools", "High Quality Render...");
    runFor(100);
    TirselRenderStartDialog* dialog = window->renderStartDialog();
    if (!dialog || !dialog->isVisible()) return nullptr;
    clickOn(*dialog->stillImageRadio);
    return dialog->stillImageRadio->isChecked() ? dialog : nullptr;
  }
  // Opens the timeline editor with its button on the animation bar, as a
  // user does, once laid out; null when it did not open.
  TirselAnimationEditor* openTimelineEditor() {
    AnimationBar* bar = window->animationControls();
    TirselAnimationEditor* editor = window->animationEditor();
    if (!bar || !editor) return nullptr;
    QToolButton* toggle = nullptr;
    for (QToolButton* button : bar->findChildren<QToolButton*>())
      if (button->defaultAction() == bar->editorAction()) toggle = button;
    if (!toggle) return nullptr;
    clickOn(*toggle);
    const QDeadlineTimer laidOut(5000);
    while (!editor->isExpanded() && !laidOut.hasExpired()) runFor(20);
    runFor(100);
    return editor->isExpanded() ? editor : nullptr;
  }

  // Drags the local file `path` in over the middle of the viewport and
  // drops it there, by the drag events the window system sends; whether
  // the window took the drop.
  bool dropFileOnViewport(const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QWidget* view = window->viewport();
    const QPoint middle = view->mapTo(window, view->rect().center());
    QDragEnterEvent enter(middle - QPoint(40, 0), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    QDropEvent drop(middle, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return drop.isAccepted();
  }

  // The creation bar's button that makes objects of `kind` (2: a scatter);
  // null when the bar shows none.
  QWidget* creationButton(int kind) const {
    const CreationToolBarWidgets& creation = window->panelWidgets().creation;
    for (const auto& [action, made] : creation.objects)
      if (made == kind) return creation.bar->widgetForAction(action);
    return nullptr;
  }


  static inline PrivateDisplay* display = nullptr;
  // The application a suite that keeps one hands from test to test.
  static inline std::unique_ptr<TirselApp> keptApp;
  static inline ViewportRendering* keptRenderer = nullptr;
  static inline std::optional<EnvironmentOverride> displayName;

 protected:
  ViewportRendering* renderer = nullptr;  // the application's

 private:
  // Gives the focus to the window in front, as the display has no window
  // manager to do it.
  WindowManagerStandIn windowManager;

 protected:
  // Another program may take the focus on purpose while one lives: the
  // window-manager stand-in does not take it back.
  class FocusLeftElsewhere {
   public:
    explicit FocusLeftElsewhere(WindowAppTest& test) : manager_(test.windowManager) { manager_.setEnabled(false); }
    ~FocusLeftElsewhere() { manager_.setEnabled(true); }
    FocusLeftElsewhere(const FocusLeftElsewhere&) = delete;
    FocusLeftElsewhere& operator=(const FocusLeftElsewhere&) = delete;

   private:
    WindowManagerStandIn& manager_;
  };

  // A copy of the scene file `original` in the test's folder (where what
  // the test saves beside it goes), opened from the File menu as a user
  // does.
  void openCopyOf(const QString& original) {
    const QString scene = dir.filePath(QFileInfo(original).fileName());
    ASSERT_TRUE(QFile::copy(original, scene));
    chooseFile(scene);
    trigger("File", "Open Scene...");
    runFor(300);
    ASSERT_TRUE(app->editing());
  }
};

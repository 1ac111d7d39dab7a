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
#include "props/pellorn_ini.h"

// Hands the next dialog shown to an answer, posted so that it runs once
// the dialog's event loop runs; then goes.
class ShownDialogWatch : public QObject {
 public:
  explicit ShownDialogWatch(std::function<void(QWidget&)> answer) : answer_(std::move(answer)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (event->type() != QEvent::Show || !dialog || done_) return false;
    done_ = true;
    QMetaObject::invokeMethod(
        dialog,
        [dialog, answer = answer_] {
          answer(*dialog);
        },
        Qt::QueuedConnection);
    deleteLater();
    return false;
  }

 private:
  std::function<void(QWidget&)> answer_;
  bool done_ = false;
};

// The message boxes shown while it lives, each read and closed with its
// Escape answer (No, Cancel or OK), as a user who declines.
class DeclinedBoxes : public QObject {
 public:
  DeclinedBoxes() { qApp->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (event->type() != QEvent::Show || !box) return false;
    texts << box->windowTitle() + QStringLiteral(": ") + box->text();
    QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
    return false;
  }
  QStringList texts;
};

class WindowAppTest : public AppTest {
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

  static TirselMainWindow* mainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<TirselMainWindow*>(widget)) return found;
    return nullptr;
  }

  // The entry of the window's menu `menu` whose text, without its
  // accelerator marks, is `text`; null for none.
  QAction* menuAction(const QString& menu, const QString& text) const {
    const auto plain = [](QString label) { return label.remove(QLatin1Char('&')); };
    for (QMenu* found : window->findChildren<QMenu*>()) {
      if (plain(found->title()) != menu) continue;
      for (QAction* entry : found->actions())
        if (plain(entry->text()) == text) return entry;
    }
    return nullptr;
  }
  // Chooses that entry as a user does, with the mouse through the menu bar
  // (an entry of a submenu is chosen from its submenu directly); a test
  // failure when there is none or it is disabled, as a person cannot
  // choose it.
  void trigger(const QString& menu, const QString& text) {
    QAction* entry = menuAction(menu, text);
    ASSERT_TRUE(entry) << menu.toStdString() << " > " << text.toStdString();
    ASSERT_TRUE(entry->isEnabled()) << menu.toStdString() << " > " << text.toStdString() << " is disabled";
    bool onTheBar = false;
    for (QAction* title : window->mainMenuBar()->actions())
      if (title->menu() && title->text().remove(QLatin1Char('&')) == menu && title->menu()->actions().contains(entry))
        onTheBar = true;
    if (onTheBar)
      chooseFromMenuBar(menu, text);
    else
      entry->trigger();
  }

  // The Edit menu's scene Undo (not the camera's), as a user chooses it; a
  // test failure when there is none or it is disabled.
  void undoFromEditMenu() const {
    for (QMenu* menu : window->findChildren<QMenu*>()) {
      if (menu->title().remove(QLatin1Char('&')) != QStringLiteral("Edit")) continue;
      for (QAction* entry : menu->actions()) {
        const QString text = entry->text().remove(QLatin1Char('&'));
        if (text.startsWith(QStringLiteral("Undo")) && !text.startsWith(QStringLiteral("Undo Camera"))) {
          ASSERT_TRUE(entry->isEnabled()) << text.toStdString();
          entry->trigger();
          return;
        }
      }
    }
    FAIL() << "no Undo entry in the Edit menu";
  }
  // More than one colour: a drawn picture, not a blank one (a sanitized
  // build may show a uniform frame before the first render arrives).
  static bool manyColours(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != first) return true;
    return false;
  }
  // The id of the scene's light named `name`; -1 when there is none.
  int32_t sceneLightNamed(const QString& name) const {
    for (const ListedSceneLight& light : app->sceneLights())
      if (light.name == name) return light.id;
    return -1;
  }

  // Runs `answer` on the next dialog shown (a file dialog or a message
  // box), once, from the dialog's own event loop.
  static void answerNextModal(std::function<void(QWidget&)> answer) {
    auto* watch = new ShownDialogWatch(std::move(answer));
    qApp->installEventFilter(watch);
  }
  // The file dialog's answer: `path` chosen; `thenAnswer` sets the answer
  // of what the choice shows next (a question).
  static void chooseFile(const QString& path, std::function<void()> thenAnswer = {}) {
    answerNextModal([path, thenAnswer](QWidget& modal) {
      auto* dialog = qobject_cast<QFileDialog*>(&modal);
      ASSERT_TRUE(dialog) << modal.metaObject()->className();
      dialog->selectFile(path);
      if (thenAnswer) thenAnswer();
      QMetaObject::invokeMethod(dialog, "accept");
    });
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
  // The message box's answer: `button` pressed; its text kept in `text`,
  // where it stood on the screen in `at`.
  static void pressButton(QMessageBox::StandardButton button, QString* text = nullptr, QRect* at = nullptr) {
    answerNextModal([button, text, at](QWidget& modal) {
      auto* box = qobject_cast<QMessageBox*>(&modal);
      ASSERT_TRUE(box) << modal.metaObject()->className();
      if (text) *text = box->windowTitle() + QStringLiteral(": ") + box->text();
      if (at) *at = box->frameGeometry();
      auto* styled = qobject_cast<TirselMessageBox*>(box);
      QAbstractButton* pressed = styled ? styled->buttonWithCode(button) : box->button(button);
      ASSERT_TRUE(pressed) << "no button " << button;
      pressed->click();
    });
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
  // With the window in front, clicks into `box`, selects its text and
  // types `text` and Return.
  // `done` ends the typing: Return, or Tab where Return would press a
  // dialog's default button.
  void typeInto(QAbstractSpinBox& box, const QString& text, Qt::Key done = Qt::Key_Return) const {
    typeIntoField(box, text, done);
  }
  void typeInto(QLineEdit& field, const QString& text, Qt::Key done = Qt::Key_Return) const {
    typeIntoField(field, text, done);
  }
  // Brings the window of `widget` (the main window or a dialog) to the
  // front and clicks `widget` at `at`, its middle by default.
  static void clickOn(QWidget& widget, std::optional<QPoint> at = std::nullopt) {
    // A click into another window of the program makes it the active one, as
    // a window manager does (this display has none).
    QWidget* shown = widget.window();
    if (QApplication::activeWindow() != shown && shown->windowType() != Qt::Popup) {
      shown->activateWindow();
      EXPECT_TRUE(QTest::qWaitFor([shown] { return QApplication::activeWindow() == shown; }, 5000))
          << shown->metaObject()->className() << " did not become active";
    }
    ASSERT_TRUE(widget.isVisible()) << widget.metaObject()->className();
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, at.value_or(widget.rect().center()));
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
  // Clicks `box` open and then its entry `text` in the list that drops.
  void chooseInCombo(QComboBox& box, const QString& text) {
    const int row = box.findText(text);
    ASSERT_GE(row, 0) << text.toStdString();
    clickOn(box);
    QAbstractItemView* list = box.view();
    const QDeadlineTimer deadline(5000);
    while (!list->isVisible() && !deadline.hasExpired()) runFor(20);
    ASSERT_TRUE(list->isVisible()) << "the list did not drop";
    // The list ignores a release this soon after the click that opened it.
    runFor(QApplication::doubleClickInterval() + 100);
    const QModelIndex entry = box.model()->index(row, box.modelColumn(), box.rootModelIndex());
    list->scrollTo(entry);
    // The pointer moves over the entry, which marks it, and clicks there.
    const QPoint over = list->visualRect(entry).center();
    QTest::mouseMove(list->viewport(), over - QPoint(0, 2));
    QTest::mouseMove(list->viewport(), over);
    runFor(20);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, over);
    runFor(50);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(box.currentText(), text);
  }
  // Clicks `opener` at `at` (its middle by default), then hands the pop-up
  // that shows (a menu, also one that runs its own loop) to `inside` once a
  // person could click it; whether that happened within a few seconds.
  bool clickIntoPopup(QWidget& opener, std::optional<QPoint> at, std::function<void(QWidget&)> inside) {
    auto handed = std::make_shared<bool>(false);
    auto* poll = new QTimer(window);
    auto shown = std::make_shared<QElapsedTimer>();
    const QDeadlineTimer deadline(10000);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, shown, handed, deadline, inside = std::move(inside)] {
      QWidget* popup = QApplication::activePopupWidget();
      if (popup && !shown->isValid()) shown->start();
      // A release this soon after the opening click would be ignored.
      if (popup && shown->elapsed() > QApplication::doubleClickInterval() + 100) {
        *handed = true;
        inside(*popup);
      }
      if (*handed || deadline.hasExpired()) poll->deleteLater();
    });
    poll->start(50);
    clickOn(opener, at);
    while (!*handed && !deadline.hasExpired()) runFor(20);
    return *handed;
  }
  // Clicks `opener`, then the entry `text` of the menu it pops up.
  void chooseFromMenu(QWidget& opener, const QString& text, std::optional<QPoint> at = std::nullopt) {
    const bool handed = clickIntoPopup(opener, at, [text](QWidget& popup) {
      auto* menu = qobject_cast<QMenu*>(&popup);
      ASSERT_TRUE(menu) << popup.metaObject()->className();
      for (QAction* entry : menu->actions())
        if (entry->text().remove(QLatin1Char('&')) == text) {
          QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(entry).center());
          return;
        }
      ADD_FAILURE() << "no entry " << text.toStdString();
      menu->close();
    });
    ASSERT_TRUE(handed) << "no menu popped up";
    runFor(50);
  }
  // Clicks the menu bar's `menu`, then its entry `text`.
  void chooseFromMenuBar(const QString& menu, const QString& text) {
    QMenuBar* bar = window->mainMenuBar();
    ASSERT_TRUE(bar);
    QAction* title = nullptr;
    for (QAction* entry : bar->actions())
      if (entry->menu() && entry->text().remove(QLatin1Char('&')) == menu) title = entry;
    ASSERT_TRUE(title) << menu.toStdString();
    chooseFromMenu(*bar, text, bar->actionGeometry(title).center());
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
  // Clicks the program's slider where its track holds `value`.
  static void clickSliderAt(TirselIntSlider& slider, int value) {
    const int r = slider.handleRadius();
    const double span = std::max(1, slider.maximum() - slider.minimum());
    const double x = r + double(value - slider.minimum()) / span * (slider.width() - 2 * r - 1);
    clickOn(slider, QPoint(static_cast<int>(std::lround(x)), slider.handleCentre().y()));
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

  // The running program (its idle ticks among its events) for about `ms` milliseconds.
  void runFor(int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents();
  }

  static inline PrivateDisplay* display = nullptr;
  // The application a suite that keeps one hands from test to test.
  static inline std::unique_ptr<TirselApp> keptApp;
  static inline ViewportRendering* keptRenderer = nullptr;
  static inline std::optional<EnvironmentOverride> displayName;

  static void typeIntoField(QWidget& field, const QString& text, Qt::Key done) {
    clickOn(field, QPoint(field.width() / 3, field.height() / 2));
    ASSERT_TRUE(field.hasFocus()) << field.metaObject()->className();
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&field, text);
    QTest::keyClick(&field, done);
  }

 protected:
  TirselMainWindow* window = nullptr;
  ViewportRendering* renderer = nullptr;  // the application's

 private:
  // This display has no window manager, which gives the focus to another
  // of the program's windows when the active one goes (a dialog closing):
  // without one the program now and then is left with no active window,
  // takes itself for in the background and pauses rendering for lost focus,
  // and a drag or a wait for the picture then sees the last frame until it
  // times out. The stand-in gives the focus to the window in front as a
  // window manager does, the modal dialog shown or else the main window,
  // and asks again while the program stays inactive (the X server drops a
  // focus request whose time stamp is older than its last focus change).
  class WindowManagerStandIn : public QObject {
   public:
    // While another program holds the focus on purpose, the stand-in leaves
    // it there, as a window manager leaves it with the window a user chose.
    void setEnabled(bool on) {
      enabled = on;
      if (on && QGuiApplication::applicationState() != Qt::ApplicationActive)
        retry.start();
      else
        retry.stop();
    }
    void watch() {
      retry.setInterval(50);
      connect(&retry, &QTimer::timeout, this, &WindowManagerStandIn::focusFront);
      connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState now) {
        if (now == Qt::ApplicationActive || !enabled)
          retry.stop();
        else
          retry.start();
      });
    }

   private:
    void focusFront() {
      if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
        retry.stop();
        return;
      }
      QWidget* front = QApplication::activeModalWidget();
      if (!front) front = mainWindow();
      if (front && front->isVisible()) front->activateWindow();
    }
    QTimer retry;
    bool enabled = true;
  };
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

#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>

// Where a person clicks check box `box`: on its indicator. A box stretched
// across a layout's column has its middle past its text, where a click
// does nothing.
inline QPoint checkBoxIndicator(const QCheckBox& box) {
  QStyleOptionButton option;
  option.initFrom(&box);
  return box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box).center();
}

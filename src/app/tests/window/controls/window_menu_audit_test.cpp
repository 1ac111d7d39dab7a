// Every entry of the window's menus and every tool-bar button in the
// running program on a private X display: each enabled menu entry, chosen
// with the mouse from the menu bar, and each tool-bar button, clicked, has
// the one effect it should have (a window with its title, a status text,
// its check mark, an undo text, a menu, a new object, a new name); closing
// the window ends the scene before the windows go.
#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QGroupBox>

#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "free_ports.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/panels/status/status_strip.h"
#include "gui/panels/tools/tool_panels.h"
#include "props/app_props.h"
#include "props/scene_props.h"
#include "test_paths.h"
#include "gui/transform_panel.h"
#include "window_app_fixture.h"

namespace {

// Closes each dialog or box as it shows, noting its title (an untitled
// tool window's is its first group box's); the windows in `kept` stay.
class ShownWindows : public QObject {
 public:
  explicit ShownWindows(std::set<const QWidget*> kept = {}) : kept(std::move(kept)) { qApp->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() != QEvent::Show || !widget || !widget->isWindow()) return false;
    if (widget->inherits("QTipLabel")) return false;
    // A menu stays for the choice made in it; it is counted apart.
    if (qobject_cast<QMenu*>(widget)) {
      ++menus;
      return false;
    }
    QString title = widget->windowTitle();
    if (const auto* box = widget->findChild<QGroupBox*>(); title.isEmpty() && box) title = box->title();
    titles.push_back(title);
    if (kept.count(widget)) return false;
    QMetaObject::invokeMethod(
        widget,
        [widget] {
          if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
          else
            widget->hide();
        },
        Qt::QueuedConnection);
    return false;
  }
  std::vector<QString> titles;
  int menus = 0;

 private:
  const std::set<const QWidget*> kept;
};

// What a person sees of a menu entry or tool-bar button chosen: a window
// with its title, a status text beginning with its words, its check mark
// turned, an Edit menu entry's undo text, the window filling the screen, a
// menu popping up, a new object of that name selected, the entry renamed to
// its words, or, where this scene gives it nothing to act on, nothing.
struct EntryEffect {
  enum Kind { Window, Status, Checked, UndoText, FullScreen, Menu, Created, Renamed, Idle } kind;
  const char* text = "";
};

class WindowMenuAuditTest : public WindowAppTest {
 protected:
  // The fixture waits out the double-click interval before it clicks into a
  // menu that popped up; a short one keeps the audit of every entry quick.
  void SetUp() override {
    QApplication::setDoubleClickInterval(kQuickDoubleClickMs);
    WindowAppTest::SetUp();
  }
  void TearDown() override {
    WindowAppTest::TearDown();
    QApplication::setDoubleClickInterval(doubleClickMs);
  }
  static constexpr int kQuickDoubleClickMs = 100;
  const int doubleClickMs = QApplication::doubleClickInterval();
  // Every action of the menus, their submenus and the tool bars, once;
  // a tool bar's widgets other than its buttons are not among them.
  std::vector<QAction*> everyAction() const {
    std::vector<QAction*> found;
    std::set<QAction*> seen;
    std::function<void(const QList<QAction*>&)> collect = [&](const QList<QAction*>& actions) {
      for (QAction* action : actions) {
        if (action->isSeparator() || qobject_cast<QWidgetAction*>(action) || !seen.insert(action).second) continue;
        if (action->menu()) {
          collect(action->menu()->actions());
          continue;
        }
        found.push_back(action);
      }
    };
    collect(window->mainMenuBar()->actions());
    for (QToolBar* bar : window->findChildren<QToolBar*>()) collect(bar->actions());
    return found;
  }
  // The tool bars' buttons among them.
  std::vector<QAction*> toolBarActions() const {
    std::vector<QAction*> buttons = everyAction();
    std::erase_if(buttons, [this](QAction* action) {
      for (QToolBar* bar : window->findChildren<QToolBar*>())
        if (qobject_cast<QToolButton*>(bar->widgetForAction(action))) return false;
      return true;
    });
    return buttons;
  }
  static QString nameOf(const QAction* action) {
    return action->text().remove(QLatin1Char('&')) + QStringLiteral(" (") + action->toolTip() + QStringLiteral(", ") +
           action->property(kIconPathProperty).toString() + QStringLiteral(", ") + action->objectName() +
           QStringLiteral(" of ") + QString::fromLatin1(action->parent()->metaObject()->className()) + QStringLiteral(")");
  }
  QStatusBar& statusText() const { return *window->statusStrip()->statusBar(); }
  // Chooses `action` as a user does: a tool bar's button is clicked, a menu
  // entry chosen.
  void choose(QAction* action) const {
    for (QToolBar* bar : window->findChildren<QToolBar*>())
      if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action))) {
        button->click();
        return;
      }
    action->trigger();
  }
  // A copy of the sample opened from the File menu with its sphere
  // selected, for the entries that act on a scene or a selection (what they
  // save goes beside the copy), a live-link server set to listen on ports
  // of this suite's, and no frames meanwhile: the effects need none, and
  // the audit stays quick (the Pause key, pressed in the viewport, stops
  // them).
  // The live-link servers' ports, taken from the system.
  const std::array<int, 2> liveLinkPorts = freeLoopbackPorts<2>();
  void openSelectedSampleCopy() {
    app->appProps().setLiveLinkPortOverride(liveLinkPorts[0]);
    app->appProps().setLiveLink2PortOverride(liveLinkPorts[1]);
    ASSERT_NO_FATAL_FAILURE(openCopyOf(SAMPLE_SCENE));
    clickOn(*window->viewport(), QPoint(4, 4));
    runFor(20);
    ASSERT_TRUE(window->viewport()->hasFocus());
    QTest::keyClick(window->viewport(), Qt::Key_Pause);
    runFor(20);
    ASSERT_NE(app->currentPauseFlags(), 0);
    const int32_t sphere = sceneObjectNamed("sphere");
    ASSERT_GE(sphere, 0);
    clickOutlinerRow(sphere);
    ASSERT_EQ(app->editing()->objects().selectedObjects(), std::vector<int32_t>{sphere});
  }
  // The Edit menu's undo entries' texts, the scene's and the camera's.
  QStringList undoTexts() const {
    QStringList texts;
    for (QMenu* menu : window->findChildren<QMenu*>())
      if (menu->title().remove(QLatin1Char('&')) == QStringLiteral("Edit"))
        for (QAction* entry : menu->actions())
          if (entry->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("Undo")))
            texts << entry->text().remove(QLatin1Char('&')).trimmed();
    return texts;
  }
  // What the window shows before an entry is chosen, which its effect is
  // judged against; the status text is cleared.
  struct Before {
    size_t windows = 0;
    int menus = 0;
    bool checked = false;
    bool fullScreen = false;
    QStringList undo;
    size_t objects = 0;
  };
  Before before(const ShownWindows& shown, const QAction& action) const {
    statusText().clearMessage();
    AppEditingSession* session = app->editing();
    return {shown.titles.size(), shown.menus, action.isChecked(), window->isFullScreen(), undoTexts(),
            session ? everyObject(session->objects()).size() : 0};
  }
  bool seen(const EntryEffect& effect, const ShownWindows& shown, const QAction& action, const Before& was) const {
    using E = EntryEffect;
    const QString words = QString::fromUtf8(effect.text);
    switch (effect.kind) {
      case E::Window:
        return std::find(shown.titles.begin() + static_cast<std::ptrdiff_t>(was.windows), shown.titles.end(), words) !=
               shown.titles.end();
      case E::Status:
        return statusText().currentMessage().startsWith(words);
      case E::Checked:
        return action.isChecked() != was.checked;
      case E::UndoText:
        return undoTexts() != was.undo && (words.isEmpty() || undoTexts().contains(words));
      case E::FullScreen:
        return window->isFullScreen() != was.fullScreen;
      case E::Menu:
        return shown.menus != was.menus;
      case E::Created: {
        const ObjectEditingHost& objects = app->editing()->objects();
        const std::vector<int32_t> selected = objects.selectedObjects();
        const KUtils::CharString name = selected.size() == 1 ? objects.objectName(selected[0]) : KUtils::CharString();
        return everyObject(objects).size() == was.objects + 1 && name.ptr() &&
               QString::fromUtf8(name.ptr()).startsWith(words);
      }
      case E::Renamed:
        return action.text().remove(QLatin1Char('&')) == words;
      case E::Idle:
        return true;
    }
    return false;
  }
  // Waits (what a slow machine needs) for the effect; a failure says what
  // was seen instead.
  ::testing::AssertionResult waitForEffect(const EntryEffect& effect, const ShownWindows& shown, const QAction& action,
                                           const Before& was) {
    const QDeadlineTimer deadline(2000);
    while (!seen(effect, shown, action, was) && !deadline.hasExpired()) runFor(50);
    if (seen(effect, shown, action, was)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "not seen; windows shown "
           << QStringList(shown.titles.begin() + static_cast<std::ptrdiff_t>(was.windows), shown.titles.end())
                  .join(QLatin1Char('|'))
                  .toStdString()
           << ", status '" << statusText().currentMessage().toStdString() << "', undo "
           << undoTexts().join(QLatin1Char('|')).toStdString();
  }
};

// Every tool-bar button clicked with the mouse, each judged by the one
// effect it should have, as the menu entries are. The window spans the
// display, so that the bars show every button rather than their overflow
// menus; the camera tool panel's buttons are clicked with the panel opened
// from its launcher button. A button a person cannot reach here is named
// with the reason.
TEST_F(WindowMenuAuditTest, EachToolBarButtonClickedHasItsOwnEffect) {
  using E = EntryEffect;
  const std::map<QString, EntryEffect> expected = {
      {"Morvo Ambrel Browser", {E::Window, "Ambrel Error"}},
      {"Select", {E::Checked}},
      {"Move", {E::Checked}},
      {"Rotate", {E::Checked}},
      {"Scale", {E::Checked}},
      {"Move Pivot", {E::Checked}},
      {"Snap", {E::Checked}},
      {"World space", {E::Renamed, "Local space"}},
      {"Create new Morvo Scatter object", {E::Created, "Morvo Scatter"}},
      {"Create new Fur object", {E::Created, "Fur"}},
      // Nothing in the sample is a decal's material.
      {"Create new Decal object", {E::Window, "Error creating decal"}},
      {"Create new Clipper object", {E::Created, "Clipper"}},
      {"Create new Water Surface", {E::Created, "Water Surface"}},
      {"Create new Light object", {E::Menu}},
      {"Create new Camera", {E::Status, "Switched to camera Camera 001"}},
      {"Create new scene state", {E::Window, "Create scene state"}},
      {"Open Camera settings", {E::Window, "Camera"}},
      {"Open Navigation settings", {E::Window, "Navigation"}},
      {"Open Render settings", {E::Window, "Render settings"}},
      {"Open View filters", {E::Window, "View filter"}},
      {"Toggle auto-exposure", {E::Checked}},
      {"Pick Focus Point", {E::Checked}},
      {"Grid Overlay", {E::Checked}},
      // The audit's frames are paused: the button ("Resume Rendering" in
      // its tip) resumes them.
      {"Pause Rendering", {E::Checked}},
  };
  const std::map<QString, const char*> unreachable = {
      {"Open Virtual Reality Settings", "shown only where a headset answers, and none does here"},
  };
  const QString folder = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  openSelectedSampleCopy();
  if (HasFatalFailure()) return;
  const ToolPanelLauncher& launcher = window->panelWidgets().launcher;
  window->resize(QGuiApplication::primaryScreen()->availableSize().width(), window->height());
  const QDeadlineTimer laidOut(5000);
  while (window->width() < QGuiApplication::primaryScreen()->availableSize().width() && !laidOut.hasExpired())
    runFor(20);
  runFor(100);
  ShownWindows shown(std::set<const QWidget*>(launcher.panels.begin(), launcher.panels.end()));
  // The button of `action` and, for a launcher's panel, the launcher that
  // opens the window it lies in.
  const auto buttonOf = [this](QAction* action) -> QToolButton* {
    for (QToolBar* bar : window->findChildren<QToolBar*>())
      if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action))) return button;
    return nullptr;
  };
  // A click on the button's left half: a launcher's right part opens its menu.
  const auto click = [](QToolButton& button) {
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(button.width() / 3, button.height() / 2));
  };
  int audited = 0;
  std::vector<QPointer<QAction>> actions;
  for (QAction* action : toolBarActions()) actions.emplace_back(action);
  for (const QPointer<QAction>& action : actions) {
    if (!action) continue;
    const QString text = action->text().remove(QLatin1Char('&'));
    SCOPED_TRACE(text.toStdString());
    if (unreachable.count(text)) {
      QToolButton* button = buttonOf(action);
      EXPECT_FALSE(action->isEnabled() && button && button->isVisible()) << "reachable after all";
      continue;
    }
    const auto found = expected.find(text);
    if (found == expected.end()) {
      ADD_FAILURE() << "no effect named for " << nameOf(action).toStdString();
      continue;
    }
    QToolButton* button = buttonOf(action);
    ASSERT_TRUE(button);
    // A tool panel's button is reached through its launcher.
    for (size_t panel = 0; panel < launcher.panels.size(); ++panel)
      if (launcher.panels[panel] == button->window() && !button->isVisible())
        if (QToolButton* opener = buttonOf(launcher.actions[panel])) click(*opener);
    const QDeadlineTimer reachable(2000);
    while (!button->isVisible() && !reachable.hasExpired()) runFor(20);
    ASSERT_TRUE(button->isVisible()) << "no button to click";
    ASSERT_TRUE(action->isEnabled()) << "disabled";
    const Before was = before(shown, *action);
    click(*button);
    EXPECT_TRUE(waitForEffect(found->second, shown, *action, was));
    ++audited;
    // A menu the button popped up closes again, as a click elsewhere does;
    // a launcher's panel closes with a second click, as a person closes it.
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    for (size_t panel = 0; panel < launcher.panels.size(); ++panel)
      if (launcher.actions[panel] == action && launcher.panels[panel]->isVisible()) click(*button);
    runFor(30);
  }
  QDir::setCurrent(folder);
  EXPECT_EQ(audited, static_cast<int>(expected.size())) << "a named button was not found";
}

// Every entry of the menu bar chosen by clicks, each judged by the one
// effect it should have. On this display no browser or file manager runs,
// so the web entries and Open Scene Location show the program's box saying
// so; the asset-library browser has no address set and shows its error.
TEST_F(WindowMenuAuditTest, EachMenuEntryChosenWithTheMouseHasItsOwnEffect) {
  using E = EntryEffect;
  const std::string waiting = "Waiting for live link on port " + std::to_string(liveLinkPorts[0]) + " and " +
                              std::to_string(liveLinkPorts[1]);
  const std::map<QString, EntryEffect> expected = {
      {"File > New Scene", {E::Window, "Open new scene and lose changes?"}},
      {"File > Open Scene...", {E::Window, "Open scene file"}},
      {"File > Open Scene as Config Only...", {E::Window, "Open Pellorn file"}},
      {"File > Import...", {E::Window, "Import file"}},
      {"File > Reload Scene", {E::Window, "Open new scene and lose changes?"}},
      {"File > Open Scene Location", {E::Window, "Error"}},
      {"File > Scene Stats...", {E::Window, "Scene stats"}},
      {"File > Save Scene", {E::Status, "Pellorn file saved"}},
      {"File > Save Scene As...", {E::Window, "Save Pellorn file"}},
      {"File > Save Image...", {E::Window, "Save Image"}},
      {"File > Save Image in Scene Folder", {E::Status, "Image saved in scene folder"}},
      {"Edit > Preferences...", {E::Window, "Preferences"}},
      {"Edit > Render Devices...", {E::Window, "Select Render Devices"}},
      {"Edit > Mouse and Key Shortcuts...", {E::Window, "Mouse and Key Shortcuts"}},
      {"Edit > Save Scene Settings as Default", {E::Window, "Confirm Settings Overwrite"}},
      {"Edit > Reset Default Scene Settings", {E::Window, "Confirm Settings Reset"}},
      {"Select > Select Parent", {E::Idle}},
      {"View > Fullscreen", {E::FullScreen}},
      {"View > Flip Up Axis Y<->Z", {E::Status, "Up axis flipped."}},
      {"View > Frame Selected/Scene", {E::UndoText, "Undo Frame Selection/Scene"}},
      {"Tools > High Quality Render...", {E::Window, "Render setup"}},
      {"Tools > Record Camera Movement", {E::Status, "Recording camera..."}},
      {"Tools > Quick Record Viewport", {E::Status, "Started capturing viewport"}},
      {"Tools > Record Viewport to Video File...", {E::Window, "Viewport Video Capture"}},
      {"Tools > (WIP) VR Settings", {E::Checked}},
      {"Live Link > Start Server", {E::Status, waiting.c_str()}},
      {"Live Link > Change Port...", {E::Window, "Enter Live Link Ports"}},
      {"Live Link > Start Server on Application Start", {E::Checked}},
      {"Ambrel > Morvo Ambrel Browser", {E::Window, "Ambrel Error"}},
      {"Feedback > Submit an idea", {E::Window, "No browser"}},
      {"Help > Documentation Homepage", {E::Window, "No browser"}},
      {"Help > \"Getting Started\" Tutorials", {E::Window, "No browser"}},
      {"Help > Support Forums", {E::Window, "No browser"}},
      {"Help > Open Debug Log...", {E::Window, "Debug Log"}},
      {"Help > Check for Updates", {E::Window, "Update check"}},
      {"Help > About...", {E::Window, "About Morvo Pellorn"}},
  };
  // What the entries save goes to a folder of the test's own.
  const QString folder = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  openSelectedSampleCopy();
  if (HasFatalFailure()) return;
  // An unsaved move of the sphere: the entries that replace the scene ask
  // first (a selection alone is no change), and declined, leave it open.
  QDoubleSpinBox* x = window->panelWidgets().transformPanel.groups[TransformFieldEditing::kTranslateRow].values[0];
  ASSERT_TRUE(x != nullptr && x->isVisible());
  typeInto(*x, QString::number(x->value() + 0.5));
  runFor(100);
  ASSERT_TRUE(app->sceneModified());
  ShownWindows shown;
  // The entries a person finds enabled, in the menus' order; the recent
  // files' submenu has a test of its own.
  std::vector<std::pair<QString, QString>> entries;
  for (QAction* title : window->mainMenuBar()->actions())
    if (title->menu())
      for (QAction* entry : title->menu()->actions())
        if (!entry->isSeparator() && !entry->menu() && entry->isEnabled())
          entries.emplace_back(title->text().remove(QLatin1Char('&')), entry->text().remove(QLatin1Char('&')));
  for (const auto& [menu, text] : entries) {
    const QString name = menu + QStringLiteral(" > ") + text;
    SCOPED_TRACE(name.toStdString());
    // Quit ends the event loop (tested below); the scene's Undo is judged
    // by its own undo text.
    if (text == QStringLiteral("Quit")) continue;
    const bool undo = menu == QStringLiteral("Edit") && text.startsWith(QStringLiteral("Undo"));
    const auto found = expected.find(name);
    if (!undo && found == expected.end()) {
      ADD_FAILURE() << "no effect named for " << name.toStdString();
      continue;
    }
    QAction* action = menuAction(menu, text);
    // An earlier entry renamed the scene's Undo (its history changed).
    if (action == nullptr && undo) continue;
    ASSERT_NE(action, nullptr);
    const Before was = before(shown, *action);
    const bool checked = was.checked;
    const bool full = was.fullScreen;
    chooseFromMenuBar(menu, text);
    const EntryEffect effect = undo ? EntryEffect{E::UndoText, ""} : found->second;
    EXPECT_TRUE(waitForEffect(effect, shown, *action, was));
    if (effect.kind == E::Idle) {
      runFor(200);
      EXPECT_EQ(shown.titles.size(), was.windows) << name.toStdString() << " showed a window with nothing to act on";
    }
    // A check mark and the full screen go back, so the next entries start
    // from the same window.
    // (An entry may have taken another text meanwhile.)
    const QString now = action->text().remove(QLatin1Char('&'));
    if (action->isCheckable() && action->isChecked() != checked) chooseFromMenuBar(menu, now);
    if (window->isFullScreen() != full) chooseFromMenuBar(menu, now);
    const QDeadlineTimer restored(2000);
    while ((window->isFullScreen() != full || action->isChecked() != checked) && !restored.hasExpired()) runFor(20);
    EXPECT_EQ(window->isFullScreen(), full) << name.toStdString() << " left the full screen on";
    EXPECT_EQ(action->isChecked(), checked) << name.toStdString() << " kept its check mark";
  }
  QDir::setCurrent(folder);
}

TEST_F(WindowMenuAuditTest, ClosingTheWindowEndsTheScene) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(200);
  ASSERT_FALSE(app->sceneProps().filenameScene().isEmpty());
  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(app->sceneProps().filenameScene().isEmpty()) << "the scene was not closed";
  EXPECT_EQ(app->undoHistory().stack(false).count(), 0);
}

// File > Quit, chosen with the mouse, and Ctrl+Q each end the event loop
// with 0 while the scene is being drawn; the program then goes without a
// fault (the sanitizers watch its teardown).
TEST_F(WindowMenuAuditTest, QuittingFromTheFileMenuOrWithCtrlQEndsTheProgramCleanly) {
  for (const bool shortcut : {false, true}) {
    SCOPED_TRACE(shortcut ? "Ctrl+Q" : "File > Quit");
    if (!app) {
      ASSERT_TRUE(startApp());
      window = mainWindow();
      ASSERT_TRUE(window);
    }
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    runFor(200);
    QAction* quit = menuAction("File", "Quit");
    ASSERT_TRUE(quit);
    QMenu* file = nullptr;
    for (QMenu* menu : window->findChildren<QMenu*>())
      if (menu->actions().contains(quit)) file = menu;
    QMenuBar* bar = window->findChild<QMenuBar*>();
    ASSERT_TRUE(file && bar);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTimer::singleShot(100, window, [this, shortcut, bar, file, quit] {
      if (shortcut) {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : window, Qt::Key_Q, Qt::ControlModifier);
        return;
      }
      QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(file->menuAction()).center());
      QTimer::singleShot(200, file, [file, quit] {
        QTest::mouseClick(file, Qt::LeftButton, Qt::NoModifier, file->actionGeometry(quit).center());
      });
    });
    // A loop still running long after is a failure, not a hang.
    QTimer stillRunning;
    stillRunning.setSingleShot(true);
    QObject::connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    stillRunning.start(20000);
    const QPointer<TirselMainWindow> closed(window);
    EXPECT_EQ(QApplication::exec(), 0);
    // The window goes with the application, not before it.
    ASSERT_TRUE(closed);
    EXPECT_FALSE(closed->isVisible());
    EXPECT_TRUE(app->sceneProps().filenameScene().isEmpty()) << "the scene was not closed";
    app.reset();
    window = nullptr;
    renderer = nullptr;
    EXPECT_FALSE(mainWindow()) << "the window outlived the program";
  }
}

}  // namespace

namespace {

TEST_F(WindowMenuAuditTest, TheCreationBarsScatterButtonMakesAScatterObject) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(200);
  ASSERT_TRUE(app->editing());
  const size_t before = everyObject(app->editing()->objects()).size();
  QAction* scatter = nullptr;
  for (QAction* action : everyAction())
    if (action->text() == QStringLiteral("Create new Morvo Scatter object")) scatter = action;
  ASSERT_NE(scatter, nullptr);
  ASSERT_TRUE(scatter->isEnabled());
  choose(scatter);
  runFor(100);
  const std::vector<int32_t> objects = everyObject(app->editing()->objects());
  ASSERT_EQ(objects.size(), before + 1);
  const std::vector<int32_t> selected = app->editing()->objects().selectedObjects();
  ASSERT_EQ(selected.size(), 1u);
  const KUtils::CharString name = app->editing()->objects().objectName(selected[0]);
  ASSERT_NE(name.ptr(), nullptr);
  EXPECT_NE(std::string(name.ptr()).find("Scatter"), std::string::npos) << name.ptr();
}

}  // namespace

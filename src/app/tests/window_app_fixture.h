#pragma once
// The application with its main window shown on a private X display, on the
// program's own renderer: the tests reach it through the window's menus,
// dialogs and viewport as a user does.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEvent>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "app_fixture.h"
#include "gui/dialogs/message_box.h"
#include "gui/tirsel_main_window.h"
#include "gui/widgets/side_bar.h"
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

class WindowAppTest : public AppTest {
 protected:
  static void SetUpTestSuite() {
    display = new PrivateDisplay;
    const std::string name = display->start("1600x1000x24", "-br");
    qputenv("DISPLAY", name.c_str());
    startApplication("xcb");
  }
  static void TearDownTestSuite() {
    AppTest::TearDownTestSuite();
    delete display;
    display = nullptr;
  }

  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(QGuiApplication::platformName() == QLatin1String("xcb")) << "no private X display";
    writeQuickSettings();
    acceptAgreements();
    ASSERT_TRUE(startApp());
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
    return app->init();
  }
  void TearDown() override {
    app.reset();
    AppTest::TearDown();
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
  // Chooses that entry as a user does; a test failure when there is none.
  void trigger(const QString& menu, const QString& text) const {
    QAction* entry = menuAction(menu, text);
    ASSERT_TRUE(entry) << menu.toStdString() << " > " << text.toStdString();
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
  // The file dialog's answer: `path` chosen.
  static void chooseFile(const QString& path) {
    answerNextModal([path](QWidget& modal) {
      auto* dialog = qobject_cast<QFileDialog*>(&modal);
      ASSERT_TRUE(dialog) << modal.metaObject()->className();
      dialog->selectFile(path);
      QMetaObject::invokeMethod(dialog, "accept");
    });
  }
  // The message box's answer: `button` pressed; its text kept in `text`.
  static void pressButton(QMessageBox::StandardButton button, QString* text = nullptr) {
    answerNextModal([button, text](QWidget& modal) {
      auto* box = qobject_cast<QMessageBox*>(&modal);
      ASSERT_TRUE(box) << modal.metaObject()->className();
      if (text) *text = box->windowTitle() + QStringLiteral(": ") + box->text();
      auto* styled = qobject_cast<TirselMessageBox*>(box);
      QAbstractButton* pressed = styled ? styled->buttonWithCode(button) : box->button(button);
      ASSERT_TRUE(pressed) << "no button " << button;
      pressed->click();
    });
  }

  // Clicks the right side bar's tab `key`, as a user opens its page.
  void clickRightTab(const QString& key) {
    TirselSideBar* tabs = window->panelWidgets().rightTabs;
    const int tab = tabs->tabIndexForKey(key);
    ASSERT_GE(tab, 0) << key.toStdString();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(tab).center());
    runFor(50);
  }
  // With the window in front, clicks into `box`, selects its text and
  // types `text` and Return.
  void typeInto(QAbstractSpinBox& box, const QString& text) const {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(box.width() / 3, box.height() / 2));
    ASSERT_TRUE(box.hasFocus());
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&box, text);
    QTest::keyClick(&box, Qt::Key_Return);
  }

  // The running program (its idle ticks among its events) for about `ms` milliseconds.
  void runFor(int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents();
  }

  static inline PrivateDisplay* display = nullptr;
  TirselMainWindow* window = nullptr;
  ViewportRendering* renderer = nullptr;  // the application's
};

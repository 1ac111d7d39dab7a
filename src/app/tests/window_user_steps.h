#pragma once
// What a person does on the program's widgets under the window tests' own
// X display: clicks, typing, choices in lists and menus, answers to the
// dialogs that come up; and the watches that answer those dialogs.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "gui/dialogs/message_box.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/widgets/values/slider.h"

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

// The steps of a person at the screen; the window tests take them from here.
class WindowUserSteps {
 public:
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

  // Clicks the program's slider where its track holds `value`.
  static void clickSliderAt(TirselIntSlider& slider, int value) {
    const int r = slider.handleRadius();
    const double span = std::max(1, slider.maximum() - slider.minimum());
    const double x = r + double(value - slider.minimum()) / span * (slider.width() - 2 * r - 1);
    clickOn(slider, QPoint(static_cast<int>(std::lround(x)), slider.handleCentre().y()));
  }

  // The running program (its idle ticks among its events) for about `ms` milliseconds.
  void runFor(int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents();
  }

  static void typeIntoField(QWidget& field, const QString& text, Qt::Key done) {
    clickOn(field, QPoint(field.width() / 3, field.height() / 2));
    ASSERT_TRUE(field.hasFocus()) << field.metaObject()->className();
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&field, text);
    QTest::keyClick(&field, done);
  }

 protected:
  TirselMainWindow* window = nullptr;
};

// Where a person clicks check box `box`: on its indicator. A box stretched
// across a layout's column has its middle past its text, where a click
// does nothing.
inline QPoint checkBoxIndicator(const QCheckBox& box) {
  QStyleOptionButton option;
  option.initFrom(&box);
  return box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box).center();
}

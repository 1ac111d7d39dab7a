// The dialogs the menu bar opens on a private X display without a window
// manager: each shows in front of the main window (what the screen shows
// there is the dialog), takes the keys, and Escape typed into it closes
// it; opened again, it is in front again. Select Render Devices' Apply
// with nothing changed says nothing of a restart.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QPointer>
#include <QScreen>

#include <tuple>

#include "picture_difference.h"
#include "window_app_fixture.h"

namespace {

class WindowDialogsOnTopTest : public WindowAppTest {
 protected:
  WindowDialogsOnTopTest() { keepsApplication = true; }
  // The shown dialog titled `title`; null for none.
  static QDialog* shownDialog(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible() && dialog->windowTitle() == title)
        return dialog;
    return nullptr;
  }
  // What the screen shows where `widget` is.
  static QImage onScreen(const QWidget& widget) {
    const QPoint at = widget.mapToGlobal(QPoint());
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), widget.width(), widget.height()).toImage();
  }
};

TEST_F(WindowDialogsOnTopTest, EachDialogShowsInFrontAndEscapeClosesIt) {
  for (const auto& [menu, entry, title] :
       {std::tuple{"File", "Scene Stats...", "Scene stats"}, std::tuple{"Edit", "Preferences...", "Preferences"},
        std::tuple{"Edit", "Render Devices...", "Select Render Devices"},
        std::tuple{"Edit", "Mouse and Key Shortcuts...", "Mouse and Key Shortcuts"}}) {
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(std::string(title) + (round == 0 ? ", first" : ", again"));
      chooseFromMenuBar(QString::fromLatin1(menu), QString::fromLatin1(entry));
      QDialog* dialog = shownDialog(QString::fromLatin1(title));
      ASSERT_TRUE(dialog) << "no dialog";
      const QDeadlineTimer deadline(5000);
      while (QApplication::activeWindow() != dialog && !deadline.hasExpired()) runFor(20);
      EXPECT_EQ(QApplication::activeWindow(), dialog) << "the dialog does not take the keys";
      runFor(100);
      EXPECT_LT(cellDifference(onScreen(*dialog), dialog->grab().toImage()), 8.0) << "the dialog is not in front";
      QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : dialog;
      QTest::keyClick(keys, Qt::Key_Escape);
      const QDeadlineTimer closing(5000);
      while (dialog->isVisible() && !closing.hasExpired()) runFor(20);
      EXPECT_FALSE(dialog->isVisible()) << "Escape did not close it";
      if (dialog->isVisible()) dialog->close();
    }
  }
}

// Select Render Devices' Apply with the choice it showed (the automatic
// one, ticked off and on again) closes it with no word of a restart.
TEST_F(WindowDialogsOnTopTest, ApplyWithNothingChangedAsksForNoRestart) {
  chooseFromMenuBar(QStringLiteral("Edit"), QStringLiteral("Render Devices..."));
  QDialog* dialog = shownDialog(QStringLiteral("Select Render Devices"));
  ASSERT_TRUE(dialog);
  QCheckBox* automatic = nullptr;
  for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
    if (box->text() == QStringLiteral("Select automatically")) automatic = box;
  ASSERT_TRUE(automatic);
  ASSERT_TRUE(automatic->isChecked());
  clickOn(*automatic);
  clickOn(*automatic);
  ASSERT_TRUE(automatic->isChecked());
  QPushButton* apply = nullptr;
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("Apply")) apply = button;
  ASSERT_TRUE(apply);
  QString said;
  // A box that shows is read and closed.
  const QPointer<ShownDialogWatch> watch = new ShownDialogWatch([&said](QWidget& box) {
    if (auto* message = qobject_cast<QMessageBox*>(&box)) said = message->text();
    box.close();
  });
  qApp->installEventFilter(watch);
  if (apply->isEnabled()) clickOn(*apply);
  runFor(200);
  EXPECT_TRUE(said.isEmpty()) << said.toStdString();
  delete watch.data();
}

}  // namespace

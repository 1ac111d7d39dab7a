// The program's message boxes on a private X display show plain text: a
// shortcut typed in Mouse and Key Shortcuts (opened from the Edit menu)
// that another command holds asks in words and line breaks, no markup, and
// so does the render setup's note of a queue that lost a camera.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QTabWidget>
#include <QTableWidget>

#include "anim/camera_config.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/camera_lister/camera_tile.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/widgets/buttons/delete_tool_button.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowPlainMessagesTest : public WindowAppTest {};

TEST_F(WindowPlainMessagesTest, TheShortcutConflictQuestionIsPlainText) {
  chooseFromMenuBar(QStringLiteral("Edit"), QStringLiteral("Mouse and Key Shortcuts..."));
  QDialog* shortcuts = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(widget);
        dialog && dialog->isVisible() && dialog->windowTitle() == QStringLiteral("Mouse and Key Shortcuts"))
      shortcuts = dialog;
  ASSERT_TRUE(shortcuts);
  // Command 8's shortcut cell, on its tab; Ctrl+K belongs to Save New Camera.
  auto* tabs = shortcuts->findChild<QTabWidget*>();
  ASSERT_TRUE(tabs);
  QTableWidgetItem* cell = nullptr;
  for (int tab = 0; tab < tabs->count() && !cell; ++tab)
    for (QTableWidget* table : tabs->widget(tab)->findChildren<QTableWidget*>())
      for (int row = 0; row < table->rowCount() && !cell; ++row)
        if (QTableWidgetItem* item = table->item(row, 1); item && item->data(Qt::UserRole).toInt() == 8) {
          QTabBar* bar = tabs->tabBar();
          clickOn(*bar, bar->tabRect(tab).center());
          runFor(50);
          cell = item;
        }
  ASSERT_TRUE(cell);
  QTableWidget& table = *cell->tableWidget();
  table.scrollToItem(cell);
  clickOn(*table.viewport(), table.visualItemRect(cell).center());
  const QDeadlineTimer grabbed(5000);
  while (!QWidget::keyboardGrabber() && !grabbed.hasExpired()) runFor(20);
  ASSERT_TRUE(QWidget::keyboardGrabber()) << "the cell does not capture keys";
  QString asked;
  QRect boxAt;
  pressButton(QMessageBox::No, &asked, &boxAt);
  QTest::keyPress(QWidget::keyboardGrabber(), Qt::Key_K, Qt::ControlModifier);
  const QDeadlineTimer answered(5000);
  while (asked.isEmpty() && !answered.hasExpired()) runFor(20);
  EXPECT_TRUE(asked.startsWith(QStringLiteral("Shortcut conflict!: "))) << asked.toStdString();
  EXPECT_TRUE(asked.contains(QStringLiteral("\"Save New Camera\"."))) << asked.toStdString();
  EXPECT_TRUE(asked.contains(QStringLiteral("The shortcut \"Ctrl+K\""))) << asked.toStdString();
  // The box stands over the shortcuts dialog, not at the screen's corner.
  EXPECT_TRUE(shortcuts->frameGeometry().contains(boxAt.center()))
      << "box at " << boxAt.x() << "," << boxAt.y() << " over a dialog at " << shortcuts->frameGeometry().x() << ","
      << shortcuts->frameGeometry().y();
  EXPECT_TRUE(asked.contains(QLatin1Char('\n')));
  EXPECT_FALSE(asked.contains(QLatin1Char('<'))) << "markup shown as text: " << asked.toStdString();
  if (QWidget* grabber = QWidget::keyboardGrabber()) QTest::keyRelease(grabber, Qt::Key_K, Qt::ControlModifier);
  runFor(50);
}

// A still queued in the render setup (Tools > High Quality Render...) keeps
// a camera of its own; once that camera's tile is deleted from the Camera
// page, the setup opened again says the queue changed in words and line
// breaks (it showed raw "<b>" and "<br/>" tags).
TEST_F(WindowPlainMessagesTest, TheRenderQueueChangedNoteIsPlainText) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(300);
  chooseFromMenuBar(QStringLiteral("Tools"), QStringLiteral("High Quality Render..."));
  runFor(50);
  TirselRenderStartDialog* setup = window->renderStartDialog();
  ASSERT_TRUE(setup && setup->isVisible());
  clickOn(*setup->addToQueueButton);
  runFor(100);
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : setup, Qt::Key_Escape);
  runFor(50);
  ASSERT_FALSE(setup->isVisible());

  clickSideTab(false, QStringLiteral("Camera"));
  TirselCameraWidget* queued = nullptr;
  for (TirselCameraWidget* tile : window->cameraLister()->findChildren<TirselCameraWidget*>())
    if (tile->isVisible() && tile->cameraConfig()->objectName().endsWith(QStringLiteral("(render queue)")))
      queued = tile;
  ASSERT_NE(queued, nullptr) << "no tile of the queued still's camera";
  TirselDeleteToolButton* remove = queued->deleteCameraButton();
  clickOn(*remove);
  runFor(50);
  clickOn(*remove);
  // The program's own loop deletes the camera once the click is done.
  QTest::qWait(100);

  QString said;
  pressButton(QMessageBox::Ok, &said);
  chooseFromMenuBar(QStringLiteral("Tools"), QStringLiteral("High Quality Render..."));
  const QDeadlineTimer answered(5000);
  while (said.isEmpty() && !answered.hasExpired()) runFor(20);
  EXPECT_TRUE(said.startsWith(QStringLiteral("Render queue changed: "))) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("One camera was removed from the queue\nbecause it was removed"))) << said.toStdString();
  EXPECT_FALSE(said.contains(QLatin1Char('<'))) << "markup shown as text: " << said.toStdString();
}

}  // namespace

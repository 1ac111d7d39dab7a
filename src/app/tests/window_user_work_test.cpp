// The user's work in the main window on a private X display over the
// bundled sample, driven by the mouse and keyboard: an irreversible delete
// counts as a change that Quit asks about.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>

#include "gui/browsers/scene_outliner.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowUserWorkTest : public WindowAppTest {
 protected:
  void openSample() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    runFor(200);
  }
};

// The sphere's row deleted with the Delete key, its question answered Yes,
// is a change no undo takes back: File > Quit asks whether to save it, and
// Cancel keeps the window open.
TEST_F(WindowUserWorkTest, DeletingAnObjectInTheOutlinerMakesQuitAskAboutSaving) {
  openSample();
  const int32_t sphere = sceneObjectNamed("sphere");
  ASSERT_GE(sphere, 0);
  clickOutlinerRow(sphere);
  TirselTreeWidget& tree = window->sceneOutliner()->tree();
  ASSERT_TRUE(tree.hasFocus());
  QString confirmation;
  pressButton(QMessageBox::Yes, &confirmation);
  QTest::keyClick(&tree, Qt::Key_Delete);
  runFor(100);
  EXPECT_TRUE(confirmation.contains(QStringLiteral("irreversible"))) << confirmation.toStdString();
  ASSERT_LT(sceneObjectNamed("sphere"), 0);

  QString question;
  pressButton(QMessageBox::Cancel, &question);
  trigger("File", "Quit");
  runFor(100);
  EXPECT_TRUE(question.contains(QStringLiteral("The scene has been modified"))) << question.toStdString();
  EXPECT_TRUE(window->isVisible());
}

}  // namespace

/*
 * Runs the main window with dialogs supplied by the test and checks that choosing a menu entry
 * makes the matching dialog visible. The test fills a map with pointers to its own dialogs, the
 * window asks for them through the replaced dialogs seam, and the fixture keeps the map alive for
 * as long as the window may ask.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QObject>

#include <map>

#include "gui/main_window/window_dialogs.h"
#include "main_window_fixture.h"

namespace {

class KeptWindowDialogs final : public WindowDialogs {
 public:
  explicit KeptWindowDialogs(std::map<WindowDialog, QDialog*>& kept) : kept(kept) {}
  // Looks in the map at the time of the call, so the test can change the entries after the window
  // is built. A kind the map lacks gives null.
  QDialog* dialog(WindowDialog which) override {
    const auto found = kept.find(which);
    return found == kept.end() ? nullptr : found->second;
  }

 private:
  std::map<WindowDialog, QDialog*>& kept;
};

class MainWindowDialogs : public gui_test::MainWindowTest {
 protected:
  // The window is a member of the base class and would otherwise be destroyed after this class's
  // map, which the window's dialogs object still refers to.
  ~MainWindowDialogs() override { window.reset(); }
  std::map<WindowDialog, QDialog*> kept;
};

TEST_F(MainWindowDialogs, TheMenuEntriesShowTheirDialogsAndTheShortcutsOneCentred) {
  QDialog stats, preferences, shortcuts;
  shortcuts.resize(300, 200);
  kept = {{WindowDialog::SceneStats, &stats}, {WindowDialog::Preferences, &preferences},
          {WindowDialog::KeyShortcuts, &shortcuts}};
  WindowSeams seams = scriptedSeams();
  seams.dialogs = std::make_unique<KeptWindowDialogs>(kept);
  TirselMainWindow& main = makeWindow(std::move(seams));
  main.show();
  main.setGeometry(100, 80, 1000, 600);
  int optionsShown = 0;
  const QObject scope;  // ends the connection below with the local it writes
  QObject::connect(&main, &TirselMainWindow::dialogOptionsActivated, &scope, [&optionsShown] { ++optionsShown; });
  QMenu* file = main.mainMenuBar()->actions()[0]->menu();
  QMenu* edit = main.mainMenuBar()->actions()[1]->menu();

  menuEntry(file, "Scene S&tats...")->trigger();
  EXPECT_TRUE(stats.isVisible());
  menuEntry(edit, "&Preferences...")->trigger();
  EXPECT_TRUE(preferences.isVisible());
  EXPECT_EQ(optionsShown, 1);
  EXPECT_FALSE(menuEntry(edit, "Render &Devices...")->isEnabled());  // none offered
  menuEntry(edit, "Mouse and Key &Shortcuts...")->trigger();
  EXPECT_TRUE(shortcuts.isVisible());
  // Half the window less half the dialog: 500 - 150 = 350 to the right of the window's position
  // and 300 - 100 = 200 below it.
  EXPECT_EQ(shortcuts.pos(), QPoint(main.x() + 500 - 150, main.y() + 300 - 100));
}

}  // namespace

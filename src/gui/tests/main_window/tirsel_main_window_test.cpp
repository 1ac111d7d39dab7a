/*
 * Drives a whole main window through closing, saving its state, status messages, shortcuts and
 * undo texts. makeWindow creates the window, which the base fixture keeps until `window.reset()`
 * destroys it, and destroying it is what writes the settings file. Message boxes do not wait for a
 * person: a test queues answers in `boxAnswers` and reads what was asked from `boxes`. Requests to
 * the application are counted in `calls`, while `host` sets what the application reports. The last
 * test saves pictures of the windows.
 */
#include "gui/main_window/tirsel_main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QObject>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <array>
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "gui/panels/status/status_strip.h"
#include "main_window_fixture.h"
#include "test_paths.h"

namespace {

class TirselMainWindowTest : public gui_test::MainWindowTest {};

TEST_F(TirselMainWindowTest, AnUnmodifiedSceneClosesWithoutAQuestion) {
  TirselMainWindow& main = makeWindow();
  main.show();
  EXPECT_TRUE(main.close());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(calls.quits, 1);
}

TEST_F(TirselMainWindowTest, TheCloseQuestionDecidesWhetherTheWindowCloses) {
  struct CloseCase {
    QMessageBox::StandardButton answer;
    bool saveSucceeds;
    bool closes;
    int saves;
  };
  // Saving goes beside the scene, without a dialog.
  host.scene.setFilenameScene(existingFile("scene.klscene"));
  // A failed save counts as a refusal to close, as do Cancel and a box closed without a button.
  // Just two of the five cases let the window go: Discard, and Save when the saving succeeds.
  for (const CloseCase& close : {CloseCase{QMessageBox::Cancel, true, false, 0},
                                 CloseCase{QMessageBox::NoButton, true, false, 0},
                                 CloseCase{QMessageBox::Save, false, false, 1},
                                 CloseCase{QMessageBox::Save, true, true, 1},
                                 CloseCase{QMessageBox::Discard, true, true, 0}}) {
    // The counts below are compared as totals, so what the previous case recorded has to be
    // cleared first.
    calls = {};
    boxes.clear();
    host.modified = true;
    host.saveSucceeds = close.saveSucceeds;
    boxAnswers = {close.answer};
    TirselMainWindow& main = makeWindow();
    main.show();
    EXPECT_EQ(main.close(), close.closes) << close.answer;
    EXPECT_EQ(main.isVisible(), !close.closes) << close.answer;
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[0].title, "Morvo Pellorn");
    EXPECT_EQ(boxes[0].text, "The scene has been modified.\nDo you want to save your changes to a .pellorn file?");
    EXPECT_EQ(boxes[0].buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    EXPECT_EQ(calls.saves, close.saves) << close.answer;
    EXPECT_EQ(calls.quits, close.closes ? 1 : 0) << close.answer;
    EXPECT_TRUE(dialogs.empty());
  }
}

TEST_F(TirselMainWindowTest, InConsoleModeClosingNeverAsks) {
  host.console = true;
  // The scene is marked as modified so that console mode alone can explain why no question
  // appears.
  host.modified = true;
  TirselMainWindow& main = makeWindow();
  main.show();
  EXPECT_TRUE(main.close());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(TirselMainWindowTest, TheWindowTakesTheSizeOfItsScreenBeforeTheSavedState) {
  struct ScreenCase {
    QPoint at;
    QSize size;
  };
  for (const ScreenCase& screen : {ScreenCase{{100, 100}, {1240, 680}}, ScreenCase{{2000, 100}, {1880, 1000}}}) {
    // The order matters: destroying the old window writes the file, so the file is removed
    // afterwards. The other way round, the next window would find a saved size and not take the
    // one that fits its screen.
    window.reset();  // its state is written
    QFile::remove(pellornIniPath());
    TirselMainWindow& main = makeWindow();
    main.move(screen.at);
    main.show();
    // The second screen begins at x = 1900. This confirms that the window really landed on the
    // screen the case is about before its size is judged.
    ASSERT_EQ(main.screen()->geometry().left(), screen.at.x() < 1900 ? 0 : 1900);
    main.finishInitialization();
    EXPECT_EQ(main.size(), screen.size) << screen.at.x();
  }
}

TEST_F(TirselMainWindowTest, TheSavedStateIsWrittenWithTheWindowAndReadBackByTheNext) {
  {
    TirselMainWindow& main = makeWindow();
    main.show();
    main.finishInitialization();
    main.resize(900, 650);  // above the least size the side pages ask
    main.move(50, 40);
    main.dialogLocations().saveImage = "/renders";
    // Destroying the window writes its state. `main` refers to nothing after this, which is why
    // the block ends here.
    window.reset();
  }
  QSettings ini(pellornIniPath(), QSettings::IniFormat);
  EXPECT_EQ(ini.value("WindowState/Size").toSize(), QSize(900, 650));
  TirselMainWindow& next = makeWindow();
  next.show();
  next.finishInitialization();
  EXPECT_EQ(next.size(), QSize(900, 650));
  EXPECT_EQ(next.pos(), QPoint(50, 40));
  EXPECT_EQ(next.dialogLocations().saveImage, "/renders");
}

TEST_F(TirselMainWindowTest, WithAutoSaveOffClosingLeavesTheFileAsItWas) {
  {
    // The inner block closes the file, so its text is on disk before the window is made.
    QFile file(pellornIniPath());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Preferences]\nautoSaveIniFile=false\n");
  }
  props.setAutoSaveIniFile(false);
  TirselMainWindow& main = makeWindow();
  main.show();
  main.close();
  window.reset();
  QFile file(pellornIniPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The comparison covers the whole content, so even one added group or a changed line ending
  // would fail.
  EXPECT_EQ(file.readAll(), "[Preferences]\nautoSaveIniFile=false\n");
}

TEST_F(TirselMainWindowTest, StatusTipsShowInTheStatusBarAndNoPopUpMenuIsOffered) {
  TirselMainWindow& main = makeWindow();
  QStatusTipEvent tip("Opens a scene");
  EXPECT_TRUE(QCoreApplication::sendEvent(&main, &tip));
  EXPECT_EQ(main.statusStrip()->statusBar()->currentMessage(), "Opens a scene");
  // A null menu means that a right click on a toolbar or dock area offers no list for hiding them.
  EXPECT_EQ(main.createPopupMenu(), nullptr);
}

TEST_F(TirselMainWindowTest, TheErrorCounterOpensTheLogOnErrorsOnly) {
  TirselMainWindow& main = makeWindow();
  main.show();
  int clears = 0;
  const QObject scope;  // ends the connection below with the local it writes
  QObject::connect(&main, &TirselMainWindow::requestClearWarningAndErrorCounters, &scope, [&clears] { ++clears; });
  main.onWarningOrErrorChange(2, 1);
  EXPECT_TRUE(main.statusStrip()->errorsButton()->isVisible());
  // The log dialog is opened by the first click and kept: the warnings button below must bring up
  // the same object with a wider level mask, errors and warnings together.
  main.statusStrip()->errorsButton()->click();
  DebugLogDialog* log = main.debugLogDialog();
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(log->isVisible());
  EXPECT_EQ(host.log.logManager().levelMask(), LogManager::kError);
  main.statusStrip()->warningsButton()->click();
  EXPECT_EQ(main.debugLogDialog(), log);
  EXPECT_EQ(host.log.logManager().levelMask(), LogManager::kWarning | LogManager::kError);
  // The strip's signal has to come out again as the window's own signal, once per request.
  Q_EMIT main.statusStrip()->clearCountersRequested();
  EXPECT_EQ(clears, 1);
}

TEST_F(TirselMainWindowTest, TheHostIndicatorFollowsTheConnectedHost) {
  TirselMainWindow& main = makeWindow();
  main.show();
  // Kind 7 gives the Cinema 4D tooltip, and 0 hides the label again. The label changes when the
  // update function is called, not when the host's value does.
  host.hostKind = 7;
  main.updateLiveLinkHostIndicator();
  EXPECT_EQ(main.statusStrip()->liveLinkHostLabel()->toolTip(), "Live Link with Cinema 4D");
  EXPECT_TRUE(main.statusStrip()->liveLinkHostLabel()->isVisible());
  host.hostKind = 0;
  main.updateLiveLinkHostIndicator();
  EXPECT_FALSE(main.statusStrip()->liveLinkHostLabel()->isVisible());
}

}  // namespace

namespace {

TEST_F(TirselMainWindowTest, AShortcutAppliedTwiceShowsOneKeyAndZeroRemovesIt) {
  TirselMainWindow& main = makeWindow();
  QAction render("&High Quality Render...");
  render.setToolTip("High Quality Render");
  main.addCommandAction(36, &render);
  // 0x4000052 is Ctrl (0x4000000) plus the key code of R (0x52). The second call must replace the
  // "[...]" part of the tooltip, not append another, and binding 0 must restore the plain tooltip.
  main.applyShortcut(36, 0x4000052);
  main.applyShortcut(36, 0x4000052);
  EXPECT_EQ(render.shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
  EXPECT_EQ(render.toolTip(), "High Quality Render [" + QKeySequence(Qt::CTRL | Qt::Key_R).toString(QKeySequence::NativeText) + "]");
  main.applyShortcut(36, 0);
  EXPECT_TRUE(render.shortcut().isEmpty());
  EXPECT_EQ(render.toolTip(), "High Quality Render");
  main.applyShortcut(35, 0x4000043);  // no action: nothing happens
}

TEST_F(TirselMainWindowTest, RestoredBindingsReachTheirActions) {
  {
    QFile file(pellornIniPath());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Shortcuts]\nShortcutKey_RenderSetup=134217810\n");  // Alt+R
  }
  TirselMainWindow& main = makeWindow();
  QAction render("&High Quality Render...");
  main.addCommandAction(36, &render);
  main.restoreWindowState();
  EXPECT_EQ(render.shortcut(), QKeySequence(Qt::ALT | Qt::Key_R));
  // 134217810 in the file is 0x8000052, Alt (0x8000000) plus R (0x52). The binding table and the
  // action both have to receive it.
  EXPECT_EQ(host.bindings[36], 0x8000052);
}

TEST_F(TirselMainWindowTest, UndoAndRedoActionsNameWhatTheyWouldDo) {
  TirselMainWindow& main = makeWindow();
  std::array<QAction, 4> actions;
  // Ids 30 to 33 land in slots 0 to 3: undo, redo, undo camera, redo camera. The boolean passed
  // below chooses the pair, false for the first two and true for the camera ones.
  for (int id = 30; id <= 33; ++id) main.addCommandAction(id, &actions[static_cast<size_t>(id - 30)]);
  main.updateUndoRedoActions(0, false, "", "");
  main.updateUndoRedoActions(0, true, "", "");
  EXPECT_EQ(actions[0].text(), "&Undo ");
  EXPECT_EQ(actions[1].text(), "&Redo ");
  EXPECT_EQ(actions[2].text(), "Undo Camera");
  EXPECT_EQ(actions[3].text(), "Redo Camera");
  for (const QAction& action : actions) EXPECT_FALSE(action.isEnabled());

  // A first argument of 1 reports that something was just undone. "Move" is then the next step to
  // undo, while "Rotate" is the step that was undone and can be redone, so it is the one named in
  // the status bar. With 2 it is the other way round, and the message names the undo step.
  main.updateUndoRedoActions(1, false, "Move", "Rotate");
  EXPECT_EQ(actions[0].text(), "&Undo Move");
  EXPECT_TRUE(actions[1].isEnabled());
  EXPECT_EQ(main.statusStrip()->statusBar()->currentMessage(), "Undo Rotate");
  main.updateUndoRedoActions(2, true, "Camera Move", "");
  EXPECT_EQ(actions[2].text(), "Undo Camera Move");
  EXPECT_EQ(actions[3].text(), "Redo Camera");
  EXPECT_EQ(main.statusStrip()->statusBar()->currentMessage(), "Redo Camera Move");
  // The old message is removed first, or the check below would read the text left by the previous
  // call. A name that is blank must not produce a message of its own.
  main.statusStrip()->statusBar()->clearMessage();
  main.updateUndoRedoActions(1, false, "", " ");
  EXPECT_TRUE(main.statusStrip()->statusBar()->currentMessage().isEmpty());
}

// How many colours a picture holds, up to `enough`.
int coloursIn(const QImage& picture, int enough) {
  std::set<QRgb> colours;
  // The limit is tested once per row, so the result can exceed `enough`. The caller asks just
  // whether there are more than 4 colours, which this answers without scanning the rest of the
  // picture.
  for (int y = 0; y < picture.height() && static_cast<int>(colours.size()) < enough; ++y)
    for (int x = 0; x < picture.width(); ++x) colours.insert(picture.pixel(x, y));
  return static_cast<int>(colours.size());
}

TEST_F(TirselMainWindowTest, TheWindowAndItsDebugLogArePicturedForAPersonToLookAt) {
  // The entries are added before the window exists, so the dialog has to show what was logged
  // earlier as well as what arrives while it is open.
  host.log.add("Loaded 'sample' | 1 Lights | 6 Nodes\n", LogManager::kInfo);
  host.log.add("Texture '<wood>.png' not found\n", LogManager::kWarning);
  host.log.add("Device lost\n", LogManager::kError);
  TirselMainWindow& main = makeWindow();
  main.show();
  main.finishInitialization();
  main.onWarningOrErrorChange(1, 1);
  main.showStatusMessage("Scene ready.", 0);
  main.showDebugLog();
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  const QImage window = main.grab().toImage();
  const QImage log = main.debugLogDialog()->grab().toImage();
  EXPECT_TRUE(window.save(QString(PELLORN_SHOTS_DIR) + "/main_window_offscreen.png"));
  EXPECT_TRUE(log.save(QString(PELLORN_SHOTS_DIR) + "/debug_log_offscreen.png"));
  main.showAbout();
  EXPECT_TRUE(main.aboutDialog()->grab().toImage().save(QString(PELLORN_SHOTS_DIR) + "/about_offscreen.png"));
  // A blank picture would hold a single colour, so more than four shows that text was really
  // drawn.
  EXPECT_GT(coloursIn(log, 8), 4) << "see " << PELLORN_SHOTS_DIR << "/debug_log_offscreen.png";
  // The angle brackets must reach the reader as characters; taken as markup, "<wood>" would vanish
  // from the text.
  EXPECT_TRUE(main.debugLogDialog()->textView()->toPlainText().contains("Texture '<wood>.png' not found"));
}

}  // namespace

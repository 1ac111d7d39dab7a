/*
 * Checks the main menu bar: the full list of its entries against a text file, and what the entries
 * do for quitting, default settings, opening, importing and recent files. The fixture stands in
 * for the user and the host: tests queue answers in boxAnswers and fileAnswers before they trigger
 * an entry, since the entry asks at once. They then read boxes and dialogs for what was asked, and
 * calls for what was carried out. These lists grow through a test, so counts include earlier steps
 * unless the list was cleared.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QStatusBar>
#include <QTimer>

#include <map>

#include "gui/files/import_file_filters.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/panels/status/status_strip.h"
#include "main_window_fixture.h"
#include "test_paths.h"

namespace {

class MainWindowMenus : public gui_test::MainWindowTest {
 protected:
  // Every menu with its entries: text, icon resource, key, shortcut
  // command id, check and enabled states; one line each.
  static QString dumpMenus(const TirselMainWindow& main) {
    // Turns the table of command ids round, so that an entry's id can be found from its action.
    // Ids with no action are left out.
    std::map<const QAction*, int> commands;
    for (int id = 1; id < kShortcutSlots; ++id)
      if (const QAction* action = main.commandAction(id)) commands[action] = id;
    QString dump;
    // Adds one line for an entry, with parts that do not apply left out, such as "  &Dalmo Session
    // icon=:/res/icons/browse.svg". An entry that opens a submenu starts with "> ", and the
    // submenu's own entries are not listed. A separator is only "--".
    const auto entry = [&](const QAction* action, const QString& indent) {
      if (action->isSeparator()) {
        dump += indent + "--\n";
        return;
      }
      dump += indent + (action->menu() ? "> " : "") + action->text();
      if (const QString icon = action->property(kIconPathProperty).toString(); !icon.isEmpty()) dump += " icon=" + icon;
      if (!action->shortcut().isEmpty()) dump += " key=" + action->shortcut().toString(QKeySequence::PortableText);
      if (const auto found = commands.find(action); found != commands.end())
        dump += " id=" + QString::number(found->second);
      if (action->isCheckable()) dump += action->isChecked() ? " checked" : " unchecked";
      if (!action->isEnabled()) dump += " disabled";
      dump += "\n";
    };
    // Takes every entry of the bar to be a menu; one without a menu would be a null pointer here.
    for (const QAction* top : main.mainMenuBar()->actions()) {
      dump += top->text() + "\n";
      for (const QAction* action : top->menu()->actions()) entry(action, "  ");
    }
    return dump;
  }

  // Reads the expected text, which is written for the case with the Dalmo entry. Without it that
  // one line is cut out, so the text given here must match the file's line exactly, with its
  // indent and line end, or nothing is removed.
  static QString expectedMenus(bool dalmo) {
    QFile file(QString(PELLORN_GUI_TEST_DATA) + "/main_menus.txt");
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot be
    // used in a function that returns one.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    if (!dalmo) text.remove("  &Dalmo Session icon=:/res/icons/browse.svg\n");
    return text;
  }
};

TEST_F(MainWindowMenus, EveryMenuHoldsItsEntriesInOrder) {
  for (const bool dalmo : {true, false}) {
    // Set before the window is built, so that the menus are made with or without the entry.
    props.setDalmoEnabled(dalmo);
    TirselMainWindow& main = makeWindow();
    main.restoreWindowState();  // the default bindings reach the actions
    const QString dump = dumpMenus(main);
    // Compared as std::string, which gtest prints as readable text when the two differ.
    EXPECT_EQ(dump.toStdString(), expectedMenus(dalmo).toStdString()) << "dalmoEnabled " << dalmo;
  }
}

TEST_F(MainWindowMenus, StartingTheServerWithTheApplicationFollowsTheSetting) {
  TirselMainWindow& main = makeWindow();
  QAction* entry = menuEntry(main.mainMenuBar()->actions()[5]->menu(), "St&art Server on Application Start");
  ASSERT_NE(entry, nullptr);
  int changes = 0;
  const QObject scope;  // ends the connection below with the local it writes
  QObject::connect(&props, &AppProps::startLiveLinkServerWithAppChanged, &scope, [&changes] { ++changes; });
  // Reads the stored value instead of assuming one, so the test holds whichever way the setting
  // starts. Two triggers bring it back to that value and report two changes.
  const bool stored = props.startLiveLinkServerWithApp();
  EXPECT_EQ(entry->isChecked(), stored);
  entry->trigger();
  entry->trigger();
  EXPECT_EQ(props.startLiveLinkServerWithApp(), stored);
  EXPECT_EQ(changes, 2);
  props.setStartLiveLinkServerWithApp(!stored);
  EXPECT_EQ(entry->isChecked(), !stored);
  EXPECT_EQ(changes, 3);  // the check mark did not change it again
}

// Quit asks about unsaved changes as closing the window does: Cancel keeps
// the program running, Discard ends the event loop with 0.
TEST_F(MainWindowMenus, QuitAsksAboutUnsavedChangesBeforeEndingTheEventLoop) {
  host.modified = true;
  TirselMainWindow& main = makeWindow();
  main.show();
  // Quit is taken as the last entry of the first menu; the text check below stops the test before
  // it can trigger another entry.
  QAction* quit = main.mainMenuBar()->actions()[0]->menu()->actions().last();
  ASSERT_EQ(quit->text(), "&Quit");
  boxAnswers = {QMessageBox::Cancel};
  quit->trigger();
  ASSERT_EQ(boxes.size(), 1U);
  EXPECT_EQ(boxes[0].text, "The scene has been modified.\nDo you want to save your changes to a .pellorn file?");
  EXPECT_TRUE(main.isVisible());
  EXPECT_EQ(calls.quits, 0);
  boxAnswers = {QMessageBox::Discard};
  // Quitting has no effect on an event loop that has not started yet, so the entry is triggered
  // from a timer that fires once exec is running.
  QTimer::singleShot(0, quit, &QAction::trigger);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(boxes.size(), 2U);
  EXPECT_EQ(calls.quits, 1);
}

TEST_F(MainWindowMenus, TheDefaultSceneSettingsAreSavedAndResetAfterAQuestion) {
  const QString defaults = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/defaults.pellorn";
  // A file left by an earlier run would make the first reset below take the other path.
  QFile::remove(defaults);
  TirselMainWindow& main = makeWindow();
  QMenu* edit = main.mainMenuBar()->actions()[1]->menu();
  QAction* save = menuEntry(edit, "Save Scene Settings as Default");
  QAction* reset = menuEntry(edit, "Reset Default Scene Settings");
  ASSERT_TRUE(save && reset);

  // Declining the question must leave the settings unsaved.
  boxAnswers = {QMessageBox::No};
  save->trigger();
  EXPECT_EQ(calls.defaultsSaved, 0);
  host.saveSucceeds = false;
  // Yes answers the question and Ok closes the report of the failed save. With the declined
  // question before them that makes three boxes: index 1 is the second question and index 2 the
  // report.
  boxAnswers = {QMessageBox::Yes, QMessageBox::Ok};
  save->trigger();
  EXPECT_EQ(calls.defaultsSaved, 1);
  ASSERT_EQ(boxes.size(), 3U);
  EXPECT_EQ(boxes[1].title, "Confirm Settings Overwrite");
  EXPECT_EQ(boxes[1].buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(boxes[2].text, "Failed to write settings");

  // Starts the count afresh, so that index 0 below is the first box of the reset.
  boxes.clear();
  boxAnswers = {QMessageBox::Yes};
  reset->trigger();  // no defaults file: nothing more to say
  ASSERT_EQ(boxes.size(), 1U);
  EXPECT_EQ(boxes[0].title, "Confirm Settings Reset");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(defaults).absolutePath()));
  QFile file(defaults);
  // Opening for writing creates the file; it can stay empty, as the reset only has to remove it.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  boxAnswers = {QMessageBox::Yes};
  reset->trigger();
  EXPECT_FALSE(QFile::exists(defaults));
  // One question for each of the two resets, so a reset that succeeds shows no further box.
  EXPECT_EQ(boxes.size(), 2U);
}

TEST_F(MainWindowMenus, TheOpenDialogsStartInTheSceneFolderAndRememberTheirOwn) {
  const QString scene = existingFile("scenes/first.klscene");
  const QString other = existingFile("other/second.pellorn");
  host.scene.setFilenameScene(scene);
  TirselMainWindow& main = makeWindow();
  // An empty name stands for a cancelled dialog.
  fileAnswers = {""};
  EXPECT_FALSE(main.openSceneDialog());
  fileAnswers = {other};
  // Hidden so that the check below can tell that opening a file shows the window.
  main.hide();
  EXPECT_TRUE(main.openSceneDialog());
  EXPECT_TRUE(main.isVisible());  // before the scene loads
  fileAnswers = {""};
  // Called only to see which folder the dialog offers after a file has been chosen.
  main.openSceneDialog();
  ASSERT_EQ(dialogs.size(), 3U);
  EXPECT_EQ(dialogs[0].caption, "Open scene file");
  EXPECT_EQ(dialogs[0].folder, QFileInfo(scene).path());
  EXPECT_EQ(dialogs[0].filter,
            "Scenes (" + sceneFileFilters().join(' ') + ");;Files (" + importFileFilters().join(' ') + ")");
  // The "Files" list names each format once, Quake III archives among them.
  const QString listed = dialogs[0].filter.section(";;Files (", 1);
  // Looks only at the part after the "Files" label, since *.klscene also appears among the scenes
  // before it.
  for (const char* pattern : {"*.klscene", "*.pk3", "*.obj"}) EXPECT_EQ(listed.count(pattern), 1) << pattern;
  EXPECT_EQ(dialogs[1].folder, QFileInfo(scene).path());  // a cancel remembers nothing
  EXPECT_EQ(dialogs[2].folder, QFileInfo(other).path());
  EXPECT_EQ(calls.opened, std::vector<QString>{other});

  dialogs.clear();
  fileAnswers = {other};
  main.onFileImport(nullptr);
  fileAnswers = {""};
  main.onFileImport(nullptr);
  ASSERT_EQ(dialogs.size(), 2U);
  EXPECT_EQ(dialogs[0].caption, "Import file");
  EXPECT_EQ(dialogs[0].filter, "Files (" + importFileFilters().join(' ') + ")");
  // Importing remembers its folder apart from opening: although the open dialog has moved on to
  // the other folder, the first import still starts beside the scene.
  EXPECT_EQ(dialogs[0].folder, QFileInfo(scene).path());
  EXPECT_EQ(dialogs[1].folder, QFileInfo(other).path());
  EXPECT_EQ(calls.imported, std::vector<std::string>{other.toStdString()});
}

TEST_F(MainWindowMenus, TheImportPatternsTakeTheUsdFormatsOnlyWhenAsked) {
  const QStringList plain = importFileFiltersFor(false);
  const QStringList experimental = importFileFiltersFor(true);
  EXPECT_EQ(plain.size(), 13);
  // The four USD patterns are the whole difference, 13 + 4 = 17. They go in at index 5 and not at
  // the end, so the first and last patterns stay the same in both lists.
  EXPECT_EQ(experimental.size(), 17);
  EXPECT_EQ(plain.first(), "*.klscene");
  EXPECT_EQ(experimental.mid(5, 4), QStringList({"*.usd", "*.usdc", "*.usda", "*.usdz"}));
  EXPECT_EQ(plain.last(), "*.pk3");
  EXPECT_EQ(plain.count("*.klscene"), 1);
}

// With the switch that opens USD files as scenes the open dialog's "Scenes"
// filter names them: it offered no .usd file until the filter was changed.
TEST_F(MainWindowMenus, TheScenesFilterNamesUsdFilesWhenTheyOpenAsScenes) {
  // The scene's own two formats stay in front, and the USD patterns follow them.
  EXPECT_EQ(sceneFileFiltersFor(false), QStringList({"*.klscene", "*.pellorn"}));
  EXPECT_EQ(sceneFileFiltersFor(true), QStringList({"*.klscene", "*.pellorn", "*.usd", "*.usdc", "*.usda", "*.usdz"}));
}

TEST_F(MainWindowMenus, ANamedSceneFileTitlesTheWindowAndJoinsTheRecentFiles) {
  const QString first = existingFile("first.klscene");
  const QString second = existingFile("second.klscene");
  const QString test = existingFile("test.klscene");
  TirselMainWindow& main = makeWindow();
  host.scene.setFilenameScene(first);
  host.scene.setFilenameScene(second);
  EXPECT_EQ(main.windowTitle(), "Morvo Pellorn - second.klscene");
  // A test scene still gives the window its title but is kept out of the recent files. The home
  // page is closed for all three files, the test scene included.
  host.scene.setIsTestScene(true);
  host.scene.setFilenameScene(test);
  EXPECT_EQ(main.windowTitle(), "Morvo Pellorn - test.klscene");
  // The newest file comes first.
  EXPECT_EQ(main.recentFileLists()[0].files, QStringList({second, first}));
  EXPECT_EQ(calls.homeClosed, 3);
  host.scene.setFilenameScene("");
  EXPECT_EQ(main.windowTitle(), "Morvo Pellorn");

  const QAction* recentEntry = menuEntry(main.mainMenuBar()->actions()[0]->menu(), "R&ecent Files");
  ASSERT_NE(recentEntry, nullptr);
  QMenu* recent = recentEntry->menu();
  ASSERT_EQ(recent->actions().size(), 2);
  EXPECT_EQ(recent->actions()[1]->text(), "first.klscene");
  EXPECT_EQ(recent->actions()[1]->toolTip(), first);
  // The entry opens what is at its place when it is chosen.
  main.recentFileLists()[0].files = {second, test};
  // Index 1 was labelled first.klscene when the menu was made, but the list now has test.klscene
  // there, and that is the file opened.
  recent->actions()[1]->trigger();
  EXPECT_EQ(calls.opened, std::vector<QString>{test});
}

}  // namespace

TEST_F(MainWindowMenus, InConsoleModeAQuestionIsStillAskedAndAReportOnlyPrinted) {
  host.console = true;
  TirselMainWindow& main = makeWindow();
  QAction* save = menuEntry(main.mainMenuBar()->actions()[1]->menu(), "Save Scene Settings as Default");
  ASSERT_TRUE(save);
  host.saveSucceeds = false;
  // Only the question has an answer queued, because the report of the failed save must not open a
  // box in console mode.
  boxAnswers = {QMessageBox::Yes};
  save->trigger();
  EXPECT_EQ(calls.defaultsSaved, 1);
  ASSERT_EQ(boxes.size(), 1U);  // the failure report printed, not shown
  EXPECT_EQ(boxes[0].title, "Confirm Settings Overwrite");
}

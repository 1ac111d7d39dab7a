/*
 * Saves window state to a settings file and restores it, checking position, size, shortcuts,
 * folders and recent files on the way. The fixture holds the settings, bindings, folders and lists
 * that persistence hands to both directions, so a test changes them, saves, clears or replaces
 * them, restores and looks at the same members again. Tests of particular file contents write the
 * text themselves through writeIni. Two screens are set up because a saved position counts only if
 * it still falls on one of them.
 */
#include "gui/main_window/window_state.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "gui/widgets/render/resolution_combo_box.h"
#include "gui/widgets/render/resolution_widget.h"
#include "gui_test_app.h"
#include "props/app_props.h"

namespace {

class WindowStateTest : public gui_test::TwoScreenGuiTest {
 protected:
  WindowStateTest() {
    // The second value names the group in which a list is stored in the settings file.
    lists[0] = {{}, "RecentFiles"};
    lists[1] = {{}, "RecentLUTs"};
  }

  QString iniPath() const { return dir.filePath(iniName); }
  WindowPersistence persistence(QWidget& window) {
    // The callback records which command ids were applied, so a test can tell a binding read from
    // the file from a default that was left alone.
    return {window, props, bindings, [this](int id) { applied.push_back(id); }, folders, lists};
  }
  void save(QWidget& window) {
    // The local QSettings writes its changes out when it is destroyed at the end of the function,
    // so the file can be read as soon as save returns.
    QSettings ini(iniPath(), QSettings::IniFormat);
    saveWindowState(ini, persistence(window));
  }
  void restore(QWidget& window) {
    QSettings ini(iniPath(), QSettings::IniFormat);
    restoreWindowState(ini, persistence(window));
  }
  void writeIni(const QByteArray& text) {
    QFile file(iniPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  // A file that is missing or cannot be opened gives an empty array, which makes the comparing
  // check fail rather than stop the test.
  QByteArray iniText() const {
    QFile file(iniPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir dir;
  QString iniName = QStringLiteral("pellorn.ini");
  AppProps props;
  ShortcutBindings bindings = defaultShortcutBindings(0);
  std::vector<int> applied;
  DialogLocations folders;
  std::array<TirselRecentFiles, 2> lists;
};

TEST_F(WindowStateTest, TheWindowComesBackWhereItsFrameWasWithItsSize) {
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  QWidget window;
  window.resize(800, 500);
  window.move(300, 200);
  window.show();
  // Without a frame, pos() and the geometry's corner would be equal, and mixing the two up would
  // go unnoticed.
  ASSERT_NE(window.geometry().topLeft(), window.pos()) << "the window needs a frame";
  save(window);
  // Saved and restored twice: a window that crept would have moved by its
  // frame each time.
  for (int start = 0; start < 2; ++start) {
    QWidget next;
    next.show();
    restore(next);
    EXPECT_EQ(next.size(), QSize(800, 500));
    EXPECT_EQ(next.pos(), QPoint(300, 200)) << "start " << start;
    save(next);
  }
}

TEST_F(WindowStateTest, APositionOnNoScreenFallsBackToTheWindowsScreen) {
  struct PosCase {
    QPoint saved;
    QPoint restored;
  };
  int caseNumber = 0;
  // With a width of 800, a window at x = -500 reaches to 299 and still shows on the left screen.
  // At -900 it ends at -101, outside every screen, so it goes to the corner like the one at 5000.
  for (const PosCase& position : {PosCase{{2000, 50}, {2000, 50}},      // on the right screen
                                  PosCase{{-500, 100}, {-500, 100}},    // its width to the right is on one
                                  PosCase{{5000, 100}, {0, 0}},         // on none
                                  PosCase{{-900, -40}, {0, 0}}}) {
    // QSettings keeps the files it has read and reads one again only when its
    // size or time of change differ: a file of the same size rewritten in the
    // same millisecond would still read as the last case's, so each case has
    // a file of its own.
    iniName = QString("case%1.ini").arg(caseNumber++);
    writeIni("[WindowState]\nSize=@Size(800 500)\nPos=@Point(" + QByteArray::number(position.saved.x()) + " " +
             QByteArray::number(position.saved.y()) + ")\n");
    // Where a plain move to the expected point puts a window of that size
    // (the platform keeps a window's frame on screen its own way).
    const auto placed = [](const std::function<void(QWidget&)>& place) {
      QWidget window;
      window.resize(800, 500);
      window.move(300, 300);
      window.show();
      // Events are processed before and after placing so that the platform's own adjustments are
      // done before the position is read.
      QCoreApplication::processEvents();
      place(window);
      QCoreApplication::processEvents();
      return window.pos();
    };
    const QPoint expected = placed([&](QWidget& window) { window.move(position.restored); });
    EXPECT_EQ(placed([this](QWidget& window) { restore(window); }), expected)
        << position.saved.x() << "," << position.saved.y();
  }
}

// The resolution editor's Fill switch is kept in its own group.
TEST_F(WindowStateTest, TheResolutionEditorsFillComesBack) {
  QWidget window;
  TirselResolutionComboBox presets(&window);
  // The window is the editors' parent and deletes them; the test holds plain pointers.
  const auto editor = [&presets, &window] { return new TirselResolutionWidget(&presets, {}, {}, &window); };
  TirselResolutionWidget* saved = editor();
  saved->setFill(false);
  WindowPersistence state = persistence(window);
  state.resolution = saved;
  {
    // The block ends the QSettings before the file's text is read, which forces the write.
    QSettings ini(iniPath(), QSettings::IniFormat);
    saveWindowState(ini, state);
  }
  EXPECT_TRUE(iniText().contains("[ResolutionWidgetState]\nFill=false"));
  TirselResolutionWidget* restored = editor();
  // A new editor starts with Fill on, which keeps the ratio box enabled. That makes the disabled
  // box after restoring proof that the value came from the file.
  ASSERT_TRUE(restored->ratioSpin->isEnabled());
  state.resolution = restored;
  QSettings ini(iniPath(), QSettings::IniFormat);
  restoreWindowState(ini, state);
  EXPECT_FALSE(restored->fillButton->defaultAction()->isChecked());
  EXPECT_FALSE(restored->ratioSpin->isEnabled());
}

TEST_F(WindowStateTest, WithAutoSaveOffTheFileStaysAsItWas) {
  // The position and the shortcut differ from what a save would write, so any writing would show.
  const QByteArray before = "[WindowState]\nPos=@Point(1 2)\n\n[Shortcuts]\nShortcutKey_Undo=7\n";
  writeIni(before);
  props.setAutoSaveIniFile(false);
  QWidget window;
  save(window);
  EXPECT_EQ(iniText(), before);
}

TEST_F(WindowStateTest, MissingShortcutsKeepTheirBindingAStoredZeroRemovesOne) {
  writeIni("[Shortcuts]\nShortcutKey_Undo=0\nShortcutKey_FrameView=70\nShortcutMouse_SetFocus=134217729\n");
  QWidget window;
  restore(window);
  EXPECT_EQ(bindings[30], 0);
  EXPECT_EQ(bindings[16], 0x46);
  // 134217729 is 0x8000001, Alt with the left mouse button; the 70 above is 0x46, the key F.
  EXPECT_EQ(bindings[1], 0x8000001);
  EXPECT_EQ(bindings[31], 0x600005a);  // missing: the default stays
  // Just the three commands found in the file are applied. Their order is neither the file's nor
  // that of their ids, so a change in the order of processing fails here.
  EXPECT_EQ(applied, (std::vector<int>{16, 1, 30}));
}

TEST_F(WindowStateTest, SavedShortcutsLeaveOutThePresetsMouseCommandsAndReadBack) {
  bindings[25] = 0x4000057;
  QWidget window;
  save(window);
  QSettings ini(iniPath(), QSettings::IniFormat);
  ini.beginGroup("Shortcuts");
  EXPECT_EQ(ini.childKeys().size(), 51);
  EXPECT_EQ(ini.value("ShortcutKey_ToolTranslator").toInt(), 0x4000057);
  // 0x2000000 is Shift with no key, a binding that consists of a held modifier.
  EXPECT_EQ(ini.value("ShortcutKey_CamRun").toInt(), 0x2000000);
  for (const ShortcutCommand& command : shortcutCommands()) {
    if (command.id >= 2 && command.id <= 6) {
      EXPECT_EQ(command.iniKey, nullptr) << command.id;
    }
  }
  ini.endGroup();
  // Another preset replaces the bindings before restoring. Command 25 must then come back from the
  // file, while command 4, which has no key in it, must keep this preset's value.
  bindings = defaultShortcutBindings(1);
  restore(window);
  EXPECT_EQ(bindings[25], 0x4000057);
  EXPECT_EQ(bindings[4], 0x8000001);  // Maya's orbit, untouched by the file
}

TEST_F(WindowStateTest, NavigationPresetsGiveTheirOwnMouseBindingsAndFrameKey) {
  struct PresetCase {
    int preset, fov, zoom, frameView;
  };
  // A mouse binding adds modifier bits to a button number: 0xc000004 is Ctrl (0x4000000) and Alt
  // (0x8000000) with the middle button (4), and 0x8000002 is Alt with the right button (2).
  for (const PresetCase& expected : {PresetCase{0, 0x8000002, 0xc000004, 'Z'}, PresetCase{1, 0, 0x8000002, 'F'},
                                     PresetCase{2, 0x8000002, -1, 'Z'}}) {
    const ShortcutBindings defaults = defaultShortcutBindings(expected.preset);
    EXPECT_EQ(defaults[2], expected.fov) << expected.preset;
    EXPECT_EQ(defaults[5], expected.zoom) << expected.preset;
    EXPECT_EQ(defaults[16], expected.frameView) << expected.preset;
    EXPECT_EQ(defaults[6], 0x4000004);
    EXPECT_EQ(defaults[0], 0);
  }
}

TEST_F(WindowStateTest, FoldersAndRecentFilesRoundTripAndADeletedFileDropsOut) {
  const QString kept = dir.filePath("kept.klscene"), gone = dir.filePath("gone.klscene");
  for (const QString& path : {kept, gone}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // The file to be deleted comes first, so dropping it has to move the remaining one up to the
  // front.
  lists[0].files = {gone, kept};
  lists[1].files = {kept};
  folders = {"/scenes", "/configs", "/images", "/videos"};
  QWidget window;
  save(window);
  ASSERT_TRUE(QFile::remove(gone));
  // Everything is emptied after saving, so the values checked below can have come from nowhere but
  // the file.
  folders = {};
  lists[0].files.clear();
  lists[1].files.clear();
  restore(window);
  EXPECT_EQ(lists[0].files, QStringList{kept});
  EXPECT_EQ(lists[1].files, QStringList{kept});
  EXPECT_EQ(folders.saveVideo, "/videos");
  EXPECT_EQ(folders.openScene, "/scenes");
  EXPECT_TRUE(iniText().contains("[RecentFiles]\n1\\Filename=")) << iniText().toStdString();
}

// A list edited in the settings file past the menu's limit comes back at
// the limit, in its order.
TEST_F(WindowStateTest, ATirselRecentFilesLongerThanItsLimitIsReadUpToTheLimit) {
  QStringList paths;
  for (int i = 0; i < 10 + 5; ++i) {
    paths.append(dir.filePath(QString("listed%1.klscene").arg(i)));
    QFile file(paths.back());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // The list is assigned directly, which bypasses the limit that add keeps. All 15 files exist, so
  // it is the limit and not a missing file that cuts the list to ten.
  lists[0].files = paths;
  QWidget window;
  save(window);
  lists[0].files.clear();
  restore(window);
  EXPECT_EQ(lists[0].files, paths.mid(0, 10));
}

TEST_F(WindowStateTest, AMaximisedWindowIsRememberedInTheApplicationsProperty) {
  QWidget window;
  window.showMaximized();
  save(window);
  EXPECT_TRUE(iniText().contains("IsMaximized=true"));
  // Restoring reports the maximised state through the setting, and that is what is checked, since
  // this window was maximised before.
  restore(window);
  EXPECT_TRUE(props.mainWndMaximized());
}

TEST_F(WindowStateTest, AnAddedFileGoesFirstOnceAndTheListKeepsItsLimit) {
  TirselRecentFiles recent{{}, "RecentFiles"};
  std::vector<QString> paths;
  for (int i = 0; i < 12; ++i) {
    paths.push_back(dir.filePath(QString("scene%1.klscene").arg(i)));
    // The files are really created because add refuses a path with no file behind it, as the last
    // step of this test shows.
    QFile file(paths.back());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    recent.add(paths.back());
  }
  ASSERT_EQ(recent.files.size(), 10);
  // Twelve additions with room for ten push out scenes 0 and 1, leaving 11 at the front and 2 at
  // the end.
  EXPECT_EQ(recent.files.first(), paths[11]);
  EXPECT_EQ(recent.files.last(), paths[2]);
  // Adding a file that is already listed moves it to the front, so the count stays at ten and
  // nothing is pushed out.
  recent.add(paths[5]);
  EXPECT_EQ(recent.files.first(), paths[5]);
  EXPECT_EQ(recent.files.count(paths[5]), 1);
  EXPECT_EQ(recent.files.size(), 10);
  recent.add(dir.filePath("missing.klscene"));
  EXPECT_EQ(recent.files.first(), paths[5]);
}

}  // namespace

/*
 * Builds the recent files menu over real files in a temporary folder and checks its entries, their
 * order and the paths they report. Each test creates its files, fills the one menu through build
 * and reads it back as a list of strings through texts. Hovering or triggering an entry ends in
 * one of two vectors, together with the section it came from. Separators are actions too, so the
 * indices used in the checks count them.
 */
#include "gui/files/recent_file_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <utility>
#include <vector>

#include "gui/files/shorten_path.h"
#include "gui_test_app.h"

namespace {

class RecentFileMenuTest : public gui_test::GuiTest {
 protected:
  // The name may contain folders, which are created first because QFile does not create them. The
  // file stays empty and is closed when the function returns.
  QString makeFile(const QString& name) {
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return path;
  }
  void build(const QStringList& files, const QString& builtIn, const QString& current) {
    buildRecentFileMenu(
        menu, files, builtIn, {"*.cube"}, current,
        [this](const QString& path, RecentMenuFrom from) { hovered.emplace_back(path, from); },
        [this](const QString& path, RecentMenuFrom from) { chosen.emplace_back(path, from); });
  }
  // The entries' texts; "-" for a separator, "[x]" before a checked one.
  static QStringList texts(const QMenu& shown) {
    QStringList list;
    for (const QAction* action : shown.actions())
      list << (action->isSeparator() ? "-" : (action->isChecked() ? "[x]" : "") + action->text());
    return list;
  }

  QTemporaryDir dir;
  // Declared before the menu, so they outlive every signal its entries send.
  std::vector<std::pair<QString, RecentMenuFrom>> hovered, chosen;
  QMenu menu;
};

TEST_F(RecentFileMenuTest, AnEmptyPropertyWithNothingRecentSaysSo) {
  build({}, {}, {});
  EXPECT_EQ(texts(menu), QStringList{"No recent files to show."});
  EXPECT_FALSE(menu.actions()[0]->isEnabled());
}

TEST_F(RecentFileMenuTest, TheCurrentFilesFolderPagesFifteenThenTwentyFive) {
  QStringList names;
  // Padding the number to two digits makes name order equal number order; without it look10 would
  // sort before look2.
  for (int i = 0; i < 42; ++i) names << makeFile(QString("luts/look%1.cube").arg(i, 2, 10, QChar('0')));
  makeFile("luts/notes.txt");  // not a look-up table
  // No recent files are given, so the folder listed is that of the current file, names[3].
  build({}, {}, names[3]);
  const QStringList shown = texts(menu);
  ASSERT_GE(shown.size(), 4);
  EXPECT_EQ(shown.mid(0, 2), QStringList({"Clear", "-"}));
  EXPECT_TRUE(shown[2].startsWith("From "));
  // Header, separator, 15 files, "More...", closing separator.
  EXPECT_EQ(shown.size(), 4 + 15 + 2);
  EXPECT_EQ(shown[4], "look00.cube");
  EXPECT_EQ(shown[7], "[x]look03.cube");
  // Four heading entries and 15 files fill indices 0 to 18, which puts "More..." at 19.
  QMenu* more = menu.actions()[19]->menu();
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->actions().size(), 26);  // 25 files and the next "More..."
  ASSERT_NE(more->actions()[25]->menu(), nullptr);
  // Of the 42 files, 15 are in the menu and 25 in the first submenu, which leaves 2 for the last
  // one and no further "More...".
  EXPECT_EQ(more->actions()[25]->menu()->actions().size(), 2);

  more->actions()[0]->trigger();
  more->actions()[1]->hover();
  menu.actions()[0]->trigger();  // Clear
  ASSERT_EQ(chosen.size(), 2U);
  // The submenu continues where the menu stopped, so its first entry is names[15] and its second
  // names[16].
  EXPECT_EQ(chosen[0], std::make_pair(names[15], RecentMenuFrom::Folder));
  EXPECT_EQ(chosen[1], std::make_pair(QString(), RecentMenuFrom::Clear));
  ASSERT_EQ(hovered.size(), 1U);
  EXPECT_EQ(hovered[0].first, names[16]);
}

TEST_F(RecentFileMenuTest, TheBuiltInFolderIsListedWholeAndNeverTheFromFolder) {
  const QString builtIn = QFileInfo(makeFile("samples/LUT/a.cube")).absolutePath();
  for (int i = 0; i < 17; ++i) makeFile(QString("samples/LUT/b%1.cube").arg(i, 2, 10, QChar('0')));
  const QString warm = makeFile("mine/warm.cube");
  // The first recent file lies in the built-in folder too: the second's
  // folder is the "From" one.
  build({builtIn + "/b00.cube", warm}, builtIn, builtIn + "/a.cube");
  const QStringList shown = texts(menu);
  const QStringList expectedStart{"Clear", "-", "Recent", "-", shortenPath(builtIn + "/b00.cube"), shortenPath(warm), "-",
                                  "From " + shortenPath(QFileInfo(warm).absolutePath()), "-", "warm.cube", "-",
                                  "Built-in", "-", "[x]a.cube", "b00.cube"};
  EXPECT_EQ(shown.mid(0, expectedStart.size()), expectedStart);
  // Eleven entries come before the "Built-in" heading, then the heading and its separator, 18
  // files (a.cube and b00 to b16) and a closing separator, 32 in all.
  EXPECT_EQ(shown.size(), 11 + 2 + 18 + 1);  // every built-in file, no "More..."
  for (const QAction* action : menu.actions()) EXPECT_EQ(action->menu(), nullptr);
  // The built-in files start at index 13, so 14 is b00.cube. It is also listed under "Recent", but
  // the reported origin is that of the entry triggered.
  menu.actions()[14]->trigger();
  ASSERT_EQ(chosen.size(), 1U);
  EXPECT_EQ(chosen[0], std::make_pair(QDir(builtIn).filePath("b00.cube"), RecentMenuFrom::BuiltIn));
}

}  // namespace

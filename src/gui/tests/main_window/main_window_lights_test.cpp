/*
 * Checks that the light lister mirrors the host's lights, groups and selection, and that the
 * photometric file dialog starts in the folder of the last file taken. For the lister tests the
 * window gets panels with a real container and buttons, whose sort choice is read from a fixture
 * member. The tests change the host's data first, then call the window method that makes it read
 * them, and then look at the rows, the buttons and the host's records.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileInfo>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "main_window_fixture.h"

namespace {

// The placeholders with the light lister's container, header buttons and
// "Ungroup selected lights".
// The sort button answers the test's choice.
class LightListerPanels final : public MainWindowPanels {
 public:
  // Keeps a reference and not a copy, so a choice the test makes after the window is built is the
  // one the sort button answers.
  explicit LightListerPanels(const LightSortKey& sortChoice) : sortChoice(sortChoice) {}
  MainWindowPanelWidgets build(QWidget& window, QMenuBar& menus) override {
    // The standard panels come first; the lister's parts are then put into the same structure,
    // where the window finds them. The window is the parent of the new widgets and so deletes
    // them.
    MainWindowPanelWidgets panels = WindowPanelsBuilder().build(window, menus);
    LightListerWidgets& lister = panels.lightLister;
    lister.container = new QWidget(&window);
    for (QAbstractButton** button : {&lister.compact, &lister.basic, &lister.advanced, &lister.enableAll,
                                     &lister.disableAll, &lister.expandAll, &lister.collapseAll})
      *button = new QToolButton(&window);
    panels.ungroupLights = new QPushButton(QStringLiteral("Ungroup selected lights"), &window);
    // Binds to the test's variable itself and not to this object, so the function does not depend
    // on how long the panels builder lives.
    lister.sortKey = [&choice = sortChoice] { return choice; };
    return panels;
  }

  const LightSortKey& sortChoice;
};

class MainWindowLights : public gui_test::MainWindowTest {
 protected:
  TirselMainWindow& makeListerWindow() {
    WindowSeams seams = scriptedSeams();
    // Replaces the panels alone; the other seams stay as the fixture scripted them.
    seams.panels = std::make_unique<LightListerPanels>(sortChoice);
    return makeWindow(std::move(seams));
  }
  // The rows' names in the lister's order.
  static std::vector<QString> rowNames(const LightLister& lister) {
    std::vector<QString> names;
    for (const TirselLightWidget* row : lister.listedRows()) names.push_back(row->light().name);
    return names;
  }
  LightSortKey sortChoice;
  // Makes a light with only an id, a name and a type set, the other fields keeping their defaults.
  // The id is what the tests use to find the row and the host's record.
  static ListedSceneLight windowLight(int32_t id, const char* name) {
    ListedSceneLight light;
    light.id = id;
    light.name = QString::fromLatin1(name);
    light.type = 7;
    return light;
  }
};

TEST_F(MainWindowLights, TheListerFollowsTheHostsLightsAndItsHeaderButtonsReachThem) {
  host.lights = {windowLight(1, "Lead"), windowLight(2, "Copy"), windowLight(3, "Other")};
  // The first id of a group is its leader: light 2 gets light 1 as its leader, and light 3 stays
  // outside.
  host.lightGroups = {{1, 2}};
  TirselMainWindow& window = makeListerWindow();
  window.rebuildLightsPanel();
  LightLister& lister = *window.lightLister();
  ASSERT_NE(lister.findLightWidget(3), nullptr);
  EXPECT_EQ(lister.findLightWidget(2)->groupLeader(), lister.findLightWidget(1));

  // The sort button's choice, by name descending, reorders the rows.
  EXPECT_EQ(rowNames(lister), (std::vector<QString>{QStringLiteral("Lead"), QStringLiteral("Copy"), QStringLiteral("Other")}));
  // Changing the variable alone moves no row; sortLights reads it. Descending by name gives Other,
  // Lead, Copy, where the host's order was Lead, Copy, Other.
  sortChoice = {1, true};
  window.sortLights();
  EXPECT_EQ(rowNames(lister), (std::vector<QString>{QStringLiteral("Other"), QStringLiteral("Lead"), QStringLiteral("Copy")}));

  const LightListerWidgets& header = window.panelWidgets().lightLister;
  header.disableAll->click();
  // The click switches three lights off but leaves a single undo step, so one undo takes the whole
  // click back.
  EXPECT_EQ(host.lightRecords.undo.count(), 1);
  for (const int32_t id : {1, 2, 3}) EXPECT_FALSE(host.lightRecords.find(id)->enabled->value().asBool()) << id;

  std::vector<int> modes;
  QObject::connect(&window, &TirselMainWindow::lightModeUsed, &window, [&modes](int mode) { modes.push_back(mode); });
  header.compact->click();
  EXPECT_EQ(modes, (std::vector<int>{LightUICompact}));
  // The compact mode also turns off the button that collapses the rows.
  EXPECT_FALSE(header.collapseAll->isEnabled());

  // The selection enables "Ungroup selected lights", which takes the
  // selected member out of its group.
  host.selection = {2};
  // The host's selection is changed before the window is told. The first list holds the ids newly
  // selected and the second those no longer selected, as the call with {2} in second place shows.
  window.updateObjectSelection({2}, {});
  QAbstractButton* ungroup = window.panelWidgets().ungroupLights;
  EXPECT_TRUE(ungroup->isEnabled());
  ungroup->click();
  EXPECT_EQ(lister.findLightWidget(2)->groupLeader(), nullptr);
  host.selection.clear();
  window.updateObjectSelection({}, {2});
  EXPECT_FALSE(ungroup->isEnabled());

  window.clearSceneUi();
  // The lister itself outlives the clearing and only its rows go, so the reference taken above is
  // still good here.
  EXPECT_EQ(lister.findLightWidget(1), nullptr);
  EXPECT_EQ(lister.rowCount(), 0u);
}

// A new IES light's file is asked for in the folder of the last file a
// light took, which goes first in the recent list.
class MainWindowPhotometricFiles : public gui_test::MainWindowTest {};

TEST_F(MainWindowPhotometricFiles, TheFileIsAskedForInTheFolderOfTheLastOneTaken) {
  TirselMainWindow& window = makeWindow();
  // Queues one answer for the next file dialog. The folder of that dialog is empty because no file
  // has been taken yet; being chosen in the dialog does not count as taken here.
  fileAnswers.push_back(QStringLiteral("first.ies"));
  EXPECT_EQ(window.askPhotometricFile(), "first.ies");
  ASSERT_EQ(dialogs.size(), 1U);
  EXPECT_EQ(dialogs[0].caption, "Open Photometric file");
  EXPECT_EQ(dialogs[0].filter, "Photometric files (*.ies)");
  EXPECT_EQ(dialogs[0].folder, "");

  const QString taken = existingFile(QStringLiteral("profiles/down.ies"));
  window.addRecentPhotometricFile(taken);
  // The queued answer was used by the first call, so this dialog gives back an empty name.
  EXPECT_EQ(window.askPhotometricFile(), "");  // cancelled
  ASSERT_EQ(dialogs.size(), 2U);
  // The folder is expected with symbolic links resolved, while the recent list below keeps the
  // path as it was given.
  EXPECT_EQ(dialogs[1].folder, QFileInfo(taken).canonicalPath());
  // Reading with value gives an empty string if the list is empty, so the check fails without
  // stopping the program.
  EXPECT_EQ(window.recentFileLists()[5].files.value(0), taken);
}

}  // namespace

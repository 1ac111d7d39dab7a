/*
 * Drives the light lister through a fake scene that records an edit and writes it into its own
 * table, so a test can compare what the controls show with what the scene was told. A test fills
 * the scene's lights and groups, then has lister() build the lister on first use and
 * initLightsUi() or rebuild() make the rows. It then clicks controls or calls the lister and reads
 * back the rows, the edits and what the hooks noted. Scene, widgets and notes are fixture members,
 * so a test starts with new ones.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/light_lister.h"
#include "gui_test_app.h"

namespace {

// One record stands for one call of changeLightsWithUndo, so the number of records counts undo
// steps, not lights: an edit of a group of two is one record with two ids.
struct RecordedLightEdit {
  std::vector<int32_t> ids;
  std::string key;
  QVariant value;
};

// A table of lights; an edit is recorded and applied to the table, as the
// scene would take it.
class FakeLightScene final : public SceneLightListing {
 public:
  std::vector<ListedSceneLight> sceneLights() const override { return lights; }
  std::vector<std::vector<int32_t>> instancedLightGroups() const override { return groups; }
  int liveLinkState() const override { return linkState; }
  // The record is made before the table is touched and keeps the ids as given. An id that is not
  // in the table is still recorded but changes no light, and a key other than the three below is
  // recorded without changing the table. Writing the value back matters to tests that edit twice,
  // as the second edit then starts from the first one's result.
  void changeLightsWithUndo(const std::vector<int32_t>& ids, const QByteArray& key, const QVariant& value) override {
    edits.push_back({ids, key.toStdString(), value});
    for (ListedSceneLight& light : lights) {
      if (std::find(ids.begin(), ids.end(), light.id) == ids.end()) continue;
      if (key == "enabled") light.enabled = value.toBool();
      if (key == "intensity") light.intensity = value.toDouble();
      if (key == "color") light.color = value.value<QColor>();
    }
  }
  std::vector<int32_t> selectedObjectIds() const override { return selection; }

  std::vector<ListedSceneLight> lights;
  std::vector<std::vector<int32_t>> groups;
  int linkState = 0;
  std::vector<RecordedLightEdit> edits;
  std::vector<int32_t> selection;
};

// Sets only what tells the lights apart. Enabled state, colour, intensity and the sun and keep-out
// flags stay at the defaults of ListedSceneLight until a test sets them.
ListedSceneLight sceneLight(int32_t id, const char* name, int type, bool disc = false) {
  ListedSceneLight light;
  light.id = id;
  light.name = QString::fromUtf8(name);
  light.type = type;
  light.disc = disc;
  return light;
}

// The lister's page of plain controls, with a sun group beside it.
class LightListerTest : public gui_test::GuiTest {
 protected:
  // Builds the controls by hand and hands the lister bare pointers; the widgets belong to the page
  // through their Qt parents. The page is not shown, so the tests ask isHidden(), which tells
  // whether a widget itself was hidden, and not isVisible(), which would be false for each child
  // of an unshown page.
  LightListerTest() {
    auto* column = new QGridLayout(&page);
    w.container = new QWidget(&page);
    w.scrollArea = new QScrollArea(&page);
    w.scrollArea->setWidgetResizable(true);
    w.scrollArea->setWidget(w.container);
    column->addWidget(w.scrollArea, 0, 0);
    w.header = new QWidget(&page);
    // Hidden from the start, so that the first test can see the lister bring it out once there are
    // lights.
    w.header->hide();
    auto* sunGroup = new QWidget(&page);
    w.sunGrid = new QGridLayout(sunGroup);
    // The loop runs over the addresses of the pointers in w, so each slot is filled in place. The
    // buttons sit in the hidden header, and click() still works there, because it needs a button
    // to be enabled, not visible.
    for (QAbstractButton** button : {&w.compact, &w.basic, &w.advanced, &w.enableAll, &w.disableAll, &w.expandAll,
                                     &w.collapseAll})
      *button = new QToolButton(w.header);
    w.filter.search = new QLineEdit(w.header);
    for (int category = 0; category < kLightFilterCategories; ++category) {
      auto* box = new QCheckBox(lightFilterCategoryName(category), w.header);
      // A checked box lets its category through, so nothing is filtered at first. The boxes are
      // stored in category order, which is why a test can pick one by its index.
      box->setChecked(true);
      w.filter.types.push_back(box);
    }
    // Reads the fixture's member when it is called and not a copy taken here.
    w.sortKey = [this] { return sortKey; };
    page.resize(300, 600);
  }

  // Made on the first call, so a test can fill the scene beforehand. After made.reset() the next
  // call builds a new lister over the same widgets, scene and hooks' records.
  LightLister& lister() {
    if (!made) {
      LightLister::WindowHooks hooks;
      hooks.showStatus = [this](const QString& text, int timeoutMs) { statusTexts.emplace_back(text, timeoutMs); };
      // Answers at once with the colour the test has set, without a dialog. A default QColor is
      // invalid and plays the cancelled choice.
      hooks.chooseColor = [this](const QColor&) { return chosenColor; };
      hooks.modeUsed = [this](int mode) { modesUsed.push_back(mode); };
      made = std::make_unique<LightLister>(scene, w, std::move(hooks));
    }
    return *made;
  }

  // Takes hidden rows too, in the lister's order, so it shows the sorting, while shownIds() leaves
  // out the rows that a group or a filter has hidden.
  std::vector<QString> listedNames() {
    std::vector<QString> names;
    for (const LightListerRow* row : lister().listedRows()) names.push_back(row->light().name);
    return names;
  }
  std::vector<int32_t> shownIds() {
    std::vector<int32_t> ids;
    for (const LightListerRow* row : lister().listedRows())
      if (!row->isHidden()) ids.push_back(row->light().id);
    return ids;
  }

  // Members are destroyed from the last to the first, so the lister goes before the scene, the
  // widget pointers and the page it works on. Keep `made` at the end.
  QWidget page;
  LightListerWidgets w;
  FakeLightScene scene;
  LightSortKey sortKey;
  QColor chosenColor;
  std::vector<std::pair<QString, int>> statusTexts;
  std::vector<int> modesUsed;
  std::unique_ptr<LightLister> made;
};

TEST_F(LightListerTest, TheScenesLightsGetRowsWithTheirValuesAndTheSunItsOwnPanel) {
  ListedSceneLight rect = sceneLight(4, "Key", 7);
  rect.enabled = false;
  rect.color = QColor(255, 128, 0);
  rect.intensity = 30.0;
  ListedSceneLight sun = sceneLight(9, "SunNode", 10);
  sun.sun = true;
  ListedSceneLight hidden = sceneLight(5, "Helper", 0);
  hidden.keptOutOfLister = true;
  scene.lights = {rect, sceneLight(2, "Fill", 1), sun, hidden};
  lister().initLightsUi();

  // The scene gives Key (id 4) before Fill (id 2), and the lister turns them round; both the ids
  // and the names lead to this order.
  EXPECT_EQ(listedNames(), (std::vector<QString>{QStringLiteral("Fill"), QStringLiteral("Key")}));
  // Four lights are in the scene, but the count leaves out the sun and the kept-out helper.
  EXPECT_EQ(lister().rowCount(), 2u);
  EXPECT_FALSE(w.header->isHidden());
  const LightListerRow* key = lister().findLightWidget(4);
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(key->enabledBox()->isChecked());
  EXPECT_EQ(key->colorButton()->color(), QColor(255, 128, 0));
  EXPECT_DOUBLE_EQ(key->intensityBox()->value(), 30.0);
  EXPECT_EQ(key->typeLabel()->text(), QStringLiteral("[Rect Light]"));
  EXPECT_EQ(key->rolloutButton()->text(), QStringLiteral("Key"));
  EXPECT_EQ(key->rolloutButton()->toolTip(), QStringLiteral("Key [Rect Light]"));
  EXPECT_EQ(key->mode(), LightUIBasic);
  // Intensity 30 spans 0 to 150: steps of 0.1.
  EXPECT_DOUBLE_EQ(key->intensityBox()->singleStep(), 0.1);

  const LightListerRow* sunRow = lister().findLightWidget(9);
  ASSERT_NE(sunRow, nullptr);
  // The sun's row has a fixed name of its own in place of the scene's "SunNode".
  EXPECT_EQ(sunRow->light().name, QStringLiteral("Sun light"));
  EXPECT_EQ(sunRow->mode(), LightUIDetails);
  EXPECT_GE(w.sunGrid->indexOf(sunRow), 0);
  EXPECT_EQ(lister().findLightWidget(5), nullptr);
  // A listed light is not listed twice; a kept-out one never.
  EXPECT_FALSE(lister().addLightWidget(rect, false));
  EXPECT_FALSE(lister().addLightWidget(hidden, false));
  // Setting a check box or spin box from code sends the same Qt change signals as a user's edit,
  // so this shows that filling the rows does not turn into edits.
  EXPECT_TRUE(scene.edits.empty());
}

TEST_F(LightListerTest, ALiveLink1SessionKeepsOutTheLightsMarkedForIt) {
  // The marked light is missing in state 2 only; states 0 and 3 list it. The unmarked light is
  // listed in each of the three.
  for (const auto& [state, listed] : std::vector<std::pair<int, bool>>{{0, true}, {3, true}, {2, false}}) {
    SCOPED_TRACE(state);
    // Without this the second round would keep the lister, and so the rows, of the first.
    made.reset();
    ListedSceneLight marked = sceneLight(3, "Peer", 0);
    marked.keptOutDuringLiveLink1 = true;
    scene.lights = {sceneLight(1, "Own", 0), marked};
    scene.linkState = state;
    lister().initLightsUi();
    EXPECT_EQ(lister().findLightWidget(3) != nullptr, listed);
    EXPECT_NE(lister().findLightWidget(1), nullptr);
  }
}

TEST_F(LightListerTest, OverAHundredLightsTheStatusBarSaysSoAndTheRowsAreBuiltForMany) {
  // Tries both sides of the limit: 100 lights are still built the plain way, and 101 are the first
  // count to be built for many.
  for (const auto& [count, many] : std::vector<std::pair<int, bool>>{{100, false}, {101, true}}) {
    SCOPED_TRACE(count);
    made.reset();
    statusTexts.clear();
    scene.lights.clear();
    for (int id = 0; id < count; ++id) scene.lights.push_back(sceneLight(id, "L", 0));
    lister().initLightsUi();
    // With 101 lights exactly two notes are expected, in this order: the text with its 10000 ms,
    // then an empty text that takes it away. With 100 there must be none.
    const std::vector<std::pair<QString, int>> expected =
        many ? std::vector<std::pair<QString, int>>{{QStringLiteral("Initializing UI for lights..."), 10000}, {QString(), 0}}
             : std::vector<std::pair<QString, int>>{};
    EXPECT_EQ(statusTexts, expected);
    EXPECT_EQ(lister().findLightWidget(7)->builtForManyLights(), many);
    EXPECT_EQ(lister().rowCount(), static_cast<unsigned>(count));
  }
}

TEST_F(LightListerTest, EachControlEditsItsPropertyForTheRowsLightAndItsGroup) {
  scene.lights = {sceneLight(1, "A", 7), sceneLight(2, "B", 7), sceneLight(3, "C", 8)};
  scene.groups = {{1, 2}};
  lister().rebuild();
  LightListerRow& leader = *lister().findLightWidget(1);
  leader.enabledBox()->click();
  // Set before the click, since the hook answers with this colour while click() is still running.
  chosenColor = QColor(10, 20, 30);
  leader.colorButton()->click();
  lister().findLightWidget(3)->intensityBox()->setValue(2.5);
  // An ASSERT ends the test here on a wrong count, so the indexing below cannot run past the end.
  ASSERT_EQ(scene.edits.size(), 3u);
  // The click was on light 1 alone; light 2 comes along as a member of its group. Light 3, in no
  // group, is edited by itself further down.
  EXPECT_EQ(scene.edits[0].ids, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(scene.edits[0].key, "enabled");
  EXPECT_FALSE(scene.edits[0].value.toBool());
  EXPECT_EQ(scene.edits[1].key, "color");
  EXPECT_EQ(scene.edits[1].value.value<QColor>(), QColor(10, 20, 30));
  EXPECT_EQ(scene.edits[2].ids, (std::vector<int32_t>{3}));
  EXPECT_EQ(scene.edits[2].key, "intensity");
  EXPECT_DOUBLE_EQ(scene.edits[2].value.toDouble(), 2.5);

  // A cancelled colour choice and the scene's values shown again (an undo)
  // record nothing.
  chosenColor = QColor();
  leader.colorButton()->click();
  // Writes to the table directly, past changeLightsWithUndo, as an undo changes the scene without
  // the lister's doing. The controls are stale until refreshLightValues().
  scene.lights[0].enabled = true;
  scene.lights[0].color = Qt::red;
  scene.lights[2].intensity = 7.0;
  lister().refreshLightValues();
  EXPECT_EQ(scene.edits.size(), 3u);
  EXPECT_TRUE(leader.enabledBox()->isChecked());
  EXPECT_EQ(leader.colorButton()->color(), QColor(Qt::red));
  EXPECT_DOUBLE_EQ(lister().findLightWidget(3)->intensityBox()->value(), 7.0);
}

// The Details panel of a light shows the scene's values again with the
// rows (an undo, an edit in the lister).
TEST_F(LightListerTest, TheDetailsPanelFollowsTheLightsValuesWithTheRows) {
  scene.lights = {sceneLight(1, "A", 7), sceneLight(2, "B", 7)};
  lister().rebuild();
  QWidget box;
  LightListerRow* panel = lister().makeDetailsPanel(2, box);
  ASSERT_NE(panel, nullptr);
  // The two lights get different values, 6 and 9, so a panel that took the values of the wrong
  // light would be noticed.
  scene.lights[1].intensity = 6.0;
  scene.lights[0].intensity = 9.0;
  lister().refreshLightValues();
  EXPECT_DOUBLE_EQ(panel->intensityBox()->value(), 6.0);
  EXPECT_DOUBLE_EQ(lister().findLightWidget(2)->intensityBox()->value(), 6.0);
  // Shown, not edited.
  EXPECT_TRUE(scene.edits.empty());
}

TEST_F(LightListerTest, SortingByNameComparesBytesAndByCreationTheIds) {
  scene.lights = {sceneLight(5, "b", 0), sceneLight(2, "a", 0), sceneLight(9, "B", 0)};
  lister().initLightsUi();
  struct LightSortCase {
    LightSortKey key;
    std::vector<const char*> names;
  };
  // By bytes "B" (0x42) comes before "a" (0x61) and "b" (0x62), where an order that ignores case
  // would put "a" first. Method 0 gives ids 2, 5, 9. Method 2, descending, gives 9, 5, 2 for these
  // lights, which share one type.
  for (const LightSortCase& sorted : std::vector<LightSortCase>{{{1, false}, {"B", "a", "b"}},
                                                                 {{1, true}, {"b", "a", "B"}},
                                                                 {{0, false}, {"a", "b", "B"}},
                                                                 {{2, true}, {"B", "b", "a"}}}) {
    SCOPED_TRACE(testing::Message() << sorted.key.method << sorted.key.descending);
    lister().sortLightWidgets(sorted.key);
    std::vector<QString> expected;
    for (const char* name : sorted.names) expected.push_back(QString::fromLatin1(name));
    EXPECT_EQ(listedNames(), expected);
    const auto rows = lister().listedRows();
    for (size_t index = 0; index < rows.size(); ++index) {
      // For a widget that is not in the grid indexOf() gives -1 and getItemPosition() leaves these
      // variables alone, so row stays -1 and the check below fails instead of passing by chance.
      int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
      auto& grid = static_cast<QGridLayout&>(*w.container->layout());
      grid.getItemPosition(grid.indexOf(rows[index]), &row, &column, &rowSpan, &columnSpan);
      EXPECT_EQ(row, static_cast<int>(index));
      EXPECT_EQ(columnSpan, 2);
    }
  }
}

TEST_F(LightListerTest, TheSearchKeepsAGroupWhoseMemberMatchesAndTheTypeBoxesFilterByCategory) {
  scene.lights = {sceneLight(1, "Ceiling", 7), sceneLight(2, "Desk lamp", 7), sceneLight(3, "Window", 7, true),
                  sceneLight(4, "Spot", 1)};
  scene.groups = {{1, 2}};
  lister().rebuild();
  w.filter.search->setText(QStringLiteral("LAMP"));
  // "LAMP" matches only "Desk lamp", light 2, whatever the case of the letters. That row is folded
  // into its group, so its leader, light 1, is shown although "Ceiling" does not match.
  EXPECT_EQ(shownIds(), (std::vector<int32_t>{1}));
  w.filter.search->setText(QString());
  EXPECT_EQ(shownIds(), (std::vector<int32_t>{1, 3, 4}));
  // "Disc" off hides the disc, not the rectangles.
  w.filter.types[5]->setChecked(false);
  // Lights 1 and 3 have the same type, 7; the disc flag alone puts light 3 into another category.
  EXPECT_EQ(shownIds(), (std::vector<int32_t>{1, 4}));
  w.filter.types[1]->setChecked(false);
  EXPECT_EQ(shownIds(), (std::vector<int32_t>{1}));
}

TEST_F(LightListerTest, InstancesAreGroupedUnderTheirFirstLightUntilUngrouped) {
  scene.lights = {sceneLight(1, "Lead", 8), sceneLight(2, "Copy 1", 8), sceneLight(3, "Copy 2", 8),
                  sceneLight(4, "Other", 0)};
  scene.groups = {{1, 2, 3}};
  lister().rebuild();
  LightListerRow& leader = *lister().findLightWidget(1);
  EXPECT_EQ(shownIds(), (std::vector<int32_t>{1, 4}));
  // A member keeps its row, only hidden, so it can still be found by id and points to its leader.
  EXPECT_EQ(lister().findLightWidget(2)->groupLeader(), &leader);
  EXPECT_FALSE(leader.groupedBox()->isHidden());
  EXPECT_EQ(leader.groupedBox()->text(), QStringLiteral("Grouped with 2 other lights"));
  EXPECT_EQ(leader.groupedBox()->toolTip(), QStringLiteral("Click to ungroup:\n  Copy 1\n  Copy 2"));
  EXPECT_EQ(leader.rolloutButton()->text(), QStringLiteral("[G] Lead"));

  // Grouped again without light 3: it leaves the group.
  scene.groups = {{1, 2}};
  // Reads the scene's groups again on the rows that exist, without a rebuild, so `leader` still
  // refers to the same row afterwards.
  lister().groupInstancedLights();
  EXPECT_EQ(lister().findLightWidget(3)->groupLeader(), nullptr);
  EXPECT_FALSE(lister().findLightWidget(3)->isHidden());
  EXPECT_EQ(leader.groupedBox()->text(), QStringLiteral("Grouped with 1 other light"));

  // "Ungroup selected lights" takes out the selected member only.
  scene.groups = {{1, 2, 3}};
  lister().groupInstancedLights();
  // Light 4 is selected too but belongs to no group, so only light 3 has something to leave.
  scene.selection = {3, 4};
  lister().onUngroupSelectedLights();
  EXPECT_EQ(lister().findLightWidget(3)->groupLeader(), nullptr);
  EXPECT_EQ(lister().findLightWidget(2)->groupLeader(), &leader);
  // Clicking the grouped box ungroups the rest.
  leader.groupedBox()->click();
  EXPECT_TRUE(leader.groupMembers().empty());
  EXPECT_TRUE(leader.groupedBox()->isHidden());
  EXPECT_EQ(shownIds(), (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(LightListerTest, TheAllLightsButtonsSwitchAndFoldEveryRowButTheSunsAndTheMembers) {
  ListedSceneLight sun = sceneLight(9, "Sun", 10);
  sun.sun = true;
  scene.lights = {sceneLight(1, "A", 0), sceneLight(2, "B", 0), sceneLight(3, "C", 0), sun};
  scene.lights[2].enabled = false;
  scene.groups = {{1, 2}};
  lister().rebuild();
  w.disableAll->click();
  // One step for every light that changes: the group's two and not the
  // already-off light, nor the sun.
  ASSERT_EQ(scene.edits.size(), 1u);
  // Light 3 was off already and is left out, so an undo of this step would not touch it.
  EXPECT_EQ(scene.edits[0].ids, (std::vector<int32_t>{1, 2}));
  EXPECT_FALSE(scene.edits[0].value.toBool());
  EXPECT_FALSE(lister().findLightWidget(1)->enabledBox()->isChecked());
  EXPECT_TRUE(lister().findLightWidget(9)->enabledBox()->isChecked());
  w.enableAll->click();
  ASSERT_EQ(scene.edits.size(), 2u);
  // The fake scene has stored the first edit, so now lights 1, 2 and 3 are off and all three
  // change. The sun is still on and still left out.
  EXPECT_EQ(scene.edits[1].ids, (std::vector<int32_t>{1, 2, 3}));

  w.collapseAll->click();
  EXPECT_FALSE(lister().findLightWidget(1)->rolloutButton()->isChecked());
  EXPECT_FALSE(lister().findLightWidget(3)->rolloutButton()->isChecked());
  // A member is hidden behind its leader, and folding passes it by: it stays open, as does the
  // sun's row.
  EXPECT_TRUE(lister().findLightWidget(2)->rolloutButton()->isChecked());
  EXPECT_TRUE(lister().findLightWidget(9)->rolloutButton()->isChecked());
  w.expandAll->click();
  EXPECT_TRUE(lister().findLightWidget(1)->rolloutButton()->isChecked());
}

TEST_F(LightListerTest, TheModeButtonsSwitchTheRowsButTheSunAndCompactDisablesFolding) {
  ListedSceneLight sun = sceneLight(9, "Sun", 10);
  sun.sun = true;
  scene.lights = {sceneLight(1, "Lead", 0), sceneLight(2, "Copy", 0), sun};
  scene.groups = {{1, 2}};
  lister().rebuild();
  w.compact->click();
  EXPECT_EQ(lister().mode(), LightUICompact);
  EXPECT_EQ(lister().findLightWidget(1)->mode(), LightUICompact);
  EXPECT_EQ(lister().findLightWidget(9)->mode(), LightUIDetails);
  // In compact mode the check box carries the row's name, with the group mark; in the advanced
  // mode it goes back to "Enabled".
  EXPECT_EQ(lister().findLightWidget(1)->enabledBox()->text(), QStringLiteral("[G] Lead"));
  EXPECT_FALSE(w.expandAll->isEnabled());
  EXPECT_FALSE(w.collapseAll->isEnabled());
  w.compact->click();  // the same mode again changes nothing
  w.advanced->click();
  EXPECT_EQ(lister().findLightWidget(1)->mode(), LightUIAdvanced);
  EXPECT_EQ(lister().findLightWidget(1)->enabledBox()->text(), QStringLiteral("Enabled"));
  EXPECT_TRUE(w.expandAll->isEnabled());
  // Three clicks, two entries: the second click on compact is not reported.
  EXPECT_EQ(modesUsed, (std::vector<int>{LightUICompact, LightUIAdvanced}));
  // A light added later takes the current mode.
  scene.lights.push_back(sceneLight(5, "New", 0));
  lister().rebuild();
  EXPECT_EQ(lister().findLightWidget(5)->mode(), LightUIAdvanced);
}

TEST_F(LightListerTest, AModeWithFewerDecimalsRoundsOnlyTheFieldNotTheLight) {
  scene.lights = {sceneLight(1, "A", 0)};
  scene.lights[0].intensity = 1.2346;
  lister().initLightsUi();
  QDoubleSpinBox& field = *lister().findLightWidget(1)->intensityBox();
  // The basic mode shows three decimals, so 1.2346 becomes 1.235, and the compact mode shows two,
  // so 1.23.
  EXPECT_DOUBLE_EQ(field.value(), 1.235);
  lister().onLightsMode(LightUICompact);
  EXPECT_DOUBLE_EQ(field.value(), 1.23);
  lister().onLightsMode(LightUIBasic);
  // This must come from the light's own 1.2346. Taken from the field's 1.23 it would show 1.230,
  // so the rounded number must not replace the light's value.
  EXPECT_DOUBLE_EQ(field.value(), 1.235);
  EXPECT_TRUE(scene.edits.empty());
}

TEST_F(LightListerTest, SelectionMarksTheRowsOfAManyLightSceneAndTheirLeaders) {
  for (int id = 0; id < 101; ++id) scene.lights.push_back(sceneLight(id, "L", 0));
  scene.groups = {{0, 50}};
  lister().rebuild();
  // The first list holds the ids newly selected and the second those no longer selected. Only the
  // change is given, so light 7 stays marked in the second call, which does not name it.
  lister().updateLightSelection({50, 7}, {});
  EXPECT_TRUE(lister().findLightWidget(50)->selected());
  EXPECT_TRUE(lister().findLightWidget(7)->highlighted());
  // The leader shows its selected member.
  EXPECT_TRUE(lister().findLightWidget(0)->highlighted());
  lister().updateLightSelection({}, {50});
  EXPECT_FALSE(lister().findLightWidget(50)->selected());
  // The leader was marked only on account of light 50, so its mark goes with that member's.
  EXPECT_FALSE(lister().findLightWidget(0)->highlighted());
  EXPECT_TRUE(lister().findLightWidget(7)->highlighted());
}

TEST_F(LightListerTest, ARebuildDropsTheRowsOfLightsThatAreGoneAndClearingEmptiesTheLister) {
  scene.lights = {sceneLight(1, "A", 0), sceneLight(2, "B", 0), sceneLight(3, "C", 0)};
  scene.groups = {{2, 3}};
  lister().rebuild();
  // Removes light 2, the leader of light 3. The member must lose its tie to the vanished row and
  // be shown again in its own right.
  scene.lights.erase(scene.lights.begin() + 1);
  scene.groups.clear();
  lister().rebuild();
  EXPECT_EQ(lister().findLightWidget(2), nullptr);
  EXPECT_EQ(shownIds(), (std::vector<int32_t>{1, 3}));
  lister().clear();
  EXPECT_TRUE(lister().listedRows().empty());
  EXPECT_EQ(lister().rowCount(), 0u);
}

TEST_F(LightListerTest, ARenamedLightShowsItsNewNameInItsRowAndItsLeadersMemberList) {
  ListedSceneLight sun = sceneLight(9, "SunNode", 10);
  sun.sun = true;
  scene.lights = {sceneLight(1, "Lead", 7), sceneLight(2, "Copy", 7), sun};
  scene.groups = {{1, 2}};
  lister().rebuild();
  scene.lights[1].name = QStringLiteral("Desk");
  scene.lights[2].name = QStringLiteral("Renamed sun");
  // The scene's names have changed, but the rows show the old ones until they are told, one id at
  // a time.
  lister().updateLightName(2);
  lister().updateLightName(9);
  EXPECT_EQ(lister().findLightWidget(2)->light().name, QStringLiteral("Desk"));
  EXPECT_EQ(lister().findLightWidget(2)->rolloutButton()->text(), QStringLiteral("Desk"));
  // The leader's member list changes although only light 2 was named in the call.
  EXPECT_EQ(lister().findLightWidget(1)->groupedBox()->toolTip(), QStringLiteral("Click to ungroup:\n  Desk"));
  EXPECT_EQ(lister().findLightWidget(9)->light().name, QStringLiteral("Sun light"));
  w.filter.search->setText(QStringLiteral("desk"));
  // The search finds the new name through the member and shows its leader.
  EXPECT_EQ(shownIds(), (std::vector<int32_t>{1}));
}

}  // namespace

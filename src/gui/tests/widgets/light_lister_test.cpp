/*
 * Runs the light lister against a fake scene and a page of plain Qt controls. Tests fill the
 * scene's tables first, then call initLightsUi or rebuild, and work through the page's buttons,
 * the rows' own controls or the lister's methods. Edits land in the fake records, where values and
 * undo steps can be read back, while status texts and used modes are gathered by hooks. Where rows
 * follow a changed value, processEvents is run before they are read.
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

#include "fake_light_records.h"
#include "gui/panels/lights/light_lister.h"
#include "gui/widgets/colour/color_button.h"
#include "gui/widgets/buttons/rollout_button.h"
#include "gui/widgets/values/tristate_check_box.h"
#include "gui_test_app.h"
#include "gui/property_links/property_value_text.h"

namespace {

// A table of lights, each with a real property list made when the lister
// first asks for it.
class FakeLightScene final : public SceneLightListing {
 public:
  // Returned by value, so a test that changes `lights` later must call the lister again before the
  // rows can follow.
  std::vector<ListedSceneLight> sceneLights() const override { return lights; }
  std::vector<std::vector<int32_t>> instancedLightGroups() const override { return groups; }
  int liveLinkState() const override { return linkState; }
  std::vector<int32_t> selectedObjectIds() const override { return selection; }
  kldx::Light* lightRecord(int32_t id) override { return record(id); }
  PropertyUILinksManager* propertyLinks() override { return &records.links; }

  // The light's properties; null for an id the table lacks.
  kldx::LightPropertyOwner* record(int32_t id) {
    // An existing record is looked up first, so values a test sets before the lister is built are
    // the ones the rows find.
    if (kldx::LightPropertyOwner* made = records.find(id)) return made;
    for (const ListedSceneLight& light : lights)
      if (light.id == id) return &records.add(id, light.type);
    return nullptr;
  }
  // The id must be in `lights` or already have a record: the null that record() gives for others
  // is not checked here or in intensity().
  bool enabled(int32_t id) { return record(id)->enabled->value().asBool(); }
  float intensity(int32_t id) { return record(id)->intensity->value().asFloat(); }
  // Undone steps still count: after three edits and one undo this gives 3, so a test can tell that
  // nothing new was recorded.
  int steps() const { return records.undo.count(); }

  gui_test::FakeLightRecords records;
  std::vector<ListedSceneLight> lights;
  std::vector<std::vector<int32_t>> groups;
  int linkState = 0;
  std::vector<int32_t> selection;
};

// Leaves the sun and keep-out flags at their defaults; tests that need them set them on the
// returned value.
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
  LightListerTest() {
    auto* column = new QGridLayout(&page);
    w.container = new QWidget(&page);
    w.scrollArea = new QScrollArea(&page);
    w.scrollArea->setWidgetResizable(true);
    w.scrollArea->setWidget(w.container);
    column->addWidget(w.scrollArea, 0, 0);
    w.header = new QWidget(&page);
    // Starts hidden so that a test can see the lister bring it up.
    w.header->hide();
    auto* sunGroup = new QWidget(&page);
    w.sunGrid = new QGridLayout(sunGroup);
    // Goes through the addresses of the pointers, so each assignment below fills the member itself
    // and not a copy.
    for (QAbstractButton** button : {&w.compact, &w.basic, &w.advanced, &w.enableAll, &w.disableAll, &w.expandAll,
                                     &w.collapseAll})
      *button = new QToolButton(w.header);
    w.filter.search = new QLineEdit(w.header);
    // One box for each category, pushed in category order, so an index into `types` is the
    // category number. All start checked, which means no type is filtered out until a test
    // unchecks one.
    for (int category = 0; category < kLightFilterCategories; ++category) {
      auto* box = new QCheckBox(lightFilterCategoryName(category), w.header);
      box->setChecked(true);
      w.filter.types.push_back(box);
    }
    // Reads the fixture's key at the time of the call, so a key changed later is seen too.
    w.sortKey = [this] { return sortKey; };
    page.resize(300, 600);
  }

  LightLister& lister() {
    // Built on first use and then kept, so repeated calls in a test reach the same rows. Resetting
    // `made` makes the next call build a new lister on the same page and scene.
    if (!made) {
      LightLister::WindowHooks hooks;
      hooks.showStatus = [this](const QString& text, int timeoutMs) { statusTexts.emplace_back(text, timeoutMs); };
      // Gives back `chosenColor` as it is at the click. It starts as an invalid colour, which
      // stands for a cancelled choice, so a test must set it before clicking a colour button.
      hooks.chooseColor = [this](const QColor&) { return chosenColor; };
      hooks.modeUsed = [this](int mode) { modesUsed.push_back(mode); };
      made = std::make_unique<LightLister>(scene, w, std::move(hooks));
    }
    return *made;
  }

  // Takes in hidden rows as well, in the lister's order; shownIds() leaves those out.
  std::vector<QString> listedNames() {
    std::vector<QString> names;
    for (const TirselLightWidget* row : lister().listedRows()) names.push_back(row->light().name);
    return names;
  }
  std::vector<int32_t> shownIds() {
    std::vector<int32_t> ids;
    // Asks isHidden() and not isVisible(): the page itself is not shown by these tests, so
    // isVisible() would be false for every row.
    for (const TirselLightWidget* row : lister().listedRows())
      if (!row->isHidden()) ids.push_back(row->light().id);
    return ids;
  }

  FakeLightScene scene;
  QWidget page;
  LightListerWidgets w;
  LightSortKey sortKey;
  QColor chosenColor;
  std::vector<std::pair<QString, int>> statusTexts;
  std::vector<int> modesUsed;
  // Declared last so that it is destroyed first, while the scene, the page and the controls it was
  // given still exist.
  std::unique_ptr<LightLister> made;
};

TEST_F(LightListerTest, TheScenesLightsGetRowsWithTheirValuesAndTheSunItsOwnPanel) {
  ListedSceneLight rect = sceneLight(4, "Key", 7);
  ListedSceneLight sun = sceneLight(9, "SunNode", 10);
  sun.sun = true;
  ListedSceneLight hidden = sceneLight(5, "Helper", 0);
  hidden.keptOutOfLister = true;
  // Given in the order 4, 2, 9, 5, so the listing has to be sorted to put Fill before Key. Name
  // and id give the same order for these two, so the check does not depend on which of them is the
  // default key.
  scene.lights = {rect, sceneLight(2, "Fill", 1), sun, hidden};
  // Values are set on the records directly, ahead of the lister, and so leave no undo step; the
  // zero count at the end relies on this.
  scene.record(4)->enabled->setValue(kldx::Variant(false));
  scene.record(4)->color->setValue(colorVariant(QColor(255, 128, 0)));
  scene.record(4)->intensity->setValue(undo_test::floatValue(30.0f));
  lister().initLightsUi();
  QCoreApplication::processEvents();

  EXPECT_EQ(listedNames(), (std::vector<QString>{QStringLiteral("Fill"), QStringLiteral("Key")}));
  // Neither the sun nor the kept-out light counts: four lights in the scene, two rows.
  EXPECT_EQ(lister().rowCount(), 2u);
  EXPECT_FALSE(w.header->isHidden());
  const TirselLightWidget* key = lister().findLightWidget(4);
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(key->enabledBox()->isChecked());
  EXPECT_EQ(key->colorButton()->color(), QColor(255, 128, 0));
  EXPECT_DOUBLE_EQ(key->intensityControl()->spinBox->value(), 30.0);
  EXPECT_EQ(key->typeLabel()->text(), QStringLiteral("[Rect Light]"));
  EXPECT_EQ(key->rolloutButton()->text(), QStringLiteral("Key"));
  EXPECT_EQ(key->rolloutButton()->toolTip(), QStringLiteral("Key [Rect Light]"));
  EXPECT_EQ(key->mode(), LightUIBasic);
  // Intensity 30 spans 0 to 150: steps of 0.1.
  EXPECT_DOUBLE_EQ(key->intensityControl()->spinBox->singleStep(), 0.1);

  const TirselLightWidget* sunRow = lister().findLightWidget(9);
  ASSERT_NE(sunRow, nullptr);
  // The sun's row carries a fixed name in place of the scene's "SunNode".
  EXPECT_EQ(sunRow->light().name, QStringLiteral("Sun light"));
  EXPECT_EQ(sunRow->mode(), LightUIDetails);
  // indexOf gives -1 for a widget that is not in the grid, so 0 or more proves the row was placed
  // in the sun's own grid.
  EXPECT_GE(w.sunGrid->indexOf(sunRow), 0);
  EXPECT_EQ(lister().findLightWidget(5), nullptr);
  // A listed light is not listed twice; a kept-out one never.
  EXPECT_FALSE(lister().addLightWidget(rect, false));
  EXPECT_FALSE(lister().addLightWidget(hidden, false));
  EXPECT_EQ(scene.steps(), 0);
}

TEST_F(LightListerTest, ALiveLink1SessionKeepsOutTheLightsMarkedForIt) {
  // Only state 2 keeps the marked light out; state 3 lists it just as 0 does, so the rule is not
  // simply "any nonzero state".
  for (const auto& [state, listed] : std::vector<std::pair<int, bool>>{{0, true}, {3, true}, {2, false}}) {
    SCOPED_TRACE(state);
    // Drops the last pass's lister, so no row from an earlier state can satisfy the checks.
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
  // Both sides of the limit: 100 lights still count as few, 101 as many.
  for (const auto& [count, many] : std::vector<std::pair<int, bool>>{{100, false}, {101, true}}) {
    SCOPED_TRACE(count);
    made.reset();
    statusTexts.clear();
    scene.lights.clear();
    for (int id = 0; id < count; ++id) scene.lights.push_back(sceneLight(id, "L", 0));
    lister().initLightsUi();
    // For many lights the message is put up with a 10000 ms timeout and then replaced by an empty
    // text once the work is done, in that order. For 100 lights no status call is made at all.
    const std::vector<std::pair<QString, int>> expected =
        many ? std::vector<std::pair<QString, int>>{{QStringLiteral("Initializing UI for lights..."), 10000}, {QString(), 0}}
             : std::vector<std::pair<QString, int>>{};
    EXPECT_EQ(statusTexts, expected);
    // Ids run from 0 to count - 1, so light 7 exists in both passes.
    EXPECT_EQ(lister().findLightWidget(7)->builtForManyLights(), many);
    EXPECT_EQ(lister().rowCount(), static_cast<unsigned>(count));
  }
}

TEST_F(LightListerTest, EachControlEditsItsPropertyForTheRowsLightAndItsGroup) {
  scene.lights = {sceneLight(1, "A", 7), sceneLight(2, "B", 7), sceneLight(3, "C", 8)};
  scene.groups = {{1, 2}};
  lister().rebuild();
  QCoreApplication::processEvents();
  TirselLightWidget& leader = *lister().findLightWidget(1);
  leader.enabledBox()->click();
  EXPECT_FALSE(scene.enabled(1));
  EXPECT_FALSE(scene.enabled(2));
  EXPECT_TRUE(scene.enabled(3));
  chosenColor = QColor(10, 20, 30);
  leader.colorButton()->click();
  // Compares the names, which hold eight bits per channel, so rounding in the trip through the
  // property's value does not matter.
  for (const int32_t id : {1, 2})
    EXPECT_EQ(variantColor(scene.record(id)->color->value()).name(), QColor(10, 20, 30).name()) << id;
  lister().findLightWidget(3)->intensityControl()->spinBox->setValue(2.5);
  EXPECT_FLOAT_EQ(scene.intensity(3), 2.5f);
  EXPECT_FLOAT_EQ(scene.intensity(1), 1.0f);
  // One step for each of the three edits. The click and the colour each change lights 1 and 2
  // together, yet the pair counts as a single step.
  EXPECT_EQ(scene.steps(), 3);

  // A cancelled colour choice and the lights' values set from elsewhere (an
  // undo) record nothing; the rows show the values.
  chosenColor = QColor();
  leader.colorButton()->click();
  // Takes back the latest edit, the intensity of light 3, from 2.5 to 1.
  scene.records.undo.undo();
  for (const int32_t id : {1, 2}) scene.record(id)->color->setValue(colorVariant(Qt::red));
  QCoreApplication::processEvents();
  // The undo left the count at 3. A cancelled choice or a row that wrote its refreshed value back
  // as an edit would change it.
  EXPECT_EQ(scene.records.undo.count(), 3);
  EXPECT_FLOAT_EQ(scene.intensity(3), 1.0f);
  EXPECT_DOUBLE_EQ(lister().findLightWidget(3)->intensityControl()->spinBox->value(), 1.0);
  EXPECT_EQ(leader.colorButton()->color(), QColor(Qt::red));
}

// The Details panel of a light and its lister row show the same property.
TEST_F(LightListerTest, TheDetailsPanelFollowsTheLightsValuesWithTheRows) {
  scene.lights = {sceneLight(1, "A", 7), sceneLight(2, "B", 7)};
  lister().rebuild();
  QWidget box;
  TirselLightWidget* panel = lister().makeDetailsPanel(2, box);
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->tabWidget(), nullptr);
  panel->intensityControl()->spinBox->setValue(6.0);
  QCoreApplication::processEvents();
  EXPECT_FLOAT_EQ(scene.intensity(2), 6.0f);
  // The edit was made in the panel, so the row has to pick it up from the light. Light 1's row
  // staying at 1 shows that the change goes by light id.
  EXPECT_DOUBLE_EQ(lister().findLightWidget(2)->intensityControl()->spinBox->value(), 6.0);
  EXPECT_DOUBLE_EQ(lister().findLightWidget(1)->intensityControl()->spinBox->value(), 1.0);
  // Two widgets show the property, but the one that merely follows must not record a second step.
  EXPECT_EQ(scene.steps(), 1);
}

TEST_F(LightListerTest, SortingByNameComparesBytesAndByCreationTheIds) {
  scene.lights = {sceneLight(5, "b", 0), sceneLight(2, "a", 0), sceneLight(9, "B", 0)};
  lister().initLightsUi();
  struct LightSortCase {
    LightSortKey key;
    std::vector<const char*> names;
  };
  // Byte order puts "B" (66) before "a" (97) and "b" (98); a comparison that ignores case would
  // put "a" first. Key 0 follows the ids 2, 5, 9, giving a, b, B. The lights share one type, and
  // the last case comes out by falling id: 9, 5, 2.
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
      // Starting at -1, a row that is missing from the grid cannot pass as index 0.
      int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
      // The cast relies on the container's layout being a grid by now, which holds after
      // initLightsUi has placed the rows.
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
  // "LAMP" matches light 2, "Desk lamp", whatever the case. Light 2 is a member and stays hidden,
  // so its leader, "Ceiling", is shown for it although its own name does not match.
  EXPECT_EQ(shownIds(), (std::vector<int32_t>{1}));
  w.filter.search->setText(QString());
  // An empty search lets every light through, but member 2 remains folded into its leader's row.
  EXPECT_EQ(shownIds(), (std::vector<int32_t>{1, 3, 4}));
  // "Disc" off hides the disc, not the rectangles.
  w.filter.types[5]->setChecked(false);
  EXPECT_EQ(shownIds(), (std::vector<int32_t>{1, 4}));
  // Box 5 is still off, so the filters add up: the disc stays hidden and now light 4, of type 1,
  // goes too.
  w.filter.types[1]->setChecked(false);
  EXPECT_EQ(shownIds(), (std::vector<int32_t>{1}));
}

TEST_F(LightListerTest, InstancesAreGroupedUnderTheirFirstLightUntilUngrouped) {
  scene.lights = {sceneLight(1, "Lead", 8), sceneLight(2, "Copy 1", 8), sceneLight(3, "Copy 2", 8),
                  sceneLight(4, "Other", 0)};
  scene.groups = {{1, 2, 3}};
  lister().rebuild();
  // Held across the regrouping calls below, so those must keep the row widgets and only change how
  // they are linked.
  TirselLightWidget& leader = *lister().findLightWidget(1);
  EXPECT_EQ(shownIds(), (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(lister().findLightWidget(2)->groupLeader(), &leader);
  EXPECT_FALSE(leader.groupedBox()->isHidden());
  EXPECT_EQ(leader.groupedBox()->text(), QStringLiteral("Grouped with 2 other lights"));
  // Lists the other members by name and leaves out the leader, which matches the count of 2 in the
  // text.
  EXPECT_EQ(leader.groupedBox()->toolTip(), QStringLiteral("Click to ungroup:\n  Copy 1\n  Copy 2"));
  EXPECT_EQ(leader.rolloutButton()->text(), QStringLiteral("[G] Lead"));

  // Grouped again without light 3: it leaves the group.
  scene.groups = {{1, 2}};
  lister().groupInstancedLights();
  EXPECT_EQ(lister().findLightWidget(3)->groupLeader(), nullptr);
  EXPECT_FALSE(lister().findLightWidget(3)->isHidden());
  EXPECT_EQ(leader.groupedBox()->text(), QStringLiteral("Grouped with 1 other light"));

  // "Ungroup selected lights" takes out the selected member only.
  scene.groups = {{1, 2, 3}};
  lister().groupInstancedLights();
  // Light 4 belongs to no group, so having it in the selection must do no harm.
  scene.selection = {3, 4};
  lister().onUngroupSelectedLights();
  EXPECT_EQ(lister().findLightWidget(3)->groupLeader(), nullptr);
  EXPECT_EQ(lister().findLightWidget(2)->groupLeader(), &leader);
  // Clicking the grouped box ungroups the rest.
  leader.groupedBox()->click();
  // Light 2 was the last member left; with it gone the leader is an ordinary row again and its
  // grouped box disappears.
  EXPECT_TRUE(leader.groupMembers().empty());
  EXPECT_TRUE(leader.groupedBox()->isHidden());
  EXPECT_EQ(shownIds(), (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(LightListerTest, TheAllLightsButtonsSwitchAndFoldEveryRowButTheSunsAndTheMembers) {
  ListedSceneLight sun = sceneLight(9, "Sun", 10);
  sun.sun = true;
  scene.lights = {sceneLight(1, "A", 0), sceneLight(2, "B", 0), sceneLight(3, "C", 0), sun};
  // Off from the start, so that "disable all" has a light with nothing to change.
  scene.record(3)->enabled->setValue(kldx::Variant(false));
  scene.groups = {{1, 2}};
  lister().rebuild();
  w.disableAll->click();
  QCoreApplication::processEvents();
  // One step switches every light that changes: the group's two and not
  // the already-off light, nor the sun.
  EXPECT_EQ(scene.steps(), 1);
  EXPECT_FALSE(scene.enabled(1));
  EXPECT_FALSE(scene.enabled(2));
  EXPECT_TRUE(scene.enabled(9));
  EXPECT_FALSE(lister().findLightWidget(1)->enabledBox()->isChecked());
  EXPECT_TRUE(lister().findLightWidget(9)->enabledBox()->isChecked());
  w.enableAll->click();
  EXPECT_EQ(scene.steps(), 2);
  // Light 3 was off before either button was used, so this step changes three lights where the
  // first changed two.
  for (const int32_t id : {1, 2, 3}) EXPECT_TRUE(scene.enabled(id)) << id;
  // Returns to the state after "disable all", not to the start: light 1 is off again, and so is
  // light 3.
  scene.records.undo.undo();
  EXPECT_FALSE(scene.enabled(3));
  EXPECT_FALSE(scene.enabled(1));

  w.collapseAll->click();
  EXPECT_FALSE(lister().findLightWidget(1)->rolloutButton()->isChecked());
  EXPECT_FALSE(lister().findLightWidget(3)->rolloutButton()->isChecked());
  // Member 2 and the sun keep their unfolded state, because the button passes over them.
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
  // In compact mode the name and the group mark move to the enabled box; advanced mode gives the
  // box its plain "Enabled" text back.
  EXPECT_EQ(lister().findLightWidget(1)->enabledBox()->text(), QStringLiteral("[G] Lead"));
  EXPECT_FALSE(w.expandAll->isEnabled());
  EXPECT_FALSE(w.collapseAll->isEnabled());
  w.compact->click();  // the same mode again changes nothing
  w.advanced->click();
  EXPECT_EQ(lister().findLightWidget(1)->mode(), LightUIAdvanced);
  EXPECT_EQ(lister().findLightWidget(1)->enabledBox()->text(), QStringLiteral("Enabled"));
  EXPECT_TRUE(w.expandAll->isEnabled());
  // Three clicks but two entries: the repeated compact click does not reach the hook.
  EXPECT_EQ(modesUsed, (std::vector<int>{LightUICompact, LightUIAdvanced}));
  // A light added later takes the current mode.
  scene.lights.push_back(sceneLight(5, "New", 0));
  lister().rebuild();
  EXPECT_EQ(lister().findLightWidget(5)->mode(), LightUIAdvanced);
}

TEST_F(LightListerTest, AModeWithFewerDecimalsRoundsOnlyTheFieldNotTheLight) {
  scene.lights = {sceneLight(1, "A", 0)};
  scene.record(1)->intensity->setValue(undo_test::floatValue(1.2346f));
  lister().initLightsUi();
  QCoreApplication::processEvents();
  // Taken once and read after both mode switches, so the test relies on a mode change keeping the
  // same spin box.
  QDoubleSpinBox& field = *lister().findLightWidget(1)->intensityControl()->spinBox;
  // The basic mode shows three decimals: 1.2346 becomes 1.235.
  EXPECT_DOUBLE_EQ(field.value(), 1.235);
  lister().onLightsMode(LightUICompact);
  EXPECT_DOUBLE_EQ(field.value(), 1.23);
  lister().onLightsMode(LightUIBasic);
  // Getting 1.235 back means the field was filled from the light again. Widening the rounded 1.23
  // to three decimals would leave 1.230.
  EXPECT_DOUBLE_EQ(field.value(), 1.235);
  EXPECT_FLOAT_EQ(scene.intensity(1), 1.2346f);
  EXPECT_EQ(scene.steps(), 0);
}

TEST_F(LightListerTest, SelectionMarksTheRowsOfAManyLightSceneAndTheirLeaders) {
  // One more than the 100 lights that still count as few.
  for (int id = 0; id < 101; ++id) scene.lights.push_back(sceneLight(id, "L", 0));
  scene.groups = {{0, 50}};
  lister().rebuild();
  // The arguments are changes, ids newly selected and then ids no longer selected, not the whole
  // selection.
  lister().updateLightSelection({50, 7}, {});
  EXPECT_TRUE(lister().findLightWidget(50)->selected);
  EXPECT_TRUE(lister().findLightWidget(7)->highlighted());
  // The leader shows its selected member.
  EXPECT_TRUE(lister().findLightWidget(0)->highlighted());
  lister().updateLightSelection({}, {50});
  EXPECT_FALSE(lister().findLightWidget(50)->selected);
  EXPECT_FALSE(lister().findLightWidget(0)->highlighted());
  // Light 7 was in neither list of the second call, so its mark must survive.
  EXPECT_TRUE(lister().findLightWidget(7)->highlighted());
}

TEST_F(LightListerTest, ARebuildDropsTheRowsOfLightsThatAreGoneAndClearingEmptiesTheLister) {
  scene.lights = {sceneLight(1, "A", 0), sceneLight(2, "B", 0), sceneLight(3, "C", 0)};
  scene.groups = {{2, 3}};
  lister().rebuild();
  // Removes light 2, the leader of the group {2, 3}. Light 3 has to lose its link to the vanished
  // row and come into view on its own.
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
  // Index 1 is light 2 and index 2 the sun, light 9. Changing the table alone does not reach the
  // rows; each updateLightName call below passes on one id.
  scene.lights[1].name = QStringLiteral("Desk");
  scene.lights[2].name = QStringLiteral("Renamed sun");
  lister().updateLightName(2);
  lister().updateLightName(9);
  EXPECT_EQ(lister().findLightWidget(2)->light().name, QStringLiteral("Desk"));
  EXPECT_EQ(lister().findLightWidget(2)->rolloutButton()->text(), QStringLiteral("Desk"));
  EXPECT_EQ(lister().findLightWidget(1)->groupedBox()->toolTip(), QStringLiteral("Click to ungroup:\n  Desk"));
  // The sun keeps its fixed name even when its node is renamed.
  EXPECT_EQ(lister().findLightWidget(9)->light().name, QStringLiteral("Sun light"));
  w.filter.search->setText(QStringLiteral("desk"));
  // The search works on the new name: member 2 matches "desk", so its leader's row is shown.
  EXPECT_EQ(shownIds(), (std::vector<int32_t>{1}));
}

}  // namespace

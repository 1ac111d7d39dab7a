// The parameter and advanced rows of the light lister's rows and the sun's
// panel, over a scene whose lights answer every property and take each
// edit as the application would.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gui/light_lister.h"
#include "gui/lighting_panel.h"
#include "gui_test_app.h"

namespace {

// An edit that reaches a whole group is one record with several ids, so the number of records is
// the number of undo steps.
struct ParameterRowEdit {
  std::vector<int32_t> ids;
  std::string key;
  QVariant value;
};

// What a property of the test lights is edited with, by key; numbers for
// the rest.
LightPropertyView parameterRowView(const QByteArray& key) {
  // The kind chosen here decides which widget a row gets. A key that is in neither set and has no
  // branch below becomes a number of 1.0, so a new toggle or choice has to be entered here, or
  // field<QCheckBox>() or field<QComboBox>() will give null for it.
  static const std::set<QByteArray> toggles{
      "enabled",       "overshoot",      "ies_override_file_shape", "is_disc",         "use_texture",
      "invisible",     "doubleSided",    "daylight_saving_time",    "barnDoor",        "useDecayRegions",
      "shadows",       "affectDiffuse",  "affectSpecular",          "affectReflections", "use_global_light_level",
      "soft_shadows",  "area_speculars", "simpleLightPortal",       "rect_has_texture", "near_attenuation",
      "far_attenuation", "soft_illumination"};
  static const std::set<QByteArray> choices{"falloffType", "shape_type",       "decay_type", "color_mode",
                                            "time_zone",   "sun_position_mode", "shadowShape", "ies_intensity_mode",
                                            "ies_light_shape", "ies_light_shape_file", "projector_tex_gamma"};
  LightPropertyView view;
  view.label = QString::fromLatin1(key);
  // Leaves room for the numbers the tests type in, such as 45; a spin box cuts a value above its
  // maximum down to it.
  view.maximum = 1000.0;
  if (toggles.contains(key)) {
    view.kind = LightPropertyKind::Toggle;
    // Toggles start off, which the test of the shadow bias relies on: its field begins disabled.
    view.value = false;
  } else if (choices.contains(key)) {
    view.kind = LightPropertyKind::Choice;
    // Each choice's value equals its index, so setCurrentIndex(2) is expected to arrive at the
    // scene as the value 2.
    view.choices = {{QStringLiteral("First"), 0}, {QStringLiteral("Second"), 1}, {QStringLiteral("Third"), 2},
                    {QStringLiteral("Fourth"), 3}};
    view.value = 0;
  } else if (key == "date") {
    view.kind = LightPropertyKind::Day;
    view.value = QDate(2024, 1, 1);
  } else if (key == "time") {
    view.kind = LightPropertyKind::ClockTime;
    view.value = QTime(12, 0);
  } else if (key == "geo_coordinates") {
    view.kind = LightPropertyKind::Location;
    view.value = QPointF(42.65, 23.395);
  } else if (key == "ies_file" || key == "projector_tex_filepath") {
    view.kind = LightPropertyKind::FilePath;
    view.value = QString();
  } else if (key == "tex_resolution") {
    view.kind = LightPropertyKind::Whole;
    view.value = 512;
  } else {
    view.value = 1.0;
  }
  return view;
}

// Lights whose every property has a row's view; an edit is recorded and
// stored.
class ParameterRowsScene final : public SceneLightListing {
 public:
  std::vector<ListedSceneLight> sceneLights() const override { return lights; }
  std::vector<std::vector<int32_t>> instancedLightGroups() const override { return groups; }
  // Stores the value under each id and key, where lightProperty() finds it, so a row that asks
  // again gets what was just edited. "enabled" is also written to the light itself, because
  // sceneLights() hands out that field.
  void changeLightsWithUndo(const std::vector<int32_t>& ids, const QByteArray& key, const QVariant& value) override {
    edits.push_back({ids, key.toStdString(), value});
    for (const int32_t id : ids) {
      values[{id, key}] = value;
      for (ListedSceneLight& light : lights)
        if (light.id == id && key == "enabled") light.enabled = value.toBool();
    }
  }
  // Starts from the key's default view and lays the scene's state over it. A stored value belongs
  // to one light and key, while `inactive` and `suffixes` go by key alone and so hold for each
  // light. There is an answer for any id and key, so a missing row is not caused by a missing
  // property.
  std::optional<LightPropertyView> lightProperty(int32_t id, const QByteArray& key) const override {
    LightPropertyView view = parameterRowView(key);
    if (const auto found = values.find({id, key}); found != values.end()) view.value = found->second;
    view.active = !inactive.contains(key);
    if (const auto unit = suffixes.find(key); unit != suffixes.end()) view.suffix = unit->second;
    return view;
  }
  // Only notes the call, as does the one below; the order of the notes lets a test tell the start
  // key from the end key.
  void onSunGeoAnimationToggled(int32_t sunUid, bool enabled) override { sunToggles.emplace_back(sunUid, enabled); }
  void onSunGeoAnimationUpdated(int32_t sunUid, bool startKeyframe) override {
    sunKeys.emplace_back(sunUid, startKeyframe);
  }

  std::vector<ListedSceneLight> lights;
  std::vector<std::vector<int32_t>> groups;
  std::map<std::pair<int32_t, QByteArray>, QVariant> values;
  std::set<QByteArray> inactive;
  std::map<QByteArray, QString> suffixes;
  std::vector<ParameterRowEdit> edits;
  std::vector<std::pair<int32_t, bool>> sunToggles;
  std::vector<std::pair<int32_t, bool>> sunKeys;
};

ListedSceneLight parameterRowLight(int32_t id, int type, bool sun = false) {
  ListedSceneLight light;
  light.id = id;
  light.name = QStringLiteral("Light %1").arg(id);
  light.type = type;
  light.sun = sun;
  return light;
}

// The lighting panel's pages with a lister over the scene.
class LightParameterRowsTest : public gui_test::GuiTest {
 protected:
  // Builds the panel into the two pages, which are declared before it and therefore exist by now.
  LightParameterRowsTest() : panel(buildLightingPanel(lightsPage, environmentPage)) {}

  // Made on first use, as a test first fills the scene. The hooks read showAll and whileBusy when
  // called, so a test can change both after the lister exists.
  LightLister& lister() {
    if (!made) {
      LightLister::WindowHooks hooks;
      hooks.showAllLights = [this] { return showAll; };
      hooks.showBusy = [this](const QString& text) {
        busyTexts.push_back(text);
        if (whileBusy) whileBusy();
      };
      hooks.endBusy = [this] { busyTexts.push_back(QStringLiteral("(end)")); };
      made = std::make_unique<LightLister>(scene, panel.lister, std::move(hooks));
    }
    return *made;
  }
  // `count` lights, those from `first` up to `end` one group.
  void listLightsWithOneGroup(int32_t count, int32_t first, int32_t end) {
    // Ids run from 0 to count - 1, and `end` itself is outside the group. With (103, 0, 102) the
    // group is 0 to 101, led by light 0, and light 102 stands alone.
    for (int32_t id = 0; id < count; ++id) scene.lights.push_back(parameterRowLight(id, 0));
    std::vector<int32_t> group;
    for (int32_t id = first; id < end; ++id) group.push_back(id);
    scene.groups = {group};
  }
  // The light must have a row, as the pointer is followed unchecked. Where a row may be gone, the
  // tests ask findLightWidget() themselves.
  LightListerRow& row(int32_t id) { return *lister().findLightWidget(id); }
  template <typename Field>
  Field* field(int32_t id, const char* key) {
    // Null both when the row has no such field and when the field is a widget of another class.
    return qobject_cast<Field*>(row(id).propertyField(QByteArray(key)));
  }
  // The grid row and column of a parameter row's field.
  std::pair<int, int> placeOf(int32_t id, const char* key) {
    // Gives (-1, -1) when the field is missing, when the box has no grid layout, or when the field
    // does not lie directly in that grid. No expected place can equal this, so each of these fails
    // the comparison.
    QWidget* found = row(id).propertyField(QByteArray(key));
    auto* grid = found != nullptr ? qobject_cast<QGridLayout*>(row(id).parameterBox()->layout()) : nullptr;
    const int index = grid != nullptr ? grid->indexOf(found) : -1;
    if (index < 0) return {-1, -1};
    int gridRow = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &gridRow, &column, &rowSpan, &columnSpan);
    return {gridRow, column};
  }

  QWidget lightsPage;
  QWidget environmentPage;
  LightingPanelWidgets panel;
  ParameterRowsScene scene;
  bool showAll = false;
  std::vector<QString> busyTexts;
  // Run while the busy note shows, as the event loop it lets run may.
  std::function<void()> whileBusy;
  // Last, so that it is destroyed first, while the scene and the panel's widgets are still there.
  std::unique_ptr<LightLister> made;
};

TEST_F(LightParameterRowsTest, EachTypeShowsItsParameterRowsInItsPlaces) {
  struct ParameterRowsCase {
    int type;
    bool texture;
    // Key, grid row, column; the first row is row 0.
    std::vector<std::tuple<const char*, int, int>> rows;
    std::vector<const char*> absent;
  };
  // The two cases of type 7 differ in the texture: with it "use_texture" stands in row 0, column
  // 1; without it there is no such field. A check box may take the label's column, as
  // "ies_override_file_shape" does at (2, 0) beside "ies_light_shape" at (2, 1). Type 0 has none
  // of the rows asked for.
  const std::vector<ParameterRowsCase> cases{
      {1, false, {{"coneAngle", 0, 1}, {"falloffType", 2, 1}, {"dropOff", 4, 1}, {"shadowRadius", 5, 1}}, {"radius"}},
      // A separator row between the falloff rows and the decay rows.
      {5, false, {{"hotspot_direct", 1, 1}, {"overshoot", 4, 1}, {"decay_type", 6, 1}}, {"hotspot_spot"}},
      {7, true, {{"is_disc", 0, 0}, {"use_texture", 0, 1}, {"invisible", 1, 0}, {"doubleSided", 1, 1}, {"u_size", 2, 1}}, {}},
      {7, false, {{"is_disc", 0, 0}, {"invisible", 1, 0}, {"directional", 4, 1}}, {"use_texture"}},
      {6, false, {{"ies_intensity_mode", 1, 1}, {"ies_override_file_shape", 2, 0}, {"ies_light_shape", 2, 1},
                  {"ies_light_diameter_file", 11, 1}}, {}},
      {8, false, {{"invisible", 0, 0}, {"radius", 1, 1}}, {"doubleSided"}},
      {0, false, {}, {"invisible", "radius", "coneAngle"}},
  };
  // One lister serves all the cases, and the lights of earlier rounds stay in the scene, so each
  // case needs an id of its own to get a new row.
  int32_t id = 1;
  for (const ParameterRowsCase& entry : cases) {
    SCOPED_TRACE(testing::Message() << "type " << entry.type << (entry.texture ? " with texture" : ""));
    // Has to be stored before initLightsUi(), because it decides whether the texture row is made
    // at all.
    scene.values[{id, "rect_has_texture"}] = entry.texture;
    scene.lights.push_back(parameterRowLight(id, entry.type));
    lister().initLightsUi();
    ASSERT_NE(row(id).parameterRows(), nullptr);
    for (const auto& [key, gridRow, column] : entry.rows)
      EXPECT_EQ(placeOf(id, key), std::make_pair(gridRow, column)) << key;
    for (const char* key : entry.absent) EXPECT_EQ(row(id).propertyField(QByteArray(key)), nullptr) << key;
    ++id;
  }
}

TEST_F(LightParameterRowsTest, ARowsEditReachesTheSceneForTheLightAndItsGroupAndTheRowsFollowTheScene) {
  scene.lights = {parameterRowLight(1, 1), parameterRowLight(2, 1)};
  scene.groups = {{1, 2}};
  lister().rebuild();
  field<QDoubleSpinBox>(1, "coneAngle")->setValue(45.0);
  field<QComboBox>(1, "falloffType")->setCurrentIndex(2);
  ASSERT_EQ(scene.edits.size(), 2u);
  // Both fields belong to light 1, yet the edit names its group's member too, in a single step.
  EXPECT_EQ(scene.edits[0].ids, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(scene.edits[0].key, "coneAngle");
  EXPECT_DOUBLE_EQ(scene.edits[0].value.toDouble(), 45.0);
  EXPECT_EQ(scene.edits[1].key, "falloffType");
  EXPECT_EQ(scene.edits[1].value.toInt(), 2);

  // A property that does not apply hides its row; the scene's values show
  // again (an undo) without an edit.
  scene.inactive = {"decay"};
  // Written straight into the scene, so the field goes on showing 45 until the refresh.
  scene.values[{1, "coneAngle"}] = 30.0;
  lister().refreshLightValues();
  EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>(1, "coneAngle")->value(), 30.0);
  EXPECT_TRUE(field<QDoubleSpinBox>(1, "decay")->isHidden());
  // The label has to go together with its field, or the row would leave a name with nothing beside
  // it.
  EXPECT_TRUE(row(1).parameterRows()->label(QByteArrayLiteral("decay"))->isHidden());
  EXPECT_FALSE(field<QDoubleSpinBox>(1, "dropOff")->isHidden());
  // Still the two edits from above: the refresh moved the spin box from 45 to 30, and that change
  // must not come back as an edit.
  EXPECT_EQ(scene.edits.size(), 2u);
  // A length's unit follows the scene's.
  scene.suffixes[QByteArrayLiteral("shadowRadius")] = QStringLiteral(" cm");
  lister().refreshLightValues();
  EXPECT_EQ(field<QDoubleSpinBox>(1, "shadowRadius")->suffix(), QStringLiteral(" cm"));
}

TEST_F(LightParameterRowsTest, TheAdvancedRowsComeWithTheAdvancedModeAndTheirCheckBoxesSwitchTheirFields) {
  scene.lights = {parameterRowLight(1, 1), parameterRowLight(2, 7)};
  scene.values[{2, "rect_has_texture"}] = true;
  lister().rebuild();
  // In the basic mode the advanced rows are not merely hidden but not made, hence the null
  // pointer; the click on the mode button makes them for rows that already exist.
  EXPECT_EQ(row(1).advancedRows(), nullptr);
  panel.lister.advanced->click();
  ASSERT_NE(row(1).advancedRows(), nullptr);
  EXPECT_FALSE(row(1).advancedBox()->isHidden());
  for (const char* key : {"barnDoorLeft", "endDistance3", "shadowBias", "use_global_light_level", "area_speculars"})
    EXPECT_NE(row(1).propertyField(QByteArray(key)), nullptr) << key;
  // Which advanced rows there are depends on the type: light 1 lacks "affectReflections", which
  // light 2 has, and light 2 lacks "soft_shadows".
  EXPECT_EQ(row(1).propertyField(QByteArrayLiteral("affectReflections")), nullptr);
  for (const char* key : {"affectReflections", "simpleLightPortal", "tex_resolution"})
    EXPECT_NE(row(2).propertyField(QByteArray(key)), nullptr) << key;
  EXPECT_EQ(row(2).propertyField(QByteArrayLiteral("soft_shadows")), nullptr);

  // "shadows" is the check box of the bias row: off, the bias is disabled.
  auto* bias = field<QDoubleSpinBox>(1, "shadowBias");
  // In this row the label is itself a check box with a property of its own. Asking for the label
  // of "shadowBias" therefore gives the widget that edits "shadows", and the scene's view supplies
  // its text.
  auto* shadows = qobject_cast<QCheckBox*>(row(1).advancedRows()->label(QByteArrayLiteral("shadowBias")));
  ASSERT_NE(shadows, nullptr);
  EXPECT_EQ(shadows->text(), QStringLiteral("shadows"));
  EXPECT_FALSE(bias->isEnabled());
  shadows->click();
  ASSERT_EQ(scene.edits.size(), 1u);
  EXPECT_EQ(scene.edits[0].key, "shadows");
  // The click has done two things: it sent the edit and, with "shadows" now on, opened the bias
  // field.
  EXPECT_TRUE(bias->isEnabled());
  bias->setValue(0.5);
  EXPECT_EQ(scene.edits.back().key, "shadowBias");
  EXPECT_DOUBLE_EQ(scene.edits.back().value.toDouble(), 0.5);
}

TEST_F(LightParameterRowsTest, TheSunsPanelKeysItsAnimationAndLosesItsAdvancedTabWhileOff) {
  scene.lights = {parameterRowLight(9, 10, true)};
  lister().initLightsUi();
  LightListerRow& sun = row(9);
  QTabWidget* tabs = sun.tabWidget();
  ASSERT_NE(tabs, nullptr);
  // The tabs are read by index below, so a wrong count ends the test here.
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabToolTip(0), QStringLiteral("Basic settings"));
  EXPECT_EQ(tabs->tabToolTip(1), QStringLiteral("Advanced settings"));
  for (const char* key : {"size_multiplier", "geo_coordinates", "date", "daylight_saving_time", "azimuth", "invisible",
                          "shadowBias"})
    EXPECT_NE(sun.propertyField(QByteArray(key)), nullptr) << key;
  // No global multiplier for the sun.
  EXPECT_EQ(sun.propertyField(QByteArrayLiteral("use_global_light_level")), nullptr);
  ASSERT_NE(sun.startKeyButton(), nullptr);
  // The key buttons exist from the start but stay hidden until the position mode is the animated
  // one, index 3 here.
  EXPECT_TRUE(sun.startKeyButton()->isHidden());

  // Animated geolocation: the key buttons show, the date and time labels
  // take the accent colour, and the application hears of it.
  field<QComboBox>(9, "sun_position_mode")->setCurrentIndex(3);
  // Going from the first choice, index 0, to index 3 is reported once, as on. Leaving for index 2
  // further down is reported as off.
  EXPECT_EQ(scene.sunToggles, (std::vector<std::pair<int32_t, bool>>{{9, true}}));
  EXPECT_FALSE(sun.startKeyButton()->isHidden());
  EXPECT_FALSE(sun.endKeyButton()->isHidden());
  EXPECT_EQ(sun.parameterRows()->label(QByteArrayLiteral("date"))->styleSheet(), QStringLiteral("color: #e3bb4c"));
  sun.startKeyButton()->click();
  sun.endKeyButton()->click();
  // Both buttons reach the same call of the scene; the flag is true for the start key and false
  // for the end key.
  EXPECT_EQ(scene.sunKeys, (std::vector<std::pair<int32_t, bool>>{{9, true}, {9, false}}));
  field<QDateEdit>(9, "date")->setDate(QDate(2025, 6, 21));
  EXPECT_EQ(scene.edits.back().key, "date");
  EXPECT_EQ(scene.edits.back().value.toDate(), QDate(2025, 6, 21));
  field<QComboBox>(9, "sun_position_mode")->setCurrentIndex(2);
  EXPECT_EQ(scene.sunToggles.back(), std::make_pair(9, false));
  EXPECT_TRUE(sun.startKeyButton()->isHidden());

  // Off, the advanced tab and the parameters go; on, the tab comes back.
  sun.enabledBox()->click();
  // The tab is taken out of the tab widget and not just disabled, so the count drops from 2 to 1.
  EXPECT_EQ(tabs->count(), 1);
  EXPECT_TRUE(sun.parameterBox()->isHidden());
  EXPECT_TRUE(sun.intensityBox()->isHidden());
  sun.enabledBox()->click();
  ASSERT_EQ(tabs->count(), 2);
  // The tab that comes back has another tooltip than the one made with the panel, which said
  // "Advanced settings".
  EXPECT_EQ(tabs->tabToolTip(1), QStringLiteral("Advanced tab"));
  EXPECT_FALSE(sun.parameterBox()->isHidden());
  // The fields of the advanced tab can be found again once the tab is back.
  EXPECT_NE(sun.propertyField(QByteArrayLiteral("shadowBias")), nullptr);
}

TEST_F(LightParameterRowsTest, ShowingAllLightsUngroupsAndABusyNoteShowsForALargeGroup) {
  listLightsWithOneGroup(103, 0, 102);
  showAll = true;
  lister().rebuild();
  // The scene does report a group, but showAll was on before the rebuild, so no row gets a leader.
  EXPECT_EQ(row(5).groupLeader(), nullptr);
  // So many lights: each row is folded and makes its rows when opened.
  EXPECT_FALSE(row(5).rolloutButton()->isChecked());
  // A folded row has no parameter rows yet, so code that reads them in a large scene must expect
  // null until the row has been opened.
  EXPECT_EQ(row(5).parameterRows(), nullptr);
  row(5).rolloutButton()->click();
  EXPECT_NE(row(5).parameterRows(), nullptr);

  showAll = false;
  lister().onShowAllLightsChanged(false);
  EXPECT_EQ(row(5).groupLeader(), &row(0));
  EXPECT_TRUE(row(5).isHidden());
  // Grouping 102 lights shows no note; only taking such a group apart does.
  EXPECT_TRUE(busyTexts.empty());

  showAll = true;
  lister().onShowAllLightsChanged(true);
  EXPECT_EQ(row(5).groupLeader(), nullptr);
  EXPECT_FALSE(row(5).isHidden());
  // The note and its end come as a pair, once for the whole group and not once per member.
  EXPECT_EQ(busyTexts, (std::vector<QString>{QStringLiteral("Updating UI..."), QStringLiteral("(end)")}));

  // A small group is ungrouped without the note.
  busyTexts.clear();
  scene.groups = {{101, 102}};
  showAll = false;
  lister().onShowAllLightsChanged(false);
  // Makes sure the small group really was formed, as otherwise the check after the ungrouping
  // would pass without testing anything.
  ASSERT_EQ(row(102).groupLeader(), &row(101));
  showAll = true;
  lister().onShowAllLightsChanged(true);
  EXPECT_EQ(row(102).groupLeader(), nullptr);
  EXPECT_TRUE(busyTexts.empty());
}

// The busy note lets the event loop run, where a scene load may rebuild the
// rows while they are being ungrouped.
TEST_F(LightParameterRowsTest, RowsRebuiltWhileTheBusyNoteShowsEndTheUngroupingSafely) {
  // The large group's leader, where the note shows, is among the rows the
  // rebuild removes.
  listLightsWithOneGroup(113, 10, 112);
  showAll = false;
  lister().rebuild();
  // Light 10 leads the group of 10 to 111, 102 lights, the same size as the group that brought up
  // the note in the test above.
  ASSERT_EQ(row(15).groupLeader(), &row(10));
  whileBusy = [this] {
    whileBusy = nullptr;
    // Leaves lights 0 and 1, which were outside the group, so the rebuild below removes the leader
    // and its members while onShowAllLightsChanged() is still at work on them.
    scene.lights.resize(2);
    scene.groups.clear();
    lister().rebuild();
  };
  showAll = true;
  lister().onShowAllLightsChanged(true);
  // The end of the note is reported even though the rows it was shown for have gone, and no second
  // note is begun.
  EXPECT_EQ(busyTexts, (std::vector<QString>{QStringLiteral("Updating UI..."), QStringLiteral("(end)")}));
  EXPECT_EQ(lister().findLightWidget(10), nullptr);
  // A light that stayed in the scene still has a row and no leader, so the lister is usable after
  // the interrupted ungrouping.
  ASSERT_NE(lister().findLightWidget(1), nullptr);
  EXPECT_EQ(row(1).groupLeader(), nullptr);
}

}  // namespace

// The application's answers to the light lister over the program's own
// renderer and the bundled sample: its lights listed with their values,
// and a lister edit one undo step of the scene; the window's Lights page
// lists them, with rows that edit their properties in the units they show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDoubleSpinBox>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/app_editing_session.h"
#include "app/core_viewport_rendering.h"
#include "app/object_edit_commands.h"
#include "app/object_creation_rules.h"
#include "app_fixture.h"
#include "gui/tirsel_main_window.h"
#include "test_paths.h"

namespace {

// Each test loads the sample afresh and edits it through the application or the window's fields,
// then reads the lights again to see the result.
class SampleSceneLightsTest : public AppTest {
 protected:
  // The order is fixed: the base fixture first, then the application, which has to exist before it
  // can load the scene.
  void SetUp() override {
    AppTest::SetUp();
    makeAppOnSystemRenderer();
    ASSERT_TRUE(app->loadScene(SAMPLE_SCENE));
  }

  // The listed light of that name; an entry with id -1 for none.
  ListedSceneLight listed(const char* name) const {
    // The list is a copy, so an entry keeps the values of the moment it was read. Tests call this
    // again after each edit, and use the older entry as the value to return to.
    const std::vector<ListedSceneLight> lights = app->sceneLights();
    const auto found = std::find_if(lights.begin(), lights.end(),
                                    [name](const ListedSceneLight& light) { return light.name == QLatin1String(name); });
    return found != lights.end() ? *found : ListedSceneLight{};
  }
  // The number in the unit the row shows, such as degrees for an angle. A missing property gives
  // NaN, which fails any EXPECT_NEAR instead of passing for a real value.
  double shownNumber(int32_t id, const char* key) const {
    const std::optional<LightPropertyView> view = app->lightProperty(id, QByteArray(key));
    return view ? view->value.toDouble() : std::nan("");
  }
  // Compared before and after a run of edits to tell whether they merged.
  int sceneSteps() { return app->undoHistory().stack(false).count(); }
  static TirselMainWindow* mainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<TirselMainWindow*>(widget)) return window;
    return nullptr;
  }
};

// The light has to be found by name first, since the edit goes by its id. Undo and redo are each
// checked on a newly read list.
TEST_F(SampleSceneLightsTest, TheRectangleLightIsListedAndSwitchingItOffIsOneUndoStep) {
  const ListedSceneLight key = listed("key_light");
  ASSERT_GE(key.id, 0);
  EXPECT_EQ(key.type, 7);
  EXPECT_FALSE(key.disc);
  EXPECT_FALSE(key.sun);
  EXPECT_TRUE(key.enabled);

  app->changeLightsWithUndo({key.id}, QByteArrayLiteral("enabled"), false);
  EXPECT_FALSE(listed("key_light").enabled);
  app->onEditUndo(false);
  EXPECT_TRUE(listed("key_light").enabled);
  app->onEditRedo(false);
  EXPECT_FALSE(listed("key_light").enabled);
}

TEST_F(SampleSceneLightsTest, IntensityEditsInARowMergeAndAColourTakesThePropertysType) {
  const ListedSceneLight key = listed("key_light");
  ASSERT_GE(key.id, 0);
  // The values are counted from the intensity first read, not from each other: 10 would become 11,
  // 12, then 13. One undo has to give 10 again, which shows the three edits are one step.
  for (const double intensity : {key.intensity + 1.0, key.intensity + 2.0, key.intensity + 3.0})
    app->changeLightsWithUndo({key.id}, QByteArrayLiteral("intensity"), intensity);
  EXPECT_DOUBLE_EQ(listed("key_light").intensity, key.intensity + 3.0);
  app->onEditUndo(false);
  EXPECT_DOUBLE_EQ(listed("key_light").intensity, key.intensity);

  app->changeLightsWithUndo({key.id}, QByteArrayLiteral("color"), QColor(255, 0, 0));
  // The edit hands over a QColor, which has to be turned into the property's own type and read
  // back as the same colour.
  EXPECT_EQ(listed("key_light").color, QColor(255, 0, 0));
  // A value the property cannot take changes nothing.
  app->changeLightsWithUndo({key.id}, QByteArrayLiteral("color"), QStringLiteral("not a colour"));
  EXPECT_EQ(listed("key_light").color, QColor(255, 0, 0));
}

// Edits go through the row's own fields here, so the test covers the way from the field to the
// scene and, on undo, back to the field.
TEST_F(SampleSceneLightsTest, TheWindowsLightsPageListsKeyLightAndItsAdvancedRowsEditsUndoAsOneStep) {
  const ListedSceneLight key = listed("key_light");
  ASSERT_GE(key.id, 0);
  TirselMainWindow* window = mainWindow();
  ASSERT_NE(window, nullptr);
  LightListerRow* row = window->lightLister()->findLightWidget(key.id);
  ASSERT_NE(row, nullptr);
  auto* rightPages = qobject_cast<QStackedWidget*>(window->panelWidgets().rightSideBar);
  ASSERT_NE(rightPages, nullptr);
  // The row has to sit inside page 1 of the right side bar's stack, not merely exist.
  EXPECT_TRUE(rightPages->widget(1)->isAncestorOf(row));

  // A parameter row: the rectangle's width, a length in the scene's metres.
  const std::optional<LightPropertyView> width = app->lightProperty(key.id, QByteArrayLiteral("u_size"));
  ASSERT_TRUE(width);
  EXPECT_EQ(width->label, QStringLiteral("Width"));
  EXPECT_EQ(width->suffix, QStringLiteral(" m"));
  auto* widthField = qobject_cast<QDoubleSpinBox*>(row->propertyField(QByteArrayLiteral("u_size")));
  ASSERT_NE(widthField, nullptr);
  EXPECT_DOUBLE_EQ(widthField->value(), width->value.toDouble());
  // setValue emits the spin box's change signal as typing would, and that is what carries the edit
  // to the scene.
  widthField->setValue(width->value.toDouble() + 0.5);
  EXPECT_NEAR(shownNumber(key.id, "u_size"), width->value.toDouble() + 0.5, 1e-6);

  // The advanced mode's shadow bias: three edits in a row, one step.
  window->onLightsMode_internal(LightUIAdvanced);
  // Looked up only after the switch to the advanced mode, which the row needs in order to offer
  // this field.
  auto* bias = qobject_cast<QDoubleSpinBox*>(row->propertyField(QByteArrayLiteral("shadowBias")));
  ASSERT_NE(bias, nullptr);
  const double before = shownNumber(key.id, "shadowBias");
  // Counted after the width edit, so that step is not part of the difference below.
  const int steps = sceneSteps();
  // Each value starts from `before`, so the bias ends 0.03 above it, not 0.06.
  for (const double step : {0.01, 0.02, 0.03}) bias->setValue(before + step);
  EXPECT_NEAR(shownNumber(key.id, "shadowBias"), before + 0.03, 1e-6);
  EXPECT_EQ(sceneSteps(), steps + 1);
  app->onEditUndo(false);
  EXPECT_NEAR(shownNumber(key.id, "shadowBias"), before, 1e-6);
  // The field has to follow the undo as well, not only the scene's value.
  EXPECT_NEAR(bias->value(), before, 1e-6);
  // The width edit came just before the bias edits and has to outlast their undo: edits of
  // different properties do not merge.
  EXPECT_NEAR(shownNumber(key.id, "u_size"), width->value.toDouble() + 0.5, 1e-6);
}

TEST_F(SampleSceneLightsTest, AnAngleRowShowsDegreesAndStoresTheLightsRadians) {
  app->onObjectsNew(1, NewLightRequest{light_kind::kSpot, false});
  const auto spots = app->sceneLights();
  // The new light is found by its type, 4 for a spot. `spots` is a copy that later edits leave
  // alone, so the iterator stays valid, and only the id is taken from it.
  const auto spot = std::find_if(spots.begin(), spots.end(), [](const ListedSceneLight& light) { return light.type == 4; });
  ASSERT_NE(spot, spots.end());
  const std::optional<LightPropertyView> falloff = app->lightProperty(spot->id, QByteArrayLiteral("fallsize_spot"));
  ASSERT_TRUE(falloff);
  EXPECT_EQ(falloff->label, QStringLiteral("Falloff"));
  // Declared as 1 radian.
  EXPECT_NEAR(falloff->value.toDouble(), 180.0 / std::numbers::pi, 1e-4);
  EXPECT_DOUBLE_EQ(falloff->maximum, 180.0);

  // Given in degrees, as the row shows it: 90 is about 1.5708 radians, and reading it back has to
  // give 90 again within the tolerance.
  app->changeLightsWithUndo({spot->id}, QByteArrayLiteral("fallsize_spot"), 90.0);
  EXPECT_NEAR(shownNumber(spot->id, "fallsize_spot"), 90.0, 1e-4);
  // Beyond its range a value is kept to it.
  app->changeLightsWithUndo({spot->id}, QByteArrayLiteral("fallsize_spot"), 400.0);
  EXPECT_NEAR(shownNumber(spot->id, "fallsize_spot"), 180.0, 1e-4);
  // A choice takes the value of its entry.
  const std::optional<LightPropertyView> decay = app->lightProperty(spot->id, QByteArrayLiteral("decay_type"));
  ASSERT_TRUE(decay);
  EXPECT_EQ(decay->kind, LightPropertyKind::Choice);
  ASSERT_EQ(decay->choices.size(), 3u);
  // A choice is a pair with its label first. The entry labelled "Inverse square" is at index 2,
  // and the edit below passes 2 as the value.
  EXPECT_EQ(decay->choices[2].first, QStringLiteral("Inverse square"));
  app->changeLightsWithUndo({spot->id}, QByteArrayLiteral("decay_type"), 2);
  // Asked for anew, since `decay` still holds the value from before the edit.
  EXPECT_EQ(app->lightProperty(spot->id, QByteArrayLiteral("decay_type"))->value.toInt(), 2);
}

TEST_F(SampleSceneLightsTest, ANewLightGetsARowWhichFollowsItsRename) {
  app->onObjectsNew(1, NewLightRequest{light_kind::kPoint, false});
  const auto lights = app->sceneLights();
  const auto point = std::find_if(lights.begin(), lights.end(), [](const ListedSceneLight& light) { return light.type == 3; });
  ASSERT_NE(point, lights.end());
  AppEditingSession* session = app->editing();
  ASSERT_NE(session, nullptr);
  // The rename goes through the scene's object commands and not through the lister, so the row has
  // to learn of it from the scene.
  session->objectCommands().rename(point->id, QStringLiteral("desk_light"));
  TirselMainWindow* window = mainWindow();
  ASSERT_NE(window, nullptr);
  // Found by id, which the rename leaves as it was. Both the row's light and the caption of its
  // button have to carry the new name.
  const LightListerRow* row = window->lightLister()->findLightWidget(point->id);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(lightTypeName(row->light().type), QStringLiteral("[Max Point Light]"));
  EXPECT_EQ(row->light().name, QStringLiteral("desk_light"));
  EXPECT_EQ(row->rolloutButton()->text(), QStringLiteral("desk_light"));
}

}  // namespace

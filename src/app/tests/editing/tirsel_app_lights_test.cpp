// The application's answers to the light lister over the program's own
// renderer and the bundled sample: its lights listed in the window's Lights
// page, with rows linked to their properties that edit them in the units
// they show, each edit (or run of edits) one undo step of the scene.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QDoubleSpinBox>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "app/render/viewport/core_viewport_rendering.h"
#include "app/editing/object_edit_commands.h"
#include "app/editing/creation/object_creation_rules.h"
#include "app_fixture.h"
#include "gui/property_links/property_value_text.h"
#include "gui/widgets/buttons/rollout_button.h"
#include "gui/widgets/values/tristate_check_box.h"
#include "kldx/lights/light_properties.h"
#include "gui/main_window/tirsel_main_window.h"
#include "test_paths.h"

namespace {

// Each test starts the application on the sample scene, finds a light by name or type in the
// application's list, and takes that light's row from the lister by its id. It then drives the
// row's own widgets and reads the outcome from the light's record, so a row that merely displays a
// new number does not pass. The record is read straight after an edit, undo or redo, while pending
// events are processed before a field's number or tick is compared. Undo steps are counted
// relative to a figure taken just before the edit.
class SampleSceneLightsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    makeAppOnSystemRenderer();
    // The scene needs the application made above it. A failed load is fatal here, and a fatal
    // failure in SetUp keeps the test body from running.
    ASSERT_TRUE(app->loadScene(SAMPLE_SCENE));
  }

  // The listed light of that name; an entry with id -1 for none.
  ListedSceneLight listed(const char* name) const {
    // Held in a local so that both iterators come from one vector. The entry is copied out on
    // return, before the vector goes; with duplicate names the first wins.
    const std::vector<ListedSceneLight> lights = app->sceneLights();
    const auto found = std::find_if(lights.begin(), lights.end(),
                                    [name](const ListedSceneLight& light) { return light.name == QLatin1String(name); });
    return found != lights.end() ? *found : ListedSceneLight{};
  }
  // A light property's value as its row shows it.
  double shownNumber(int32_t id, const char* key) const {
    // An unknown light or key ends as NaN, which fails any EXPECT_NEAR it reaches instead of
    // passing as a plausible zero.
    kldx::Light* light = app->lightRecord(id);
    const kldx::Property* property = light ? light->type->owner()->properties().find(key) : nullptr;
    if (!property) return std::nan("");
    // A property without a toUI conversion is shown exactly as stored.
    const kldx::Variant shown = property->desc().toUI ? property->desc().toUI(property->value()) : property->value();
    return variantNumber(shown).value_or(std::nan(""));
  }
  // Dereferences the record unchecked, so the id must belong to an existing light.
  bool enabled(int32_t id) const { return app->lightRecord(id)->enabled->value().asBool(); }
  // The spin box of a number row of the panel.
  static TirselDoubleSpinBox* numberField(const TirselLightWidget& panel, const char* key) {
    // Null when the field is some other kind of widget, so the caller has to check before using
    // it.
    auto* compound = dynamic_cast<TirselDoubleSliderSpinner*>(panel.propertyField(key));
    return compound ? compound->spinBox : nullptr;
  }
  // Reads the same history, selected by false, that onEditUndo(false) and onEditRedo(false) act on
  // in these tests.
  int sceneSteps() { return app->undoHistory().stack(false).count(); }
  static TirselMainWindow* mainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<TirselMainWindow*>(widget)) return window;
    return nullptr;
  }
};

TEST_F(SampleSceneLightsTest, TheRectangleLightIsListedAndSwitchingItOffInItsRowIsOneUndoStep) {
  const ListedSceneLight key = listed("key_light");
  // An absent light has id -1 and must stop the test here, before its record is dereferenced.
  ASSERT_GE(key.id, 0);
  EXPECT_EQ(key.type, 7);
  EXPECT_FALSE(key.disc);
  EXPECT_FALSE(key.sun);
  ASSERT_TRUE(enabled(key.id));
  TirselMainWindow* window = mainWindow();
  ASSERT_NE(window, nullptr);
  TirselLightWidget* row = window->lightLister()->findLightWidget(key.id);
  ASSERT_NE(row, nullptr);
  QCoreApplication::processEvents();
  EXPECT_TRUE(row->enabledBox()->isChecked());

  const int steps = sceneSteps();
  row->enabledBox()->click();
  EXPECT_FALSE(enabled(key.id));
  EXPECT_EQ(sceneSteps(), steps + 1);
  app->onEditUndo(false);
  EXPECT_TRUE(enabled(key.id));
  // The record is already back at this point; the tick box is compared only once the queued events
  // have run.
  QCoreApplication::processEvents();
  EXPECT_TRUE(row->enabledBox()->isChecked());
  app->onEditRedo(false);
  EXPECT_FALSE(enabled(key.id));
}

TEST_F(SampleSceneLightsTest, IntensityEditsInARowMergeIntoOneStep) {
  const ListedSceneLight key = listed("key_light");
  ASSERT_GE(key.id, 0);
  TirselLightWidget* row = mainWindow()->lightLister()->findLightWidget(key.id);
  ASSERT_NE(row, nullptr);
  QCoreApplication::processEvents();
  TirselDoubleSpinBox* field = row->intensityControl()->spinBox;
  const double before = shownNumber(key.id, "intensity");
  EXPECT_NEAR(field->value(), before, 1e-3);
  const int steps = sceneSteps();
  // The offsets count from the starting value, not from each other: starting at 5, the field goes
  // through 6, 7 and 8. No events are processed in between.
  for (const double step : {1.0, 2.0, 3.0}) field->setValue(before + step);
  EXPECT_NEAR(shownNumber(key.id, "intensity"), before + 3.0, 1e-4);
  EXPECT_EQ(sceneSteps(), steps + 1);
  app->onEditUndo(false);
  // Back to the value before the whole run, not to the one before its last edit.
  EXPECT_NEAR(shownNumber(key.id, "intensity"), before, 1e-4);
}

TEST_F(SampleSceneLightsTest, TheWindowsLightsPageListsKeyLightAndItsAdvancedRowsEditsUndoAsOneStep) {
  const ListedSceneLight key = listed("key_light");
  ASSERT_GE(key.id, 0);
  TirselMainWindow* window = mainWindow();
  ASSERT_NE(window, nullptr);
  TirselLightWidget* row = window->lightLister()->findLightWidget(key.id);
  ASSERT_NE(row, nullptr);
  auto* rightPages = qobject_cast<QStackedWidget*>(window->panelWidgets().rightSideBar);
  ASSERT_NE(rightPages, nullptr);
  // isAncestorOf follows the chain of parents, so the row may sit at any depth inside the page.
  EXPECT_TRUE(rightPages->widget(1)->isAncestorOf(row));

  // A parameter row: the rectangle's width, a length in the scene's metres.
  QCoreApplication::processEvents();
  auto* width = dynamic_cast<TirselDoubleSliderSpinner*>(row->propertyField("u_size"));
  ASSERT_NE(width, nullptr);
  ASSERT_NE(width->label, nullptr);
  EXPECT_EQ(width->label->text(), QStringLiteral("Width"));
  EXPECT_EQ(width->spinBox->suffix(), QStringLiteral(" m"));
  const double widthBefore = shownNumber(key.id, "u_size");
  EXPECT_NEAR(width->spinBox->value(), widthBefore, 1e-3);
  // This edit is left in place on purpose: it is a neighbouring step that the shadow bias edits
  // below must not merge with.
  width->spinBox->setValue(widthBefore + 0.5);
  EXPECT_NEAR(shownNumber(key.id, "u_size"), widthBefore + 0.5, 1e-4);

  // The advanced mode's shadow bias: three edits in a row, one step.
  window->onLightsMode_internal(LightUIAdvanced);
  // Looked up after the mode switch, so the field is the one the row offers in advanced mode.
  TirselDoubleSpinBox* bias = numberField(*row, "shadowBias");
  ASSERT_NE(bias, nullptr);
  QCoreApplication::processEvents();
  const double before = shownNumber(key.id, "shadowBias");
  // Counted after the width edit, so only the bias run can add to it.
  const int steps = sceneSteps();
  for (const double step : {0.01, 0.02, 0.03}) bias->setValue(before + step);
  EXPECT_NEAR(shownNumber(key.id, "shadowBias"), before + 0.03, 1e-4);
  EXPECT_EQ(sceneSteps(), steps + 1);
  app->onEditUndo(false);
  QCoreApplication::processEvents();
  EXPECT_NEAR(shownNumber(key.id, "shadowBias"), before, 1e-4);
  EXPECT_NEAR(bias->value(), before, 1e-3);
  // One undo took back the bias alone; had the two properties merged, the width would have
  // returned to its old value too.
  EXPECT_NEAR(shownNumber(key.id, "u_size"), widthBefore + 0.5, 1e-4);
}

TEST_F(SampleSceneLightsTest, AnAngleRowShowsDegreesAndStoresTheLightsRadians) {
  app->onObjectsNew(1, NewLightRequest{light_kind::kSpot, false});
  // Holds every listed light, not just spots. The search takes the first of type 4, and the 1
  // radian expected below relies on that being the light just made.
  const auto spots = app->sceneLights();
  const auto spot = std::find_if(spots.begin(), spots.end(), [](const ListedSceneLight& light) { return light.type == 4; });
  ASSERT_NE(spot, spots.end());
  TirselLightWidget* row = mainWindow()->lightLister()->findLightWidget(spot->id);
  ASSERT_NE(row, nullptr);
  QCoreApplication::processEvents();
  auto* falloff = dynamic_cast<TirselDoubleSliderSpinner*>(row->propertyField("fallsize_spot"));
  ASSERT_NE(falloff, nullptr);
  EXPECT_EQ(falloff->label->text(), QStringLiteral("Falloff"));
  // Declared as 1 radian.
  EXPECT_NEAR(falloff->spinBox->value(), 180.0 / std::numbers::pi, 1e-3);
  // The limit is in shown units as well: 180 degrees, not pi.
  EXPECT_DOUBLE_EQ(falloff->spinBox->maximum(), 180.0);
  // The raw property is read because shownNumber() applies any toUI conversion, which could hide a
  // wrong stored unit. Typing 90 must store about 1.5708.
  kldx::Property* stored = app->lightRecord(spot->id)->fallsize_spot;
  falloff->spinBox->setValue(90.0);
  EXPECT_NEAR(stored->value().asFloat(), std::numbers::pi / 2.0, 1e-4);

  // A choice takes the value of its entry.
  auto* decay = qobject_cast<QComboBox*>(row->propertyField("decay_type"));
  ASSERT_NE(decay, nullptr);
  // Fatal, since entry 2 is read and chosen next.
  ASSERT_EQ(decay->count(), 3);
  EXPECT_EQ(decay->itemText(2), QStringLiteral("Inverse square"));
  decay->setCurrentIndex(2);
  EXPECT_EQ(app->lightRecord(spot->id)->decay_type->value().asInt(), 2);
}

TEST_F(SampleSceneLightsTest, ANewLightGetsARowWhichFollowsItsRename) {
  app->onObjectsNew(1, NewLightRequest{light_kind::kPoint, false});
  const auto lights = app->sceneLights();
  const auto point = std::find_if(lights.begin(), lights.end(), [](const ListedSceneLight& light) { return light.type == 3; });
  ASSERT_NE(point, lights.end());
  AppEditingSession* session = app->editing();
  ASSERT_NE(session, nullptr);
  // Renamed through the session's commands rather than the row, so the row has to learn of it from
  // outside.
  session->objectCommands().rename(point->id, QStringLiteral("desk_light"));
  TirselMainWindow* window = mainWindow();
  ASSERT_NE(window, nullptr);
  // The id still finds the row after the rename; the entry in lights is a snapshot that keeps the
  // earlier name.
  const TirselLightWidget* row = window->lightLister()->findLightWidget(point->id);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(lightTypeName(row->light().type), QStringLiteral("[Max Point Light]"));
  EXPECT_EQ(row->light().name, QStringLiteral("desk_light"));
  // The new name has to reach both the row's light entry and its header button, here without
  // processing events first.
  EXPECT_EQ(row->rolloutButton()->text(), QStringLiteral("desk_light"));
}

}  // namespace

/*
 * Checks that the light and decal placement controls and the application settings stay in step in
 * both directions. The fixture builds bare widgets on a shown panel, gives them their items and
 * ranges, and only then binds them to the settings and to a callback that collects requests for
 * new lights. The tests then move a control and read the setting, or change the setting and read
 * the control.
 */
#include "gui/panels/lights/placement_panels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QObject>

#include <vector>

#include "gui_test_app.h"
#include "props/app_props.h"

namespace {

// Setting the range also moves the initial 0 into it, so the distance box starts at 1.0 while the
// rotation box stays at 0.
QDoubleSpinBox* placementSpin(QWidget* parent, double minimum, double maximum) {
  auto* spin = new QDoubleSpinBox(parent);
  spin->setRange(minimum, maximum);
  return spin;
}

class PlacementPanelsTest : public gui_test::GuiTest {
 protected:
  PlacementPanelsTest() {
    lights.lightType = new QComboBox(&panel);
    // Rectangle and disc share type 7 and differ only in sign: the disc's -7 has to arrive as type
    // 7 with discVariant set.
    for (const auto& [text, data] : std::vector<std::pair<const char*, int>>{
             {"Point (1)", 3}, {"Spot (2)", 4}, {"Directional (3)", 5}, {"Rectangle (4)", 7}, {"Disc (5)", -7},
             {"Sphere (6)", 8}, {"IES (7)", 6}})
      lights.lightType->addItem(QString::fromLatin1(text), data);
    lights.orientMode = new QComboBox(&panel);
    for (int mode = 0; mode < 5; ++mode) lights.orientMode->addItem(QString::number(mode), mode);
    lights.distance = placementSpin(&panel, 1.0, 100000.0);
    lights.snap = new QCheckBox(&panel);
    lights.snapDistance = placementSpin(&panel, 0.1, 100000.0);
    // An explicit hide survives panel.show() below; without it the field would start out visible
    // although snap is not ticked.
    lights.snapDistance->hide();
    decals.rotation = placementSpin(&panel, -360.0, 360.0);
    decals.sizeStep = placementSpin(&panel, 0.01, 1000.0);
    decals.rotationStep = placementSpin(&panel, 0.0, 90.0);
    decals.parentToTarget = new QCheckBox(&panel);
    decals.parentToTarget->setChecked(true);
    panel.show();
    bindPlacementPanels(props, lights, decals, [this](const NewLightRequest& light) { requests.push_back(light); });
  }

  // Declared before the panel, so they outlive every signal its widgets send.
  AppProps props;
  std::vector<NewLightRequest> requests;
  QWidget panel;
  PlaceLightsWidgets lights;
  PlaceDecalsWidgets decals;
};

TEST_F(PlacementPanelsTest, ChoosingALightTypeAsksForThatLight) {
  struct LightTypeRow {
    int index;
    int type;
    bool disc;
  };
  // The box starts at index 0, and choosing the current index sends no signal, so each row must
  // differ from the one before it and index 0 comes last.
  const LightTypeRow rows[] = {{4, 7, true}, {3, 7, false}, {6, 6, false}, {0, 3, false}};
  for (const LightTypeRow& row : rows) {
    requests.clear();
    lights.lightType->setCurrentIndex(row.index);
    ASSERT_EQ(requests.size(), 1u) << row.index;
    EXPECT_EQ(requests[0].lightType, row.type) << row.index;
    EXPECT_EQ(requests[0].discVariant, row.disc) << row.index;
  }
}

TEST_F(PlacementPanelsTest, StepsAreTruncatedToWholeNumbers) {
  struct StepRow {
    double typed;
    int stored;
  };
  // 2.9 tells truncation from rounding, which would store 3; 0.5 shows that a step can be stored
  // as 0 although the box itself stops at 0.01.
  for (const StepRow& row : {StepRow{0.5, 0}, StepRow{2.9, 2}, StepRow{12.0, 12}}) {
    decals.sizeStep->setValue(row.typed);
    EXPECT_EQ(props.placeDecalsSizeStep(), row.stored) << row.typed;
  }
  decals.rotationStep->setValue(44.9);
  EXPECT_EQ(props.placeDecalsRotationStep(), 44);
}

TEST_F(PlacementPanelsTest, SettingsMoveTheirControlsWithoutWritingBack) {
  std::vector<float> written;
  const QObject scope;  // ends the connection below with the local it writes
  QObject::connect(&props, &AppProps::placeDecalsRotationChanged, &scope,
                   [&written](float v) { written.push_back(v); });
  // One entry in written means that moving the spin box did not set off a second change of the
  // setting.
  props.setPlaceDecalsRotation(45.0f);
  EXPECT_DOUBLE_EQ(decals.rotation->value(), 45.0);
  EXPECT_EQ(written, std::vector<float>{45.0f});

  props.setPlaceLightsOrientMode(3);
  EXPECT_EQ(lights.orientMode->currentData().toInt(), 3);
  props.setPlaceDecalsParentToTarget(false);
  EXPECT_FALSE(decals.parentToTarget->isChecked());

  lights.distance->setValue(2.5);
  EXPECT_FLOAT_EQ(props.placeLightsDistance(), 2.5f);
  // The box stands at index 3 from the setting above, so choosing 1 is a real change and sends its
  // signal.
  lights.orientMode->setCurrentIndex(1);
  EXPECT_EQ(props.placeLightsOrientMode(), 1);
}

TEST_F(PlacementPanelsTest, SnapShowsItsDistanceWhileTicked) {
  lights.snap->click();
  EXPECT_TRUE(props.placeLightsSnapOn());
  // isVisible() also needs each ancestor to be shown, which is why the fixture shows the panel.
  EXPECT_TRUE(lights.snapDistance->isVisible());
  lights.snap->click();
  EXPECT_FALSE(props.placeLightsSnapOn());
  EXPECT_FALSE(lights.snapDistance->isVisible());
  // Through the setting the box follows and the field keeps its state.
  props.setPlaceLightsSnapOn(true);
  EXPECT_TRUE(lights.snap->isChecked());
  EXPECT_FALSE(lights.snapDistance->isVisible());
}

}  // namespace

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "gui/panels/camera/camera_options.h"
#include "gui/widgets/colour/color_button.h"
#include "gui_test_app.h"
#include "props/scene_props.h"

namespace {

struct RecordedCameraStep {
  std::string key;
  bool camera;
};

// The camera type and lens mode combos with their items' values.
void addCameraCombos(QWidget& parent, CameraOptionsWidgets& w) {
  w.cameraType = new QComboBox(&parent);
  w.cameraType->addItem(QStringLiteral("Perspective"), 0);
  w.cameraType->addItem(QStringLiteral("Orthographic"), 5);
  w.lensMode = new QComboBox(&parent);
  w.lensMode->addItem(QStringLiteral("Focal length"), 0);
  w.lensMode->addItem(QStringLiteral("Field of view"), 1);
}

// The panel of plain controls bound to its own scene settings; an undo
// step applies its value as the history does and is recorded.
class CameraOptionsTest : public gui_test::GuiTest {
 protected:
  CameraOptionsTest() {
    const auto spin = [this] {
      auto* box = new QDoubleSpinBox(&panel);
      box->setRange(-100000.0, 100000.0);
      box->setDecimals(6);
      return box;
    };
    addCameraCombos(panel, w);
    w.exposureMode = new QComboBox(&panel);
    for (int mode = 0; mode < 3; ++mode) w.exposureMode->addItem(QString::number(mode), mode);
    for (QDoubleSpinBox** field : {&w.orthoWidth, &w.fov, &w.filmGate, &w.focalLength, &w.zoomFactor, &w.focusDistance,
                                   &w.vertTilt, &w.horTilt, &w.clipNear, &w.apertureSize, &w.bladeRotation})
      *field = spin();
    w.bladeCount = new QSpinBox(&panel);
    w.bladeRotationLabel = new QLabel(QStringLiteral("Rotation"), &panel);
    for (QAbstractButton** toggle : {&w.dof, &w.apertureOverride, &w.blades, &w.tiltCorrection, &w.clipping})
      *toggle = new QCheckBox(&panel);
    auto* options = new QPushButton(QStringLiteral("Clipping planes"), &panel);
    options->setCheckable(true);
    w.clippingOptions = options;
    w.motionBlur = new QCheckBox(&panel);
    auto* blurOptions = new QPushButton(QStringLiteral("Motion Blur"), &panel);
    blurOptions->setCheckable(true);
    w.motionBlurOptions = blurOptions;
    w.whiteBalance = new TirselColorButton(&panel);
    CameraOptionsActions actions;
    actions.chooseColor = [this](const QColor&) { return chosenColor; };
    actions.changeWithUndo = [this](const QByteArray& key, const QVariant& value, bool camera) {
      steps.push_back({key.toStdString(), camera});
      scene.setProperty(key.constData(), value);
    };
    actions.relayout = [this] { events.push_back("relayout type " + std::to_string(scene.camType())); };
    actions.blending = [this] { return blending; };
    bindCameraOptions(scene, w, std::move(actions));
    // Showing the settings at the binding lays the rows out as they ask.
    events.clear();
    panel.show();
  }

  SceneProps scene;
  QWidget panel;
  CameraOptionsWidgets w;
  std::vector<RecordedCameraStep> steps;
  std::vector<std::string> events;
  QColor chosenColor;
  bool blending = false;  // a blend of camera settings writes the scene
};

TEST_F(CameraOptionsTest, EditsAreStepsAndSettingChangesOnlyMoveTheControls) {
  w.orthoWidth->setValue(12.5);
  ASSERT_EQ(steps.size(), 1U);
  EXPECT_EQ(steps[0].key, "camOrthoWidth");
  EXPECT_FALSE(steps[0].camera);
  EXPECT_EQ(scene.camOrthoWidth(), 12.5);

  scene.setCamClipNear(0.25);  // from elsewhere: the box follows, nothing is recorded
  EXPECT_EQ(w.clipNear->value(), 0.25);
  scene.setCamDof(!scene.camDof());
  EXPECT_EQ(w.dof->isChecked(), scene.camDof());
  EXPECT_EQ(steps.size(), 1U);

  w.dof->click();
  EXPECT_EQ(steps.back().key, "camDof");
}

TEST_F(CameraOptionsTest, NothingIsRecordedWhileTheSettingsAreEmittedAgain) {
  scene.setProperty("camOrthoWidth", 3.0);
  {
    const QSignalBlocker quiet(w.orthoWidth);
    w.orthoWidth->setValue(0.0);  // the box differs from the setting
  }
  steps.clear();
  scene.notifyAll();
  EXPECT_EQ(w.orthoWidth->value(), 3.0);
  EXPECT_TRUE(steps.empty());
}

TEST_F(CameraOptionsTest, TheBladesSwitchIsRecordedOnTheCameraHistoryAndShowsItsRows) {
  w.blades->click();
  ASSERT_EQ(steps.size(), 1U);
  EXPECT_EQ(steps[0].key, "camDofPolygonal");
  EXPECT_TRUE(steps[0].camera);
  for (QWidget* part : {static_cast<QWidget*>(w.bladeCount), w.bladeRotationLabel, static_cast<QWidget*>(w.bladeRotation)})
    EXPECT_EQ(part->isVisible(), w.blades->isChecked());
  w.blades->click();
  EXPECT_FALSE(w.bladeCount->isVisible());
}

TEST_F(CameraOptionsTest, ChoosingOrthographicLaysOutFirstThenStoresTheType) {
  w.cameraType->setCurrentIndex(1);
  EXPECT_EQ(scene.camType(), 5);
  EXPECT_EQ(events, std::vector<std::string>{"relayout type 0"});
  w.cameraType->setCurrentIndex(0);
  EXPECT_EQ(scene.camType(), 0);
  scene.setCamType(5);  // from elsewhere: the item follows
  EXPECT_EQ(w.cameraType->currentIndex(), 1);
}

TEST_F(CameraOptionsTest, TheLensModeAndExposureModeStoreTheirItemsAndRelayout) {
  w.lensMode->setCurrentIndex(1);
  EXPECT_TRUE(scene.camUseFov());
  scene.setCamUseFov(false);
  EXPECT_EQ(w.lensMode->currentIndex(), 0);
  events.clear();
  w.exposureMode->setCurrentIndex(2);
  EXPECT_EQ(scene.camExposureMode(), 2);
  EXPECT_EQ(events, std::vector<std::string>{"relayout type 0"});
}

TEST_F(CameraOptionsTest, TurningClippingOffIsNoStepAndClosesItsOptions) {
  w.clipping->setChecked(true);
  w.clippingOptions->setChecked(true);
  steps.clear();
  w.clipping->setChecked(false);
  EXPECT_FALSE(scene.camClipEnabled());
  EXPECT_TRUE(steps.empty());
  EXPECT_FALSE(w.clippingOptions->isVisible());
  EXPECT_FALSE(w.clippingOptions->isChecked());
}

TEST_F(CameraOptionsTest, TheMotionBlurSwitchShowsItsOptionsButtonAndClosesItsOptions) {
  w.motionBlur->setChecked(true);
  EXPECT_TRUE(w.motionBlurOptions->isVisible());
  w.motionBlurOptions->setChecked(true);
  w.motionBlur->setChecked(false);
  EXPECT_FALSE(w.motionBlurOptions->isVisible());
  EXPECT_FALSE(w.motionBlurOptions->isChecked());
  EXPECT_TRUE(steps.empty());
}

TEST_F(CameraOptionsTest, TheFieldOfViewFollowsTheLensAndNeverPasses178Point2Degrees) {
  scene.setCamUseFov(false);
  scene.setRenderMetersScale(1.0);
  scene.setCamFilmGateMM(36.0);
  scene.setCamZoomFactor(1.0);
  scene.setCamFocusDistance(1000.0);
  w.focalLength->setValue(18.0);
  const double expected = 2.0 * std::atan(36.0 / (2.0 * 18.0)) * 180.0 / 3.1415927;
  EXPECT_NEAR(scene.camFov(), expected, 0.05);
  EXPECT_NEAR(w.fov->value(), scene.camFov(), 1e-6);

  w.focalLength->setValue(0.0001);
  EXPECT_LE(scene.camFov(), 178.2 + 1e-3);
  EXPECT_GT(scene.camFov(), 170.0);
}

TEST_F(CameraOptionsTest, TheFocalLengthFollowsTheFieldOfViewWhileThatIsSet) {
  scene.setRenderMetersScale(1.0);
  scene.setCamFilmGateMM(36.0);
  scene.setCamZoomFactor(1.0);
  scene.setCamFocusDistance(1000.0);
  scene.setCamUseFov(true);
  steps.clear();
  w.fov->setValue(90.0);
  EXPECT_NEAR(scene.camFocalLengthMM(), 18.0, 0.05);
  EXPECT_NEAR(w.focalLength->value(), scene.camFocalLengthMM(), 1e-6);
  // Only the edit itself is a step; the derived focal length is not.
  ASSERT_EQ(steps.size(), 1U);
  EXPECT_EQ(steps[0].key, "camFov");
  // Changed elsewhere (a drag in the viewport, an undo), the field of view
  // moves its box and the focal length, and records no step.
  scene.setCamFov(60.0);
  EXPECT_DOUBLE_EQ(w.fov->value(), 60.0);
  EXPECT_NEAR(scene.camFocalLengthMM(), 36.0 / (2.0 * std::tan(30.0 * 3.1415927 / 180.0)), 0.1);
  EXPECT_EQ(steps.size(), 1U);
}

// Changed elsewhere while the focal length is set, the lens moves the
// field of view with it.
TEST_F(CameraOptionsTest, TheFieldOfViewFollowsALensChangedElsewhere) {
  scene.setRenderMetersScale(1.0);
  scene.setCamFilmGateMM(36.0);
  scene.setCamZoomFactor(1.0);
  scene.setCamFocusDistance(1000.0);
  scene.setCamUseFov(false);
  steps.clear();
  scene.setCamFocalLengthMM(18.0);
  EXPECT_NEAR(scene.camFov(), 2.0 * std::atan(36.0 / (2.0 * 18.0)) * 180.0 / 3.1415927, 0.05);
  scene.setCamFilmGateMM(24.0);
  EXPECT_NEAR(scene.camFov(), 2.0 * std::atan(24.0 / (2.0 * 18.0)) * 180.0 / 3.1415927, 0.05);
  EXPECT_TRUE(steps.empty());
}

// The steps of a blend bring their own lens: none derives another value.
TEST_F(CameraOptionsTest, TheStepsOfABlendDeriveNoLensValue) {
  scene.setRenderMetersScale(1.0);
  scene.setCamFilmGateMM(36.0);
  scene.setCamFocalLengthMM(50.0);
  scene.setCamUseFov(false);
  const double fov = scene.camFov();
  steps.clear();
  blending = true;
  scene.setCamFilmGateMM(24.0);
  scene.setCamZoomFactor(2.0);
  scene.setCamFocusDistance(5.0);
  EXPECT_EQ(scene.camFov(), fov);
  scene.setCamUseFov(true);
  scene.setCamFov(30.0);
  scene.setCamVertTilt(0.1);
  EXPECT_EQ(scene.camFocalLengthMM(), 50.0);
  EXPECT_DOUBLE_EQ(w.fov->value(), 30.0);
  EXPECT_TRUE(steps.empty());
}

// An announcement of a setting that the scene does not hold (a remote
// update shows a value without storing it) moves the control only: no
// step, nothing written back, no lens value derived from it.
TEST_F(CameraOptionsTest, AnAnnouncedValueMovesTheControlAndIsNeverWrittenBack) {
  scene.setRenderMetersScale(1.0);
  scene.setCamFilmGateMM(36.0);
  scene.setCamFocalLengthMM(50.0);
  scene.setCamUseFov(false);
  scene.setCamClipEnabled(false);
  const double fov = scene.camFov();
  steps.clear();
  events.clear();
  Q_EMIT scene.camFocalLengthMMChanged(18.0);
  Q_EMIT scene.camFilmGateMMChanged(24.0);
  Q_EMIT scene.camDofChanged(!scene.camDof());
  Q_EMIT scene.camClipEnabledChanged(true);
  Q_EMIT scene.camFocusDistanceChanged(5.0);
  Q_EMIT scene.camTypeChanged(5);
  EXPECT_DOUBLE_EQ(w.focalLength->value(), 18.0);
  EXPECT_DOUBLE_EQ(w.filmGate->value(), 24.0);
  EXPECT_NE(w.dof->isChecked(), scene.camDof());
  EXPECT_TRUE(w.clipping->isChecked());
  EXPECT_EQ(w.cameraType->currentIndex(), 1);
  // The layout still follows what the type combo shows.
  EXPECT_EQ(events, std::vector<std::string>{"relayout type 0"});
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(scene.camFocalLengthMM(), 50.0);
  EXPECT_EQ(scene.camFilmGateMM(), 36.0);
  EXPECT_EQ(scene.camFov(), fov);
  EXPECT_FALSE(scene.camClipEnabled());
  EXPECT_EQ(scene.camType(), 0);
}

// The focus distance takes part in the lens: the field of view follows
// while the focal length is set, the focal length while the field of view
// is, whether the field is edited or the distance set elsewhere.
TEST_F(CameraOptionsTest, TheFocusDistanceFieldRunsTheLensCaseOfTheLensMode) {
  scene.setRenderMetersScale(1.0);
  scene.setCamFilmGateMM(36.0);
  scene.setCamZoomFactor(1.0);
  scene.setCamFocalLengthMM(18.0);
  scene.setCamUseFov(false);
  scene.setCamFocusDistance(0.1);
  EXPECT_GT(std::abs(scene.camFov() - 90.0), 1.0);
  w.focusDistance->setValue(1000.0);
  EXPECT_NEAR(scene.camFov(), 90.0, 0.1);

  scene.setCamUseFov(true);
  scene.setCamFocalLengthMM(1.0);
  w.focusDistance->setValue(2000.0);
  EXPECT_NEAR(scene.camFocalLengthMM(), 18.0, 0.05);

  const auto lensFov = [this] {
    return kldx::cameraHorizontalFov(cameraLensParamsFromSceneProps(scene)) * 180.0 / 3.1415927;
  };
  const double fov = scene.camFov();
  const double focal = scene.camFocalLengthMM();
  scene.setCamFocusDistance(0.1);
  EXPECT_EQ(scene.camFov(), fov);
  EXPECT_GT(std::abs(scene.camFocalLengthMM() - focal), 0.1);
  EXPECT_NEAR(lensFov(), fov, 0.05);

  scene.setCamUseFov(false);
  scene.setCamFocusDistance(3000.0);
  EXPECT_GT(std::abs(scene.camFov() - fov), 0.1);
  EXPECT_NEAR(scene.camFov(), lensFov(), 1e-3);
}

// The white balance is a colour chosen on a click, one step; a cancelled
// choice and a colour set elsewhere record nothing.
TEST_F(CameraOptionsTest, TheWhiteBalanceButtonStoresTheChosenColourAsAStep) {
  chosenColor = QColor(255, 200, 100);
  w.whiteBalance->click();
  ASSERT_EQ(steps.size(), 1U);
  EXPECT_EQ(steps[0].key, "camWhiteBalance");
  EXPECT_FALSE(steps[0].camera);
  EXPECT_EQ(scene.camWhiteBalance(), QColor(255, 200, 100));

  chosenColor = QColor();
  w.whiteBalance->click();
  scene.setCamWhiteBalance(QColor(10, 20, 30));
  EXPECT_EQ(w.whiteBalance->color(), QColor(10, 20, 30));
  EXPECT_EQ(steps.size(), 1U);
}

// Controls bound to settings that differ from their own start showing the
// settings' values at once, and that showing records nothing.
TEST_F(CameraOptionsTest, ABoundPanelShowsTheSettingsAsTheyAre) {
  SceneProps settings;
  settings.setCamFov(33.0);
  settings.setCamUseFov(true);
  settings.setCamType(5);
  settings.setCamDof(true);
  settings.setCamClipEnabled(true);
  settings.setCamWhiteBalance(QColor(1, 2, 3));
  settings.setCamDofNumSides(7);
  QWidget holder;
  CameraOptionsWidgets shown;
  shown.fov = new QDoubleSpinBox(&holder);
  shown.fov->setRange(0.1, 178.2);
  addCameraCombos(holder, shown);
  shown.dof = new QCheckBox(&holder);
  shown.clipping = new QCheckBox(&holder);
  shown.whiteBalance = new TirselColorButton(&holder);
  shown.bladeCount = new QSpinBox(&holder);
  std::vector<QByteArray> recorded;
  CameraOptionsActions actions;
  actions.changeWithUndo = [&recorded](const QByteArray& key, const QVariant&, bool) { recorded.push_back(key); };
  bindCameraOptions(settings, shown, std::move(actions));
  EXPECT_DOUBLE_EQ(shown.fov->value(), 33.0);
  EXPECT_EQ(shown.cameraType->currentIndex(), 1);
  EXPECT_EQ(shown.lensMode->currentIndex(), 1);
  EXPECT_TRUE(shown.dof->isChecked());
  EXPECT_TRUE(shown.clipping->isChecked());
  EXPECT_EQ(shown.whiteBalance->color(), QColor(1, 2, 3));
  EXPECT_EQ(shown.bladeCount->value(), 7);
  EXPECT_TRUE(recorded.empty());
  EXPECT_EQ(settings.camFov(), 33.0);
}

}  // namespace

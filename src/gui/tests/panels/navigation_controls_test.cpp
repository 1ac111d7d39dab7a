/*
 * Drives the camera navigation fields and the grid overlay controls through
 * bindNavigationControls, and checks both what reaches the settings and what is offered to undo.
 * The fixture binds bare widgets to a SceneProps and a GridOverlaySettings and passes two
 * callbacks: one logs a key and writes the value to the scene, the other logs the start and end of
 * a hold. Tests edit a field or the scene and compare the log, so a lost step shows up as well as
 * a surplus one.
 */
#include "gui/panels/camera/navigation_controls.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>

#include <string>
#include <vector>

#include "gui/widgets/values/spin_box.h"
#include "gui_test_app.h"
#include "props/scene_props.h"

namespace {

// The kit's box, as the panel has.
TirselDoubleSpinBox* navigationField(QWidget* parent, double minimum, double maximum, int decimals = 6) {
  auto* field = new TirselDoubleSpinBox(parent);
  // Decimals come before the range, because QDoubleSpinBox rounds its limits to the decimals it
  // has: with the default of 2, a minimum of 0.001 would turn into 0.
  field->setDecimals(decimals);
  field->setRange(minimum, maximum);
  return field;
}

// The undo change applies the value as the application's does and
// records the key; the hold records "hold" and "release".
class NavigationControlsTest : public gui_test::GuiTest {
 protected:
  NavigationControlsTest() {
    widgets.moveSpeed = navigationField(&panel, 0.0, 100.0);
    widgets.eyeHeight = navigationField(&panel, 0.1, 10.0);
    widgets.stepHeightRatio = navigationField(&panel, 0.1, 0.8);
    widgets.heightTolerance = navigationField(&panel, 0.001, 0.8);
    widgets.gravity = navigationField(&panel, -10.0, 30.0);
    widgets.gridOverlay = new QAction(&panel);
    widgets.gridOverlay->setCheckable(true);
    // As a tool window it is shown and hidden on its own, while the panel still owns and deletes
    // it.
    widgets.gridPanel = new QWidget(&panel, Qt::Tool);
    widgets.gridType = new QComboBox(&panel);
    // The position in this list is the number stored as grid.type, so 1 is the cross and 2 the
    // spiral.
    for (const char* type : {"Rule Of Thirds", "Central Cross", "Golden Spiral", "Golden Ratio", "Diagonals"})
      widgets.gridType->addItem(QString::fromLatin1(type));
    widgets.flipHorizontal = new QPushButton(&panel);
    widgets.flipVertical = new QPushButton(&panel);
    widgets.gridLineWidth = new QSpinBox(&panel);
    widgets.gridLineWidth->setRange(1, 15);
    bindNavigationControls(scene, widgets, &grid,
                           {[this](const QByteArray& key, const QVariant& value) {
                              undoKeys.push_back(key.toStdString());
                              // setProperty goes by name, so a key has to be the name of a
                              // SceneProps property, such as camGravity, for the value to arrive.
                              scene.setProperty(key.constData(), value);
                            },
                            [this](bool held) { undoKeys.push_back(held ? "hold" : "release"); }});
  }

  // Declared before the panel, so they outlive every signal its widgets send.
  SceneProps scene;
  GridOverlaySettings grid;
  std::vector<std::string> undoKeys;
  QWidget panel;
  NavigationWidgets widgets;
};

TEST_F(NavigationControlsTest, EyeHeightIsShownAtSeventeenEighteenths) {
  // Bound, the field shows the scene's eye height at once.
  EXPECT_NEAR(widgets.eyeHeight->value(), scene.camAvatarHeight() * 17.0 / 18.0, 1e-6);
  EXPECT_TRUE(undoKeys.empty());
  // The scene keeps the full avatar height, so the typed eye height is scaled up on its way in:
  // 1.36 * 18 / 17 = 1.44.
  widgets.eyeHeight->setValue(1.36);
  EXPECT_NEAR(scene.camAvatarHeight(), 1.44, 1e-9);
  EXPECT_EQ(undoKeys, std::vector<std::string>{"camAvatarHeight"});
  // The round trip lands on the typed value and records nothing more.
  EXPECT_NEAR(widgets.eyeHeight->value(), 1.36, 1e-6);

  // The other direction: 3.6 * 17 / 18 = 3.4. The change comes from the scene, so the log stays at
  // its one entry.
  scene.setCamAvatarHeight(3.6);
  EXPECT_NEAR(widgets.eyeHeight->value(), 3.4, 1e-6);
  EXPECT_EQ(undoKeys.size(), 1u);
}

TEST_F(NavigationControlsTest, StepHeightStaysAtMostEightTenths) {
  widgets.heightTolerance->setValue(0.2);
  // Setting the tolerance is an undo step of its own; the log is emptied to see the effect of the
  // ratio alone.
  undoKeys.clear();
  // The field shows the stored ratio less the tolerance. Typing 0.7 with a tolerance of 0.2 asks
  // for 0.9, which is cut to 0.8, so the field falls back to 0.8 - 0.2 = 0.6.
  widgets.stepHeightRatio->setValue(0.7);
  EXPECT_DOUBLE_EQ(scene.camStepHeightRatio(), 0.8);
  EXPECT_DOUBLE_EQ(widgets.heightTolerance->maximum(), 0.7);
  // The ratio is no undo step; the field shows the step above the tolerance.
  EXPECT_TRUE(undoKeys.empty());
  EXPECT_NEAR(widgets.stepHeightRatio->value(), 0.6, 1e-9);
}

TEST_F(NavigationControlsTest, FieldsFollowingTheirSettingsRecordNothing) {
  // Writing to the scene refreshes the fields, and that refresh must not be taken for a user's
  // edit, or each outside change would add an undo step.
  scene.setCamGravity(3.0);
  scene.setCamMoveSpeed(5.0);
  EXPECT_DOUBLE_EQ(widgets.gravity->value(), 3.0);
  EXPECT_DOUBLE_EQ(widgets.moveSpeed->value(), 5.0);
  scene.notifyAll();
  EXPECT_TRUE(undoKeys.empty());

  widgets.gravity->setValue(9.0);
  EXPECT_EQ(undoKeys, std::vector<std::string>{"camGravity"});
  EXPECT_DOUBLE_EQ(scene.camGravity(), 9.0);
}

// A drag of a field, press to release, is held as one undo step; a typed
// value is a step without a hold.
TEST_F(NavigationControlsTest, ADragIsHeldFromPressToReleaseAndATypedValueIsAStep) {
  panel.setGeometry(100, 300, 300, 200);
  // The cast down is valid because navigationField made this box.
  auto& speed = static_cast<TirselDoubleSpinBox&>(*widgets.moveSpeed);
  speed.setGeometry(10, 10, 120, 22);
  speed.setSingleStep(0.025);
  panel.show();
  const double before = speed.value();
  QPoint global = speed.mapToGlobal(QPoint(2, 2));
  // The local position is worked out from the global one at each send, so the two agree in each
  // event even when the pointer is outside the field.
  const auto send = [&speed, &global](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(speed.mapFromGlobal(global)), QPointF(global), button, held, Qt::NoModifier);
    QApplication::sendEvent(&speed, &event);
  };
  send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
  global = speed.mapToGlobal(QPoint(2, -5));
  // The moves go out at y = -5, -15, -25 and -35. From first to last that is 30 pixels, counted
  // below as 30 steps of 0.025, or 0.75, written in three changes.
  for (int move = 0; move < 4; ++move) {
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    global.ry() -= 10;
  }
  // The loop has moved the point on to -45 by now; the release must end the hold without adding
  // those last 10 pixels.
  send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
  EXPECT_NEAR(scene.camMoveSpeed(), before + 30 * 0.025, 1e-9);
  EXPECT_EQ(undoKeys, (std::vector<std::string>{"hold", "camMoveSpeed", "camMoveSpeed", "camMoveSpeed", "release"}));

  // Typed below its minimum, the height tolerance takes the minimum.
  undoKeys.clear();
  widgets.heightTolerance->setDecimals(3);
  // Text in the inner line edit followed by Return takes the path of a typed value, which setValue
  // would bypass.
  QLineEdit* text = widgets.heightTolerance->findChild<QLineEdit*>();
  ASSERT_NE(text, nullptr);
  text->setText(QStringLiteral("0"));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(widgets.heightTolerance, &enter);
  EXPECT_DOUBLE_EQ(scene.camHeightTolerance(), 0.001);
  EXPECT_EQ(undoKeys, std::vector<std::string>{"camHeightTolerance"});
}

TEST_F(NavigationControlsTest, GridLineWidthsAreOdd) {
  EXPECT_EQ(grid.lineWidth, 3);
  // An even width is turned back to 3, here both the odd number below it and the width already
  // set, so the setting does not move.
  widgets.gridLineWidth->setValue(4);
  EXPECT_EQ(widgets.gridLineWidth->value(), 3);
  EXPECT_EQ(grid.lineWidth, 3);
  widgets.gridLineWidth->setValue(7);
  EXPECT_EQ(grid.lineWidth, 7);
}

TEST_F(NavigationControlsTest, OnlyTheGoldenSpiralFlips) {
  widgets.gridType->setCurrentIndex(2);
  EXPECT_TRUE(widgets.flipHorizontal->isEnabled());
  EXPECT_EQ(widgets.flipVertical->toolTip(), "Flip overlay grid vertically");
  widgets.flipHorizontal->click();
  EXPECT_TRUE(grid.flipHorizontal);
  EXPECT_FALSE(grid.flipVertical);

  widgets.gridType->setCurrentIndex(1);
  EXPECT_EQ(grid.type, 1);
  EXPECT_FALSE(widgets.flipHorizontal->isEnabled());
  EXPECT_EQ(widgets.flipHorizontal->toolTip(), "Not applicable to selected overlay grid");
}

// Switching the overlay on does not open its panel, so the test shows it by hand; switching it off
// must then hide it.
TEST_F(NavigationControlsTest, UncheckingTheGridOverlayClosesItsPanel) {
  panel.show();
  widgets.gridOverlay->trigger();
  EXPECT_TRUE(grid.enabled);
  EXPECT_FALSE(widgets.gridPanel->isVisible());
  widgets.gridPanel->show();
  widgets.gridOverlay->trigger();
  EXPECT_FALSE(grid.enabled);
  EXPECT_FALSE(widgets.gridPanel->isVisible());
}

}  // namespace

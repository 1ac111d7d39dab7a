/*
 * Exercises bindHeadsetPanel against real Qt widgets and checks that plain controls and AppProps
 * settings stay in step in both directions. The fixture builds the controls, puts two settings
 * into a known state, binds and then shows the panel. The tests click or edit a control and read
 * the settings, or write a setting and read the controls. The session is observed through the
 * integer virtualReality: 0 is stopped, 1 runs in mono and 2 in stereo.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QObject>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/panels/headset_panel.h"
#include "gui/main_window/main_window_texts.h"
#include "gui_test_app.h"
#include "props/app_props.h"

namespace {

// The headset panel of plain controls, bound to its own settings.
class HeadsetPanelTest : public gui_test::GuiTest {
 protected:
  HeadsetPanelTest() {
    auto* column = new QVBoxLayout(&panel);
    w.session = new QAction(&panel);
    auto* sessionButton = new QToolButton(&panel);
    // With a default action, a click on the button triggers w.session, and the button takes its
    // text from that action.
    sessionButton->setDefaultAction(w.session);
    w.sessionButton = sessionButton;
    w.mono = new QRadioButton(QStringLiteral("Mono"), &panel);
    w.stereo = new QRadioButton(QStringLiteral("Stereo"), &panel);
    w.rotationSnap = new QCheckBox(QStringLiteral("Joystick Rotation Snap"), &panel);
    w.resolutionMultiplier = new QDoubleSpinBox(&panel);
    w.resolutionMultiplier->setRange(0.1, 1.0);
    // QDoubleSpinBox rounds its value to its decimals. Fifteen keep 0.5 + 1e-12 distinct from 0.5,
    // which the multiplier test needs for its second edit to be a real change of the box.
    w.resolutionMultiplier->setDecimals(15);
    w.depthReprojection = new QCheckBox(QStringLiteral("Depth reprojection"), &panel);
    w.indicator = new QAction(&panel);
    for (QWidget* control : std::initializer_list<QWidget*>{sessionButton, w.mono, w.stereo, w.rotationSnap,
                                                            w.resolutionMultiplier, w.depthReprojection})
      column->addWidget(control);
    // Both settings start as the opposite of what the first test expects, so that test shows that
    // binding itself turns rotation snap on and depth reprojection off.
    props.setXrRotationSnap(false);
    props.setXrDepthReprojection(true);
    bindHeadsetPanel(props, w, panel);
    // A child reports isVisible only while its ancestors are shown, so the visibility checks need
    // the panel on screen.
    panel.show();
  }

  // The icon is compared by the path left in a property, as a QIcon does not give back the file it
  // came from.
  QString indicatorIcon() const { return w.indicator->property(kIconPathProperty).toString(); }

  // Members are destroyed in reverse order: the panel deletes the controls, its children, while
  // the settings they are bound to still exist.
  AppProps props;
  QWidget panel;
  HeadsetPanelWidgets w;
};

TEST_F(HeadsetPanelTest, ThePanelStartsInMonoWithRotationSnapAndWithoutDepthReprojection) {
  EXPECT_TRUE(w.mono->isChecked());
  EXPECT_EQ(indicatorIcon(), QStringLiteral(":/res/icons/VR_mono_icon.svg"));
  EXPECT_EQ(w.session->text(), QStringLiteral("Start VR Session"));
  EXPECT_TRUE(w.rotationSnap->isChecked());
  EXPECT_TRUE(props.xrRotationSnap());
  EXPECT_FALSE(props.xrDepthReprojection());
  EXPECT_FALSE(w.depthReprojection->isChecked());
  EXPECT_FALSE(w.depthReprojection->isVisible());
  // The box is enabled exactly for denoiser choices 5 and 6; the check holds for either kind of
  // default choice.
  EXPECT_EQ(w.depthReprojection->isEnabled(), props.denoiserChoice() == 5 || props.denoiserChoice() == 6);
  EXPECT_EQ(w.resolutionMultiplier->value(), 1.0);
}

TEST_F(HeadsetPanelTest, AnEyeModeSwitchesARunningSessionAndIsKeptForTheNextStartOtherwise) {
  struct EyeModeCase {
    int running;
    bool stereo;
    int sessionAfter;
    int startedWith;  // the session button pressed after a stop
  };
  // From a stopped session a click on an eye mode leaves 0 in place and decides the next start:
  // stereo starts 2, mono 1. In a running session it switches at once: 1 becomes 2 on stereo, 2
  // becomes 1 on mono.
  for (const EyeModeCase& row : {EyeModeCase{0, true, 0, 2}, EyeModeCase{0, false, 0, 1},
                                 EyeModeCase{1, true, 2, 2}, EyeModeCase{2, false, 1, 1}}) {
    // A pass ends with a session running, so the next one has to set its own starting state.
    props.setVirtualReality(row.running);
    (row.stereo ? w.stereo : w.mono)->click();
    EXPECT_EQ(props.virtualReality(), row.sessionAfter) << row.running << row.stereo;
    EXPECT_EQ(indicatorIcon(), row.stereo ? QStringLiteral(":/res/icons/VR_stereo_icon.svg")
                                          : QStringLiteral(":/res/icons/VR_mono_icon.svg"));
    EXPECT_EQ(w.depthReprojection->isVisible(), row.stereo);

    props.setVirtualReality(0);
    w.sessionButton->click();
    EXPECT_EQ(props.virtualReality(), row.startedWith) << row.running << row.stereo;
    EXPECT_EQ(w.session->text(), QStringLiteral("Stop VR Session"));
  }
}

// Stopping must depend on the session and not on the mode shown: with 2 running and mono checked
// by code, a press has to give 0 and not start mono.
TEST_F(HeadsetPanelTest, TheSessionButtonStopsARunningSessionWhateverTheEyeModeShows) {
  props.setVirtualReality(2);
  w.mono->setChecked(true);
  w.sessionButton->click();
  EXPECT_EQ(props.virtualReality(), 0);
  EXPECT_EQ(w.session->text(), QStringLiteral("Start VR Session"));
  props.setVirtualReality(1);  // started elsewhere
  EXPECT_EQ(w.session->text(), QStringLiteral("Stop VR Session"));
}

TEST_F(HeadsetPanelTest, DepthReprojectionIsOfferedOnlyUnderADlssDenoiserAndFollowsTheBox) {
  int changes = 0;
  const QObject scope;  // ends the connection below with the local it writes
  QObject::connect(&props, &AppProps::xrDepthReprojectionChanged, &scope, [&changes] { ++changes; });
  // QAbstractButton::click does nothing on a disabled button, so this choice has to enable the box
  // before the click on it.
  props.setDenoiserChoice(5);
  EXPECT_TRUE(w.depthReprojection->isEnabled());
  w.stereo->click();
  w.depthReprojection->click();  // both connections write; the second finds it set
  EXPECT_TRUE(props.xrDepthReprojection());
  EXPECT_EQ(changes, 1);
  props.setDenoiserChoice(6);
  EXPECT_TRUE(w.depthReprojection->isChecked());

  props.setDenoiserChoice(2);  // unchecked without a click
  EXPECT_FALSE(w.depthReprojection->isChecked());
  EXPECT_FALSE(w.depthReprojection->isEnabled());
  EXPECT_FALSE(props.xrDepthReprojection());
  // One change for the tick and one for the forced untick; going from 5 to 6 added none.
  EXPECT_EQ(changes, 2);
}

TEST_F(HeadsetPanelTest, TheMultiplierAndRotationSnapWriteTheirKeys) {
  int multiplierChanges = 0;
  const QObject scope;  // ends the connection below with the local it writes
  QObject::connect(&props, &AppProps::xrResolutionMultiplierChanged, &scope,
                   [&multiplierChanges] { ++multiplierChanges; });
  w.resolutionMultiplier->setValue(0.5);
  EXPECT_EQ(props.xrResolutionMultiplier(), 0.5F);
  w.resolutionMultiplier->setValue(0.5 + 1e-12);  // the same in single precision
  // Floats just above 0.5 lie about 6e-8 apart, so 1e-12 vanishes in the conversion and the
  // setting reports no second change.
  EXPECT_EQ(multiplierChanges, 1);
  w.rotationSnap->click();
  EXPECT_FALSE(props.xrRotationSnap());
}

}  // namespace

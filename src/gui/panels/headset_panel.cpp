/*
 * Builds the headset panel's controls and ties them to the settings object. buildHeadsetPanel
 * makes the widgets and hands out pointers to them through a struct; bindHeadsetPanel takes that
 * struct, puts the controls in their first state and connects them afterwards, so that the setup
 * does not run the handlers it is about to add. From then on clicks and value changes write
 * settings, while the settings' own change signals for the session mode and the denoiser update
 * the controls. The session mode is 0 for no session, 1 for mono and 2 for stereo.
 */
#include "gui/panels/headset_panel.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QIcon>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpacerItem>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/main_window/main_window_texts.h"
#include "gui/panels/tools/tool_panels.h"
#include "gui/widgets/values/slider_spinner.h"
#include "props/app_props.h"
#include "props/denoiser_choices.h"

namespace {

constexpr char kMonoIcon[] = ":/res/icons/VR_mono_icon.svg";
constexpr char kStereoIcon[] = ":/res/icons/VR_stereo_icon.svg";


// The path is stored beside the icon because a QIcon does not give back the file it was made from.
void showEyeMode(QAction* indicator, const char* icon) {
  if (indicator == nullptr) return;
  const QString path = QString::fromLatin1(icon);
  indicator->setIcon(QIcon(path));
  indicator->setProperty(kIconPathProperty, path);
}

void showSessionText(QAction* session, bool running) {
  if (session != nullptr) session->setText(windowText(running ? "Stop VR Session" : "Start VR Session"));
}

}  // namespace

QWidget* buildHeadsetPanel(QWidget& window, HeadsetPanelWidgets& w) {
  QVBoxLayout* rows = nullptr;
  QGroupBox* box = nullptr;
  QWidget* panel = buildToolPanelFrame(window, "(WIP) Virtual Reality", rows, box);
  // The session button's container lives on a bar of its own, so that it
  // takes the tool bars' look.
  auto* bar = new QToolBar(box);
  bar->hide();
  auto* sessionRow = new QWidget(bar);
  auto* sessionLayout = new QHBoxLayout(sessionRow);
  auto* sessionButton = new QToolButton(sessionRow);
  sessionButton->setObjectName(QStringLiteral("interfaceButton"));
  sessionButton->setToolTip(windowText("Starts the Virtual Reality session from current camera position."));
  w.session = new QAction(windowText("Start VR Session"), sessionButton);
  // The button shows its default action's text, so showSessionText changes the action alone and
  // the button follows.
  sessionButton->setDefaultAction(w.session);
  sessionButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
  sessionLayout->addWidget(sessionButton);
  rows->addWidget(sessionRow);
  w.sessionButton = sessionButton;

  auto* eyeMode = new QWidget(box);
  eyeMode->setObjectName(QStringLiteral("xrRadioSwitch"));
  eyeMode->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
  auto* eyeLayout = new QHBoxLayout(eyeMode);
  eyeLayout->setSpacing(0);
  eyeLayout->setContentsMargins(0, 0, 0, 0);
  eyeLayout->addWidget(new QLabel(windowText("Eye Mode:"), eyeMode));
  // Both radio buttons get the same parent, which makes them exclusive: checking one unchecks the
  // other without a button group.
  const auto eyeButton = [eyeMode, eyeLayout](const char* text, const char* icon, const char* toolTip) {
    auto* button = new QRadioButton(windowText(text), eyeMode);
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(windowText(toolTip));
    eyeLayout->addWidget(button);
    return button;
  };
  w.mono = eyeButton("Mono", kMonoIcon,
                     "Monoscopic rendering uses a single camera for both eyes in order to boost the FPS.");
  w.stereo = eyeButton("Stereo", kStereoIcon,
                       "Stereoscopic rendering is the default behaviour of a VR headset.\n"
                       "May have lower performance, due to double resolution.");
  w.mono->setChecked(true);
  rows->addWidget(eyeMode);

  auto* snap = new QCheckBox(windowText("Joystick Rotation Snap"), box);
  snap->setToolTip(windowText("Changes how the Right Thumbstick behaves: \n ON: Rotation snaps on 45 degrees. \n OFF: "
                              "Smooth game-like rotation."));
  rows->addWidget(snap);
  w.rotationSnap = snap;

  auto* multiplier = new TirselDoubleSliderSpinner(windowText("Resolution multiplier"), panel, false);
  if (QLayout* layout = multiplier->layout()) layout->setContentsMargins(4, 0, 4, 0);
  // The single-precision 0.1 widened, which the setting can hold.
  constexpr double kLowest = static_cast<double>(0.1f);
  // Spin box and slider keep separate ranges, so both get the same bounds before the value is set.
  multiplier->spinBox->setRange(kLowest, 1.0);
  multiplier->setSliderRange(kLowest, 1.0);
  multiplier->setSliderSpinnerValue(1.0);
  multiplier->spinBox->setSuffix(windowText("x"));
  multiplier->setToolTip(windowText("Lower the headset's rendering resolution directly in Pellorn."));
  rows->addWidget(multiplier);
  // The struct takes the two inner controls, not the compound widget, because bindHeadsetPanel
  // listens to each of them.
  w.resolutionMultiplier = multiplier->spinBox;
  w.resolutionSlider = multiplier->slider;

  auto* depth = new QCheckBox(windowText("Depth reprojection"), box);
  depth->setToolTip(windowText("Use the depth of the scene to reproject objects in the Runtime compositor.\n"
                               "Good for low FPS, but may cause artifacts.\nNote: Works only with DLSS Denoiser."));
  rows->addWidget(depth);
  w.depthReprojection = depth;
  box->setFixedWidth(260);
  return panel;
}

// Call it once for a set of controls: bound twice, one click on the session button would run two
// handlers, the first starting a session and the second stopping it. The handlers keep a reference
// to `props`, which must outlive the connections.
void bindHeadsetPanel(AppProps& props, const HeadsetPanelWidgets& panel, QObject& context) {
  // The handlers capture this copy by value, so the caller's struct may go away after the call.
  const HeadsetPanelWidgets w = panel;
  if (w.mono != nullptr) w.mono->setChecked(true);
  showEyeMode(w.indicator, kMonoIcon);
  // A session may already be running when the panel is bound, so the text comes from the setting
  // and is not assumed.
  showSessionText(w.session, props.virtualReality() != 0);
  if (w.rotationSnap != nullptr) w.rotationSnap->setChecked(true);
  props.setXrRotationSnap(true);
  if (w.resolutionMultiplier != nullptr) w.resolutionMultiplier->setValue(1.0);
  if (w.depthReprojection != nullptr) {
    w.depthReprojection->setChecked(false);
    // Two separate conditions rule this box: the denoiser decides whether it is enabled, the eye
    // mode whether it is visible.
    w.depthReprojection->setEnabled(kldx::isDlssDenoiser(props.denoiserChoice()));
    w.depthReprojection->setVisible(w.stereo != nullptr && w.stereo->isChecked());
  }
  // Written outside the null check, so the setting is reset even when the check box is missing.
  props.setXrDepthReprojection(false);

  if (w.sessionButton != nullptr)
    QObject::connect(w.sessionButton, &QAbstractButton::clicked, &context, [&props, w] {
      if (props.virtualReality() != 0) {
        props.setVirtualReality(0);
        showSessionText(w.session, false);
        return;
      }
      // Mono needs its button present and checked; a missing mono button therefore starts a stereo
      // session, mode 2.
      props.setVirtualReality(w.mono != nullptr && w.mono->isChecked() ? 1 : 2);
      showSessionText(w.session, true);
    });
  // Direct, so the text follows within the change however it was made.
  QObject::connect(&props, &AppProps::virtualRealityChanged, &context,
                   [w](int mode) { showSessionText(w.session, mode != 0); }, Qt::DirectConnection);

  // An eye mode switches a running session at once; without one it is kept
  // for the next start.
  const auto bindEyeMode = [&props, &context, w](QAbstractButton* button, int mode, const char* icon) {
    if (button == nullptr) return;
    // `clicked` comes from a user's click and not from setChecked, so checking mono from code does
    // not switch a session.
    QObject::connect(button, &QAbstractButton::clicked, &context, [&props, w, mode, icon] {
      // Without a session nothing is written here: the checked radio button itself holds the
      // choice, and the session button reads it at the next start.
      if (props.virtualReality() != 0) props.setVirtualReality(mode);
      showEyeMode(w.indicator, icon);
    });
    // `shown` is worked out once at binding: false for the mono button, true for the stereo one.
    // Hiding the box leaves its check mark as it is.
    if (w.depthReprojection != nullptr)
      QObject::connect(button, &QAbstractButton::clicked, &context,
                       [depth = w.depthReprojection, shown = mode == 2] { depth->setVisible(shown); });
  };
  bindEyeMode(w.mono, 1, kMonoIcon);
  bindEyeMode(w.stereo, 2, kStereoIcon);

  if (w.rotationSnap != nullptr)
    QObject::connect(w.rotationSnap, &QAbstractButton::clicked, &props, &AppProps::setXrRotationSnap);
  // Shared by spin box and slider: the slider moves the spin box silently, so a drag would not be
  // written if only the spin box were connected.
  const auto writeMultiplier = [&props](double value) { props.setXrResolutionMultiplier(static_cast<float>(value)); };
  if (w.resolutionMultiplier != nullptr)
    QObject::connect(w.resolutionMultiplier, &QDoubleSpinBox::valueChanged, &context, writeMultiplier);
  if (w.resolutionSlider != nullptr)
    QObject::connect(w.resolutionSlider, &TirselDoubleSliderBase::valueChanged, &context, writeMultiplier);
  if (w.depthReprojection != nullptr) {
    QCheckBox* depth = w.depthReprojection;
    QObject::connect(depth, &QAbstractButton::clicked, &props, &AppProps::setXrDepthReprojection);
    // Also when the check box is unchecked for the denoiser, without a click.
    QObject::connect(depth, &QCheckBox::stateChanged, &context,
                     [&props](int state) { props.setXrDepthReprojection(state != Qt::Unchecked); });
    QObject::connect(&props, &AppProps::denoiserChoiceChanged, &context, [depth](int choice) {
      // Leaving the DLSS denoisers unchecks the box, and the stateChanged connection above then
      // writes the setting off. Coming back enables the box but does not check it again.
      if (!kldx::isDlssDenoiser(choice)) depth->setChecked(false);
      depth->setEnabled(kldx::isDlssDenoiser(choice));
    }, Qt::DirectConnection);
  }
}

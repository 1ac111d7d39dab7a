/*
 * Puts the headset controls into their starting state and then ties them to the application
 * properties. The virtual reality property holds 0 for no session, 1 for mono and 2 for stereo,
 * and both the session button and the eye modes work through it. Any widget of the panel may be
 * null, and its part is then skipped. The starting values are set before the connections are made,
 * so they do not pass through the handlers below.
 */
#include "gui/headset_panel.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QIcon>

#include "gui/main_window_texts.h"
#include "props/app_props.h"
#include "props/denoiser_choices.h"

namespace {

// Static arrays, because the click handlers keep just a pointer to them.
constexpr char kMonoIcon[] = ":/res/icons/VR_mono_icon.svg";
constexpr char kStereoIcon[] = ":/res/icons/VR_stereo_icon.svg";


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

void bindHeadsetPanel(AppProps& props, const HeadsetPanelWidgets& panel, QObject& context) {
  // The handlers capture this copy, since the caller's struct may be gone when they run. The
  // widgets it points to and the properties, held by reference, must still exist then.
  const HeadsetPanelWidgets w = panel;
  if (w.mono != nullptr) w.mono->setChecked(true);
  showEyeMode(w.indicator, kMonoIcon);
  showSessionText(w.session, props.virtualReality() != 0);
  if (w.rotationSnap != nullptr) w.rotationSnap->setChecked(true);
  props.setXrRotationSnap(true);
  if (w.resolutionMultiplier != nullptr) w.resolutionMultiplier->setValue(1.0);
  if (w.depthReprojection != nullptr) {
    w.depthReprojection->setChecked(false);
    // Depth reprojection is available with a DLSS denoiser alone and, by the next line, visible in
    // stereo alone; the two conditions are kept apart as enabled and visible.
    w.depthReprojection->setEnabled(kldx::isDlssDenoiser(props.denoiserChoice()));
    w.depthReprojection->setVisible(w.stereo != nullptr && w.stereo->isChecked());
  }
  props.setXrDepthReprojection(false);

  if (w.sessionButton != nullptr)
    QObject::connect(w.sessionButton, &QAbstractButton::clicked, &context, [&props, w] {
      if (props.virtualReality() != 0) {
        props.setVirtualReality(0);
        showSessionText(w.session, false);
        return;
      }
      // The mode is read from the buttons at the start, which is how a choice made without a
      // session takes effect. If mono is unchecked or absent, the session starts in stereo.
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
    QObject::connect(button, &QAbstractButton::clicked, &context, [&props, w, mode, icon] {
      if (props.virtualReality() != 0) props.setVirtualReality(mode);
      showEyeMode(w.indicator, icon);
    });
    // Listens to clicks, which setChecked() does not emit, so switching the eye mode from code
    // leaves the box's visibility as it was.
    if (w.depthReprojection != nullptr)
      QObject::connect(button, &QAbstractButton::clicked, &context,
                       [depth = w.depthReprojection, shown = mode == 2] { depth->setVisible(shown); });
  };
  bindEyeMode(w.mono, 1, kMonoIcon);
  bindEyeMode(w.stereo, 2, kStereoIcon);

  if (w.rotationSnap != nullptr)
    QObject::connect(w.rotationSnap, &QAbstractButton::clicked, &props, &AppProps::setXrRotationSnap);
  if (w.resolutionMultiplier != nullptr)
    QObject::connect(w.resolutionMultiplier, &QDoubleSpinBox::valueChanged, &context,
                     [&props](double value) { props.setXrResolutionMultiplier(static_cast<float>(value)); });
  if (w.depthReprojection != nullptr) {
    QCheckBox* depth = w.depthReprojection;
    QObject::connect(depth, &QAbstractButton::clicked, &props, &AppProps::setXrDepthReprojection);
    // Also when the check box is unchecked for the denoiser, without a click.
    QObject::connect(depth, &QCheckBox::stateChanged, &context,
                     [&props](int state) { props.setXrDepthReprojection(state != Qt::Unchecked); });
    QObject::connect(&props, &AppProps::denoiserChoiceChanged, &context, [depth](int choice) {
      // If the box was checked, unchecking it emits stateChanged, and the handler above clears the
      // property. Going back to a DLSS denoiser enables the box again but leaves it unchecked.
      if (!kldx::isDlssDenoiser(choice)) depth->setChecked(false);
      depth->setEnabled(kldx::isDlssDenoiser(choice));
    }, Qt::DirectConnection);
  }
}

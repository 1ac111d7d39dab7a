#pragma once
// The headset panel bound to its settings: the session button starts a
// session in the chosen eye mode or stops the running one, the eye-mode
// buttons switch a running session and the tool-bar indicator, and the
// rotation snap, resolution multiplier and depth reprojection write their
// keys. Depth reprojection is offered only for a stereo session under a
// DLSS denoiser.

class AppProps;
class QAbstractButton;
class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QObject;
class QWidget;
class TirselDoubleSliderBase;

// Any control may be missing.
struct HeadsetPanelWidgets {
  // "Start VR Session" or "Stop VR Session"; the default action of
  // `sessionButton`.
  QAction* session = nullptr;
  QAbstractButton* sessionButton = nullptr;
  QAbstractButton* mono = nullptr;
  QAbstractButton* stereo = nullptr;
  QAbstractButton* rotationSnap = nullptr;
  QDoubleSpinBox* resolutionMultiplier = nullptr;
  // The slider beside it, which moves the spin box silently.
  TirselDoubleSliderBase* resolutionSlider = nullptr;
  QCheckBox* depthReprojection = nullptr;
  // The tool-bar action that opens the panel; its icon shows the eye mode.
  QAction* indicator = nullptr;
};

// The "(WIP) Virtual Reality" panel as a hidden tool window of `window`:
// the session button, the eye mode, "Joystick Rotation Snap", the
// resolution multiplier and "Depth reprojection"; fills `panel` but for
// its indicator.
QWidget* buildHeadsetPanel(QWidget& window, HeadsetPanelWidgets& panel);

// Puts the controls in their first state (mono, rotation snap on, depth
// reprojection off and hidden, multiplier 1) with the keys to match, then
// binds them; the connections last as long as `context` and the controls.
void bindHeadsetPanel(AppProps& props, const HeadsetPanelWidgets& panel, QObject& context);

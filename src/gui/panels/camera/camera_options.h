#pragma once
// The camera options panel bound to the camera's scene settings both ways:
// an edit is an undo step (on the camera history for the aperture blades,
// the scene history for the rest), a setting's change only moves its
// control. The user's edits keep focal length and field of view consistent
// through the lens maths; rows show only where their switch is on.

#include <QByteArray>
#include <QColor>
#include <QVariant>

#include <functional>

#include "kldx/objects/cameras/camera_lens.h"

class TirselColorButton;
class TirselAdvSettingButton;
class TirselResolutionComboBox;
class QAbstractButton;
class QComboBox;
class QDoubleSpinBox;
class QObject;
class QSpinBox;
class QWidget;
class SceneProps;

// Any control may be missing. Combo items carry their setting's value.
struct CameraOptionsWidgets {
  // Entry 0 "Custom", a separator, then the presets.
  TirselResolutionComboBox* resolutionPreset = nullptr;
  TirselAdvSettingButton* resolutionToggle = nullptr;
  QComboBox* cameraType = nullptr;  // 0 perspective, 5 orthographic
  QDoubleSpinBox* orthoWidth = nullptr;
  QComboBox* lensMode = nullptr;  // 0 focal length, 1 field of view
  QDoubleSpinBox* fov = nullptr;
  QDoubleSpinBox* filmGate = nullptr;
  QDoubleSpinBox* focalLength = nullptr;
  QDoubleSpinBox* zoomFactor = nullptr;
  QComboBox* exposureMode = nullptr;
  QDoubleSpinBox* iso = nullptr;
  QDoubleSpinBox* fNumber = nullptr;
  QDoubleSpinBox* shutterSpeed = nullptr;
  QDoubleSpinBox* exposureValue = nullptr;
  TirselColorButton* whiteBalance = nullptr;
  QAbstractButton* dof = nullptr;
  QAbstractButton* apertureOverride = nullptr;
  QDoubleSpinBox* apertureSize = nullptr;
  QDoubleSpinBox* focusDistance = nullptr;
  QDoubleSpinBox* centerBias = nullptr;
  QDoubleSpinBox* anisotropy = nullptr;
  QAbstractButton* blades = nullptr;
  QSpinBox* bladeCount = nullptr;
  QWidget* bladeRotationLabel = nullptr;
  QDoubleSpinBox* bladeRotation = nullptr;
  QAbstractButton* tiltCorrection = nullptr;
  QDoubleSpinBox* vertTilt = nullptr;
  QDoubleSpinBox* horTilt = nullptr;
  QDoubleSpinBox* vertShift = nullptr;
  QDoubleSpinBox* horShift = nullptr;
  QAbstractButton* clipping = nullptr;
  QDoubleSpinBox* clipNear = nullptr;
  QDoubleSpinBox* clipFar = nullptr;
  // The advanced buttons that the clipping and motion-blur switches show.
  QAbstractButton* clippingOptions = nullptr;
  QAbstractButton* motionBlur = nullptr;
  QAbstractButton* motionBlurOptions = nullptr;
  // The motion blur's exposure time and its caption, shown while the motion
  // blur is on; the render core's post-processing option behind it.
  QDoubleSpinBox* motionBlurTime = nullptr;
  QWidget* motionBlurTimeLabel = nullptr;
  // "Regenerate displacement", which the window answers.
  QAbstractButton* regenerateDisplacement = nullptr;
};

struct CameraOptionsActions {
  // Records a setting's change on the camera (`camera`) or scene history.
  std::function<void(const QByteArray& key, const QVariant& value, bool camera)> changeWithUndo;
  // Lays the panel's rows out again for the current settings (the
  // exposure rows of the exposure mode among them).
  std::function<void()> relayout;
  // A colour for the white balance (the current one in); invalid when
  // cancelled.
  std::function<QColor(const QColor& current)> chooseColor;
  // A blend of camera settings is writing the scene: its steps derive no
  // lens value.
  std::function<bool()> blending;
  // Holds the changes of a dragged field together as one undo step, from
  // the press (true) to the release (false); may be empty.
  std::function<void(bool held)> holdEdit;
};

// Millimetres in the scene's units.
float sceneUnitsOfMillimetres(const SceneProps& scene, double millimetres);
// The lens of the scene's camera settings, lengths in scene units.
kldx::CameraLensParams cameraLensParamsFromSceneProps(const SceneProps& scene);
// The field of view the lens gives (in degrees, at most 178.2) written to
// the scene; `edit` replaces one lens value first.
void updateFovFromLens(SceneProps& scene, const std::function<void(kldx::CameraLensParams&)>& edit = {});
// The focal length that gives `fovDegrees` with the lens written to the
// scene; `edit` as above.
void updateFocalLengthFromFov(SceneProps& scene, double fovDegrees,
                              const std::function<void(kldx::CameraLensParams&)>& edit = {});

// The connections last as long as the controls.
void bindCameraOptions(SceneProps& scene, const CameraOptionsWidgets& widgets, CameraOptionsActions actions);

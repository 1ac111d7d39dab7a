/*
 * Ties the camera controls to the scene's camera settings in both directions and keeps field of
 * view and focal length consistent. A user's edit goes through bindUndoableEdit to an undo step; a
 * change signal of the scene goes through followSceneValue and moves the control. Both paths share
 * one SceneValueShowing, by which the handlers tell the two apart. The lens handlers, connected
 * last, copy the settings into a lens, replace the value being edited and write the derived angle
 * or length to the scene.
 */
#include "gui/panels/camera/camera_options.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include <array>
#include <memory>
#include <utility>

#include "gui/scene_prop_binding.h"
#include "gui/widgets/colour/color_button.h"
#include "props/scene_props.h"

namespace {

// About 57.29578. Multiplying takes the lens maths' radians to the degrees of camFov, dividing
// takes them back.
constexpr float kCameraOptionsDegreesPerRadian = 180.0f / 3.1415927f;

// Works on a copy, so the scene stays as it was. An edit replaces a value in that copy, which
// makes the result use the number just entered whether or not the scene has stored it yet. An
// empty function leaves the lens as the settings give it.
kldx::CameraLensParams editedLens(const SceneProps& scene, const std::function<void(kldx::CameraLensParams&)>& edit) {
  kldx::CameraLensParams lens = cameraLensParamsFromSceneProps(scene);
  if (edit) edit(lens);
  return lens;
}

// The combo item carrying `value` becomes the current one.
void showComboValue(QComboBox* combo, int value) {
  const int index = combo->findData(value);
  // findData gives -1 for a value without an item; the combo then keeps its current choice, where
  // setCurrentIndex(-1) would clear it.
  if (index >= 0) combo->setCurrentIndex(index);
}

// A switch shows `shown` while on; turned off, it closes the options of
// its checked advanced button.
void bindOptionsButtonSwitch(QAbstractButton* toggle, QAbstractButton* options) {
  if (toggle == nullptr || options == nullptr) return;
  QObject::connect(toggle, &QAbstractButton::toggled, options, [options](bool checked) {
    options->setVisible(checked);
    // click() emits clicked as a press by the user would, which setChecked(false) does not, so
    // handlers of either signal learn that the options close.
    if (!checked && options->isChecked()) options->click();
  });
}

}  // namespace

// Converts through metres: with a scale of 0.01 metres per unit the factor is 0.001 / 0.01 = 0.1,
// so 35 mm become 3.5 units. The scale is a divisor and must not be zero.
float sceneUnitsOfMillimetres(const SceneProps& scene, double millimetres) {
  // One factor, as the camera object converts, so both give the same bits.
  const float sceneUnitsPerMm = 0.001f / static_cast<float>(scene.renderMetersScale());
  return sceneUnitsPerMm * static_cast<float>(millimetres);
}

// Film gate and focal length are kept in millimetres and are converted here. The focus distance is
// copied unscaled, so it has to be in scene units already. The values narrow to single precision
// on the way.
kldx::CameraLensParams cameraLensParamsFromSceneProps(const SceneProps& scene) {
  kldx::CameraLensParams lens;
  lens.filmGate = sceneUnitsOfMillimetres(scene, scene.camFilmGateMM());
  lens.focalLength = sceneUnitsOfMillimetres(scene, scene.camFocalLengthMM());
  lens.zoomFactor = static_cast<float>(scene.camZoomFactor());
  lens.focusDistance = static_cast<float>(scene.camFocusDistance());
  lens.verticalTilt = static_cast<float>(scene.camVertTilt());
  lens.horizontalTilt = static_cast<float>(scene.camHorTilt());
  lens.horizontalShift = static_cast<float>(scene.camHorShift());
  lens.verticalShift = static_cast<float>(scene.camVertShift());
  return lens;
}

// The lens maths answers in radians; 0.5 becomes about 28.65 degrees. The result goes straight to
// setCamFov and not through changeWithUndo, so this function records no undo step itself.
void updateFovFromLens(SceneProps& scene, const std::function<void(kldx::CameraLensParams&)>& edit) {
  const float fov = kldx::cameraHorizontalFov(editedLens(scene, edit));
  scene.setCamFov(static_cast<double>(fov * kCameraOptionsDegreesPerRadian));
}

// Runs the conversions the other way round: degrees are divided down to radians, and the focal
// length comes back in scene units. Times the scale and 1000 it is millimetres again, so 3.5 units
// at a scale of 0.01 give 3.5 * 0.01 * 1000 = 35 mm.
void updateFocalLengthFromFov(SceneProps& scene, double fovDegrees,
                              const std::function<void(kldx::CameraLensParams&)>& edit) {
  kldx::CameraLensParams lens = editedLens(scene, edit);
  const float focal = kldx::focalLengthForFov(static_cast<float>(fovDegrees) / kCameraOptionsDegreesPerRadian, lens);
  scene.setCamFocalLengthMM(static_cast<double>(focal) * scene.renderMetersScale() * 1000.0);
}

// Meant to be called once for a set of controls: a second call would add a second set of
// connections, and the handlers would run twice.
void bindCameraOptions(SceneProps& scene, const CameraOptionsWidgets& w, CameraOptionsActions actions) {
  // Shared ownership keeps this state alive after the function returns, for as long as a handler
  // that captured it exists. One object serves the whole panel, because an edit of one setting can
  // move the control of another.
  const auto showing = std::make_shared<SceneValueShowing>();
  const ScenePropUndoChange onScene{[change = actions.changeWithUndo](const QByteArray& key, const QVariant& value) {
                                       change(key, value, false);
                                     },
                                     actions.holdEdit};
  const auto same = [](auto value) { return value; };
  const auto setValue = [](auto& field, auto value) { field.setValue(value); };
  const auto setChecked = [](QAbstractButton& toggle, bool checked) { toggle.setChecked(checked); };

  // Spin boxes: an edit is a step, a change of the setting moves the box.
  struct CameraOptionsField {
    QDoubleSpinBox* field;
    const char* key;
    void (SceneProps::*changed)(double);
  };
  for (const CameraOptionsField& f : {
           CameraOptionsField{w.orthoWidth, "camOrthoWidth", &SceneProps::camOrthoWidthChanged},
           CameraOptionsField{w.fov, "camFov", &SceneProps::camFovChanged},
           CameraOptionsField{w.filmGate, "camFilmGateMM", &SceneProps::camFilmGateMMChanged},
           CameraOptionsField{w.focalLength, "camFocalLengthMM", &SceneProps::camFocalLengthMMChanged},
           CameraOptionsField{w.zoomFactor, "camZoomFactor", &SceneProps::camZoomFactorChanged},
           CameraOptionsField{w.iso, "camISO", &SceneProps::camISOChanged},
           CameraOptionsField{w.fNumber, "camFNumber", &SceneProps::camFNumberChanged},
           CameraOptionsField{w.shutterSpeed, "camShutterSpeed", &SceneProps::camShutterSpeedChanged},
           CameraOptionsField{w.exposureValue, "camExposureValue", &SceneProps::camExposureValueChanged},
           CameraOptionsField{w.apertureSize, "camApertureSizeMM", &SceneProps::camApertureSizeMMChanged},
           CameraOptionsField{w.focusDistance, "camFocusDistance", &SceneProps::camFocusDistanceChanged},
           CameraOptionsField{w.centerBias, "camDofCenterBias", &SceneProps::camDofCenterBiasChanged},
           CameraOptionsField{w.anisotropy, "camDofAniso", &SceneProps::camDofAnisoChanged},
           CameraOptionsField{w.bladeRotation, "camDofRotation", &SceneProps::camDofRotationChanged},
           CameraOptionsField{w.vertTilt, "camVertTilt", &SceneProps::camVertTiltChanged},
           CameraOptionsField{w.horTilt, "camHorTilt", &SceneProps::camHorTiltChanged},
           CameraOptionsField{w.vertShift, "camVertShift", &SceneProps::camVertShiftChanged},
           CameraOptionsField{w.horShift, "camHorShift", &SceneProps::camHorShiftChanged},
           CameraOptionsField{w.clipNear, "camClipNear", &SceneProps::camClipNearChanged},
           CameraOptionsField{w.clipFar, "camClipFar", &SceneProps::camClipFarChanged},
       }) {
    bindUndoableEdit(scene, showing, f.field, &QDoubleSpinBox::valueChanged, f.key, same, onScene);
    followSceneValue(scene, f.changed, f.key, f.field, showing, setValue);
  }
  bindUndoableEdit(scene, showing, w.bladeCount, &QSpinBox::valueChanged, "camDofNumSides", same, onScene);
  followSceneValue(scene, &SceneProps::camDofNumSidesChanged, "camDofNumSides", w.bladeCount, showing, setValue);
  if (TirselColorButton* balance = w.whiteBalance; balance != nullptr) {
    bindUndoableEdit(scene, showing, balance, &TirselColorButton::colorChanged, "camWhiteBalance", same, onScene);
    followSceneValue(scene, &SceneProps::camWhiteBalanceChanged, "camWhiteBalance", balance, showing,
                     [](TirselColorButton& button, const QColor& color) { button.setColor(color); });
    if (actions.chooseColor) balance->setChooser(actions.chooseColor);
  }

  // Switches: a click is a step (the blades' on the camera history).
  struct CameraOptionsSwitch {
    QAbstractButton* toggle;
    const char* key;
    void (SceneProps::*changed)(bool);
    bool camera;
  };
  for (const CameraOptionsSwitch& s : {
           CameraOptionsSwitch{w.dof, "camDof", &SceneProps::camDofChanged, false},
           CameraOptionsSwitch{w.apertureOverride, "camApertureSizeOverride",
                               &SceneProps::camApertureSizeOverrideChanged, false},
           CameraOptionsSwitch{w.tiltCorrection, "camVertTiltCorrection", &SceneProps::camVertTiltCorrectionChanged,
                               false},
           CameraOptionsSwitch{w.blades, "camDofPolygonal", &SceneProps::camDofPolygonalChanged, true},
       }) {
    // Listens to clicked, which setChecked does not emit, so a switch moved by the scene does not
    // come back as an edit. The history choice is copied into the callback, which outlives the
    // loop variable.
    bindUndoableEdit(scene, showing, s.toggle, &QAbstractButton::clicked, s.key, same,
                     [change = actions.changeWithUndo, camera = s.camera](const QByteArray& key, const QVariant& value) {
                       change(key, value, camera);
                     });
    followSceneValue(scene, s.changed, s.key, s.toggle, showing, setChecked);
  }
  if (w.blades != nullptr) {
    // toggled fires for a click and for setChecked alike, so the blade cells follow an undo as
    // well as the user. A missing part is skipped; an existing one has to live as long as the
    // blades switch.
    QObject::connect(w.blades, &QAbstractButton::toggled, w.blades,
                     [parts = std::array<QWidget*, 3>{w.bladeCount, w.bladeRotationLabel, w.bladeRotation}](bool on) {
                       for (QWidget* part : parts)
                         if (part != nullptr) part->setVisible(on);
                     });
  }
  if (w.apertureOverride != nullptr && w.apertureSize != nullptr)
    QObject::connect(w.apertureOverride, &QAbstractButton::toggled, w.apertureSize, &QWidget::setVisible);
  if (w.tiltCorrection != nullptr && w.vertTilt != nullptr)
    QObject::connect(w.tiltCorrection, &QAbstractButton::toggled, w.vertTilt, &QWidget::setDisabled);
  if (w.clipping != nullptr) {
    // Clipping is switched without an undo step.
    QObject::connect(w.clipping, &QAbstractButton::toggled, &scene, [&scene, showing](bool checked) {
      if (isUserEdit(scene, *showing, "camClipEnabled")) scene.setCamClipEnabled(checked);
    });
    followSceneValue(scene, &SceneProps::camClipEnabledChanged, "camClipEnabled", w.clipping, showing, setChecked);
  }
  bindOptionsButtonSwitch(w.clipping, w.clippingOptions);
  bindOptionsButtonSwitch(w.motionBlur, w.motionBlurOptions);

  // Combo boxes write their item's value; the layout follows the type (laid
  // out before the type is stored), the lens mode and the exposure mode,
  // whoever changed them.
  const auto itemValue = [](QComboBox* combo) { return [combo](int index) { return combo->itemData(index).toInt(); }; };
  // Items are found by their stored value, not their position: orthographic is the second item but
  // carries 5. The cast also takes camUseFov's bool, so true selects the item with value 1.
  const auto showItem = [](QComboBox& combo, auto value) { showComboValue(&combo, static_cast<int>(value)); };
  if (QComboBox* type = w.cameraType; type != nullptr) {
    // Connected ahead of the binding, since Qt calls the slots of a signal in the order they were
    // connected. The panel's layout reads the combo and not the setting, so it can run before the
    // value is stored.
    if (actions.relayout) QObject::connect(type, &QComboBox::currentIndexChanged, type, actions.relayout);
    bindUndoableEdit(scene, showing, type, &QComboBox::currentIndexChanged, "camType", itemValue(type), onScene);
    followSceneValue(scene, &SceneProps::camTypeChanged, "camType", type, showing, showItem);
  }
  if (QComboBox* lens = w.lensMode; lens != nullptr) {
    bindUndoableEdit(scene, showing, lens, &QComboBox::currentIndexChanged, "camUseFov",
                     [lens](int index) { return lens->itemData(index).toInt() == 1; }, onScene);
    if (actions.relayout) QObject::connect(lens, &QComboBox::currentIndexChanged, lens, actions.relayout);
    followSceneValue(scene, &SceneProps::camUseFovChanged, "camUseFov", lens, showing, showItem);
  }
  if (QComboBox* exposure = w.exposureMode; exposure != nullptr) {
    bindUndoableEdit(scene, showing, exposure, &QComboBox::currentIndexChanged, "camExposureMode", itemValue(exposure),
                     onScene);
    if (actions.relayout) QObject::connect(exposure, &QComboBox::currentIndexChanged, exposure, actions.relayout);
    followSceneValue(scene, &SceneProps::camExposureModeChanged, "camExposureMode", exposure, showing, showItem);
  }

  // The lens: the field of view follows the lens while the focal length is
  // set, and the focal length follows the field of view while that is set,
  // on the user's edits and on real changes from elsewhere (a drag in the
  // viewport, an undo). A value announced without being stored (a remote
  // update) and the steps of a blend, which brings its own lens, derive
  // nothing.
  const auto blending = actions.blending;
  // Decides whether a changed box may recompute its counterpart. While the scene is moving the
  // controls, held() decides; otherwise the change has to be a user's edit of this key. The blend
  // is asked first, since its steps must derive nothing in either case.
  const auto derives = [&scene, showing, blending](const char* key) {
    if (blending && blending()) return false;
    return showing->active() ? showing->held() : isUserEdit(scene, *showing, key);
  };
  if (w.fov != nullptr)
    QObject::connect(w.fov, &QDoubleSpinBox::valueChanged, w.fov, [&scene, derives](double fov) {
      if (derives("camFov")) updateFocalLengthFromFov(scene, fov);
    });
  // Which of the two cases a change of the field runs: F (the focal length
  // from the field of view) while the field of view is set, V (the field
  // of view from the lens) while it is not; none for the other. The focus
  // distance runs case V from the setting's change signal below.
  struct CameraLensField {
    QDoubleSpinBox* field;
    const char* key;
    bool caseF;
    bool caseV;
    // Puts the box's new value into the lens in the lens's own unit. The film gate's function
    // changes nothing, so there the lens keeps the scene's value.
    void (*substitute)(const SceneProps&, double, kldx::CameraLensParams&);
  };
  // A new horizontal tilt with camUseFov on runs case F: the angle stays and the focal length is
  // recomputed. With camUseFov off the same edit derives nothing. For the film gate it is the
  // other way round.
  for (const CameraLensField& f : {
           CameraLensField{w.filmGate, "camFilmGateMM", false, true,
                           [](const SceneProps&, double, kldx::CameraLensParams&) {}},
           CameraLensField{w.focalLength, "camFocalLengthMM", false, true,
                           [](const SceneProps& s, double v, kldx::CameraLensParams& l) {
                             l.focalLength = sceneUnitsOfMillimetres(s, v);
                           }},
           CameraLensField{w.zoomFactor, "camZoomFactor", false, true,
                           [](const SceneProps&, double v, kldx::CameraLensParams& l) { l.zoomFactor = static_cast<float>(v); }},
           CameraLensField{w.focusDistance, "camFocusDistance", true, false,
                           [](const SceneProps&, double v, kldx::CameraLensParams& l) { l.focusDistance = static_cast<float>(v); }},
           CameraLensField{w.vertTilt, "camVertTilt", true, false,
                           [](const SceneProps&, double v, kldx::CameraLensParams& l) { l.verticalTilt = static_cast<float>(v); }},
           CameraLensField{w.horTilt, "camHorTilt", true, false,
                           [](const SceneProps&, double v, kldx::CameraLensParams& l) { l.horizontalTilt = static_cast<float>(v); }},
           CameraLensField{w.vertShift, "camVertShift", true, false,
                           [](const SceneProps&, double v, kldx::CameraLensParams& l) { l.verticalShift = static_cast<float>(v); }},
           CameraLensField{w.horShift, "camHorShift", true, false,
                           [](const SceneProps&, double v, kldx::CameraLensParams& l) { l.horizontalShift = static_cast<float>(v); }},
       }) {
    if (f.field == nullptr) continue;
    // The table entry is captured by value because the loop variable is gone when the signal
    // arrives.
    QObject::connect(f.field, &QDoubleSpinBox::valueChanged, f.field, [&scene, derives, f](double value) {
      if (!derives(f.key)) return;
      const auto edit = [&scene, f, value](kldx::CameraLensParams& lens) { f.substitute(scene, value, lens); };
      const bool useFov = scene.camUseFov();
      if (useFov && f.caseF)
        updateFocalLengthFromFov(scene, scene.camFov(), edit);
      else if (!useFov && f.caseV)
        updateFovFromLens(scene, edit);
    });
  }
  if (w.focusDistance != nullptr)
    QObject::connect(&scene, &SceneProps::camFocusDistanceChanged, w.focusDistance,
                     [&scene, blending](double distance) {
                       // In field-of-view mode the focus distance is handled by case F above. A
                       // distance that differs from the one the scene holds was announced without
                       // being stored, and deriving from it would write an angle for a lens the
                       // scene does not have.
                       if (scene.camUseFov() || scene.camFocusDistance() != distance || (blending && blending()))
                         return;
                       updateFovFromLens(scene, [distance](kldx::CameraLensParams& lens) {
                         lens.focusDistance = static_cast<float>(distance);
                       });
                     });
}

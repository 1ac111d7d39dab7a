// The camera keys of the scene properties between two camera-settings
// records, for camera transitions and keyframes.
#include <QColor>
#include <QScopedValueRollback>

#include "app/tirsel_app.h"
#include "props/scene_props.h"

namespace {

// from × (1 − t) + to × t in double precision, kept at the records' single
// precision.
double blendCameraValue(float from, float to, double t) {
  // From 2 to 4 at t = 0.25 this gives 2 × 0.75 + 4 × 0.25 = 2.5. For finite values, t = 0 returns
  // exactly `from` and t = 1 exactly `to`, so a finished move lands on its target without rounding
  // drift.
  return static_cast<float>(static_cast<double>(from) * (1.0 - t) + static_cast<double>(to) * t);
}

}  // namespace

// Only continuous values are blended. `t` is used as given, without clamping, so a value outside 0
// to 1 extrapolates. The focal length is not written here.
void TirselApp::blendCameraSettings(double t, const CameraSettings& from, const CameraSettings& to, bool withFov) {
  SceneProps& scene = *sceneProperties;
  // Holds the flag at true while the setters below run and puts its earlier value back on every
  // way out, so a nested call does not clear it too soon.
  const QScopedValueRollback marked(cameraSettingsBlending, true);
  // Takes a pointer to a member, so both records are read from the same field by construction.
  const auto blend = [t, &from, &to](float CameraSettings::*field) { return blendCameraValue(from.*field, to.*field, t); };
  scene.setCamOrthoWidth(blend(&CameraSettings::orthoWidth));
  scene.setCamFilmGateMM(blend(&CameraSettings::filmGate));
  scene.setCamZoomFactor(blend(&CameraSettings::zoomFactor));
  scene.setCamFocusDistance(blend(&CameraSettings::focusDist));
  // Without `withFov` the scene's field of view stays as it is.
  if (withFov) scene.setCamFov(blend(&CameraSettings::hfovDeg));
  scene.setCamFNumber(blend(&CameraSettings::fNumber));
  scene.setCamISO(blend(&CameraSettings::iso));
  scene.setCamShutterSpeed(blend(&CameraSettings::shutterSpeed));
  scene.setCamVertTilt(blend(&CameraSettings::vertTilt));
  scene.setCamHorTilt(blend(&CameraSettings::horTilt));
  scene.setCamVertShift(blend(&CameraSettings::vertShift));
  scene.setCamHorShift(blend(&CameraSettings::horShift));
  scene.setCamExposureValue(blend(&CameraSettings::exposureValue));
  scene.setCamApertureSizeMM(blend(&CameraSettings::apertureSizeMm));
  QColor whiteBalance;
  whiteBalance.setRgbF(static_cast<float>(blendCameraValue(from.whiteBalance[0], to.whiteBalance[0], t)),
                       static_cast<float>(blendCameraValue(from.whiteBalance[1], to.whiteBalance[1], t)),
                       static_cast<float>(blendCameraValue(from.whiteBalance[2], to.whiteBalance[2], t)), 1.0f);
  scene.setCamWhiteBalance(whiteBalance);
  scene.setCamClipNear(blend(&CameraSettings::clipNear));
  scene.setCamClipFar(blend(&CameraSettings::clipFar));
  // The clipping switch changes at the end of a transition only.
  if (t >= 1.0) scene.setCamClipEnabled(to.clipEnabled != 0);
}

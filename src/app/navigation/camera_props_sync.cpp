// The render camera's settings copied into the scene properties, which the
// camera panel, navigation and placement read.
#include <QColor>

#include <algorithm>

#include "app/tirsel_app.h"
#include "kldx/post/camera_settings_cache.h"
#include "props/app_props.h"
#include "props/scene_props.h"

// Copies the renderer's current camera settings into the scene properties one key at a time, and
// does nothing while there is no renderer. The live-link step comes before the settings are read,
// so the values copied are those left after the job's camera kind and snapshot settings have been
// put back.
void TirselApp::syncCamProps(bool fromLiveLink) {
  if (!renderer) return;
  // A camera a live-link host replaced during an offline job renders with
  // the job's camera kind and panoramic and stereo settings.
  if (fromLiveLink && offlineJobRunning()) {
    // An unset type is skipped, since an invalid variant would convert to 0 and be applied as
    // camera type 0.
    if (offlineJob.cameraType.isValid()) renderer->setCameraType(offlineJob.cameraType.toInt());
    renderer->setSnapshotCamera(props->snapshotFovX(), props->snapshotFovY(),
                                static_cast<float>(props->snapshotEyeDistMM()), props->snapshotRotFocus(),
                                props->snapshotTopBottom());
  }
  // A far clipping distance shows at most this.
  constexpr double kLargestClipFar = 1e12;
  // The cache is a reference into the renderer, so the values are copied before
  // restoreCameraSettings runs. The setters below work from that copy and do not depend on what
  // the renderer does with its cache.
  kldx::CameraSettingsCache& cache = renderer->storeCameraSettings();
  cache.apply = 1;
  const kldx::CameraSettingsCache settings = cache;
  renderer->restoreCameraSettings();
  SceneProps& scene = *sceneProperties;
  scene.setCamUseFov(settings.lensMode != 0);
  scene.setCamFov(settings.fieldOfViewDeg);
  scene.setCamOrthoWidth(settings.orthoWidth);
  scene.setRenderMetersScale(settings.metersPerSceneUnit);
  scene.setCamFilmGateMM(settings.filmWidth);
  scene.setCamFocalLengthMM(settings.focalLength);
  scene.setCamZoomFactor(settings.zoomFactor);
  scene.setCamVertTiltCorrection(settings.verticalTiltCorrection != 0);
  scene.setCamVertTilt(settings.verticalTilt);
  scene.setCamHorTilt(settings.horizontalTilt);
  scene.setCamVertShift(settings.verticalShift);
  scene.setCamHorShift(settings.horizontalShift);
  scene.setCamDof(settings.dofOn != 0);
  scene.setCamApertureSizeOverride(settings.apertureOverride != 0);
  // The cached aperture is in scene units and the property in millimetres: at 0.01 meters per
  // unit, an aperture of 0.5 gives 0.01 × 1000 × 0.5 = 5 mm.
  scene.setCamApertureSizeMM(static_cast<double>(settings.metersPerSceneUnit) * 1000.0 * settings.aperture);
  scene.setCamFocusDistance(settings.focusDistance);
  scene.setCamFNumber(settings.fNumber);
  scene.setCamISO(settings.iso);
  scene.setCamShutterSpeed(settings.shutterSpeed);
  scene.setCamExposureMode(settings.exposureMode);
  scene.setCamExposureValue(settings.exposureValue);
  scene.setCamWhiteBalance(QColor::fromRgbF(settings.whiteBalance[0], settings.whiteBalance[1],
                                            settings.whiteBalance[2]));
  scene.setCamDofCenterBias(settings.dofCenterBias);
  scene.setCamDofPolygonal(settings.polygonalAperture != 0);
  scene.setCamDofNumSides(settings.apertureSides);
  scene.setCamDofRotation(settings.apertureRotation);
  scene.setCamDofAniso(settings.dofAnisotropy);
  scene.setCamClipEnabled(settings.clippingOn != 0);
  scene.setCamClipNear(settings.clipNear);
  // The comparison is made in double: a distance of 5e12 is shown as 1e12, while 2000 passes
  // unchanged.
  scene.setCamClipFar(std::min<double>(settings.clipFar, kLargestClipFar));
}

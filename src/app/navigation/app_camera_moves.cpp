// Camera moves: a slot's view reached from the present one by an undoable
// smooth change over the camera transition time, stepped once per frame;
// framing and levelling the view; the render camera's settings copied into
// the scene properties, which the camera panel, navigation and placement
// read, and the camera keys between two camera-settings records.
#include "app/navigation/app_camera_moves.h"

#include <QColor>
#include <QScopedValueRollback>

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/navigation/camera_settings_record.h"
#include "app/tirsel_app.h"
#include "kldx/hub/core/camera_settings_cache.h"
#include "kldx/render_log.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// from × (1 − t) + to × t in double precision, kept at the records' single
// precision.
double blendMoveCameraValue(float from, float to, double t) {
  // The weights add up to 1, so finite values land exactly on `from` at t = 0 and on `to` at t =
  // 1. From 20 to 50 at t = 0.25 gives 15 + 12.5 = 27.5.
  return static_cast<float>(static_cast<double>(from) * (1.0 - t) + static_cast<double>(to) * t);
}

}  // namespace

AppCameraMoves::AppCameraMoves(TirselApp& app_, JobQueries jobs_) : app(app_), jobs(std::move(jobs_)) {}

// Builds the action without starting it. Its callbacks apply one blend step, register or drop the
// running step, and report the end to the application. They hold `this`, so this object has to
// outlive the actions kept on the undo stack.
std::unique_ptr<SmoothChangeCameraAction> AppCameraMoves::makeCameraMove(const CameraMoveTarget& from,
                                                                        const CameraSettings& fromSettings,
                                                                        const CameraMoveTarget& to,
                                                                        const CameraSettings& toSettings,
                                                                        double duration, int kind) {
  // Both ends are captured by value because the action outlives the caller's arguments. The
  // direction is read from the bytes of the view being approached: equal to `to.view` means
  // forward, anything else swaps the ends. A zero duration leaves `animated` false, so such a move
  // does not blend scene states.
  return std::make_unique<SmoothChangeCameraAction>(
      from.view, fromSettings, to.view, toSettings, duration,
      [this, from, to, animated = duration > 0.0](const CameraView&, const CameraSettings& aSettings,
                                                  const CameraView& b, const CameraSettings& bSettings, double t) {
        // Undoing runs back to the start, which ends at the start's
        // resolution, camera type and scene camera.
        const bool forward = std::memcmp(&b, &to.view, sizeof b) == 0;
        // The scene states blend only while the move runs forward with its
        // temporary state: an undo takes the camera back, not the scene.
        if (animated && forward && app.hasCurrentSceneState())
          app.applyAnimatedCameraStep(from, aSettings, to, bSettings, t);
        else
          applyCameraInterpolation(forward ? from : to, aSettings, forward ? to : from, bSettings, t);
      },
      [this](SmoothChangeCameraAction& move, SmoothChangeCameraAction::Step step) {
        // A step registers its action as the one to be called each frame, replacing the one
        // before. A null step clears the registration only if it still belongs to this action, so
        // an older move that ends late cannot stop a newer one.
        if (step) {
          running = {&move, step};
        } else if (running.action == &move) {
          running = {};
        }
      },
      [this] { app.onCameraMoveEnded(); }, kind);
}

// Records the present camera as the start, starts the move and then either lets the top undo step
// absorb it or pushes it as a new one. The target's focal length is worked out here from
// `settings`, so callers may leave it at 0.
void AppCameraMoves::moveCameraTo(const CameraMoveTarget& target, const CameraSettings& settings, bool animate,
                                  bool capToOneSecond, int kind) {
  ViewportRendering& renderer = *app.viewportRenderer();
  double duration = 0.0;
  if (animate) {
    // A negative transition time counts as 0. A time of 2.5 seconds becomes 1.0 with the cap and
    // stays 2.5 without it.
    duration = std::max(0.0, static_cast<double>(app.appProps().camTransitionTime()));
    if (capToOneSecond) duration = std::min(duration, 1.0);
  }
  const auto metersScale = static_cast<float>(app.sceneProps().renderMetersScale());
  // The record is filled between the store and the restore call; keep the two paired, with the
  // reading in between.
  const CameraSettings startSettings = cameraSettingsRecord(renderer.storeCameraSettings(), metersScale);
  renderer.restoreCameraSettings();
  const ViewportRendering::CameraPose pose = renderer.renderCameraPose();
  // The start also notes the resolution, camera type and scene camera in use, because an undo
  // swaps the ends and brings these back when it arrives.
  const CameraMoveTarget from{{pose.transform, pose.rollDegrees, cameraFocalLength(startSettings, metersScale)},
                              app.requestedResolution(), pose.cameraType, renderer.activeSceneCamera()};
  CameraMoveTarget to = target;
  to.view.focalLength = cameraFocalLength(settings, metersScale);
  std::unique_ptr<SmoothChangeCameraAction> action = makeCameraMove(from, startSettings, to, settings, duration, kind);
  // Captured before the move starts, since the blend callback looks for this temporary state at
  // each animated step.
  app.captureCurrentSceneState();
  action->redo();
  // A running move to the same place absorbs the new one.
  if (Action* top = app.undoHistory().stack(true).top(); top && top->merge(*action) == Action::kMerged) {
    // The absorbed action is not pushed and is destroyed on return, so the scene state captured
    // for it goes too.
    app.dropCurrentSceneState(true);
    return;
  }
  app.pushUndoAction(std::move(action), true);
}

void AppCameraMoves::applyCameraInterpolation(const CameraMoveTarget& from, const CameraSettings& fromSettings,
                                              const CameraMoveTarget& to, const CameraSettings& toSettings, double t,
                                              const std::optional<KUtils::Transform>& transform) {
  ViewportRendering& renderer = *app.viewportRenderer();
  // A given transform replaces only the interpolated one; the roll still comes from the two views.
  const CameraView view = interpolateCameraView(from.view, to.view, t);
  renderer.placeCamera(transform.value_or(view.transform), view.rollAngle);
  blendCameraSettings(t, fromSettings, toSettings, app.sceneProps().camUseFov());
  // Resolution, camera type and scene camera have no in-between values, so they change only once
  // the move arrives. Until then each step touches just the placement and the blended settings.
  if (t < 1.0) return;
  // A slot saved without a resolution (0 x 0, which QSize counts valid)
  // keeps the one in use.
  if (!to.resolution.isEmpty() && !jobs.sequenceRunning() && !app.animationIsPlaying() &&
      to.resolution != app.requestedResolution())
    app.onResolutionChange(to.resolution.width(), to.resolution.height());
  // A negative type keeps the one in use; framing and levelling pass -1 for this.
  if (to.cameraType >= 0 && to.cameraType != app.sceneProps().camType()) app.sceneProps().setCamType(to.cameraType);
  // Both ends must name a scene camera: a negative index on either side leaves the active one as
  // it is.
  if (from.sceneCamera >= 0 && to.sceneCamera >= 0 && from.sceneCamera != to.sceneCamera)
    renderer.setActiveSceneCamera(to.sceneCamera);
}

void AppCameraMoves::stepCameraMove() {
  if (!running.action) return;
  // The step may end the move, which drops the registration.
  SmoothChangeCameraAction* action = running.action;
  (action->*running.step)();
}

void AppCameraMoves::finishRunningMove() {
  if (!running.action) return;
  // The move is not cut off but given no time left and stepped once more, so its end goes through
  // the same callbacks as a move that ran its full time.
  running.action->setDuration(0.0);
  stepCameraMove();
}

// The target takes the camera's present settings, so only the placement and roll differ between
// the ends. Its empty size and type -1 leave the resolution and camera type alone.
void AppCameraMoves::onLevelCamera() {
  ViewportRendering& renderer = *app.viewportRenderer();
  const auto metersScale = static_cast<float>(app.sceneProps().renderMetersScale());
  const CameraSettings settings = cameraSettingsRecord(renderer.storeCameraSettings(), metersScale);
  renderer.restoreCameraSettings();
  const std::optional<KUtils::Transform> level = renderer.levelledCameraTransform();
  if (!level) return;
  // The levelled transform holds no roll: the cumulative roll goes to 0 with
  // it, or the next turn would put the old roll back.
  moveCameraTo({{*level, 0.0f, 0.0f}, QSize(), -1}, settings, true, false, SmoothChangeCameraAction::kLevelCamera);
}

void AppCameraMoves::recordNavigationMove(const KUtils::Transform& start, float startRoll, double startOrthoWidth) {
  ViewportRendering& renderer = *app.viewportRenderer();
  const ViewportRendering::CameraPose pose = renderer.renderCameraPose();
  // The transforms are compared byte by byte and the roll and width exactly, without tolerance, so
  // even a tiny difference records a step. The width is checked as well because an orthographic
  // zoom leaves the transform unchanged.
  if (std::memcmp(&pose.transform, &start, sizeof start) == 0 && pose.rollDegrees == startRoll &&
      app.sceneProps().camOrthoWidth() == startOrthoWidth)
    return;
  const auto metersScale = static_cast<float>(app.sceneProps().renderMetersScale());
  const CameraSettings settings = cameraSettingsRecord(renderer.storeCameraSettings(), metersScale);
  renderer.restoreCameraSettings();
  // Both ends share this focal length, resolution and camera type; what the step can take back is
  // the transform, the roll and the orthographic width.
  const float focal = cameraFocalLength(settings, metersScale);
  const CameraMoveTarget from{{start, startRoll, focal}, app.requestedResolution(), pose.cameraType};
  const CameraMoveTarget to{{pose.transform, pose.rollDegrees, focal}, app.requestedResolution(), pose.cameraType};
  // An orthographic zoom changed the width alone: its undo takes it back.
  CameraSettings startSettings = settings;
  // A zoom from width 10 to width 4 stores 10 at the start and 4 at the end, even when both views
  // are otherwise equal.
  startSettings.orthoWidth = static_cast<float>(startOrthoWidth);
  // The camera is already there: the step is recorded, not applied.
  app.pushUndoAction(makeCameraMove(from, startSettings, to, settings, 0.0, SmoothChangeCameraAction::kMoveCamera),
                     true);
}

void AppCameraMoves::onFrameView() {
  ViewportRendering& renderer = *app.viewportRenderer();
  const std::optional<ViewportRendering::FrameBox> box = renderer.frameBox();
  if (!box) return;
  if (box->radius < 1e-6f) {
    kldx::logWarning("Cannot frame view!");
    return;
  }
  const std::optional<ViewportRendering::FramedView> framed = renderer.framedView(box->centre, box->radius);
  if (!framed) return;
  const auto metersScale = static_cast<float>(app.sceneProps().renderMetersScale());
  CameraSettings settings = cameraSettingsRecord(renderer.storeCameraSettings(), metersScale);
  renderer.restoreCameraSettings();
  // A width of 0 or less means the framing gave none, and the camera's present width stays.
  if (framed->orthoWidth > 0.0f) settings.orthoWidth = framed->orthoWidth;
  const ViewportRendering::CameraPose pose = renderer.renderCameraPose();
  // Unlike levelling, framing hands on the present roll, so the view stays tilted as it was.
  moveCameraTo({{framed->transform, pose.rollDegrees, 0.0f}, app.requestedResolution(), -1}, settings, true, false,
               SmoothChangeCameraAction::kFrameView);
  // The orbit distance is set at once, not when the animation ends, and measures from the framed
  // position, not the present one. With the centre at the origin and the camera at (3, 0, 4) it is
  // 5.
  if (ViewportNavigation* navigator = app.viewportNavigation())
    navigator->setOrbitDistance(KUtils::length(framed->transform.offset - box->centre));
}

void AppCameraMoves::syncCamProps(bool fromLiveLink) {
  if (!app.viewportRenderer()) return;
  ViewportRendering& renderer = *app.viewportRenderer();
  AppProps& props = app.appProps();
  // A camera a live-link host replaced during an offline job renders with
  // the job's camera kind and panoramic and stereo settings.
  if (fromLiveLink && jobs.offlineJobRunning()) {
    const OfflineRenderTaskInfo& job = app.currentOfflineJob();
    // The job's camera type may be unset and is then skipped; the snapshot settings below are
    // applied either way.
    if (job.cameraType.isValid()) renderer.setCameraType(job.cameraType.toInt());
    renderer.setSnapshotCamera(props.snapshotFovX(), props.snapshotFovY(),
                               static_cast<float>(props.snapshotEyeDistMM()), props.snapshotRotFocus(),
                               props.snapshotTopBottom());
  }
  // A far clipping distance shows at most this.
  constexpr double kLargestClipFar = 1e12;
  kldx::CameraSettingsCache& cache = renderer.storeCameraSettings();
  cache.apply = 1;
  // A copy by value, taken before the restore call, so the setters below do not depend on what the
  // shared cache holds afterwards.
  const kldx::CameraSettingsCache settings = cache;
  renderer.restoreCameraSettings();
  SceneProps& scene = app.sceneProps();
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
  // The record's aperture is in scene units and the property in millimetres: at 0.01 metres per
  // unit an aperture of 0.5 gives 0.01 × 1000 × 0.5 = 5 mm. The cast keeps the product in double
  // precision.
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
  scene.setCamClipFar(std::min<double>(settings.clipFar, kLargestClipFar));
}

void AppCameraMoves::blendCameraSettings(double t, const CameraSettings& from, const CameraSettings& to, bool withFov) {
  SceneProps& scene = app.sceneProps();
  // Set before the first property is written, so code that reacts to a change can ask
  // blendingCameraSettings() and tell a blend from an edit. On leaving, the former value returns,
  // which also keeps a nested blend from clearing the mark early.
  const QScopedValueRollback marked(cameraSettingsBlending, true);
  // Takes a pointer to a member, so one field name picks the value from both records and the two
  // cannot be mixed up.
  const auto blend = [t, &from, &to](float CameraSettings::*field) {
    return blendMoveCameraValue(from.*field, to.*field, t);
  };
  scene.setCamOrthoWidth(blend(&CameraSettings::orthoWidth));
  scene.setCamFilmGateMM(blend(&CameraSettings::filmGate));
  scene.setCamZoomFactor(blend(&CameraSettings::zoomFactor));
  scene.setCamFocusDistance(blend(&CameraSettings::focusDist));
  // applyCameraInterpolation passes the scene's camUseFov() here, so a camera not driven by its
  // field of view keeps that property untouched.
  if (withFov) scene.setCamFov(blend(&CameraSettings::hfovDeg));
  scene.setCamFNumber(blend(&CameraSettings::fNumber));
  // Blended linearly like the rest, not in photographic stops: ISO 100 to 400 is 250 halfway.
  scene.setCamISO(blend(&CameraSettings::iso));
  scene.setCamShutterSpeed(blend(&CameraSettings::shutterSpeed));
  scene.setCamVertTilt(blend(&CameraSettings::vertTilt));
  scene.setCamHorTilt(blend(&CameraSettings::horTilt));
  scene.setCamVertShift(blend(&CameraSettings::vertShift));
  scene.setCamHorShift(blend(&CameraSettings::horShift));
  scene.setCamExposureValue(blend(&CameraSettings::exposureValue));
  scene.setCamApertureSizeMM(blend(&CameraSettings::apertureSizeMm));
  QColor whiteBalance;
  // Each channel is blended on its own with alpha fixed at 1. The casts lose nothing, as the
  // helper has already rounded to single precision.
  whiteBalance.setRgbF(static_cast<float>(blendMoveCameraValue(from.whiteBalance[0], to.whiteBalance[0], t)),
                       static_cast<float>(blendMoveCameraValue(from.whiteBalance[1], to.whiteBalance[1], t)),
                       static_cast<float>(blendMoveCameraValue(from.whiteBalance[2], to.whiteBalance[2], t)), 1.0f);
  scene.setCamWhiteBalance(whiteBalance);
  scene.setCamClipNear(blend(&CameraSettings::clipNear));
  scene.setCamClipFar(blend(&CameraSettings::clipFar));
  // The clipping switch changes at the end of a transition only.
  if (t >= 1.0) scene.setCamClipEnabled(to.clipEnabled != 0);
}

// The headset step of each rendered frame: the session's start and stop,
// the runtime's events, the render settings the headset needs, and the
// hand-over of the rendered image; and the probe that tells the window
// whether a headset is there.

#include "app/tracking/app_headset.h"

#include <QIcon>
#include <QLatin1Char>
#include <QMessageBox>
#include <QString>

#include <utility>

#include "app/render/viewport/viewport_rendering.h"
#include "app/telemetry/app_telemetry.h"
#include "kldx/hub/openxr/openxr_session.h"
#include "kldx/render_log.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// The headset's camera type per eye mode: one view, or both eyes side by
// side.
constexpr int kMonoCameraType = 0;
constexpr int kStereoCameraType = 6;
// The resolution filter that renders the requested size as it is.
constexpr int kFullResolutionFilter = 2;
constexpr double kDegreesPerRadian = 57.29578;
// The denoiser choices under which depth reprojection may be on (DLSS).
constexpr bool depthReprojectionAllowed(int denoiserChoice) { return denoiserChoice == 5 || denoiserChoice == 6; }

const QString& headsetFailureText() {
  static const QString text = QStringLiteral(
      "<html>An error was encountered during OpenXR initialization. Ensure your VR headset is connected and set an "
      "OpenXR runtime:<br>"
      "<b>Windows Mixed Reality:</b> \"Mixed Reality Portal\" > \"Settings\" > \"Set up OpenXR\".<br>"
      "<b>Oculus:</b> \"Meta Quest\" app > \"Settings\" > \"General\" > \"Set Meta Quest as Active\".<br>"
      "<b>SteamVR:</b> \"SteamVR\" app > \"Settings\" > \"OpenXR\" > \"Set SteamVR as OpenXR Runtime\".<br>"
      "Check log for details.</html>");
  return text;
}

}  // namespace

AppHeadset::AppHeadset(AppProps& props_, SceneProps& sceneProps_, AppTelemetry& telemetry_, Host host_)
    : props(props_),
      sceneProps(sceneProps_),
      telemetry(telemetry_),
      host(std::move(host_)),
      xrFunctions(&kldx::openXRLoaderFunctions()) {}

AppHeadset::~AppHeadset() = default;

std::optional<HeadsetStatus> AppHeadset::status() const {
  if (!xrSession) return std::nullopt;
  return HeadsetStatus{QString::fromStdString(xrSession->headsetName), static_cast<int>(xrSession->sessionState)};
}

void AppHeadset::update() {
  const int mode = props.virtualReality();
  if (xrSession && mode > 0) {
    if (xrSession->handleEvents() == kldx::HeadsetEvents::Stop) return stop();
    if (!xrSession->running) return;
    // A frame rendered under other settings than the headset's is not
    // shown; the next one starts from the head's pose again.
    if (align(*xrSession, mode)) {
      xrSession->recalibrate = true;
      return;
    }
    xrSession->pollInput();
    xrSession->endFrame();
    xrSession->beginFrame();
  } else if (mode != 0) {
    // Stopped before the message shows: the frames its dialog lets run
    // find no half-made session to poll.
    if (!start()) {
      stop();
      showFailure();
    }
  } else if (xrSession) {
    stop();
  }
}

bool AppHeadset::align(kldx::OpenXRSession& session, int mode) {
  ViewportRendering& renderer = *host.renderer();
  const bool filterChanged = props.resolutionFilter() != kFullResolutionFilter;
  if (filterChanged) host.setResolutionFilter(kFullResolutionFilter);
  bool changed = filterChanged;
  session.mode = mode;
  const int cameraType = mode == 1 ? kMonoCameraType : kStereoCameraType;
  if (renderer.renderCameraPose().cameraType != cameraType) {
    renderer.setCameraType(cameraType);
    sceneProps.setCamType(cameraType);
  }
  const auto multiplier = static_cast<float>(props.xrResolutionMultiplier());
  if (session.resolutionMultiplier != multiplier) {
    session.resolutionMultiplier = multiplier;
    changed = true;
  }
  // Reprojection needs the depth only DLSS renders: without it the switch
  // stays off (compared with what it would take, so that a stored "on"
  // under another denoiser does not count as a change every frame).
  const bool reprojection = props.xrDepthReprojection() && depthReprojectionAllowed(props.denoiserChoice());
  if (session.depthReprojection != reprojection) {
    session.depthReprojection = reprojection;
    changed = true;
  }
  if (props.hdrOn()) {
    props.setHdrOn(false);
    changed = true;
  }
  const int eyes = mode == 2 ? 2 : 1;
  const QSize size(static_cast<int>(static_cast<float>(session.recommendedWidth * eyes) * multiplier),
                   static_cast<int>(static_cast<float>(session.recommendedHeight) * multiplier));
  if (host.setRenderSize(size)) changed = true;
  sceneProps.setCamFov(static_cast<double>(session.horizontalFov) * kDegreesPerRadian);
  renderer.setStereoEyeDistance(session.eyeDistance);
  session.rotationSnap = props.xrRotationSnap();
  return changed;
}

bool AppHeadset::start() {
  ViewportRendering& renderer = *host.renderer();
  props.setHdrOn(false);
  // The scene refuses (and says so) on Intel devices.
  renderer.setDispatchSplitting(true, 1);
  xrSession = renderer.makeHeadsetSession(*xrFunctions);
  if (!xrSession) return false;
  // The swapchains take the render size this multiplier gives.
  xrSession->resolutionMultiplier = static_cast<float>(props.xrResolutionMultiplier());
  renderer.setDepthReprojection(true);
  xrSession->startFrameTimer();
  return xrSession->createInstance() && xrSession->initSystem() && xrSession->createActions() &&
         xrSession->createSession();
}

void AppHeadset::stop() {
  ViewportRendering& renderer = *host.renderer();
  renderer.setDispatchSplitting(props.interactiveResponsiveDesktop(), 0);
  props.setVirtualReality(0);
  xrSession.reset();
  host.restoreCamera();
  renderer.setDepthReprojection(false);
}

void AppHeadset::closeSession() { xrSession.reset(); }

void AppHeadset::showFailure() {
  if (host.printOnly) {
    host.print((QStringLiteral("Warning: ") + headsetFailureText() + QLatin1Char('\n')).toUtf8());
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("OpenXR initialization failed"), headsetFailureText(),
                  QMessageBox::Ok, host.dialogParent());
  box.setIconPixmap(QIcon(QStringLiteral(":/res/icons/message_warning_icon.svg")).pixmap(32, 32));
  box.exec();
}

bool AppHeadset::probe() {
  if (xrSession) return true;
  // Without a render core the session only looks for the headset, quietly.
  kldx::OpenXRSession finder(nullptr, static_cast<kldx::TirselCore*>(nullptr), *xrFunctions);
  if (!finder.createInstance() || !finder.initSystem()) {
    kldx::logInfo("No VR headset available.");
    return false;
  }
  finder.readSystemName();
  if (props.telemetryEnabled()) telemetry.sessionStart().mutable_hardware()->set_headset_name(finder.headsetName);
  return true;
}

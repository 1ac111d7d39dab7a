// The headset session's tick: the runtime's events, the thumbsticks moving
// and turning the render camera, the rendered image handed to the eyes'
// swapchains, and the head's pose moving the camera for the next image.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/device/resource_descs.h"
#include "kldx/hub/camera_helpers.h"
#include "openxr_session.h"
#include "kldx/render_log.h"

namespace kldx {
namespace {

// Runs one headset frame against the OpenXR runtime. beginFrame waits for the runtime, locates the
// eyes and lets the head's motion since the last frame move the render camera; endFrame copies the
// rendered image into the swapchains and submits the layers. The two share frameState, viewState
// and the located views, so endFrame depends on the beginFrame before it. Stick input changes the
// same camera, which is why head motion is applied as a difference and not as an absolute pose.
// Lengths from the runtime are in metres and are divided by the scene's metres per unit.
constexpr XrViewConfigurationType kHeadsetViews = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
constexpr float kHeadsetDegrees = 180.0f / std::numbers::pi_v<float>;
// The depth copy's rows lie at this pitch in its staging buffer.
constexpr uint32_t kHeadsetDepthPitchAlignment = D3D12_TEXTURE_DATA_PITCH_ALIGNMENT;

// Subresource 0 of a texture as a copy's end.
D3D12_TEXTURE_COPY_LOCATION headsetTextureLocation(ID3D12Resource* texture) {
  D3D12_TEXTURE_COPY_LOCATION location{};
  location.pResource = texture;
  location.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  return location;
}

KUtils::Vector headsetUpAxis(bool zUp) { return zUp ? KUtils::Vector{0, 0, 1} : KUtils::Vector{0, 1, 0}; }

// For a pure rotation the transpose is the inverse, which is how followHead takes the previous
// head rotation off the camera.
KUtils::Matrix headsetTranspose(const KUtils::Matrix& m) {
  return {{m.c0.x, m.c1.x, m.c2.x}, {m.c0.y, m.c1.y, m.c2.y}, {m.c0.z, m.c1.z, m.c2.z}};
}

// The roll of a head rotation in degrees: of its two sets of Euler angles
// (x, then y, then z; R = Rz · Ry · Rx) the one whose absolute angles sum
// less; the angle about the view axis, which is z in a Y-up scene and -y in
// a Z-up one.
float headsetRollDegrees(const KUtils::Matrix& r, bool zUp) {
  // r(i, j): row i, column j.
  const float r11 = r.c0.x, r21 = r.c0.y, r31 = r.c0.z, r12 = r.c1.x, r32 = r.c1.z, r13 = r.c2.x, r33 = r.c2.z;
  std::array<float, 3> angles{};
  // r31 is -sin(y). Near 1 or -1 the cosine of y goes to 0 and the divisions below would break
  // down, so those poses take the other branches.
  if (std::fabs(r31) < 1.0f - 1e-6f) {
    const float y1 = -std::asin(r31);
    // Pi - y has the same sine as y, so both angles fit r31 and each gives a full solution.
    const float y2 = std::numbers::pi_v<float> - y1;
    std::array<std::array<float, 3>, 2> solutions{};
    for (size_t i = 0; i < 2; ++i) {
      const float y = i == 0 ? y1 : y2;
      const float c = std::cos(y);
      solutions[i] = {std::atan2(r32 / c, r33 / c), y, std::atan2(r21 / c, r11 / c)};
    }
    const auto size = [](const std::array<float, 3>& a) { return std::fabs(a[0]) + std::fabs(a[1]) + std::fabs(a[2]); };
    // For the identity the first solution is (0, 0, 0) and the second has three angles of size pi,
    // so the first wins. A tie also goes to the first.
    angles = size(solutions[0]) <= size(solutions[1]) ? solutions[0] : solutions[1];
  } else if (r31 < 0.0f) {
    // With y at 90 degrees the x and z turns share one axis and only their difference is known, so
    // z is set to 0 and x takes it all.
    angles = {std::atan2(r12, r13), std::numbers::pi_v<float> / 2, 0.0f};
  } else {
    angles = {std::atan2(-r12, -r13), -std::numbers::pi_v<float> / 2, 0.0f};
  }
  return (zUp ? -angles[1] : angles[2]) * kHeadsetDegrees;
}

}  // namespace

// Drops the inner half of the stick's travel and stretches the rest back to the full range, so the
// output starts from 0 without a jump: 0.5 gives 0, 0.75 gives 0.5, 1 gives 1, and -0.75 gives
// -0.5.
float remapRightStick(float c) {
  if (std::fabs(c) <= 0.5f) return 0.0f;
  return c > 0.0f ? 2.0f * (c - 0.5f) : 2.0f * (c + 0.5f);
}

// The runtime's angles: a field of view the lens below can divide by.
bool headsetFovUsable(const XrFovf& fov) {
  constexpr float kDegenerate = 1e-6f;
  const float l = std::fabs(fov.angleLeft), r = std::fabs(fov.angleRight);
  const float u = std::fabs(fov.angleUp), d = std::fabs(fov.angleDown);
  // These are the sines and the tangent that headsetEyeLens divides by. A view with all angles 0
  // fails, and so does a NaN angle, because its comparisons are false.
  return std::sin(l + r) > kDegenerate && std::sin(d + u) > kDegenerate && std::tan(l) > kDegenerate;
}

// Describes an off-centre view as a symmetric lens plus a shift of the image. a is the share of
// the width left of the view axis, b the share of the height below it, and h the distance at which
// the image is one unit wide. With tan(l) = 1 and tan(r) = 0.5, a and h are both 2/3, the
// horizontal shift is 0.5 - 2/3 = -0.167 and the angle is 2 * atan(0.75), about 73.7 degrees.
StereoEyeLens headsetEyeLens(const XrFovf& fov) {
  const float l = std::fabs(fov.angleLeft), r = std::fabs(fov.angleRight);
  const float u = std::fabs(fov.angleUp), d = std::fabs(fov.angleDown);
  const float a = std::cos(r) * std::sin(l) / std::sin(l + r);
  const float b = std::cos(u) * std::sin(d) / std::sin(d + u);
  const float h = a / std::tan(l);
  const float angle = 2.0f * std::atan(0.5f / h);
  return {0.5f - a, h * std::tan(d) / b * (b - 0.5f), angle, angle};
}

// Keeps only the heading of a right axis: its part along the up axis is dropped and the frame is
// rebuilt around the exact up axis. Dropping that part shortens the vector, so the frame has to be
// normalized again.
KUtils::Matrix headsetLevelFrame(const KUtils::Vector& r, bool zUp) {
  KUtils::Matrix frame = zUp ? KUtils::Matrix{{r.x, r.y, 0}, {-r.y, r.x, 0}, {0, 0, 1}}
                             : KUtils::Matrix{{r.x, 0, r.z}, {0, 1, 0}, {-r.z, 0, r.x}};
  orthonormalizeMatrix(frame);
  return frame;
}

KUtils::Transform OpenXRSession::poseToTransform(const XrPosef& pose, bool zUp, float metersPerUnit) {
  const XrQuaternionf& q = pose.orientation;
  // XrQuaternionf stores w last, while this call gets it first.
  const std::array<float, 9> r = matrixFromQuaternion({q.w, q.x, q.y, q.z});
  // The rotation's columns are where the head's axes point.
  KUtils::Matrix axes{{r[0], r[3], r[6]}, {r[1], r[4], r[7]}, {r[2], r[5], r[8]}};
  KUtils::Vector position{pose.position.x, pose.position.y, pose.position.z};
  if (zUp) {
    // OpenXR space is Y-up with -Z forward. This maps up (0, 1, 0) to (0, 0, 1) and forward (0, 0,
    // -1) to (0, 1, 0).
    const auto toZUp = [](const KUtils::Vector& v) { return KUtils::Vector{v.x, -v.z, v.y}; };
    axes = {toZUp(axes.c0), toZUp(axes.c1), toZUp(axes.c2)};
    position = toZUp(position);
  }
  // At 0.01 metres per unit, a head 0.5 metres from the origin lies 50 units away.
  return {axes, position / metersPerUnit};
}

bool OpenXRSession::pollEvent(XrEventDataBuffer& event) {
  // The runtime writes each event's own type over the header, so the buffer is set up afresh
  // before every poll.
  event = openXRRecord<XrEventDataBuffer>(XR_TYPE_EVENT_DATA_BUFFER);
  return checkResult(xr_.pollEvent(instance, &event));
}

bool OpenXRSession::beginSession() {
  auto info = openXRRecord<XrSessionBeginInfo>(XR_TYPE_SESSION_BEGIN_INFO);
  info.primaryViewConfigurationType = kHeadsetViews;
  return checkResult(xr_.beginSession(session, &info));
}

void OpenXRSession::endSession() { checkResult(xr_.endSession(session)); }

// Drains the runtime's event queue and keeps sessionState and running in step with it. A pending
// instance loss returns at once and leaves the rest of the queue unread.
HeadsetEvents OpenXRSession::handleEvents() {
  bool stop = false;
  XrEventDataBuffer event;
  while (pollEvent(event)) {
    if (event.type == XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING) return HeadsetEvents::Stop;
    if (event.type != XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) continue;
    // Every event starts with the same header, so once the type is checked the buffer can be read
    // as that event's struct.
    sessionState = reinterpret_cast<const XrEventDataSessionStateChanged&>(event).state;
    switch (sessionState) {
      case XR_SESSION_STATE_READY:
        // The runtime accepts a begin only in the ready state. If it fails, running stays false.
        running = beginSession();
        break;
      case XR_SESSION_STATE_STOPPING:
        running = false;
        // The stopping state is the one in which a session may be ended.
        endSession();
        break;
      case XR_SESSION_STATE_LOSS_PENDING:
      case XR_SESSION_STATE_EXITING:
        // Stopped once the queue is empty.
        stop = true;
        break;
      default:
        break;
    }
  }
  return stop ? HeadsetEvents::Stop : HeadsetEvents::Continue;
}

// Time since the latest beginFrame started, cut to whole milliseconds; 0 before the first frame.
int64_t OpenXRSession::frameMilliseconds() const {
  if (!frameStart) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock() - *frameStart).count();
}

// Distance in scene units for the time passed, which keeps the speed independent of the frame
// rate. 20 ms at speed 2 and 0.01 metres per unit give 0.02 * 2 / 0.01 = 4 units.
float OpenXRSession::moveDistance() const {
  if (!rendering_) return 0.0f;
  return static_cast<float>(frameMilliseconds()) / 1000.0f * rendering_->moveSpeed() / rendering_->metersPerUnit();
}

void OpenXRSession::pollInput() {
  if (!rendering_) return;
  XrActiveActionSet active{actionSet, XR_NULL_PATH};
  auto sync = openXRRecord<XrActionsSyncInfo>(XR_TYPE_ACTIONS_SYNC_INFO);
  sync.countActiveActionSets = 1;
  sync.activeActionSets = &active;
  // Action states change only at a sync, so without this call the reads below would repeat old
  // stick positions.
  checkResult(xr_.syncActions(session, &sync));
  for (size_t hand = 0; hand < 2; ++hand) {
    auto info = openXRRecord<XrActionStateGetInfo>(XR_TYPE_ACTION_STATE_GET_INFO);
    info.action = thumbstickAction;
    info.subactionPath = handPaths[hand];
    auto state = openXRRecord<XrActionStateVector2f>(XR_TYPE_ACTION_STATE_VECTOR2F);
    // A hand whose controller is off or unbound reports an inactive state and is skipped; the
    // other hand still works.
    if (!checkResult(xr_.getActionStateVector2f(session, &info, &state)) || !state.isActive) continue;
    if (hand == 0)
      moveWithLeftStick(state.currentState.x, state.currentState.y);
    else
      turnWithRightStick(state.currentState.x, state.currentState.y);
  }
}

void OpenXRSession::moveWithLeftStick(float x, float y) {
  const bool zUp = rendering_->zUp();
  KUtils::Transform camera = rendering_->cameraTransform();
  // The stick moves along the camera's heading, not its tilt, so pushing forward while looking
  // down does not sink the camera.
  const KUtils::Matrix level = headsetLevelFrame(camera.m.c0, zUp);
  // Pushing forward gives a positive y, which is +Y in a Z-up scene and -Z in a Y-up one.
  const KUtils::Vector stick = zUp ? KUtils::Vector{x, y, 0} : KUtils::Vector{x, 0, -y};
  camera.offset = camera.offset + (level * stick) * moveDistance();
  rendering_->setCameraTransform(camera);
}

void OpenXRSession::turnWithRightStick(float x, float y) {
  const float turn = remapRightStick(x);
  const float rise = remapRightStick(y);
  const bool zUp = rendering_->zUp();
  KUtils::Transform camera = rendering_->cameraTransform();
  camera.offset = camera.offset + headsetUpAxis(zUp) * ((zUp ? rise : -rise) * moveDistance());
  // The height is stored before the turn, because turnCamera works on the camera's current
  // transform.
  rendering_->setCameraTransform(camera);
  // A stick back near the centre ends the push and arms the next snap turn.
  if (std::fabs(turn) <= 0.01f) {
    snapLatch = false;
    return;
  }
  float degrees = 0.0f;
  if (rotationSnap) {
    // One push gives one snap turn, however long the stick is held.
    if (snapLatch) return;
    degrees = turn < 0.0f ? -snapAngle : snapAngle;
  } else {
    // Full deflection turns by half the horizontal field of view per second. With a field of 90
    // degrees that is 45 degrees per second, or 0.9 degrees in 20 ms. horizontalFov comes from
    // renderViews.
    degrees = static_cast<float>(frameMilliseconds()) / 1000.0f * turn * horizontalFov * kHeadsetDegrees * 0.5f;
  }
  rendering_->turnCamera(degrees);
  snapLatch = true;
}

void OpenXRSession::beginFrame() {
  // Taken before waitFrame, so the time the runtime holds the thread counts towards the movement
  // speed.
  frameStart = clock();
  frameState = openXRRecord<XrFrameState>(XR_TYPE_FRAME_STATE);
  auto wait = openXRRecord<XrFrameWaitInfo>(XR_TYPE_FRAME_WAIT_INFO);
  checkResult(xr_.waitFrame(session, &wait, &frameState));
  auto begin = openXRRecord<XrFrameBeginInfo>(XR_TYPE_FRAME_BEGIN_INFO);
  // The frame is begun even when nothing will be rendered, since the runtime expects each waited
  // frame to be begun. waitFrame has filled in the predicted display time used below.
  checkResult(xr_.beginFrame(session, &begin));
  if (!frameState.shouldRender || !swapchains || swapchains->views.empty()) return;

  auto locate = openXRRecord<XrViewLocateInfo>(XR_TYPE_VIEW_LOCATE_INFO);
  locate.viewConfigurationType = kHeadsetViews;
  locate.displayTime = frameState.predictedDisplayTime;
  locate.space = applicationSpace;
  viewState = openXRRecord<XrViewState>(XR_TYPE_VIEW_STATE);
  std::vector<XrView>& views = swapchains->views;
  uint32_t located = 0;
  // Both eyes' views are read below: fewer from the runtime is a failure.
  if (!checkResult(xr_.locateViews(session, &locate, &viewState, static_cast<uint32_t>(views.size()), &located,
                                   views.data())) ||
      located != views.size()) {
    logFailure("Failed to locate VR Headset views.");
    return;
  }
  quadLocation = openXRRecord<XrSpaceLocation>(XR_TYPE_SPACE_LOCATION);
  checkResult(xr_.locateSpace(quadSpace, applicationSpace, frameState.predictedDisplayTime, &quadLocation));
  // Making the old pose equal to the new one leaves no head offset to apply in this frame.
  if (recalibrate) referencePose = views[0].pose;
  if (rendering_) followHead();
  // The next frame measures the head's motion from here. It is stored after followHead, which
  // still needs the old pose.
  referencePose = views[0].pose;
}

// Applies the change in head pose to the camera. The old head rotation is removed, the remaining
// heading is levelled, and the new head rotation is put on top, so turns made with the stick
// survive.
void OpenXRSession::followHead() {
  const bool zUp = rendering_->zUp();
  const float metresPerUnit = rendering_->metersPerUnit();
  const KUtils::Transform previous = poseToTransform(referencePose, zUp, metresPerUnit);
  const KUtils::Transform head = poseToTransform(swapchains->views[0].pose, zUp, metresPerUnit);
  rendering_->setRollAngle(headsetRollDegrees(head.m, zUp));
  const KUtils::Transform camera = rendering_->cameraTransform();
  // The camera without the previous head rotation keeps its heading.
  const KUtils::Matrix level = headsetLevelFrame((camera.m * headsetTranspose(previous.m)).c0, zUp);
  // Only the difference in head position is added, turned into the camera's heading. A head that
  // moved 0.1 metres at 0.01 metres per unit shifts the camera by 10 units.
  rendering_->setCameraTransform({level * head.m, camera.offset + level * (head.offset - previous.offset)});
}

void OpenXRSession::endFrame() {
  if (!rendering_ || !rendering_->displayImage()) return;
  // Holds pointers to the two local records below, which therefore have to live until the
  // runtime's endFrame call.
  std::vector<XrCompositionLayerBaseHeader*> layers;
  auto projection = openXRRecord<XrCompositionLayerProjection>(XR_TYPE_COMPOSITION_LAYER_PROJECTION);
  auto quad = openXRRecord<XrCompositionLayerQuad>(XR_TYPE_COMPOSITION_LAYER_QUAD);
  // If the views can't be filled, the frame is still ended, with no layers.
  if (frameState.shouldRender && swapchains && renderViews()) {
    // Mode 2 gives each eye its own projection. Other modes show the first view's image to both
    // eyes on a flat quad in space.
    if (mode == 2) {
      projection.space = applicationSpace;
      projection.viewCount = static_cast<uint32_t>(projectionViews.size());
      projection.views = projectionViews.data();
      layers.push_back(reinterpret_cast<XrCompositionLayerBaseHeader*>(&projection));
    } else {
      quad.space = applicationSpace;
      quad.eyeVisibility = XR_EYE_VISIBILITY_BOTH;
      quad.subImage = projectionViews[0].subImage;
      quad.pose = quadLocation.pose;
      // The quad fills the view it was rendered for: with a left angle of 45 degrees and a
      // distance of 2, it is 2 * 1 * 2 = 4 wide. A 16:9 image then makes it 2.25 high.
      const float width = 2.0f * std::fabs(std::tan(projectionViews[0].fov.angleLeft)) * quadDistance;
      const float aspect =
          static_cast<float>(rendering_->renderWidth()) / static_cast<float>(std::max(rendering_->renderHeight(), 1));
      quad.size = {width, width / aspect};
      layers.push_back(reinterpret_cast<XrCompositionLayerBaseHeader*>(&quad));
    }
  }
  auto info = openXRRecord<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
  info.displayTime = frameState.predictedDisplayTime;
  info.environmentBlendMode = blendMode;
  info.layerCount = static_cast<uint32_t>(layers.size());
  info.layers = layers.data();
  xr_.endFrame(session, &info);
  // A recalibration request lasts for one completed frame.
  recalibrate = false;
}

// Returns the index of an image that is ready to be written, or -1. After a success the caller has
// to release the image, which renderViews does.
int32_t OpenXRSession::acquireImage(const Swapchain& chain, size_t index) {
  uint32_t image = 0;
  auto acquire = openXRRecord<XrSwapchainImageAcquireInfo>(XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO);
  if (!checkResult(xr_.acquireSwapchainImage(chain.handle, &acquire, &image))) {
    if (!quiet_) logError("Failed to acquire swapchain image. Swapchain index #%d", static_cast<int>(index));
    return -1;
  }
  // An acquired image may still be in use by the runtime; it may be written only after this wait.
  auto wait = openXRRecord<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
  wait.timeout = XR_INFINITE_DURATION;
  if (!checkResult(xr_.waitSwapchainImage(chain.handle, &wait))) {
    if (!quiet_) logError("Failed OpenXR Wait for Swapchain image. Swapchain index #%d", static_cast<int>(index));
    return -1;
  }
  if (image < chain.images.size()) return static_cast<int32_t>(image);
  // An index past the chain's images is given back, or the chain stays
  // acquired and no later frame gets an image.
  auto release = openXRRecord<XrSwapchainImageReleaseInfo>(XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO);
  checkResult(xr_.releaseSwapchainImage(chain.handle, &release));
  return -1;
}

bool OpenXRSession::renderViews() {
  constexpr XrViewStateFlags kValidPose = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT;
  // Both bits are needed, since the eye distance and the layer poses use position as well as
  // orientation.
  if ((viewState.viewStateFlags & kValidPose) != kValidPose) {
    if (!quiet_) logDev("xrLocateViews returned an invalid pose.");
    return false;
  }
  const std::vector<XrView>& views = swapchains->views;
  // Both eyes are read by index from here on, so this relies on two located views.
  if (!headsetFovUsable(views[0].fov) || !headsetFovUsable(views[1].fov)) {
    if (!quiet_) logDev("xrLocateViews returned a degenerate field of view.");
    return false;
  }
  projectionViews.assign(views.size(),
                         openXRRecord<XrCompositionLayerProjectionView>(XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW));
  if (depthLayerAllowed) {
    depthInfos.assign(views.size(), openXRRecord<XrCompositionLayerDepthInfoKHR>(XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR));
  }
  // Spans from the left eye's left edge to the right eye's right edge. Left angles are normally
  // negative, so the subtraction adds them: 0.8 - (-0.8) = 1.6 radians.
  horizontalFov = views[1].fov.angleRight - views[0].fov.angleLeft;
  verticalFov = views[0].fov.angleUp - views[0].fov.angleDown;
  const KUtils::Vector between{views[1].pose.position.x - views[0].pose.position.x,
                               views[1].pose.position.y - views[0].pose.position.y,
                               views[1].pose.position.z - views[0].pose.position.z};
  // In scene units: eyes 0.064 metres apart at 0.01 metres per unit are 6.4 units apart.
  eyeDistance = KUtils::length(between) / rendering_->metersPerUnit();
  rendering_->setStereoLenses({headsetEyeLens(views[0].fov), headsetEyeLens(views[1].fov)});

  const XrRect2Di colourRect{{0, 0},
                             {static_cast<int32_t>(static_cast<float>(recommendedWidth) * resolutionMultiplier),
                              static_cast<int32_t>(static_cast<float>(recommendedHeight) * resolutionMultiplier)}};
  // The rendered image holds both eyes side by side, so each eye gets half its width.
  const XrRect2Di depthRect{{0, 0}, {rendering_->renderWidth() / 2, rendering_->renderHeight()}};
  const bool withDepth = mode == 2 && depthLayerAllowed && depthReprojection;
  const size_t count = mode == 1 ? 1 : views.size();
  for (size_t v = 0; v < count; ++v) {
    const Swapchain& colour = swapchains->colour[v];
    const Swapchain& depth = swapchains->depth[v];
    const int32_t colourImage = acquireImage(colour, v);
    // The depth image is acquired only after the colour image, so a failure leaves at most the
    // colour image to give back.
    const int32_t depthImage = colourImage < 0 ? -1 : acquireImage(depth, v);
    const auto release = openXRRecord<XrSwapchainImageReleaseInfo>(XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO);
    if (depthImage < 0) {
      // No image to copy into: this frame shows nothing.
      if (colourImage >= 0) checkResult(xr_.releaseSwapchainImage(colour.handle, &release));
      return false;
    }
    XrCompositionLayerProjectionView& view = projectionViews[v];
    view.pose = views[v].pose;
    view.fov = views[v].fov;
    view.subImage = {colour.handle, colourRect, 0};
    if (withDepth) {
      XrCompositionLayerDepthInfoKHR& info = depthInfos[v];
      info.subImage = {depth.handle, depthRect, 0};
      info.minDepth = 0.0f;
      info.maxDepth = 1.0f;
      info.nearZ = depthNear;
      info.farZ = depthFar;
      // The runtime follows this pointer at the end of the frame, so depthInfos must not be
      // resized after this point.
      view.next = &info;
    }
    copyIntoView(v, static_cast<uint32_t>(colourImage), static_cast<uint32_t>(depthImage), withDepth);
    // The images go back only after copyIntoView has submitted its commands, as the runtime may
    // use them once they are released.
    if (!checkResult(xr_.releaseSwapchainImage(colour.handle, &release))) logFailure("Failed to release swapchain (color).");
    if (!checkResult(xr_.releaseSwapchainImage(depth.handle, &release))) logFailure("Failed to release swapchain (depth).");
  }
  return true;
}

// Records and submits the copies for one eye: its part of the presented image into the colour
// swapchain and, when asked, its half of the depth buffer into the depth swapchain. It needs
// projectionViews[v] filled in, because the copy size comes from there.
void OpenXRSession::copyIntoView(size_t v, uint32_t colourImage, uint32_t depthImage, bool withDepth) {
  ID3D12Resource* image = rendering_->displayImage();
  if (!image || !commands_) return;
  const ComPtr<ID3D12Device>& device = commands_->d3dDevice();
  ID3D12GraphicsCommandList* list = commands_->list();
  const uint32_t node = commands_->getNodeMask();
  // Both heaps are created on first use and exist together or not at all; if either fails, both
  // are dropped and the next call tries again.
  if (!renderTargetHeap_) {
    const D3D12_DESCRIPTOR_HEAP_DESC rtv{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, node};
    const D3D12_DESCRIPTOR_HEAP_DESC dsv{D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, node};
    if (FAILED(device->CreateDescriptorHeap(&rtv, IID_PPV_ARGS(renderTargetHeap_.put()))) ||
        FAILED(device->CreateDescriptorHeap(&dsv, IID_PPV_ARGS(depthStencilHeap_.put())))) {
      renderTargetHeap_.reset();
      depthStencilHeap_.reset();
      return;
    }
  }
  ID3D12Resource* colour = swapchains->colour[v].images[colourImage].texture;
  ID3D12Resource* depth = swapchains->depth[v].images[depthImage].texture;
  const D3D12_CPU_DESCRIPTOR_HANDLE target = renderTargetHeap_->GetCPUDescriptorHandleForHeapStart();
  const D3D12_CPU_DESCRIPTOR_HANDLE depthTarget = depthStencilHeap_->GetCPUDescriptorHandleForHeapStart();
  D3D12_RENDER_TARGET_VIEW_DESC targetView{};
  targetView.Format = static_cast<DXGI_FORMAT>(colorFormat);
  targetView.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
  // One descriptor slot serves both eyes, because render target and depth views are read while
  // commands are recorded, not when they run.
  device->CreateRenderTargetView(colour, &targetView, target);
  D3D12_DEPTH_STENCIL_VIEW_DESC depthView{};
  depthView.Format = static_cast<DXGI_FORMAT>(depthFormat);
  depthView.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
  device->CreateDepthStencilView(depth, &depthView, depthTarget);

  const XrExtent2Di extent = projectionViews[v].subImage.imageRect.extent;
  const D3D12_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height), 0.0f, 1.0f};
  const D3D12_RECT scissor{0, 0, extent.width, extent.height};
  list->RSSetViewports(1, &viewport);
  list->RSSetScissorRects(1, &scissor);
  constexpr float kClear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Texels that the copy below does not reach keep this cleared value.
  list->ClearRenderTargetView(target, kClear, 0, nullptr);
  list->ClearDepthStencilView(depthTarget, D3D12_CLEAR_FLAG_DEPTH, 0.0f, 0, 0, nullptr);
  list->OMSetRenderTargets(1, &target, FALSE, nullptr);

  // This eye's part of the image, kept inside both images.
  const D3D12_RESOURCE_DESC source = image->GetDesc();
  const D3D12_RESOURCE_DESC destination = colour->GetDesc();
  const auto w = static_cast<uint32_t>(extent.width);
  // With a width of 2000, eye 1 starts at 2000 and would end at 4000. If the source is only 3900
  // wide, the copy ends at 3900.
  const uint32_t left = static_cast<uint32_t>(v) * w;
  const uint32_t right = std::min({left + w, static_cast<uint32_t>(source.Width), left + static_cast<uint32_t>(destination.Width)});
  const uint32_t bottom = std::min({static_cast<uint32_t>(extent.height), source.Height, destination.Height});
  // When the image has no texels for this eye the copy is skipped and the target stays cleared.
  if (right > left && bottom > 0) {
    // Swapchain colour images arrive as render targets and must be back in that state at release,
    // so the copy is wrapped in a transition each way.
    commands_->transition(colour, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_DEST);
    commands_->transition(image, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, D3D12_RESOURCE_STATE_COPY_SOURCE);
    const D3D12_TEXTURE_COPY_LOCATION to = headsetTextureLocation(colour);
    const D3D12_TEXTURE_COPY_LOCATION from = headsetTextureLocation(image);
    const D3D12_BOX box{left, 0, 0, right, bottom, 1};
    list->CopyTextureRegion(&to, 0, 0, 0, &from, &box);
    commands_->transition(image, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    commands_->transition(colour, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_RENDER_TARGET);
  }

  ID3D12Resource* depthSource = withDepth ? rendering_->depthBuffer() : nullptr;
  const auto renderWidth = static_cast<uint32_t>(std::max(rendering_->renderWidth(), 0));
  const auto renderHeight = static_cast<uint32_t>(std::max(rendering_->renderHeight(), 0));
  // A width of 1 would leave each eye a half of 0 texels.
  if (depthSource && renderWidth > 1 && renderHeight > 0) {
    // The depth buffer's rows are packed; a copy into a texture reads rows
    // at an aligned pitch, so they go through a staging buffer first.
    const uint32_t rowBytes = renderWidth * 4;
    // Rounds up to the next multiple of the alignment, which is 256 in D3D12: a row of 1000 values
    // takes 4000 bytes and gets a pitch of 4096.
    const uint32_t pitch = (rowBytes + kHeadsetDepthPitchAlignment - 1) / kHeadsetDepthPitchAlignment * kHeadsetDepthPitchAlignment;
    const uint64_t stagingBytes = uint64_t{pitch} * renderHeight;
    // The buffer grows when needed and is otherwise reused, for the other eye as well as for later
    // frames.
    if (!depthStaging_ || depthStaging_->GetDesc().Width < stagingBytes) {
      // Copies of earlier frames may still read the old buffer: the wrapper
      // keeps it until their allocator comes round again.
      if (depthStaging_) commands_->holdResource(depthStaging_, 0);
      depthStaging_.reset();
      const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, node, node};
      const D3D12_RESOURCE_DESC buffer = bufferDesc(stagingBytes);
      device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &buffer, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                      IID_PPV_ARGS(depthStaging_.put()));
    }
    const D3D12_RESOURCE_DESC depthDesc = depth->GetDesc();
    const uint32_t half = renderWidth / 2;
    // Eye 0 reads from column 0 and eye 1 from the middle of the image; the right edge is then
    // capped by the width of the target texture.
    const uint32_t depthLeft = static_cast<uint32_t>(v) * half;
    const uint32_t depthRight = std::min(depthLeft + half, depthLeft + static_cast<uint32_t>(depthDesc.Width));
    const uint32_t depthBottom = std::min(renderHeight, depthDesc.Height);
    // If the staging buffer could not be created, this eye's depth copy is left out and the colour
    // copy still goes through.
    if (depthStaging_) {
      commands_->transition(depthSource, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
      // Rows are copied one at a time because source and staging rows differ in length: with
      // 4000-byte rows, row 2 goes from offset 8000 to offset 8192.
      for (uint32_t row = 0; row < renderHeight; ++row) {
        list->CopyBufferRegion(depthStaging_.get(), uint64_t{row} * pitch, depthSource, uint64_t{row} * rowBytes, rowBytes);
      }
      commands_->transition(depthSource, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
      commands_->transition(depthStaging_, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
      commands_->transition(depth, D3D12_RESOURCE_STATE_DEPTH_WRITE, D3D12_RESOURCE_STATE_COPY_DEST);
      const D3D12_TEXTURE_COPY_LOCATION to = headsetTextureLocation(depth);
      D3D12_TEXTURE_COPY_LOCATION from{};
      from.pResource = depthStaging_.get();
      from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
      from.PlacedFootprint.Footprint = {DXGI_FORMAT_R32_FLOAT, renderWidth, renderHeight, 1, pitch};
      const D3D12_BOX box{depthLeft, 0, 0, depthRight, depthBottom, 1};
      list->CopyTextureRegion(&to, 0, 0, 0, &from, &box);
      commands_->transition(depth, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_DEPTH_WRITE);
      // Returned to the state it was created in, which the next copy's first transition assumes.
      commands_->transition(depthStaging_, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COPY_DEST);
    }
  }
  // Submitting here, once per eye, gets the copies onto the queue before renderViews releases the
  // images.
  commands_->execute();
}

}  // namespace kldx

#pragma once
// The headset session: the OpenXR instance, the head-mounted system, the
// controllers' actions, the session bound to the first device's Direct3D 12
// device and queue, its reference spaces and one colour and one depth
// swapchain per eye; and, once the runtime runs the session, the per-tick
// loop: the thumbsticks move and turn the render camera, the rendered image
// goes into the eyes' swapchains, and the head's pose moves the camera for
// the next image. Made without a render core it only tells whether a headset
// is present and what it is called, and logs nothing of its own (the
// loader's reports go to the debug log at the developer level all the same).
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/com.h"
#include "openxr_headset_rendering.h"
#include "openxr_runtime.h"

namespace kldx {

class CommandWrapper;
class TirselCore;

// DXGI formats of the swapchains, each list in the order it is tried.
inline constexpr std::array<int64_t, 2> kXrSrgbColorFormats{29, 91};
inline constexpr std::array<int64_t, 2> kXrUnormColorFormats{28, 87};
inline constexpr std::array<int64_t, 1> kXrDepthFormats{40};

// The first of the runtime's formats (in its order of preference) that
// `accepted` holds; 0 when none.
int64_t chooseSwapchainFormat(std::span<const int64_t> runtimeFormats, std::span<const int64_t> accepted);

// A right-stick component past its dead zone: 0 up to 0.5 away from the
// centre, then rising to ±1 at the end.
float remapRightStick(float c);

// The render camera's lens for one eye of the given view angles (radians,
// signed as the runtime gives them).
// True when a view's field of view gives a lens (no angle pair degenerate).
bool headsetFovUsable(const XrFovf& fov);
StereoEyeLens headsetEyeLens(const XrFovf& fov);

// The level frame of a camera whose right axis is `right`: the right axis
// kept level, the scene's up axis and the direction ahead, orthonormal.
KUtils::Matrix headsetLevelFrame(const KUtils::Vector& right, bool zUp);

// What the runtime's events asked for.
enum class HeadsetEvents {
  Continue,
  // The runtime is losing or leaving the session: the application stops it.
  Stop,
};

class OpenXRSession {
 public:
  // A swapchain and the runtime's images of it.
  struct Swapchain {
    XrSwapchain handle = XR_NULL_HANDLE;
    int64_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t arraySize = 0;
    std::vector<OpenXRSwapchainImageD3D12> images;
  };
  struct SwapchainRecord {
    std::vector<XrView> views;
    std::vector<XrViewConfigurationView> configurationViews;
    std::vector<Swapchain> colour;
    std::vector<Swapchain> depth;
  };

  // `commands` is the first device's direct command wrapper; without a
  // render core the session is quiet.
  OpenXRSession(CommandWrapper* commands, TirselCore* core, const OpenXRFunctions& xr = openXRLoaderFunctions());
  // A session over another renderer; without one the session is quiet.
  OpenXRSession(CommandWrapper* commands, std::unique_ptr<HeadsetRendering> rendering,
                const OpenXRFunctions& xr = openXRLoaderFunctions());
  ~OpenXRSession();
  OpenXRSession(const OpenXRSession&) = delete;
  OpenXRSession& operator=(const OpenXRSession&) = delete;

  bool createInstance();
  bool initSystem();
  // The system's name, as the runtime gives it, into `headsetName`; false
  // when the runtime does not answer.
  bool readSystemName();
  // Always true; failures are logged.
  bool createActions();
  // The session with its spaces and swapchains.
  bool createSession();
  // Releases everything the session made, the instance last.
  void destroy();
  // True for success; a failure is logged unless the session is quiet.
  bool checkResult(XrResult result) const;

  // The runtime's events, as the application handles them each tick: a
  // ready session begins and runs, a stopping one ends; a session being
  // lost or exiting, and a lost instance, ask the application to stop.
  HeadsetEvents handleEvents();
  // One event into `event`; false when none is left (or polling failed).
  bool pollEvent(XrEventDataBuffer& event);
  bool beginSession();
  void endSession();

  // Each tick while running, in this order: the thumbsticks, the end of the
  // frame with the rendered image, the start of the next one.
  void pollInput();
  void endFrame();
  void beginFrame();
  // The scene units the camera moves this frame: the time since the frame
  // began times the cached move speed, in scene units.
  float moveDistance() const;
  // A runtime pose as a render-camera transform in scene units: its
  // rotation's columns are the head's right, up and back axes, re-expressed
  // for a Z-up scene as (x, -z, y).
  static KUtils::Transform poseToTransform(const XrPosef& pose, bool zUp, float metersPerUnit);

  std::string applicationName = "Pellorn";
  bool unboundedSpace = false;
  float resolutionMultiplier = 1.0f;
  float quadDistance = 100.0f;

  XrInstance instance = XR_NULL_HANDLE;
  XrSession session = XR_NULL_HANDLE;
  XrSystemId systemId = XR_NULL_SYSTEM_ID;
  XrPath handPaths[2] = {XR_NULL_PATH, XR_NULL_PATH};
  XrActionSet actionSet = XR_NULL_HANDLE;
  XrAction handPoseAction = XR_NULL_HANDLE;
  XrAction thumbstickAction = XR_NULL_HANDLE;
  XrSpace applicationSpace = XR_NULL_HANDLE;
  XrSpace quadSpace = XR_NULL_HANDLE;
  XrSpace handSpaces[2] = {XR_NULL_HANDLE, XR_NULL_HANDLE};
  XrEnvironmentBlendMode blendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  // The depth layer's near and far values.
  float depthNear = 0.0f;
  float depthFar = 0.0f;
  std::string headsetName = "No Headset";
  int32_t recommendedWidth = 0;
  int32_t recommendedHeight = 0;
  int64_t colorFormat = 0;
  int64_t depthFormat = 0;
  std::unique_ptr<SwapchainRecord> swapchains;

  // 1 the image on a quad in front of the viewer, 2 a stereo projection.
  int32_t mode = 1;
  XrSessionState sessionState = XR_SESSION_STATE_UNKNOWN;
  bool running = false;
  XrSpaceLocation quadLocation = openXRRecord<XrSpaceLocation>(XR_TYPE_SPACE_LOCATION);
  XrFrameState frameState = openXRRecord<XrFrameState>(XR_TYPE_FRAME_STATE);
  XrViewState viewState = openXRRecord<XrViewState>(XR_TYPE_VIEW_STATE);
  // Depth information may go with the stereo layer, and is sent when the
  // application keeps reprojection on.
  bool depthLayerAllowed = true;
  bool depthReprojection = true;
  bool rotationSnap = true;
  float snapAngle = 45.0f;
  // A snap turn was made and the right stick has not come back to the
  // centre yet.
  bool snapLatch = false;
  // The next frame takes the head's pose as its reference.
  bool recalibrate = true;
  XrPosef referencePose{{0, 0, 0, 1}, {0, 0, 0}};
  // Radians: from the first eye's left edge to the second eye's right edge,
  // and the first eye's vertical angle.
  float horizontalFov = 1.0f;
  float verticalFov = 1.0f;
  // Between the eyes, in scene units.
  float eyeDistance = 1.0f;
  // Where the frame timer reads the time; tests give their own.
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
  // Restarted at every frame begin; the application starts it with the
  // session. Not started: no time has passed.
  void startFrameTimer() { frameStart = clock(); }
  std::optional<std::chrono::steady_clock::time_point> frameStart;
  std::vector<XrCompositionLayerProjectionView> projectionViews;
  std::vector<XrCompositionLayerDepthInfoKHR> depthInfos;

 private:
  bool createSpaces();
  bool createSwapchains();
  void releaseSwapchains();
  // One swapchain of the view's recommended size times the multiplier, so
  // that every copy stays inside its images.
  bool createSwapchain(const XrViewConfigurationView& view, int64_t format, XrSwapchainUsageFlags usage,
                       Swapchain& out);
  void logFailure(const char* text) const;
  void moveWithLeftStick(float x, float y);
  void turnWithRightStick(float x, float y);
  // The camera moved by the head since the last frame.
  void followHead();
  bool renderViews();
  // The acquired image index of a swapchain, -1 on failure.
  int32_t acquireImage(const Swapchain& chain, size_t index);
  // The rendered image's part for view `v` into its acquired images.
  void copyIntoView(size_t v, uint32_t colourImage, uint32_t depthImage, bool withDepth);
  int64_t frameMilliseconds() const;

  const OpenXRFunctions& xr_;
  CommandWrapper* commands_;
  std::unique_ptr<HeadsetRendering> rendering_;
  bool quiet_;
  ComPtr<ID3D12DescriptorHeap> renderTargetHeap_;
  ComPtr<ID3D12DescriptorHeap> depthStencilHeap_;
  // The depth buffer's rows at the copy's row pitch.
  ComPtr<ID3D12Resource> depthStaging_;
};

}  // namespace kldx

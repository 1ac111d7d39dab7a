#pragma once
// The headset session: the OpenXR instance, the head-mounted system, the
// controllers' actions, the session bound to the first device's Direct3D 12
// device and queue, its reference spaces and one colour and one depth
// swapchain per eye. Made without a render core it only tells whether a
// headset is present and what it is called, and logs nothing.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kldx/hub/openxr_runtime.h"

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
  ~OpenXRSession();
  OpenXRSession(const OpenXRSession&) = delete;
  OpenXRSession& operator=(const OpenXRSession&) = delete;

  bool createInstance();
  bool initSystem();
  // Always true; failures are logged.
  bool createActions();
  // The session with its spaces and swapchains.
  bool createSession();
  // Releases everything the session made, the instance last.
  void destroy();
  // True for success; a failure is logged unless the session is quiet.
  bool checkResult(XrResult result) const;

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

 private:
  bool createSpaces();
  bool createSwapchains();
  void releaseSwapchains();
  // One swapchain of the view's recommended size times the multiplier, so
  // that every copy stays inside its images.
  bool createSwapchain(const XrViewConfigurationView& view, int64_t format, XrSwapchainUsageFlags usage,
                       Swapchain& out);
  void logFailure(const char* text) const;

  const OpenXRFunctions& xr_;
  CommandWrapper* commands_;
  bool quiet_;
};

}  // namespace kldx

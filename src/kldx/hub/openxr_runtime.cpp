#include "kldx/hub/openxr_runtime.h"

namespace kldx {

const OpenXRFunctions& openXRLoaderFunctions() {
  static constexpr OpenXRFunctions kLoader{
      xrCreateInstance,
      xrDestroyInstance,
      xrResultToString,
      xrGetInstanceProcAddr,
      xrGetSystem,
      xrGetSystemProperties,
      xrEnumerateEnvironmentBlendModes,
      xrCreateActionSet,
      xrDestroyActionSet,
      xrStringToPath,
      xrCreateAction,
      xrDestroyAction,
      xrSuggestInteractionProfileBindings,
      xrCreateSession,
      xrDestroySession,
      xrAttachSessionActionSets,
      xrCreateReferenceSpace,
      xrCreateActionSpace,
      xrDestroySpace,
      xrEnumerateSwapchainFormats,
      xrEnumerateViewConfigurationViews,
      xrCreateSwapchain,
      xrDestroySwapchain,
      xrEnumerateSwapchainImages,
      xrPollEvent,
      xrBeginSession,
      xrEndSession,
      xrSyncActions,
      xrGetActionStateVector2f,
      xrWaitFrame,
      xrBeginFrame,
      xrEndFrame,
      xrLocateViews,
      xrLocateSpace,
      xrAcquireSwapchainImage,
      xrWaitSwapchainImage,
      xrReleaseSwapchainImage,
  };
  return kLoader;
}

}  // namespace kldx

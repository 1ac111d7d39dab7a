#pragma once
// The OpenXR functions the headset session calls, as a table: the real
// loader's by default, a test's fake runtime otherwise; and the records of
// the Direct3D 12 binding extension, which the loader's headers declare
// only for Windows, over this platform's GPU types.
#include <openxr/openxr.h>

#include "gpu/d3d12.h"
#include "win32/types.h"

namespace kldx {

struct OpenXRGraphicsBindingD3D12 {
  XrStructureType type = XR_TYPE_GRAPHICS_BINDING_D3D12_KHR;
  const void* next = nullptr;
  ID3D12Device* device = nullptr;
  ID3D12CommandQueue* queue = nullptr;
};

struct OpenXRSwapchainImageD3D12 {
  XrStructureType type = XR_TYPE_SWAPCHAIN_IMAGE_D3D12_KHR;
  void* next = nullptr;
  ID3D12Resource* texture = nullptr;
};

struct OpenXRGraphicsRequirementsD3D12 {
  XrStructureType type = XR_TYPE_GRAPHICS_REQUIREMENTS_D3D12_KHR;
  void* next = nullptr;
  LUID adapterLuid{};
  D3D_FEATURE_LEVEL minFeatureLevel = static_cast<D3D_FEATURE_LEVEL>(0);
};

using PFN_OpenXRGetD3D12GraphicsRequirements = XrResult(XRAPI_PTR*)(XrInstance, XrSystemId,
                                                                     OpenXRGraphicsRequirementsD3D12*);

struct OpenXRFunctions {
  PFN_xrCreateInstance createInstance;
  PFN_xrDestroyInstance destroyInstance;
  PFN_xrResultToString resultToString;
  PFN_xrGetInstanceProcAddr getInstanceProcAddr;
  PFN_xrGetSystem getSystem;
  PFN_xrGetSystemProperties getSystemProperties;
  PFN_xrEnumerateEnvironmentBlendModes enumerateEnvironmentBlendModes;
  PFN_xrCreateActionSet createActionSet;
  PFN_xrDestroyActionSet destroyActionSet;
  PFN_xrStringToPath stringToPath;
  PFN_xrCreateAction createAction;
  PFN_xrDestroyAction destroyAction;
  PFN_xrSuggestInteractionProfileBindings suggestInteractionProfileBindings;
  PFN_xrCreateSession createSession;
  PFN_xrDestroySession destroySession;
  PFN_xrAttachSessionActionSets attachSessionActionSets;
  PFN_xrCreateReferenceSpace createReferenceSpace;
  PFN_xrCreateActionSpace createActionSpace;
  PFN_xrDestroySpace destroySpace;
  PFN_xrEnumerateSwapchainFormats enumerateSwapchainFormats;
  PFN_xrEnumerateViewConfigurationViews enumerateViewConfigurationViews;
  PFN_xrCreateSwapchain createSwapchain;
  PFN_xrDestroySwapchain destroySwapchain;
  PFN_xrEnumerateSwapchainImages enumerateSwapchainImages;
  // The session's events and its frame loop.
  PFN_xrPollEvent pollEvent;
  PFN_xrBeginSession beginSession;
  PFN_xrEndSession endSession;
  PFN_xrSyncActions syncActions;
  PFN_xrGetActionStateVector2f getActionStateVector2f;
  PFN_xrWaitFrame waitFrame;
  PFN_xrBeginFrame beginFrame;
  PFN_xrEndFrame endFrame;
  PFN_xrLocateViews locateViews;
  PFN_xrLocateSpace locateSpace;
  PFN_xrAcquireSwapchainImage acquireSwapchainImage;
  PFN_xrWaitSwapchainImage waitSwapchainImage;
  PFN_xrReleaseSwapchainImage releaseSwapchainImage;
};

// A record of the runtime's with its type set and every other field zero.
template <class Record>
Record openXRRecord(XrStructureType type) {
  Record record{};
  record.type = type;
  return record;
}

// The functions of the OpenXR loader the program links. Creating an instance
// sends the loader's own reports, which it writes to standard error, to the
// debug log as developer lines ("OpenXR loader: ...").
const OpenXRFunctions& openXRLoaderFunctions();

}  // namespace kldx

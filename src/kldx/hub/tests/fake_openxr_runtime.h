/*
 * The callbacks in kFakeXr capture nothing, so they reach their state through the global fakeXr,
 * which a test points at its own FakeXrRuntime before the session makes its first call. Settings
 * are read at the moment of each call, so a test can change them between frames. Handles are small
 * made-up numbers, and a few callbacks check their arguments and fail the call when the session
 * breaks a rule. FakeHeadsetRendering stands on the session's other side, as the renderer whose
 * camera it moves and whose images it reads.
 */
#pragma once
// A fake OpenXR runtime for the headset session's tests: it answers from
// its settings and records what it was asked, through the session's table
// of OpenXR functions.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/com.h"
#include "kldx/device/resource_descs.h"
#include "kldx/hub/openxr/openxr_headset_rendering.h"
#include "kldx/hub/openxr/openxr_runtime.h"

namespace kldx_test {

// A runtime that answers from its settings and records what it was asked.
struct FakeXrRuntime {
  // This and the system and session results are returned after the handle or id has been written,
  // so a failing call still leaves a value in the caller's variable.
  XrResult instanceResult = XR_SUCCESS;
  XrResult systemResult = XR_SUCCESS;
  std::vector<XrEnvironmentBlendMode> blendModes{XR_ENVIRONMENT_BLEND_MODE_OPAQUE};
  // When false, the lookup of xrGetD3D12GraphicsRequirementsKHR itself fails; requirementsResult
  // instead lets the lookup succeed and the call fail.
  bool requirementsFunction = true;
  XrResult requirementsResult = XR_SUCCESS;
  D3D_FEATURE_LEVEL minimumLevel = D3D_FEATURE_LEVEL_12_0;
  XrResult sessionResult = XR_SUCCESS;
  // Listed in the order the session sees them; OpenXR runtimes put their preferred formats first.
  // makeFakeSwapchainImages treats 40 as the depth format.
  std::vector<int64_t> formats{29, 91, 40};
  // Sets only how many view configurations are enumerated; locating the views gives two eyes
  // whatever this says.
  uint32_t viewCount = 2;
  uint32_t recommendedWidth = 1000;
  uint32_t recommendedHeight = 800;
  std::string systemName = "Fake Headset";

  // What was asked.
  XrVersion apiVersion = 0;
  // The lists and counters only grow, so a test that looks at one later step clears them or
  // compares with an earlier size.
  std::vector<std::string> extensions;
  std::string applicationName;
  std::string actionSetName;
  // Each entry is the action's name, a space and its number of subaction paths, so an action
  // "move" for two hands reads "move 2".
  std::vector<std::string> actions;
  // Keyed by the text of the interaction profile's path, with the texts of the bound paths in the
  // order suggested.
  std::map<std::string, std::vector<std::string>> bindings;
  std::vector<XrReferenceSpaceType> referenceSpaces;
  // The z offset of each reference space's pose, at the same index as its type in referenceSpaces.
  std::vector<float> quadZ;
  int32_t actionSpaces = 0;
  std::vector<XrSwapchainCreateInfo> swapchains;
  // Holds the kind of each destroyed object, in order, so a test can check that children go before
  // their parents.
  std::vector<std::string> destroyed;
  // Numbers start at 1 in the order the texts are asked for, and a text asked for twice gets two
  // numbers.
  std::map<XrPath, std::string> paths;

  // The frame loop: what the runtime reports ...
  std::vector<XrEventDataBuffer> events;
  XrResult beginSessionResult = XR_SUCCESS;
  // Thumbstick states of the left and the right hand.
  std::array<XrVector2f, 2> sticks{};
  // Both sticks read as inactive until a test switches them on, whatever their position says.
  std::array<bool, 2> sticksActive{};
  bool shouldRender = true;
  // Both bits are set, as with full tracking; a test clears one to imitate a lost pose.
  XrViewStateFlags viewFlags = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT;
  // The eyes look straight ahead, 0.03 to either side of the centre and so 0.06 apart.
  std::array<XrPosef, 2> eyePoses{{{{0, 0, 0, 1}, {-0.03f, 0, 0}}, {{0, 0, 0, 1}, {0.03f, 0, 0}}}};
  // Angles in radians as left, right, up and down. The two eyes mirror each other, so swapped eyes
  // or a symmetric projection show up in a comparison.
  std::array<XrFovf, 2> eyeFovs{{{-0.8f, 0.7f, 0.75f, -0.75f}, {-0.7f, 0.8f, 0.75f, -0.75f}}};
  // Returned for any pair of spaces that is located.
  XrPosef quadPose{{0, 0, 0, 1}, {0, 0, -100}};
  // The Direct3D 12 images of each swapchain, when a test makes them.
  std::map<XrSwapchain, std::vector<ID3D12Resource*>> images;
  // ... and what it was given.
  std::vector<XrViewConfigurationType> begunSessions;
  int32_t endedSessions = 0;
  int32_t syncs = 0;
  int32_t frameWaits = 0;
  int32_t frameBegins = 0;
  // One image rectangle shown by a layer. A quad layer adds one of these and a projection layer
  // one for each of its views.
  struct SubmittedView {
    XrSwapchain colour;
    XrRect2Di rect;
    XrPosef pose;
    // The depth swapchain chained to the view, none without.
    XrSwapchain depth;
  };
  // A copy of what one end-frame call submitted. The views of all layers lie in one list, in layer
  // order, and quadSize stays zero without a quad layer.
  struct SubmittedFrame {
    XrTime displayTime;
    XrEnvironmentBlendMode blendMode;
    std::vector<XrStructureType> layers;
    std::vector<SubmittedView> views;
    XrExtent2Df quadSize;
  };
  std::vector<SubmittedFrame> frames;
  // Counts every acquisition so far, not the images now held; its remainder by 3 is the next image
  // index. A session that gives back each image leaves this equal to released.
  std::map<XrSwapchain, int32_t> acquired;
  std::map<XrSwapchain, int32_t> released;
  // Makes the images of a new swapchain.
  std::function<std::vector<ID3D12Resource*>(const XrSwapchainCreateInfo&)> makeImages;
};

// Null until a test sets it, and the callbacks don't check it. It must stay set until the session
// has destroyed its objects, because the destroy callbacks write to it too.
inline FakeXrRuntime* fakeXr = nullptr;

// Three images of a new swapchain on `device`, the depth format's as depth
// targets; `kept` holds them for the test.
inline std::vector<ID3D12Resource*> makeFakeSwapchainImages(ID3D12Device& device, const XrSwapchainCreateInfo& info,
                                                            std::vector<ComPtr<ID3D12Resource>>& kept) {
  // The resource flag and the initial state below both follow from this, since Direct3D 12 accepts
  // the depth-write state only for a resource that allows depth-stencil use.
  const bool depth = info.format == 40;
  D3D12_RESOURCE_DESC desc =
      kldx::texture2DDesc(info.width, info.height, static_cast<DXGI_FORMAT>(info.format),
                          depth ? D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL : D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
  desc.DepthOrArraySize = static_cast<UINT16>(info.arraySize);
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  heap.CreationNodeMask = heap.VisibleNodeMask = 1;
  std::vector<ID3D12Resource*> images;
  for (int i = 0; i < 3; ++i) {
    ComPtr<ID3D12Resource> texture;
    if (device.CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                       depth ? D3D12_RESOURCE_STATE_DEPTH_WRITE : D3D12_RESOURCE_STATE_RENDER_TARGET,
                                       nullptr, IID_PPV_ARGS(texture.put())) != S_OK) {
      // ADD_FAILURE records the failure without leaving the function, hence the return. Images
      // already made stay in `kept`.
      ADD_FAILURE() << "a fake swapchain image could not be made";
      return {};
    }
    // The returned pointers own nothing and stay valid as long as `kept` holds its references;
    // growth of that vector moves the references, not the textures.
    images.push_back(texture.get());
    kept.push_back(texture);
  }
  return images;
}

template <class Handle>
Handle fakeXrHandle(uintptr_t n) {
  // Nothing dereferences these numbers. Reference spaces count from 21 and action spaces from 31,
  // both as XrSpace, so the two stay distinct for up to ten reference spaces.
  return reinterpret_cast<Handle>(n);
}

// Two-call enumeration of `values`.
template <class T>
XrResult fakeXrEnumerate(uint32_t capacity, uint32_t* count, T* out, const std::vector<T>& values) {
  *count = static_cast<uint32_t>(values.size());
  // The count is already written here, so a first call with capacity 0 learns the size. With three
  // values and a capacity of 2, the next line fails while the count still says 3 and the output is
  // untouched.
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < values.size()) return XR_ERROR_SIZE_INSUFFICIENT;
  std::copy(values.begin(), values.end(), out);
  return XR_SUCCESS;
}

inline XrResult XRAPI_CALL fakeRequirements(XrInstance, XrSystemId, kldx::OpenXRGraphicsRequirementsD3D12* requirements) {
  // The other fields of the structure stay as the caller left them.
  requirements->minFeatureLevel = fakeXr->minimumLevel;
  return fakeXr->requirementsResult;
}

// The entries are matched to the members of OpenXRFunctions by position, so a function added or
// moved there needs the same change here. Two neighbours of the same signature would swap without
// a compile error.
inline const kldx::OpenXRFunctions kFakeXr{
    [](const XrInstanceCreateInfo* info, XrInstance* instance) -> XrResult {
      fakeXr->apiVersion = info->applicationInfo.apiVersion;
      fakeXr->applicationName = info->applicationInfo.applicationName;
      for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) fakeXr->extensions.emplace_back(info->enabledExtensionNames[i]);
      *instance = fakeXrHandle<XrInstance>(1);
      return fakeXr->instanceResult;
    },
    [](XrInstance) -> XrResult {
      fakeXr->destroyed.emplace_back("instance");
      return XR_SUCCESS;
    },
    [](XrInstance, XrResult result, char* text) -> XrResult {
      std::snprintf(text, XR_MAX_RESULT_STRING_SIZE, "fake result %d", static_cast<int>(result));
      return XR_SUCCESS;
    },
    [](XrInstance, const char* name, PFN_xrVoidFunction* function) -> XrResult {
      // This is the only name the lookup knows; any other gets a null function and the same error.
      if (!fakeXr->requirementsFunction || std::strcmp(name, "xrGetD3D12GraphicsRequirementsKHR") != 0) {
        *function = nullptr;
        return XR_ERROR_FUNCTION_UNSUPPORTED;
      }
      *function = reinterpret_cast<PFN_xrVoidFunction>(fakeRequirements);
      return XR_SUCCESS;
    },
    [](XrInstance, const XrSystemGetInfo*, XrSystemId* system) -> XrResult {
      *system = 7;
      return fakeXr->systemResult;
    },
    [](XrInstance, XrSystemId, XrSystemProperties* properties) -> XrResult {
      std::snprintf(properties->systemName, sizeof properties->systemName, "%s", fakeXr->systemName.c_str());
      return XR_SUCCESS;
    },
    [](XrInstance, XrSystemId, XrViewConfigurationType, uint32_t capacity, uint32_t* count,
       XrEnvironmentBlendMode* modes) -> XrResult { return fakeXrEnumerate(capacity, count, modes, fakeXr->blendModes); },
    [](XrInstance, const XrActionSetCreateInfo* info, XrActionSet* set) -> XrResult {
      fakeXr->actionSetName = info->actionSetName;
      *set = fakeXrHandle<XrActionSet>(2);
      return XR_SUCCESS;
    },
    [](XrActionSet) -> XrResult {
      fakeXr->destroyed.emplace_back("action set");
      return XR_SUCCESS;
    },
    [](XrInstance, const char* text, XrPath* path) -> XrResult {
      *path = static_cast<XrPath>(fakeXr->paths.size() + 1);
      fakeXr->paths[*path] = text;
      return XR_SUCCESS;
    },
    [](XrActionSet, const XrActionCreateInfo* info, XrAction* action) -> XrResult {
      // Recorded before the handle is made, so the first action is 11 and each later one is one
      // higher.
      fakeXr->actions.push_back(std::string(info->actionName) + " " + std::to_string(info->countSubactionPaths));
      *action = fakeXrHandle<XrAction>(10 + fakeXr->actions.size());
      return XR_SUCCESS;
    },
    [](XrAction) -> XrResult {
      fakeXr->destroyed.emplace_back("action");
      return XR_SUCCESS;
    },
    [](XrInstance, const XrInteractionProfileSuggestedBinding* suggested) -> XrResult {
      // Paths arrive as numbers and are turned back into their texts here, so tests compare
      // readable strings.
      std::vector<std::string>& list = fakeXr->bindings[fakeXr->paths[suggested->interactionProfile]];
      for (uint32_t i = 0; i < suggested->countSuggestedBindings; ++i) {
        list.push_back(fakeXr->paths[suggested->suggestedBindings[i].binding]);
      }
      return XR_SUCCESS;
    },
    [](XrInstance, const XrSessionCreateInfo* info, XrSession* session) -> XrResult {
      const auto* binding = static_cast<const kldx::OpenXRGraphicsBindingD3D12*>(info->next);
      // The graphics binding must be the first structure in the chain, and the system id must be
      // the 7 handed out earlier.
      if (!binding || binding->type != XR_TYPE_GRAPHICS_BINDING_D3D12_KHR || info->systemId != 7) {
        return XR_ERROR_VALIDATION_FAILURE;
      }
      *session = fakeXrHandle<XrSession>(3);
      return fakeXr->sessionResult;
    },
    [](XrSession) -> XrResult {
      fakeXr->destroyed.emplace_back("session");
      return XR_SUCCESS;
    },
    [](XrSession, const XrSessionActionSetsAttachInfo*) -> XrResult { return XR_SUCCESS; },
    [](XrSession, const XrReferenceSpaceCreateInfo* info, XrSpace* space) -> XrResult {
      fakeXr->referenceSpaces.push_back(info->referenceSpaceType);
      fakeXr->quadZ.push_back(info->poseInReferenceSpace.position.z);
      *space = fakeXrHandle<XrSpace>(20 + fakeXr->referenceSpaces.size());
      return XR_SUCCESS;
    },
    [](XrSession, const XrActionSpaceCreateInfo*, XrSpace* space) -> XrResult {
      *space = fakeXrHandle<XrSpace>(30 + ++fakeXr->actionSpaces);
      return XR_SUCCESS;
    },
    [](XrSpace) -> XrResult {
      fakeXr->destroyed.emplace_back("space");
      return XR_SUCCESS;
    },
    [](XrSession, uint32_t capacity, uint32_t* count, int64_t* formats) -> XrResult {
      return fakeXrEnumerate(capacity, count, formats, fakeXr->formats);
    },
    [](XrInstance, XrSystemId, XrViewConfigurationType, uint32_t capacity, uint32_t* count,
       XrViewConfigurationView* views) -> XrResult {
      // The recommended size comes from the settings, with 4000 as the largest width and height, 1
      // as the recommended and 4 as the largest sample count.
      XrViewConfigurationView view{XR_TYPE_VIEW_CONFIGURATION_VIEW, nullptr, fakeXr->recommendedWidth, 4000,
                                   fakeXr->recommendedHeight, 4000, 1, 4};
      return fakeXrEnumerate(capacity, count, views, std::vector<XrViewConfigurationView>(fakeXr->viewCount, view));
    },
    [](XrSession, const XrSwapchainCreateInfo* info, XrSwapchain* swapchain) -> XrResult {
      fakeXr->swapchains.push_back(*info);
      *swapchain = fakeXrHandle<XrSwapchain>(40 + fakeXr->swapchains.size());
      // Images are made together with the swapchain, because the enumeration later only hands out
      // what is stored under its handle.
      if (fakeXr->makeImages) fakeXr->images[*swapchain] = fakeXr->makeImages(*info);
      return XR_SUCCESS;
    },
    [](XrSwapchain) -> XrResult {
      fakeXr->destroyed.emplace_back("swapchain");
      return XR_SUCCESS;
    },
    [](XrSwapchain swapchain, uint32_t capacity, uint32_t* count, XrSwapchainImageBaseHeader* images) -> XrResult {
      *count = 3;
      // The count is 3 even when no images were made, to agree with the acquire callback, which
      // cycles through indices 0 to 2.
      if (capacity == 0) return XR_SUCCESS;
      // OpenXR has the caller fill in the structure types before the call; the first element's
      // type is checked here.
      if (images[0].type != XR_TYPE_SWAPCHAIN_IMAGE_D3D12_KHR) return XR_ERROR_VALIDATION_FAILURE;
      const std::vector<ID3D12Resource*>& made = fakeXr->images[swapchain];
      auto* d3d = reinterpret_cast<kldx::OpenXRSwapchainImageD3D12*>(images);
      // Bounded by both sizes: without makeImages the list is empty and the textures keep what the
      // caller put there.
      for (size_t i = 0; i < made.size() && i < capacity; ++i) d3d[i].texture = made[i];
      return XR_SUCCESS;
    },
    [](XrInstance, XrEventDataBuffer* event) -> XrResult {
      // XR_EVENT_UNAVAILABLE is what ends a polling loop. Otherwise the oldest event is handed out
      // once and removed.
      if (fakeXr->events.empty()) return XR_EVENT_UNAVAILABLE;
      *event = fakeXr->events.front();
      fakeXr->events.erase(fakeXr->events.begin());
      return XR_SUCCESS;
    },
    [](XrSession, const XrSessionBeginInfo* info) -> XrResult {
      // Recorded before the result is returned, so a refused begin is counted as well.
      fakeXr->begunSessions.push_back(info->primaryViewConfigurationType);
      return fakeXr->beginSessionResult;
    },
    [](XrSession) -> XrResult {
      ++fakeXr->endedSessions;
      return XR_SUCCESS;
    },
    [](XrSession, const XrActionsSyncInfo* info) -> XrResult {
      // Accepts exactly one active action set with a real handle, and a refused sync isn't
      // counted.
      if (info->countActiveActionSets != 1 || info->activeActionSets[0].actionSet == XR_NULL_HANDLE)
        return XR_ERROR_VALIDATION_FAILURE;
      ++fakeXr->syncs;
      return XR_SUCCESS;
    },
    [](XrSession, const XrActionStateGetInfo* info, XrActionStateVector2f* state) -> XrResult {
      // Paths 1 and 2 are the left and the right hand.
      const size_t hand = info->subactionPath == 1 ? 0 : 1;
      // This relies on the session turning the left and then the right hand's path into numbers
      // before any other path. Any number but 1 reads the right hand.
      state->isActive = fakeXr->sticksActive[hand] ? XR_TRUE : XR_FALSE;
      state->currentState = fakeXr->sticks[hand];
      return XR_SUCCESS;
    },
    [](XrSession, const XrFrameWaitInfo*, XrFrameState* state) -> XrResult {
      ++fakeXr->frameWaits;
      // The first frame is due at 1000 and the second at 2000, so a submitted displayTime tells
      // which wait it came from.
      state->predictedDisplayTime = 1000 * fakeXr->frameWaits;
      state->predictedDisplayPeriod = 11;
      state->shouldRender = fakeXr->shouldRender ? XR_TRUE : XR_FALSE;
      return XR_SUCCESS;
    },
    [](XrSession, const XrFrameBeginInfo*) -> XrResult {
      ++fakeXr->frameBegins;
      return XR_SUCCESS;
    },
    [](XrSession, const XrFrameEndInfo* info) -> XrResult {
      FakeXrRuntime::SubmittedFrame frame{info->displayTime, info->environmentBlendMode, {}, {}, {}};
      for (uint32_t i = 0; i < info->layerCount; ++i) {
        frame.layers.push_back(info->layers[i]->type);
        if (info->layers[i]->type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
          const auto* quad = reinterpret_cast<const XrCompositionLayerQuad*>(info->layers[i]);
          // A quad has no depth of its own, so its depth swapchain is the null handle.
          frame.views.push_back({quad->subImage.swapchain, quad->subImage.imageRect, quad->pose, XR_NULL_HANDLE});
          frame.quadSize = quad->size;
          continue;
        }
        // Every layer that isn't a quad is read as a projection layer; another layer type would
        // need its own branch before this cast.
        const auto* projection = reinterpret_cast<const XrCompositionLayerProjection*>(info->layers[i]);
        for (uint32_t v = 0; v < projection->viewCount; ++v) {
          const XrCompositionLayerProjectionView& view = projection->views[v];
          // The first structure chained to a view is taken as its depth information, without a
          // look at its type.
          const auto* depth = static_cast<const XrCompositionLayerDepthInfoKHR*>(view.next);
          frame.views.push_back({view.subImage.swapchain, view.subImage.imageRect, view.pose,
                                 depth ? depth->subImage.swapchain : XR_NULL_HANDLE});
        }
      }
      fakeXr->frames.push_back(frame);
      return XR_SUCCESS;
    },
    [](XrSession, const XrViewLocateInfo* info, XrViewState* state, uint32_t capacity, uint32_t* count,
       XrView* views) -> XrResult {
      // Unlike the enumerations, this has no counting call: a capacity below two is refused, so
      // the session has to pass room for both eyes at once.
      if (info->viewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO || capacity < 2)
        return XR_ERROR_VALIDATION_FAILURE;
      *count = 2;
      state->viewStateFlags = fakeXr->viewFlags;
      for (size_t v = 0; v < 2; ++v) {
        views[v].pose = fakeXr->eyePoses[v];
        views[v].fov = fakeXr->eyeFovs[v];
      }
      return XR_SUCCESS;
    },
    [](XrSpace, XrSpace, XrTime, XrSpaceLocation* location) -> XrResult {
      // Only the pose is written; the location flags stay as the caller set them.
      location->pose = fakeXr->quadPose;
      return XR_SUCCESS;
    },
    [](XrSwapchain swapchain, const XrSwapchainImageAcquireInfo*, uint32_t* index) -> XrResult {
      *index = static_cast<uint32_t>(fakeXr->acquired[swapchain]++ % 3);
      return XR_SUCCESS;
    },
    [](XrSwapchain, const XrSwapchainImageWaitInfo* info) -> XrResult {
      // A wait with a finite timeout is refused, which holds the session to waiting until the
      // image is free.
      return info->timeout == XR_INFINITE_DURATION ? XR_SUCCESS : XR_ERROR_VALIDATION_FAILURE;
    },
    [](XrSwapchain swapchain, const XrSwapchainImageReleaseInfo*) -> XrResult {
      ++fakeXr->released[swapchain];
      return XR_SUCCESS;
    },
};

// A renderer the headset session drives: it records what the session does
// to its camera and gives the images a test made.
class FakeHeadsetRendering final : public kldx::HeadsetRendering {
 public:
  KUtils::Transform cameraTransform() const override { return transform; }
  void setCameraTransform(const KUtils::Transform& t) override {
    transform = t;
    // Counts each change of the camera by placing, turning or rolling it; setting the stereo
    // lenses doesn't count.
    ++restarts;
  }
  void turnCamera(float degrees) override {
    turns.push_back(degrees);
    ++restarts;
  }
  void setRollAngle(float degrees) override {
    rolls.push_back(degrees);
    ++restarts;
  }
  void setStereoLenses(const std::array<kldx::StereoEyeLens, 2>& eyes) override { lenses = eyes; }
  bool zUp() const override { return upZ; }
  float metersPerUnit() const override { return metresPerUnit; }
  float moveSpeed() const override { return speed; }
  ID3D12Resource* displayImage() override { return image; }
  ID3D12Resource* depthBuffer() override { return depth; }
  int32_t renderWidth() const override { return width; }
  int32_t renderHeight() const override { return height; }

  KUtils::Transform transform{KUtils::Matrix::identity(), {}};
  bool upZ = false;
  // One scene unit is a centimetre, so an eye offset of 0.03 metres is 3 units.
  float metresPerUnit = 0.01f;
  float speed = 2.0f;
  // Neither image is owned; both are null until a test sets them, and the test keeps them alive.
  ID3D12Resource* image = nullptr;
  ID3D12Resource* depth = nullptr;
  int32_t width = 128;
  int32_t height = 8;
  int32_t restarts = 0;
  std::vector<float> turns;
  std::vector<float> rolls;
  std::array<kldx::StereoEyeLens, 2> lenses{};
};

}  // namespace kldx_test

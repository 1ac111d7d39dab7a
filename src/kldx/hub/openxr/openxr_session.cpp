/*
 * Brings up a headset session step by step and tears it down again. The steps build on each
 * other's handles: createInstance, then initSystem for the system id, then createActions, then
 * createSession, which attaches the action set and goes on to the spaces and swapchains. Results
 * go through checkResult, which together with logFailure stays silent when there is no renderer. A
 * step that fails leaves what it has already made in the members, and destroy releases whatever is
 * there, children before their parents.
 */
#include "openxr_session.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/render_log.h"

namespace kldx {
namespace {

constexpr XrViewConfigurationType kStereoViews = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
constexpr const char* kInteractionProfiles[] = {
    "/interaction_profiles/oculus/touch_controller",
    "/interaction_profiles/valve/index_controller",
    "/interaction_profiles/microsoft/motion_controller",
};

// N is deduced from the destination array, so only real arrays fit, not pointers. strncpy pads a
// short text with zeros but leaves a long one unterminated, hence the explicit last byte:
// "Gameplay" into a char[5] becomes "Game".
template <size_t N>
void copyXrName(char (&destination)[N], const char* text) {
  std::strncpy(destination, text, N - 1);
  destination[N - 1] = '\0';
}

}  // namespace

int64_t chooseSwapchainFormat(std::span<const int64_t> runtimeFormats, std::span<const int64_t> accepted) {
  for (const int64_t format : runtimeFormats) {
    // The runtime's order decides, not the order of `accepted`: with runtime formats {87, 28} and
    // accepted {28, 87} the result is 87. Zero can mean "none" because it is DXGI's unknown format
    // and no accepted list holds it.
    if (std::find(accepted.begin(), accepted.end(), format) != accepted.end()) return format;
  }
  return 0;
}

OpenXRSession::OpenXRSession(CommandWrapper* commands, TirselCore* core, const OpenXRFunctions& xr)
    : OpenXRSession(commands, core ? coreHeadsetRendering(*core) : nullptr, xr) {}

// quiet_ reads the member rendering_, not the parameter, which has been moved from by then. This
// depends on rendering_ being declared before quiet_ in the class, since members are initialised
// in declaration order.
OpenXRSession::OpenXRSession(CommandWrapper* commands, std::unique_ptr<HeadsetRendering> rendering,
                             const OpenXRFunctions& xr)
    : xr_(xr), commands_(commands), rendering_(std::move(rendering)), quiet_(rendering_ == nullptr) {}

// destroy nulls the handles it releases, so an explicit call before the destructor does no harm.
OpenXRSession::~OpenXRSession() { destroy(); }

void OpenXRSession::logFailure(const char* text) const {
  if (!quiet_) logError("%s", text);
}

// Only XR_SUCCESS itself counts as true. The qualified successes of OpenXR (positive codes, such
// as a timeout) also return false, but without a log line, because XR_FAILED holds for negative
// codes only.
bool OpenXRSession::checkResult(XrResult result) const {
  if (result == XR_SUCCESS) return true;
  if (XR_FAILED(result) && !quiet_) {
    char text[XR_MAX_RESULT_STRING_SIZE] = {};
    // Turning a code into text needs a live instance, so a failed createInstance is reported by
    // its number instead.
    if (instance != XR_NULL_HANDLE && xr_.resultToString(instance, result, text) == XR_SUCCESS) {
      logError("%s", text);
    } else {
      logError("XR_RESULT ERROR %d", static_cast<int>(result));
    }
  }
  return false;
}

bool OpenXRSession::createInstance() {
  // Both extensions are mandatory here: a runtime that lacks either refuses to create the
  // instance. The first one makes the Direct3D 12 binding in createSession and the swapchain image
  // records valid.
  const char* extensions[] = {"XR_KHR_D3D12_enable", "XR_KHR_composition_layer_depth"};
  auto info = openXRRecord<XrInstanceCreateInfo>(XR_TYPE_INSTANCE_CREATE_INFO);
  copyXrName(info.applicationInfo.applicationName, applicationName.c_str());
  info.applicationInfo.applicationVersion = 1;
  copyXrName(info.applicationInfo.engineName, "");
  info.applicationInfo.engineVersion = 1;
  info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 27);
  info.enabledExtensionCount = static_cast<uint32_t>(std::size(extensions));
  info.enabledExtensionNames = extensions;
  if (!checkResult(xr_.createInstance(&info, &instance))) {
    // Put back to null so that checkResult and destroy do not use a handle from a failed call.
    instance = XR_NULL_HANDLE;
    logFailure("Failed to create an OpenXR Instance.");
    return false;
  }
  return true;
}

bool OpenXRSession::initSystem() {
  auto info = openXRRecord<XrSystemGetInfo>(XR_TYPE_SYSTEM_GET_INFO);
  info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  const XrResult result = xr_.getSystem(instance, &info, &systemId);
  // Kept apart from the other failures because it means the runtime knows head-mounted displays
  // but has none available at present, a state that can change when a headset is connected.
  if (result == XR_ERROR_FORM_FACTOR_UNAVAILABLE) {
    if (!quiet_) {
      logDev("No headset detected.  Trying again...");
      logError("No VR Headset was detected. Make sure that the appropriate runtime has OpenXR runtime enabled.");
    }
    return false;
  }
  if (XR_FAILED(result)) {
    if (!quiet_) logError("Failed to get the OpenXR system: %d", static_cast<int>(result));
    return false;
  }
  uint32_t count = 0;
  // The usual two-call pattern of OpenXR: a capacity of 0 asks only for the count, and the second
  // call fills an array of that size.
  if (!checkResult(xr_.enumerateEnvironmentBlendModes(instance, systemId, kStereoViews, 0, &count, nullptr))) {
    logFailure("Failed to enumerate OpenXR Environment Blend Modes");
    return false;
  }
  if (count == 0) {
    logFailure("An OpenXR system must support at least one environment blend mode.");
    return false;
  }
  std::vector<XrEnvironmentBlendMode> modes(count);
  if (!checkResult(xr_.enumerateEnvironmentBlendModes(instance, systemId, kStereoViews, count, &count, modes.data()))) {
    logFailure("Failed to enumerate OpenXR Environment Blend Modes");
    return false;
  }
  // Runtimes list blend modes by preference, so the first is the one to use. The list cannot be
  // empty here, as a count of zero has returned above.
  blendMode = modes.front();
  depthNear = 20.0f;
  depthFar = 0.1f;
  return true;
}

bool OpenXRSession::readSystemName() {
  auto properties = openXRRecord<XrSystemProperties>(XR_TYPE_SYSTEM_PROPERTIES);
  // On failure headsetName keeps its previous text, which is "No Headset" at the start.
  if (!checkResult(xr_.getSystemProperties(instance, systemId, &properties))) return false;
  // The runtime's text, read no further than its field.
  headsetName.assign(properties.systemName, strnlen(properties.systemName, sizeof properties.systemName));
  return true;
}

// Has to run before createSession: the suggested bindings and the actions of a set can no longer
// change once the set is attached to a session.
bool OpenXRSession::createActions() {
  auto setInfo = openXRRecord<XrActionSetCreateInfo>(XR_TYPE_ACTION_SET_CREATE_INFO);
  copyXrName(setInfo.actionSetName, "gameplay");
  copyXrName(setInfo.localizedActionSetName, "Gameplay");
  setInfo.priority = 0;
  if (!checkResult(xr_.createActionSet(instance, &setInfo, &actionSet))) logFailure("Failed to create OpenXR Action Set.");
  checkResult(xr_.stringToPath(instance, "/user/hand/left", &handPaths[0]));
  checkResult(xr_.stringToPath(instance, "/user/hand/right", &handPaths[1]));

  const auto createAction = [&](const char* name, const char* localized, XrActionType type, XrAction& action) {
    auto info = openXRRecord<XrActionCreateInfo>(XR_TYPE_ACTION_CREATE_INFO);
    copyXrName(info.actionName, name);
    copyXrName(info.localizedActionName, localized);
    info.actionType = type;
    // Naming both hands as subaction paths lets one action serve the two controllers while its
    // state can still be asked for per hand. handPaths must therefore be filled before the first
    // action is made.
    info.countSubactionPaths = 2;
    info.subactionPaths = handPaths;
    if (!checkResult(xr_.createAction(actionSet, &info, &action)) && !quiet_) {
      logError("Failed to create OpenXR Action. %s", name);
    }
  };
  createAction("move_joystick", "Move Joystick", XR_ACTION_TYPE_VECTOR2F_INPUT, thumbstickAction);
  createAction("hand_pose", "Hand Pose", XR_ACTION_TYPE_POSE_INPUT, handPoseAction);

  const auto path = [&](const char* text) {
    XrPath p = XR_NULL_PATH;
    checkResult(xr_.stringToPath(instance, text, &p));
    return p;
  };
  // The entries copy the action handles, so this table has to come after both createAction calls.
  const std::array<XrActionSuggestedBinding, 4> bindings{{
      {thumbstickAction, path("/user/hand/right/input/thumbstick")},
      {thumbstickAction, path("/user/hand/left/input/thumbstick")},
      {handPoseAction, path("/user/hand/right/input/grip/pose")},
      {handPoseAction, path("/user/hand/left/input/grip/pose")},
  }};
  // Each profile gets the same four bindings, and a runtime that rejects one profile does not keep
  // the others from being suggested.
  for (const char* profile : kInteractionProfiles) {
    auto suggested = openXRRecord<XrInteractionProfileSuggestedBinding>(XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING);
    suggested.interactionProfile = path(profile);
    suggested.countSuggestedBindings = static_cast<uint32_t>(bindings.size());
    suggested.suggestedBindings = bindings.data();
    checkResult(xr_.suggestInteractionProfileBindings(instance, &suggested));
  }
  return true;
}

bool OpenXRSession::createSession() {
  D3D_FEATURE_LEVEL minimum = static_cast<D3D_FEATURE_LEVEL>(0);
  PFN_xrVoidFunction function = nullptr;
  // An extension function has to be fetched through the instance. The call is more than a query:
  // OpenXR requires the graphics requirements to be asked for before a session with a Direct3D 12
  // binding is created.
  if (xr_.getInstanceProcAddr(instance, "xrGetD3D12GraphicsRequirementsKHR", &function) == XR_SUCCESS && function) {
    OpenXRGraphicsRequirementsD3D12 requirements;
    const auto getRequirements = reinterpret_cast<PFN_OpenXRGetD3D12GraphicsRequirements>(function);
    if (checkResult(getRequirements(instance, systemId, &requirements))) {
      minimum = requirements.minFeatureLevel;
    } else {
      logFailure("OpenXR Failed to retrieve D3D12 graphics requirements.");
    }
  }
  constexpr std::array<D3D_FEATURE_LEVEL, 2> levels{D3D_FEATURE_LEVEL_12_1, D3D_FEATURE_LEVEL_12_0};
  // Passes when the higher of the two levels reaches the runtime's minimum: 12_0 and 12_1 are
  // accepted, 12_2 is not. A minimum left at 0 passes as well.
  const bool levelOffered =
      std::any_of(levels.begin(), levels.end(), [&](D3D_FEATURE_LEVEL level) { return level >= minimum; });
  if (!levelOffered) {
    logFailure("Unsupported minimum feature level.");
    return false;
  }

  OpenXRGraphicsBindingD3D12 binding;
  binding.device = commands_ ? commands_->d3dDevice().operator->() : nullptr;
  binding.queue = commands_ ? commands_->commandQueue() : nullptr;
  auto info = openXRRecord<XrSessionCreateInfo>(XR_TYPE_SESSION_CREATE_INFO);
  // The runtime finds the device and queue through this chain. The binding is a local, so it has
  // to stay in scope until createSession of the table returns.
  info.next = &binding;
  info.systemId = systemId;
  if (!checkResult(xr_.createSession(instance, &info, &session))) {
    session = XR_NULL_HANDLE;
    logFailure("Failed to create OpenXR Session.");
    return false;
  }
  auto attach = openXRRecord<XrSessionActionSetsAttachInfo>(XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO);
  attach.countActionSets = 1;
  attach.actionSets = &actionSet;
  if (!checkResult(xr_.attachSessionActionSets(session, &attach))) {
    logFailure("Failed to attach OpenXR session actions sets.");
    return false;
  }
  // Swapchains are not attempted when the spaces fail. In either case the session handle stays
  // set, for destroy to release.
  return createSpaces() && createSwapchains();
}

bool OpenXRSession::createSpaces() {
  const XrPosef identity{{0, 0, 0, 1}, {0, 0, 0}};
  auto application = openXRRecord<XrReferenceSpaceCreateInfo>(XR_TYPE_REFERENCE_SPACE_CREATE_INFO);
  application.referenceSpaceType = unboundedSpace ? XR_REFERENCE_SPACE_TYPE_UNBOUNDED_MSFT : XR_REFERENCE_SPACE_TYPE_LOCAL;
  application.poseInReferenceSpace = identity;
  if (!checkResult(xr_.createReferenceSpace(session, &application, &applicationSpace))) {
    logFailure("Failed to create OpenXR reference space - appSpace");
    return false;
  }
  auto quad = openXRRecord<XrReferenceSpaceCreateInfo>(XR_TYPE_REFERENCE_SPACE_CREATE_INFO);
  quad.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_VIEW;
  // In view space -z points ahead, so the default quadDistance of 100 puts the quad 100 metres in
  // front of the eyes, and it follows the head.
  quad.poseInReferenceSpace = {{0, 0, 0, 1}, {0, 0, -quadDistance}};
  if (!checkResult(xr_.createReferenceSpace(session, &quad, &quadSpace))) {
    logFailure("Failed to create OpenXR reference space - quadSpace");
    return false;
  }
  for (size_t hand = 0; hand < 2; ++hand) {
    auto info = openXRRecord<XrActionSpaceCreateInfo>(XR_TYPE_ACTION_SPACE_CREATE_INFO);
    info.action = handPoseAction;
    info.subactionPath = handPaths[hand];
    info.poseInActionSpace = identity;
    // A hand space that cannot be made is logged and left behind; the session comes up without it.
    checkResult(xr_.createActionSpace(session, &info, &handSpaces[hand]));
  }
  return true;
}

bool OpenXRSession::createSwapchain(const XrViewConfigurationView& view, int64_t format, XrSwapchainUsageFlags usage,
                                    Swapchain& out) {
  auto info = openXRRecord<XrSwapchainCreateInfo>(XR_TYPE_SWAPCHAIN_CREATE_INFO);
  info.usageFlags = usage;
  info.format = format;
  info.sampleCount = view.recommendedSwapchainSampleCount;
  // Rounded to the nearest pixel, halves upwards: a recommended width of 1001 with a multiplier of
  // 0.5 gives 500.5 and so 501.
  info.width = static_cast<uint32_t>(std::lround(static_cast<float>(view.recommendedImageRectWidth) * resolutionMultiplier));
  info.height = static_cast<uint32_t>(std::lround(static_cast<float>(view.recommendedImageRectHeight) * resolutionMultiplier));
  info.faceCount = 1;
  info.arraySize = 2;
  info.mipCount = 1;
  // The handle goes straight into the record, so releaseSwapchains finds it even if listing the
  // images fails afterwards.
  if (!checkResult(xr_.createSwapchain(session, &info, &out.handle))) return false;
  out.format = format;
  out.width = static_cast<int32_t>(info.width);
  out.height = static_cast<int32_t>(info.height);
  out.arraySize = info.arraySize;
  uint32_t count = 0;
  if (!checkResult(xr_.enumerateSwapchainImages(out.handle, 0, &count, nullptr))) return false;
  // Each record must carry its structure type before the runtime fills it, which the default
  // member values provide. The cast below relies on type and next coming first, as in the base
  // header.
  out.images.assign(count, OpenXRSwapchainImageD3D12{});
  return checkResult(xr_.enumerateSwapchainImages(
      out.handle, count, &count, reinterpret_cast<XrSwapchainImageBaseHeader*>(out.images.data())));
}

void OpenXRSession::releaseSwapchains() {
  if (!swapchains) return;
  for (auto* list : {&swapchains->colour, &swapchains->depth}) {
    for (Swapchain& chain : *list) {
      // Slots whose creation failed or was never reached hold a null handle. The textures in
      // `images` belong to the runtime and go with their swapchain.
      if (chain.handle != XR_NULL_HANDLE) xr_.destroySwapchain(chain.handle);
    }
  }
  swapchains.reset();
}

bool OpenXRSession::createSwapchains() {
  // A repeated call would otherwise drop the old record with its swapchains still alive in the
  // runtime.
  releaseSwapchains();
  swapchains = std::make_unique<SwapchainRecord>();
  readSystemName();

  uint32_t formatCount = 0;
  checkResult(xr_.enumerateSwapchainFormats(session, 0, &formatCount, nullptr));
  std::vector<int64_t> formats(formatCount);
  checkResult(xr_.enumerateSwapchainFormats(session, formatCount, &formatCount, formats.data()));
  formats.resize(formatCount);
  // Logs on every miss, so a runtime without an sRGB format leaves one line in the log even when
  // the UNORM list then matches.
  const auto choose = [&](std::span<const int64_t> accepted) {
    const int64_t chosen = chooseSwapchainFormat(formats, accepted);
    if (chosen == 0) logFailure("No runtime swapchain format is supported.");
    return chosen;
  };
  // sRGB wins over UNORM whatever the runtime prefers: for a runtime listing 28 before 29, the
  // result is 29. The runtime's order counts only within one list.
  colorFormat = choose(kXrSrgbColorFormats);
  if (colorFormat == 0) colorFormat = choose(kXrUnormColorFormats);
  if (colorFormat == 0) {
    logFailure("xrColorSwapchain format match not found.");
    return false;
  }
  depthFormat = choose(kXrDepthFormats);
  if (depthFormat == 0) {
    logFailure("xrDepthSwapchainFormat format match not found.");
    return false;
  }

  uint32_t viewCount = 0;
  if (!checkResult(xr_.enumerateViewConfigurationViews(instance, systemId, kStereoViews, 0, &viewCount, nullptr)))
    return false;
  std::vector<XrViewConfigurationView>& views = swapchains->configurationViews;
  views.assign(viewCount, openXRRecord<XrViewConfigurationView>(XR_TYPE_VIEW_CONFIGURATION_VIEW));
  if (!checkResult(
          xr_.enumerateViewConfigurationViews(instance, systemId, kStereoViews, viewCount, &viewCount, views.data())))
    return false;
  // The second call may write a different count, so both it and the array's size are checked
  // before views[0] and the per-eye loops rely on two views.
  if (viewCount != 2 || views.size() != 2) {
    if (!quiet_) logError("viewCount value: %d - mismatch from stereoViewCount(2)", static_cast<int>(viewCount));
    return false;
  }
  recommendedWidth = static_cast<int32_t>(views[0].recommendedImageRectWidth);
  recommendedHeight = static_cast<int32_t>(views[0].recommendedImageRectHeight);
  // Sized before any swapchain is made, so that a failure halfway leaves null handles in the
  // remaining slots.
  swapchains->colour.resize(viewCount);
  swapchains->depth.resize(viewCount);
  for (uint32_t v = 0; v < viewCount; ++v) {
    if (!createSwapchain(views[v], colorFormat, XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT,
                         swapchains->colour[v])) {
      return false;
    }
  }
  for (uint32_t v = 0; v < viewCount; ++v) {
    if (!createSwapchain(views[v], depthFormat,
                         XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT,
                         swapchains->depth[v])) {
      return false;
    }
  }
  swapchains->views.assign(viewCount, openXRRecord<XrView>(XR_TYPE_VIEW));
  return true;
}

void OpenXRSession::destroy() {
  // The copies into the swapchains may still run on the GPU.
  if (commands_ && renderTargetHeap_) commands_->waitIdle();
  renderTargetHeap_.reset();
  depthStencilHeap_.reset();
  depthStaging_.reset();
  // Swapchains are children of the session and have to go while it still exists.
  releaseSwapchains();
  for (XrAction* action : {&thumbstickAction, &handPoseAction}) {
    if (*action != XR_NULL_HANDLE) xr_.destroyAction(*action);
    *action = XR_NULL_HANDLE;
  }
  if (actionSet != XR_NULL_HANDLE) xr_.destroyActionSet(actionSet);
  actionSet = XR_NULL_HANDLE;
  if (applicationSpace != XR_NULL_HANDLE) xr_.destroySpace(applicationSpace);
  applicationSpace = XR_NULL_HANDLE;
  // The other spaces go with the session.
  if (session != XR_NULL_HANDLE) xr_.destroySession(session);
  session = XR_NULL_HANDLE;
  // Destroying the session has already invalidated these, so they are only cleared, not destroyed.
  quadSpace = handSpaces[0] = handSpaces[1] = XR_NULL_HANDLE;
  if (instance != XR_NULL_HANDLE) xr_.destroyInstance(instance);
  instance = XR_NULL_HANDLE;
}

}  // namespace kldx

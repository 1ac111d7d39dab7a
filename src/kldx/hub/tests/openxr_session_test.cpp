// The headset session's set-up against a fake OpenXR runtime, and against
// the real loader on a machine without a runtime.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kldx/hub/openxr_session.h"
#include "render_log_capture.h"

namespace kldx_test {
namespace {

// A runtime that answers from its settings and records what it was asked.
struct FakeXrRuntime {
  // The defaults describe a headset on which the whole set-up succeeds. A test changes single
  // settings before the set-up runs, and the fake functions read them at each call.
  XrResult instanceResult = XR_SUCCESS;
  XrResult systemResult = XR_SUCCESS;
  std::vector<XrEnvironmentBlendMode> blendModes{XR_ENVIRONMENT_BLEND_MODE_OPAQUE};
  bool requirementsFunction = true;
  XrResult requirementsResult = XR_SUCCESS;
  D3D_FEATURE_LEVEL minimumLevel = D3D_FEATURE_LEVEL_12_0;
  XrResult sessionResult = XR_SUCCESS;
  std::vector<int64_t> formats{29, 91, 40};
  uint32_t viewCount = 2;
  uint32_t recommendedWidth = 1000;
  uint32_t recommendedHeight = 800;
  std::string systemName = "Fake Headset";

  // What was asked.
  XrVersion apiVersion = 0;
  // The records below only grow. A second set-up on the same object appends to what the first one
  // left, so tests that loop replace the whole struct.
  std::vector<std::string> extensions;
  std::string applicationName;
  std::string actionSetName;
  // Each entry is the action's name, a space and its number of subaction paths, such as
  // "move_joystick 2".
  std::vector<std::string> actions;
  // Keyed by the text of the interaction profile's path; the values are the texts of the bound
  // paths in the order they were suggested.
  std::map<std::string, std::vector<std::string>> bindings;
  std::vector<XrReferenceSpaceType> referenceSpaces;
  // The z offset of each reference space's pose, at the same index as its type in
  // `referenceSpaces`.
  std::vector<float> quadZ;
  int32_t actionSpaces = 0;
  std::vector<XrSwapchainCreateInfo> swapchains;
  std::vector<std::string> destroyed;
  std::map<XrPath, std::string> paths;
};

// The functions in the table below are plain function pointers and can't capture anything, so they
// reach the runtime of the current test through this global. It must be set while a session can
// still call them.
FakeXrRuntime* fakeXr = nullptr;

// Turns a small number into a handle that is never dereferenced. Each kind of object uses its own
// numbers, all non-zero so that none looks like a null handle.
template <class Handle>
Handle fakeXrHandle(uintptr_t n) {
  return reinterpret_cast<Handle>(n);
}

// Two-call enumeration of `values`.
template <class T>
XrResult fakeXrEnumerate(uint32_t capacity, uint32_t* count, T* out, const std::vector<T>& values) {
  *count = static_cast<uint32_t>(values.size());
  // A capacity of zero is the size query: the caller reads the count written above, allocates, and
  // calls again. With the three default formats a capacity of 2 fails and 3 is filled.
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < values.size()) return XR_ERROR_SIZE_INSUFFICIENT;
  std::copy(values.begin(), values.end(), out);
  return XR_SUCCESS;
}

// Not in the function table itself: it is an extension function, so the session gets it by name
// through the table's lookup entry.
XrResult XRAPI_CALL fakeRequirements(XrInstance, XrSystemId, kldx::OpenXRGraphicsRequirementsD3D12* requirements) {
  requirements->minFeatureLevel = fakeXr->minimumLevel;
  return fakeXr->requirementsResult;
}

// The entries are matched to the members of OpenXRFunctions by position, so their order must
// follow the declaration there. Moving one can go unnoticed by the compiler where two neighbours
// have the same signature.
const kldx::OpenXRFunctions kFakeXr{
    [](const XrInstanceCreateInfo* info, XrInstance* instance) -> XrResult {
      fakeXr->apiVersion = info->applicationInfo.apiVersion;
      fakeXr->applicationName = info->applicationInfo.applicationName;
      for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) fakeXr->extensions.emplace_back(info->enabledExtensionNames[i]);
      *instance = fakeXrHandle<XrInstance>(1);
      // The request is recorded and the handle written even when the configured result is a
      // failure, so the caller has to go by the result and not by the handle.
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
      // Any other name, or a runtime set to lack the function, yields a null pointer together with
      // an error.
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
      // Numbering starts at 1 because 0 is XR_NULL_PATH. Each call makes a new path even for a
      // repeated text, which does no harm here since lookups go from path to text.
      fakeXr->paths[*path] = text;
      return XR_SUCCESS;
    },
    [](XrActionSet, const XrActionCreateInfo* info, XrAction* action) -> XrResult {
      fakeXr->actions.push_back(std::string(info->actionName) + " " + std::to_string(info->countSubactionPaths));
      *action = fakeXrHandle<XrAction>(10 + fakeXr->actions.size());
      return XR_SUCCESS;
    },
    [](XrAction) -> XrResult {
      fakeXr->destroyed.emplace_back("action");
      return XR_SUCCESS;
    },
    [](XrInstance, const XrInteractionProfileSuggestedBinding* suggested) -> XrResult {
      // Suggestions carry path numbers, which are turned back into text here; every path must
      // therefore have come from the path function above. Suggesting twice for one profile would
      // extend its list rather than replace it.
      std::vector<std::string>& list = fakeXr->bindings[fakeXr->paths[suggested->interactionProfile]];
      for (uint32_t i = 0; i < suggested->countSuggestedBindings; ++i) {
        list.push_back(fakeXr->paths[suggested->suggestedBindings[i].binding]);
      }
      return XR_SUCCESS;
    },
    [](XrInstance, const XrSessionCreateInfo* info, XrSession* session) -> XrResult {
      const auto* binding = static_cast<const kldx::OpenXRGraphicsBindingD3D12*>(info->next);
      // The D3D12 binding has to be the first structure in the `next` chain, and 7 is the id the
      // system query above hands out. A session created without that query's result is refused.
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
      // Reference spaces and action spaces are recorded under the same word, so the record shows
      // when a space went but not which one.
      fakeXr->destroyed.emplace_back("space");
      return XR_SUCCESS;
    },
    [](XrSession, uint32_t capacity, uint32_t* count, int64_t* formats) -> XrResult {
      return fakeXrEnumerate(capacity, count, formats, fakeXr->formats);
    },
    [](XrInstance, XrSystemId, XrViewConfigurationType, uint32_t capacity, uint32_t* count,
       XrViewConfigurationView* views) -> XrResult {
      // In order: recommended and maximum width, recommended and maximum height, then 1
      // recommended and 4 maximum samples. Every view is a copy of this one.
      XrViewConfigurationView view{XR_TYPE_VIEW_CONFIGURATION_VIEW, nullptr, fakeXr->recommendedWidth, 4000,
                                   fakeXr->recommendedHeight, 4000, 1, 4};
      return fakeXrEnumerate(capacity, count, views, std::vector<XrViewConfigurationView>(fakeXr->viewCount, view));
    },
    [](XrSession, const XrSwapchainCreateInfo* info, XrSwapchain* swapchain) -> XrResult {
      fakeXr->swapchains.push_back(*info);
      *swapchain = fakeXrHandle<XrSwapchain>(40 + fakeXr->swapchains.size());
      return XR_SUCCESS;
    },
    [](XrSwapchain) -> XrResult {
      fakeXr->destroyed.emplace_back("swapchain");
      return XR_SUCCESS;
    },
    [](XrSwapchain, uint32_t capacity, uint32_t* count, XrSwapchainImageBaseHeader* images) -> XrResult {
      *count = 3;
      if (capacity == 0) return XR_SUCCESS;
      // The caller must set the structure type of the images before the second call, as OpenXR
      // requires of output arrays. Only the first is looked at, and no textures are filled in.
      return images[0].type == XR_TYPE_SWAPCHAIN_IMAGE_D3D12_KHR ? XR_SUCCESS : XR_ERROR_VALIDATION_FAILURE;
    },
};

class OpenXRSessionTest : public ::testing::Test {
 protected:
  OpenXRSessionTest() { fakeXr = &runtime; }
  // The sessions are locals of the test bodies and are gone by now, so their clean-up still found
  // the runtime.
  ~OpenXRSessionTest() override { fakeXr = nullptr; }

  // A session that logs as one of a render core does; the set-up never
  // reaches the core, so any non-null pointer stands for it.
  std::unique_ptr<kldx::OpenXRSession> makeSession() {
    return std::make_unique<kldx::OpenXRSession>(nullptr, reinterpret_cast<kldx::TirselCore*>(&runtime), kFakeXr);
  }
  bool setUp(kldx::OpenXRSession& session) {
    // Each step needs what the one before it made. The chain stops at the first failure, which is
    // why the last logged message tells which step failed.
    return session.createInstance() && session.initSystem() && session.createActions() && session.createSession();
  }

  FakeXrRuntime runtime;
};

TEST_F(OpenXRSessionTest, SetsUpInstanceActionsSpacesAndSwapchains) {
  auto session = makeSession();
  ASSERT_TRUE(setUp(*session));
  EXPECT_EQ(runtime.apiVersion, XR_MAKE_VERSION(1, 0, 27));
  EXPECT_EQ(runtime.applicationName, "Pellorn");
  EXPECT_EQ(runtime.extensions, (std::vector<std::string>{"XR_KHR_D3D12_enable", "XR_KHR_composition_layer_depth"}));
  // The near value is the larger one: the depth range is reversed.
  EXPECT_FLOAT_EQ(session->depthNear, 20.0f);
  EXPECT_FLOAT_EQ(session->depthFar, 0.1f);
  EXPECT_EQ(runtime.actionSetName, "gameplay");
  EXPECT_EQ(runtime.actions, (std::vector<std::string>{"move_joystick 2", "hand_pose 2"}));
  const std::vector<std::string> four{"/user/hand/right/input/thumbstick", "/user/hand/left/input/thumbstick",
                                      "/user/hand/right/input/grip/pose", "/user/hand/left/input/grip/pose"};
  // Checked first because the lookup by profile below would add an empty entry for a missing one.
  // With exactly three entries and three matching lists, no other profile can have been bound.
  ASSERT_EQ(runtime.bindings.size(), 3u);
  for (const char* profile : {"/interaction_profiles/oculus/touch_controller", "/interaction_profiles/valve/index_controller",
                              "/interaction_profiles/microsoft/motion_controller"}) {
    EXPECT_EQ(runtime.bindings[profile], four) << profile;
  }
  EXPECT_EQ(runtime.referenceSpaces, (std::vector<XrReferenceSpaceType>{XR_REFERENCE_SPACE_TYPE_LOCAL, XR_REFERENCE_SPACE_TYPE_VIEW}));
  // Index 1 is the view space. OpenXR looks along negative z, so -100 lies in front of the viewer.
  EXPECT_FLOAT_EQ(runtime.quadZ[1], -100.0f);
  EXPECT_EQ(runtime.actionSpaces, 2);
  EXPECT_EQ(session->headsetName, "Fake Headset");
  EXPECT_EQ(session->recommendedWidth, 1000);
  EXPECT_EQ(session->colorFormat, 29);
  EXPECT_EQ(session->depthFormat, 40);
  // Two colour, then two depth swapchains.
  ASSERT_EQ(runtime.swapchains.size(), 4u);
  EXPECT_EQ(runtime.swapchains[0].format, 29);
  EXPECT_EQ(runtime.swapchains[2].format, 40);
  EXPECT_EQ(runtime.swapchains[0].arraySize, 2u);
  EXPECT_EQ(runtime.swapchains[0].sampleCount, 1u);
  // The fake reports three images for every swapchain.
  EXPECT_EQ(session->swapchains->colour[1].images.size(), 3u);

  session->destroy();
  // The comparison is exact, so it fixes the order too: actions go before their set, swapchains
  // before the session, and the instance last.
  EXPECT_EQ(runtime.destroyed, (std::vector<std::string>{"swapchain", "swapchain", "swapchain", "swapchain", "action",
                                                         "action", "action set", "space", "session", "instance"}));
}

TEST_F(OpenXRSessionTest, ColourFormatsInTheRuntimesOrder) {
  struct FormatCase {
    std::vector<int64_t> offered;
    int64_t colour;
  };
  // Formats of the first list win wherever they stand: {28, 87, 29, 40} gives 29 although 87 comes
  // earlier. Within one list the runtime's order decides, so {29, 91, 40} gives 29 and {91, 29,
  // 40} gives 91. {87, 40} has no match in the first list and falls to the second.
  const FormatCase cases[] = {{{87, 40}, 87}, {{29, 91, 40}, 29}, {{91, 29, 40}, 91}, {{28, 87, 29, 40}, 29}, {{40}, 0}};
  for (const FormatCase& c : cases) {
    std::vector<int64_t> colour(c.offered.begin(), c.offered.end());
    int64_t chosen = kldx::chooseSwapchainFormat(colour, kldx::kXrSrgbColorFormats);
    // Zero means that nothing matched; {40} stays at zero after both lists.
    if (chosen == 0) chosen = kldx::chooseSwapchainFormat(colour, kldx::kXrUnormColorFormats);
    EXPECT_EQ(chosen, c.colour);
  }
  // The same fallback through a whole set-up, with only 87 left to serve as colour.
  runtime.formats = {87, 40};
  auto session = makeSession();
  ASSERT_TRUE(setUp(*session));
  EXPECT_EQ(session->colorFormat, 87);
}

TEST_F(OpenXRSessionTest, SetUpFailuresAndTheirMessages) {
  struct FailureCase {
    const char* name;
    void (*configure)(FakeXrRuntime&);
    const char* message;
  };
  // Each case breaks one setting of an otherwise working runtime. The feature level 0xd000 lies
  // above the default of 12_0, and the view count must be exactly two, so both 1 and 3 fail.
  const FailureCase cases[] = {
      {"no instance", [](FakeXrRuntime& r) { r.instanceResult = XR_ERROR_RUNTIME_UNAVAILABLE; },
       "Failed to create an OpenXR Instance.\n"},
      {"no headset", [](FakeXrRuntime& r) { r.systemResult = XR_ERROR_FORM_FACTOR_UNAVAILABLE; },
       "No VR Headset was detected. Make sure that the appropriate runtime has OpenXR runtime enabled.\n"},
      {"no blend mode", [](FakeXrRuntime& r) { r.blendModes.clear(); },
       "An OpenXR system must support at least one environment blend mode.\n"},
      {"feature level", [](FakeXrRuntime& r) { r.minimumLevel = static_cast<D3D_FEATURE_LEVEL>(0xd000); },
       "Unsupported minimum feature level.\n"},
      {"session", [](FakeXrRuntime& r) { r.sessionResult = XR_ERROR_SYSTEM_INVALID; }, "Failed to create OpenXR Session.\n"},
      {"one view", [](FakeXrRuntime& r) { r.viewCount = 1; }, "viewCount value: 1 - mismatch from stereoViewCount(2)\n"},
      {"three views", [](FakeXrRuntime& r) { r.viewCount = 3; }, "viewCount value: 3 - mismatch from stereoViewCount(2)\n"},
      {"no colour", [](FakeXrRuntime& r) { r.formats = {40}; }, "xrColorSwapchain format match not found.\n"},
      {"no depth", [](FakeXrRuntime& r) { r.formats = {29}; }, "xrDepthSwapchainFormat format match not found.\n"},
  };
  for (const FailureCase& c : cases) {
    // Clears the previous case's settings and records. Assigning in place keeps the address that
    // `fakeXr` points to.
    runtime = FakeXrRuntime{};
    c.configure(runtime);
    LogCapture log;
    auto session = makeSession();
    EXPECT_FALSE(setUp(*session)) << c.name;
    // Only the last message counts, as others may come before it. An empty log compares as an
    // empty string, so the case fails with its name instead of reading past the list.
    EXPECT_EQ(log.texts().empty() ? std::string() : log.texts().back(), c.message) << c.name;
  }
  // A failing requirements query is logged and the set-up goes on.
  runtime = FakeXrRuntime{};
  runtime.requirementsResult = XR_ERROR_RUNTIME_FAILURE;
  LogCapture log;
  auto session = makeSession();
  EXPECT_TRUE(setUp(*session));
  EXPECT_TRUE(log.contains("OpenXR Failed to retrieve D3D12 graphics requirements.\n"));
  // XR_ERROR_RUNTIME_FAILURE is -2, and the text is the one the fake's result-to-string function
  // formats.
  EXPECT_TRUE(log.contains("fake result -2\n"));
}

TEST_F(OpenXRSessionTest, AQuietProbeLogsNothing) {
  runtime.systemResult = XR_ERROR_FORM_FACTOR_UNAVAILABLE;
  LogCapture log;
  // Without a core the session keeps quiet. The same missing headset is reported with a message
  // when a core is given.
  kldx::OpenXRSession probe(nullptr, nullptr, kFakeXr);
  EXPECT_TRUE(probe.createInstance());
  EXPECT_FALSE(probe.initSystem());
  EXPECT_EQ(probe.headsetName, "No Headset");
  EXPECT_TRUE(log.lines().empty());
}

// Uses no fixture and passes no function table, so the calls go to the real loader. The result
// depends on the machine having no runtime installed.
TEST(OpenXRLoader, WithoutARuntimeTheInstanceFails) {
  LogCapture log;
  {
    // The address of the log merely serves as a non-null core, which makes the session report its
    // failure.
    kldx::OpenXRSession session(nullptr, reinterpret_cast<kldx::TirselCore*>(&log));
    EXPECT_FALSE(session.createInstance());
  }
  EXPECT_TRUE(log.contains("Failed to create an OpenXR Instance.\n"));
  LogCapture quiet;
  kldx::OpenXRSession probe(nullptr, nullptr);
  EXPECT_FALSE(probe.createInstance());
  EXPECT_TRUE(quiet.lines().empty());
}

}  // namespace
}  // namespace kldx_test

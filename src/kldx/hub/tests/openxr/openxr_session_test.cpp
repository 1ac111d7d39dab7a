// The headset session's set-up against a fake OpenXR runtime, and against
// the real loader on a machine without a runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fake_openxr_runtime.h"
#include "kldx/hub/openxr/openxr_session.h"
#include "render_log_capture.h"

namespace kldx_test {
namespace {

// These tests run a headset session's four set-up steps and compare what the runtime was asked
// for, what the session then holds and what reached the log. The fixture owns the fake runtime and
// publishes its address through the shared `fakeXr` pointer, while `kFakeXr` makes a session call
// the fake. A test first alters the runtime's fields, then sets up a session and reads the records
// back from the same object. The loader test at the end uses neither the fixture nor `kFakeXr`, so
// its sessions go to the real loader.
class OpenXRSessionTest : public ::testing::Test {
 protected:
  OpenXRSessionTest() { fakeXr = &runtime; }
  // `fakeXr` points into this object, so it is cleared before the runtime dies and no later test
  // can reach a dead one.
  ~OpenXRSessionTest() override { fakeXr = nullptr; }

  // A session that logs as one of a render core does.
  std::unique_ptr<kldx::OpenXRSession> makeSession() {
    // The null takes the place of the direct command wrapper that the frame loop tests pass: these
    // tests stop after set-up and submit no frame.
    return std::make_unique<kldx::OpenXRSession>(nullptr, std::make_unique<FakeHeadsetRendering>(), kFakeXr);
  }
  bool setUp(kldx::OpenXRSession& session) {
    // The order is fixed, and `&&` stops at the first step that fails, so the last line logged
    // comes from that step.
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
  EXPECT_FLOAT_EQ(session->depthNear, 20.0f);
  EXPECT_FLOAT_EQ(session->depthFar, 0.1f);
  EXPECT_EQ(runtime.actionSetName, "gameplay");
  EXPECT_EQ(runtime.actions, (std::vector<std::string>{"move_joystick 2", "hand_pose 2"}));
  // Compared as an ordered list: both thumbsticks before both grip poses, and right before left
  // within each pair.
  const std::vector<std::string> four{"/user/hand/right/input/thumbstick", "/user/hand/left/input/thumbstick",
                                      "/user/hand/right/input/grip/pose", "/user/hand/left/input/grip/pose"};
  ASSERT_EQ(runtime.bindings.size(), 3u);
  for (const char* profile : {"/interaction_profiles/oculus/touch_controller", "/interaction_profiles/valve/index_controller",
                              "/interaction_profiles/microsoft/motion_controller"}) {
    EXPECT_EQ(runtime.bindings[profile], four) << profile;
  }
  EXPECT_EQ(runtime.referenceSpaces, (std::vector<XrReferenceSpaceType>{XR_REFERENCE_SPACE_TYPE_LOCAL, XR_REFERENCE_SPACE_TYPE_VIEW}));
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
  EXPECT_EQ(session->swapchains->colour[1].images.size(), 3u);

  session->destroy();
  // The order is part of the check: children go before their parents, as destroying an OpenXR
  // parent also ends its children's handles. Hence actions precede their set, and the instance
  // comes last.
  EXPECT_EQ(runtime.destroyed, (std::vector<std::string>{"swapchain", "swapchain", "swapchain", "swapchain", "action",
                                                         "action", "action set", "space", "session", "instance"}));
}

TEST_F(OpenXRSessionTest, ColourFormatsInTheRuntimesOrder) {
  struct FormatCase {
    std::vector<int64_t> offered;
    int64_t colour;
  };
  // Between 29 and 91 the one offered first wins. In the fourth case 28 and 87 are offered before
  // 29 and still lose, because the sRGB search runs first over the whole offer. An offer of 40
  // alone matches neither list and gives 0.
  const FormatCase cases[] = {{{87, 40}, 87}, {{29, 91, 40}, 29}, {{91, 29, 40}, 91}, {{28, 87, 29, 40}, 29}, {{40}, 0}};
  for (const FormatCase& c : cases) {
    std::vector<int64_t> colour(c.offered.begin(), c.offered.end());
    int64_t chosen = kldx::chooseSwapchainFormat(colour, kldx::kXrSrgbColorFormats);
    // 0 means no match, so the UNORM list is consulted only when no sRGB format was offered.
    if (chosen == 0) chosen = kldx::chooseSwapchainFormat(colour, kldx::kXrUnormColorFormats);
    EXPECT_EQ(chosen, c.colour);
  }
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
  // Each case spoils one answer of an otherwise default runtime. The view count is tried on both
  // sides of 2, since it has to match exactly and more views are refused as well.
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
    // Assigning in place drops the previous case's fault and keeps the address that `fakeXr`
    // holds.
    runtime = FakeXrRuntime{};
    c.configure(runtime);
    LogCapture log;
    auto session = makeSession();
    EXPECT_FALSE(setUp(*session)) << c.name;
    // Earlier steps may log too, so only the last line is compared; an empty log gives an empty
    // string instead of calling `back()` on nothing.
    EXPECT_EQ(log.texts().empty() ? std::string() : log.texts().back(), c.message) << c.name;
  }
  // A failing requirements query is logged and the set-up goes on.
  runtime = FakeXrRuntime{};
  runtime.requirementsResult = XR_ERROR_RUNTIME_FAILURE;
  LogCapture log;
  auto session = makeSession();
  EXPECT_TRUE(setUp(*session));
  EXPECT_TRUE(log.contains("OpenXR Failed to retrieve D3D12 graphics requirements.\n"));
  // -2 is the value of `XR_ERROR_RUNTIME_FAILURE`, so the result's text is logged along with the
  // message.
  EXPECT_TRUE(log.contains("fake result -2\n"));
}

TEST_F(OpenXRSessionTest, AQuietProbeLogsNothing) {
  runtime.systemResult = XR_ERROR_FORM_FACTOR_UNAVAILABLE;
  LogCapture log;
  // The typed null selects the constructor that takes a core. Without a core the session stays
  // silent, though `initSystem` fails here just as in the "no headset" case above.
  kldx::OpenXRSession probe(nullptr, static_cast<kldx::TirselCore*>(nullptr), kFakeXr);
  EXPECT_TRUE(probe.createInstance());
  EXPECT_FALSE(probe.initSystem());
  EXPECT_EQ(probe.headsetName, "No Headset");
  EXPECT_TRUE(log.lines().empty());
}

// The loader's reports of the missing runtime reach the debug log as
// developer lines and nothing reaches standard error; the quiet probe adds
// nothing of its own.
TEST(OpenXRLoader, WithoutARuntimeTheInstanceFailsAndTheLoaderReportsToTheLog) {
  std::ostringstream terminal;
  // `rdbuf` returns the old buffer, which has to be put back before `terminal` goes out of scope,
  // or `std::cerr` would write to a destroyed buffer.
  std::streambuf* const terminalBuffer = std::cerr.rdbuf(terminal.rdbuf());
  LogCapture log;
  {
    // With no third argument the session uses its default entry points, which lead to the real
    // loader. The block destroys it while `std::cerr` is still diverted.
    kldx::OpenXRSession session(nullptr, std::make_unique<FakeHeadsetRendering>());
    EXPECT_FALSE(session.createInstance());
  }
  std::vector<LogLine> quietLines;
  {
    LogCapture quiet;
    kldx::OpenXRSession probe(nullptr, static_cast<kldx::TirselCore*>(nullptr));
    EXPECT_FALSE(probe.createInstance());
    // The lines are taken out here because `quiet` ends with the block and the checks come after
    // it.
    quietLines = quiet.take();
  }
  // Restored ahead of the `ASSERT` below, which returns from the test when it fails.
  std::cerr.rdbuf(terminalBuffer);
  EXPECT_EQ(terminal.str(), "");
  EXPECT_TRUE(log.contains("Failed to create an OpenXR Instance.\n"));
  // An empty list would let the loop below pass without checking a line.
  ASSERT_FALSE(quietLines.empty());
  for (const LogLine& line : quietLines) {
    EXPECT_EQ(line.level, kldx::LogDev) << line.text;
    // `rfind` with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(line.text.rfind("OpenXR loader: ", 0), 0u) << line.text;
  }
  // The prefix alone would also accept purely informational lines, so at least one has to carry
  // the error mark.
  EXPECT_TRUE(std::any_of(quietLines.begin(), quietLines.end(),
                          [](const LogLine& line) { return line.text.find("Error [") != std::string::npos; }));
}

}  // namespace
}  // namespace kldx_test

// The headset step of the application's frames on the program's renderer
// and the sample, over a fake OpenXR runtime: a session starts when the
// setting is switched on, brings the render settings in line with the
// headset before it hands frames over, and stops when the setting goes
// off; a start that fails says so and switches the setting off.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "fake_openxr_runtime.h"
#include "kldx/hub/openxr/openxr_session.h"
#include "kldx/d3d/render_device.h"
#include "props/app_props.h"
#include "props/scene_props.h"
#include "sample_scene_app_fixture.h"

namespace {

using kldx_test::FakeXrRuntime;
using kldx_test::fakeXr;
using kldx_test::kFakeXr;

XrEventDataBuffer headsetStateChange(XrSessionState state) {
  XrEventDataBuffer buffer{};
  auto& changed = reinterpret_cast<XrEventDataSessionStateChanged&>(buffer);
  changed.type = XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED;
  changed.state = state;
  return buffer;
}

bool depthReprojectionOption(CoreViewportRendering& renderer) {
  const kldx::Property* option = renderer.core().renderOptions->properties().find("xr_depth_reprojection");
  return option && option->value().asBool();
}

template <class Base>
class HeadsetTest : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (this->HasFatalFailure()) return;
    runtime.recommendedWidth = 100;
    runtime.recommendedHeight = 100;
    runtime.makeImages = [this](const XrSwapchainCreateInfo& info) {
      return kldx_test::makeFakeSwapchainImages(*this->renderer->core().devices[0]->device, info, keptImages);
    };
    fakeXr = &runtime;
    this->app->setHeadsetRuntime(kFakeXr);
  }
  void TearDown() override {
    this->app.reset();
    fakeXr = nullptr;
  }

  FakeXrRuntime runtime;
  std::vector<ComPtr<ID3D12Resource>> keptImages;
};

// On the sample, for sessions that render.
using HeadsetAppTest = HeadsetTest<SampleSceneAppTest>;
// Without a scene, for starts that fail and the probe.
using HeadsetStartTest = HeadsetTest<CoreRendererAppTest>;

TEST_F(HeadsetAppTest, AStereoSessionTakesTheHeadsetsSettingsBeforeItsFramesGoToTheHeadset) {
  AppProps& props = app->appProps();
  props.setHdrOn(true);
  props.setResolutionFilter(5);
  props.setXrResolutionMultiplier(1.5f);
  props.setXrRotationSnap(false);
  props.setVirtualReality(2);

  // The headset step on its own first: the sample's first frames at the
  // window's size would cost more than all the headset's frames.
  app->updateHeadset();
  kldx::OpenXRSession* session = app->headsetSession();
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(session->running);
  EXPECT_EQ(scene().dispatchSplitting, 2);
  EXPECT_TRUE(depthReprojectionOption(*renderer));
  EXPECT_FALSE(props.hdrOn());
  // A stored switch that the denoiser in use cannot serve stays off.
  props.setDenoiserChoice(1);
  props.setXrDepthReprojection(true);

  // The runtime makes the session ready: it begins, and this frame only
  // brings the settings in line, so nothing is waited for or submitted.
  runtime.events = {headsetStateChange(XR_SESSION_STATE_READY)};
  app->updateHeadset();
  ASSERT_TRUE(session->running);
  EXPECT_EQ(props.resolutionFilter(), 2);
  EXPECT_EQ(session->mode, 2);
  EXPECT_EQ(renderer->renderCameraPose().cameraType, 6);
  EXPECT_EQ(app->sceneProps().camType(), 6);
  EXPECT_FLOAT_EQ(session->resolutionMultiplier, 1.5f);
  EXPECT_FALSE(session->depthReprojection);
  EXPECT_FALSE(session->rotationSnap);
  EXPECT_TRUE(session->recalibrate);
  EXPECT_EQ(runtime.frameWaits, 0);
  // Both eyes side by side at the multiplier.
  EXPECT_EQ(renderer->core().renderWidth, 300);
  EXPECT_EQ(renderer->core().renderHeight, 150);

  // Nothing to change any more: the controllers are read and a frame is
  // waited for and begun.
  app->updateAndRenderFrame();
  EXPECT_EQ(runtime.frameWaits, 1);
  EXPECT_EQ(runtime.frameBegins, 1);
  EXPECT_EQ(runtime.syncs, 1);
  // The next frame hands the image over as one projection layer, both eyes
  // in it; the one after takes the eyes' field of view and distance.
  app->updateAndRenderFrame();
  EXPECT_EQ(runtime.frameWaits, 2);
  ASSERT_FALSE(runtime.frames.empty());
  EXPECT_EQ(runtime.frames.back().layers, std::vector<XrStructureType>{XR_TYPE_COMPOSITION_LAYER_PROJECTION});
  EXPECT_EQ(runtime.frames.back().views.size(), 2u);
  app->updateAndRenderFrame();
  const XrFovf& left = runtime.eyeFovs[0];
  const XrFovf& right = runtime.eyeFovs[1];
  EXPECT_NEAR(app->sceneProps().camFov(), (right.angleRight - left.angleLeft) * 57.29578, 1e-3);
  const kldx::Property* eyes = scene().renderCamera()->cameraProperties().find("stereoEyeDistance");
  ASSERT_NE(eyes, nullptr);
  EXPECT_NEAR(eyes->value().asFloat(), 0.06f / scene().metresPerUnit, 1e-4f);

  // Switched off: the next frame stops the session and puts the settings
  // it had changed back.
  props.setVirtualReality(0);
  app->updateAndRenderFrame();
  EXPECT_EQ(app->headsetSession(), nullptr);
  EXPECT_EQ(scene().dispatchSplitting, 0);
  EXPECT_FALSE(depthReprojectionOption(*renderer));
  EXPECT_NE(std::find(runtime.destroyed.begin(), runtime.destroyed.end(), "instance"), runtime.destroyed.end());
}

TEST_F(HeadsetAppTest, AMonoSessionRendersOneEyeAndTheRuntimeCanEndIt) {
  AppProps& props = app->appProps();
  props.setInteractiveResponsiveDesktop(true);
  runtime.recommendedWidth = 160;
  runtime.recommendedHeight = 128;
  props.setVirtualReality(1);
  app->updateHeadset();
  runtime.events = {headsetStateChange(XR_SESSION_STATE_READY)};
  app->updateHeadset();
  ASSERT_NE(app->headsetSession(), nullptr);
  // The status bar's headset box: the runtime's name and the session state.
  const std::optional<HeadsetStatus> status = app->headsetStatus();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->systemName, "Fake Headset");
  EXPECT_EQ(status->sessionState, XR_SESSION_STATE_READY);
  EXPECT_EQ(renderer->renderCameraPose().cameraType, 0);
  EXPECT_EQ(renderer->core().renderWidth, 160);
  EXPECT_EQ(renderer->core().renderHeight, 128);

  // The runtime leaves: the session stops and the setting goes off, with
  // the responsive-desktop splitting back.
  runtime.events = {headsetStateChange(XR_SESSION_STATE_EXITING)};
  app->updateAndRenderFrame();
  EXPECT_EQ(app->headsetSession(), nullptr);
  EXPECT_FALSE(app->headsetStatus().has_value());
  EXPECT_EQ(props.virtualReality(), 0);
  EXPECT_EQ(scene().dispatchSplitting, 1);
}

TEST_F(HeadsetStartTest, AStartThatFailsSaysWhyAndSwitchesTheSettingOff) {
  runtime.systemResult = XR_ERROR_FORM_FACTOR_UNAVAILABLE;
  app->appProps().setVirtualReality(2);
  testing::internal::CaptureStdout();
  app->updateAndRenderFrame();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(app->headsetSession(), nullptr);
  EXPECT_EQ(app->appProps().virtualReality(), 0);
  EXPECT_EQ(printed.rfind("Warning: <html>An error was encountered during OpenXR initialization.", 0), 0u) << printed;
  // The whole text: the runtimes' menu paths between the two sentences.
  const size_t start = printed.find("<html>"), end = printed.find("</html>");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(end + 7 - start, 426u);
  EXPECT_NE(printed.find("<b>SteamVR:</b> \"SteamVR\" app > \"Settings\" > \"OpenXR\" > \"Set SteamVR as OpenXR Runtime\".<br>"),
            std::string::npos);
  // The next frame does not try again.
  app->updateAndRenderFrame();
  EXPECT_EQ(app->headsetSession(), nullptr);
}

TEST_F(HeadsetStartTest, TheProbeNamesTheHeadsetForTelemetryOrFindsNone) {
  app->appProps().setTelemetryEnabled(true);
  runtime.systemName = "Probe Headset";
  EXPECT_TRUE(app->probeXrHeadset());
  EXPECT_EQ(app->sessionStartReport().hardware().headset_name(), "Probe Headset");
  // The probe's own instance is gone again.
  EXPECT_EQ(std::count(runtime.destroyed.begin(), runtime.destroyed.end(), "instance"), 1);

  runtime.instanceResult = XR_ERROR_RUNTIME_UNAVAILABLE;
  EXPECT_FALSE(app->probeXrHeadset());
}

}  // namespace

// The headset session's tick over the fake OpenXR runtime and software GPU
// images: the runtime's events, the thumbsticks moving and turning the
// camera by the cached speed and the frame time, the head moving it, and
// the rendered image reaching both eyes' swapchains.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "fake_openxr_runtime.h"
#include "kldx/device/resource_descs.h"
#include "kldx/hub/openxr/openxr_session.h"
#include "render_device_fixture.h"

namespace kldx_test {
namespace {

constexpr uint32_t kEyeWidth = 64;
constexpr uint32_t kEyeHeight = 8;

XrEventDataBuffer stateChange(XrSessionState state) {
  XrEventDataBuffer buffer{};
  auto& changed = reinterpret_cast<XrEventDataSessionStateChanged&>(buffer);
  changed.type = XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED;
  changed.state = state;
  return buffer;
}

XrEventDataBuffer instanceLoss() {
  XrEventDataBuffer buffer{};
  buffer.type = XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING;
  return buffer;
}

void expectNearVector(const KUtils::Vector& a, const KUtils::Vector& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-3f) << what;
}

class OpenXRFrameLoopTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    fakeXr = &runtime;
    runtime.formats = {28, 40};
    runtime.recommendedWidth = kEyeWidth;
    runtime.recommendedHeight = kEyeHeight;
    runtime.makeImages = [this](const XrSwapchainCreateInfo& info) {
      return makeFakeSwapchainImages(*d3dDevice, info, swapchainImages);
    };
    auto owned = std::make_unique<FakeHeadsetRendering>();
    rendering = owned.get();
    session = std::make_unique<kldx::OpenXRSession>(device().directWrapper.get(), std::move(owned), kFakeXr);
    session->clock = [this] { return now; };
    ASSERT_TRUE(session->createInstance() && session->initSystem() && session->createActions() &&
                session->createSession());
    session->startFrameTimer();
    runtime.events = {stateChange(XR_SESSION_STATE_READY)};
    ASSERT_EQ(session->handleEvents(), kldx::HeadsetEvents::Continue);
    ASSERT_TRUE(session->running);
  }
  void releaseAll() override {
    session.reset();
    // The last copies into the swapchains have ended.
    device().directWrapper->waitIdle();
    displayImage.reset();
    depthBuffer.reset();
    swapchainImages.clear();
    fakeXr = nullptr;
  }


  // The presented image: `width` × kEyeHeight texels, the left eye's half
  // (10, 20, 30, 40), the right's (50, 60, 70, 80); and a depth buffer of
  // 0.25 on the left and 0.75 on the right.
  void makeRenderedImages(uint32_t width) {
    std::vector<uint8_t> texels;
    std::vector<float> depths;
    for (uint32_t y = 0; y < kEyeHeight; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const bool left = x < kEyeWidth;
        texels.insert(texels.end(), left ? std::initializer_list<uint8_t>{10, 20, 30, 40}
                                         : std::initializer_list<uint8_t>{50, 60, 70, 80});
        depths.push_back(left ? 0.25f : 0.75f);
      }
    }
    const D3D12_RESOURCE_DESC desc = kldx::texture2DDesc(width, kEyeHeight, DXGI_FORMAT_R8G8B8A8_UNORM);
    const D3D12_HEAP_PROPERTIES heap = heapOf(D3D12_HEAP_TYPE_DEFAULT);
    ASSERT_EQ(d3dDevice->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST,
                                                 nullptr, IID_PPV_ARGS(displayImage.put())),
              S_OK);
    ComPtr<ID3D12Resource> staging;
    kldx::createBufferResource(staging, device(), texels.size(), D3D12_RESOURCE_FLAG_NONE,
                               D3D12_RESOURCE_STATE_GENERIC_READ, heapOf(D3D12_HEAP_TYPE_UPLOAD));
    kldx::fillBuffer(staging, texels.data(), texels.size());
    kldx::CommandWrapper& commands = *device().directWrapper;
    D3D12_TEXTURE_COPY_LOCATION to{};
    to.pResource = displayImage.get();
    to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION from{};
    from.pResource = staging.get();
    from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    from.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, width, kEyeHeight, 1, width * 4};
    commands.list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    commands.transition(displayImage, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);

    const size_t depthBytes = depths.size() * sizeof(float);
    ComPtr<ID3D12Resource> depthStaging;
    kldx::createBufferResource(depthStaging, device(), depthBytes, D3D12_RESOURCE_FLAG_NONE,
                               D3D12_RESOURCE_STATE_GENERIC_READ, heapOf(D3D12_HEAP_TYPE_UPLOAD));
    kldx::fillBuffer(depthStaging, depths.data(), depthBytes);
    kldx::createBufferResource(depthBuffer, device(), depthBytes, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                               D3D12_RESOURCE_STATE_COPY_DEST, heapOf(D3D12_HEAP_TYPE_DEFAULT));
    commands.list()->CopyBufferRegion(depthBuffer.get(), 0, depthStaging.get(), 0, depthBytes);
    commands.transition(depthBuffer, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    commands.execute();
    commands.waitIdle();
    rendering->image = displayImage.get();
    rendering->depth = depthBuffer.get();
    rendering->width = static_cast<int32_t>(width);
  }

  // The first layer of a swapchain image as bytes, row after row.
  std::vector<uint8_t> readImage(ID3D12Resource* texture, D3D12_RESOURCE_STATES state) {
    const D3D12_RESOURCE_DESC desc = texture->GetDesc();
    const auto width = static_cast<uint32_t>(desc.Width);
    const size_t bytes = size_t{width} * 4 * desc.Height;
    kldx::GPUResourceRef readback;
    device().readbackMemory.newBufferResource(readback, kldx::MemoryTier::Temp0, bytes, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                              D3D12_RESOURCE_STATE_COPY_DEST, "Read back", nullptr);
    kldx::CommandWrapper& commands = *device().directWrapper;
    commands.transition(texture, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
    D3D12_TEXTURE_COPY_LOCATION to{};
    to.pResource = readback.getResource().get();
    to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    to.PlacedFootprint.Footprint = {desc.Format == DXGI_FORMAT_D32_FLOAT ? DXGI_FORMAT_R32_FLOAT : desc.Format, width,
                                    desc.Height, 1, width * 4};
    D3D12_TEXTURE_COPY_LOCATION from{};
    from.pResource = texture;
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    commands.list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    commands.transition(texture, D3D12_RESOURCE_STATE_COPY_SOURCE, state);
    commands.execute();
    commands.waitIdle();
    std::vector<uint8_t> out(bytes);
    kldx::readBuffer(out.data(), readback.getResource(), bytes);
    return out;
  }

  // One application tick.
  void tick() {
    session->pollInput();
    session->endFrame();
    session->beginFrame();
  }

  FakeXrRuntime runtime;
  FakeHeadsetRendering* rendering = nullptr;
  std::unique_ptr<kldx::OpenXRSession> session;
  std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
  ComPtr<ID3D12Resource> displayImage;
  ComPtr<ID3D12Resource> depthBuffer;
  std::vector<ComPtr<ID3D12Resource>> swapchainImages;
};

// In stereo each eye's half of the image goes into its own colour
// swapchain and the depth into its depth swapchain, and the frame ends with
// one projection layer of both views at the predicted time.
TEST_F(OpenXRFrameLoopTest, AStereoFrameHandsEachEyeItsHalfAndEndsWithOneProjectionLayer) {
  session->mode = 2;
  makeRenderedImages(2 * kEyeWidth);
  tick();  // begins the first frame
  tick();  // ends it with the image, begins the next
  ASSERT_EQ(runtime.frames.size(), 2u);
  const FakeXrRuntime::SubmittedFrame& frame = runtime.frames.back();
  EXPECT_EQ(frame.displayTime, 1000);
  EXPECT_EQ(frame.blendMode, XR_ENVIRONMENT_BLEND_MODE_OPAQUE);
  ASSERT_EQ(frame.layers, (std::vector<XrStructureType>{XR_TYPE_COMPOSITION_LAYER_PROJECTION}));
  ASSERT_EQ(frame.views.size(), 2u);
  const kldx::OpenXRSession::SwapchainRecord& chains = *session->swapchains;
  for (size_t v = 0; v < 2; ++v) {
    EXPECT_EQ(frame.views[v].colour, chains.colour[v].handle) << v;
    EXPECT_EQ(frame.views[v].depth, chains.depth[v].handle) << v;
    EXPECT_EQ(frame.views[v].rect.extent.width, static_cast<int32_t>(kEyeWidth)) << v;
    EXPECT_FLOAT_EQ(frame.views[v].pose.position.x, runtime.eyePoses[v].position.x) << v;
    EXPECT_EQ(runtime.acquired[chains.colour[v].handle], 1) << v;
    EXPECT_EQ(runtime.released[chains.colour[v].handle], 1) << v;
    EXPECT_EQ(runtime.released[chains.depth[v].handle], 1) << v;
    // Image 0 of each swapchain was the one acquired.
    const std::vector<uint8_t> colour =
        readImage(chains.colour[v].images[0].texture, D3D12_RESOURCE_STATE_RENDER_TARGET);
    const uint8_t first = v == 0 ? 10 : 50;
    EXPECT_EQ(colour[0], first) << v;
    EXPECT_EQ(colour[colour.size() - 1], first + 30) << v;
    const std::vector<uint8_t> depth = readImage(chains.depth[v].images[0].texture, D3D12_RESOURCE_STATE_DEPTH_WRITE);
    float d = 0.0f;
    std::memcpy(&d, depth.data(), sizeof d);
    EXPECT_FLOAT_EQ(d, v == 0 ? 0.25f : 0.75f) << v;
  }
  // The views' angles and positions reach the session and the lenses.
  EXPECT_FLOAT_EQ(session->horizontalFov, 1.6f);
  EXPECT_FLOAT_EQ(session->verticalFov, 1.5f);
  EXPECT_NEAR(session->eyeDistance, 6.0f, 1e-4f);
  // Each eye is wider on its outer side, so their images shift apart.
  EXPECT_LT(rendering->lenses[0].horizontalShift, 0.0f);
  EXPECT_GT(rendering->lenses[1].horizontalShift, 0.0f);
  EXPECT_FALSE(session->recalibrate);
}

// A quad shows the first eye's image alone; a frame the runtime does not
// want rendered ends with no layer, and a missing image ends no frame.
TEST_F(OpenXRFrameLoopTest, AQuadFrameUsesTheFirstViewAloneAndAFrameNotToRenderHasNoLayer) {
  makeRenderedImages(kEyeWidth);
  tick();
  tick();
  ASSERT_EQ(runtime.frames.size(), 2u);
  const FakeXrRuntime::SubmittedFrame& quad = runtime.frames.back();
  ASSERT_EQ(quad.layers, (std::vector<XrStructureType>{XR_TYPE_COMPOSITION_LAYER_QUAD}));
  const kldx::OpenXRSession::SwapchainRecord& chains = *session->swapchains;
  EXPECT_EQ(quad.views[0].colour, chains.colour[0].handle);
  EXPECT_EQ(runtime.acquired[chains.colour[1].handle], 0);
  const float width = 2.0f * std::tan(0.8f) * 100.0f;
  EXPECT_NEAR(quad.quadSize.width, width, 1e-3f);
  EXPECT_NEAR(quad.quadSize.height, width / (64.0f / 8.0f), 1e-3f);
  EXPECT_FLOAT_EQ(quad.views[0].pose.position.z, -100.0f);

  runtime.shouldRender = false;
  tick();
  tick();
  ASSERT_EQ(runtime.frames.size(), 4u);
  EXPECT_TRUE(runtime.frames.back().layers.empty());

  rendering->image = nullptr;
  tick();
  EXPECT_EQ(runtime.frames.size(), 4u);
}

// The left stick moves the camera along its level frame by the cached move
// speed times the time since the frame began, in scene units.
TEST_F(OpenXRFrameLoopTest, TheLeftStickMovesTheCameraBySpeedTimesTheFrameTime) {
  struct LeftStickCase {
    const char* name;
    bool zUp;
    KUtils::Matrix camera;
    XrVector2f stick;
    KUtils::Vector moved;
  };
  // A Z-up camera looking along +y: right x, up z, back -y.
  const KUtils::Matrix zUpCamera{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  const KUtils::Matrix yawed{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};  // Y-up, looking along -x
  const LeftStickCase cases[] = {
      {"forward, Y up", false, KUtils::Matrix::identity(), {0, 1}, {0, 0, -50}},
      {"right, Y up", false, KUtils::Matrix::identity(), {1, 0}, {50, 0, 0}},
      {"forward, turned", false, yawed, {0, 1}, {-50, 0, 0}},
      {"half forward, Z up", true, zUpCamera, {0, 0.5f}, {0, 25, 0}},
  };
  runtime.shouldRender = false;
  runtime.sticksActive = {true, false};
  for (const LeftStickCase& c : cases) {
    rendering->upZ = c.zUp;
    rendering->transform = {c.camera, {1, 2, 3}};
    session->beginFrame();
    now += std::chrono::milliseconds(250);
    runtime.sticks[0] = c.stick;
    session->pollInput();
    // 2 m/s for a quarter of a second at 0.01 m per unit.
    expectNearVector(rendering->transform.offset - KUtils::Vector{1, 2, 3}, c.moved, c.name);
    EXPECT_EQ(rendering->transform.m, c.camera) << c.name;
  }
  // An inactive stick moves nothing.
  runtime.sticksActive = {false, false};
  const int32_t restarts = rendering->restarts;
  session->pollInput();
  EXPECT_EQ(rendering->restarts, restarts);
}

// The right stick has a dead zone of 0.5; with snapping it turns once per
// push until it comes back to the centre, without it by the time and the
// field of view; its y moves the camera down the up axis in a Y-up scene.
TEST_F(OpenXRFrameLoopTest, TheRightStickSnapsOncePerPushAndRisesAlongTheUpAxis) {
  EXPECT_FLOAT_EQ(kldx::remapRightStick(0.75f), 0.5f);
  EXPECT_FLOAT_EQ(kldx::remapRightStick(-0.6f), -0.2f);
  EXPECT_FLOAT_EQ(kldx::remapRightStick(0.4f), 0.0f);
  runtime.shouldRender = false;
  runtime.sticksActive = {false, true};
  session->beginFrame();
  for (const float x : {0.9f, 0.9f, 0.3f, -0.8f}) {
    runtime.sticks[1] = {x, 0};
    session->pollInput();
  }
  // Back in the dead zone the latch lets go.
  EXPECT_EQ(rendering->turns, (std::vector<float>{45.0f, -45.0f}));

  session->rotationSnap = false;
  session->horizontalFov = 1.6f;
  rendering->turns.clear();
  session->beginFrame();
  now += std::chrono::milliseconds(500);
  runtime.sticks[1] = {0.75f, 0.75f};
  const KUtils::Vector before = rendering->transform.offset;
  session->pollInput();
  ASSERT_EQ(rendering->turns.size(), 1u);
  EXPECT_NEAR(rendering->turns[0], 0.5f * 0.5f * 1.6f * 180.0f / 3.14159265f * 0.5f, 1e-3f);
  // y' 0.5 for half a second at 2 m/s: 0.5 m, down in a Y-up scene.
  expectNearVector(rendering->transform.offset - before, {0, -50, 0}, "rise");
}

// The first frame takes the head as its reference; then the head's move
// since the last frame moves the camera, its roll becomes the camera's.
TEST_F(OpenXRFrameLoopTest, TheHeadsMoveSinceTheLastFrameMovesTheCameraAndItsRollIsKept) {
  makeRenderedImages(kEyeWidth);
  rendering->transform = {KUtils::Matrix::identity(), {5, 0, 0}};
  session->beginFrame();
  expectNearVector(rendering->transform.offset, {5, 0, 0}, "recalibrated");
  session->endFrame();

  // The head steps 0.5 m forward and rolls 10 degrees about its view axis.
  const float half = 10.0f * 3.14159265f / 360.0f;
  for (XrPosef& eye : runtime.eyePoses) {
    eye.position.z -= 0.5f;
    eye.orientation = {0, 0, std::sin(half), std::cos(half)};
  }
  session->beginFrame();
  expectNearVector(rendering->transform.offset, {5, 0, -50}, "stepped");
  ASSERT_FALSE(rendering->rolls.empty());
  EXPECT_NEAR(rendering->rolls.back(), 10.0f, 1e-3f);
  expectNearVector(rendering->transform.m.c0, {std::cos(2 * half), std::sin(2 * half), 0}, "rolled right axis");
}

// A pose in a Z-up scene: the head's axes and position re-expressed with
// (x, y, z) as (x, -z, y), in scene units.
TEST(OpenXRPose, AZUpSceneSeesTheHeadLookingAlongY) {
  const XrPosef ahead{{0, 0, 0, 1}, {0.1f, 1.5f, -2.0f}};
  const KUtils::Transform yUp = kldx::OpenXRSession::poseToTransform(ahead, false, 0.01f);
  expectNearVector(yUp.offset, {10, 150, -200}, "Y-up position");
  expectNearVector(yUp.m.c2, {0, 0, 1}, "Y-up back axis");
  const KUtils::Transform zUp = kldx::OpenXRSession::poseToTransform(ahead, true, 0.01f);
  expectNearVector(zUp.offset, {10, 200, 150}, "Z-up position");
  expectNearVector(zUp.m.c1, {0, 0, 1}, "Z-up up axis");
  expectNearVector(zUp.m.c2, {0, -1, 0}, "Z-up back axis");
  // A quarter turn to the left about the up axis: the right axis points back.
  const float s = std::sqrt(0.5f);
  const KUtils::Transform turned = kldx::OpenXRSession::poseToTransform({{0, s, 0, s}, {0, 0, 0}}, false, 1.0f);
  expectNearVector(turned.m.c0, {0, 0, -1}, "turned right axis");
}

// The lens of a symmetric eye is unshifted with its own angle; an eye wider
// on one side is shifted by 0.5 - a.
TEST(OpenXRPose, EyeLensesFromTheViewAngles) {
  const kldx::StereoEyeLens even = kldx::headsetEyeLens({-0.785398f, 0.785398f, 0.785398f, -0.785398f});
  EXPECT_NEAR(even.horizontalShift, 0.0f, 1e-5f);
  EXPECT_NEAR(even.verticalShift, 0.0f, 1e-5f);
  EXPECT_NEAR(even.horizontalFov, 1.570796f, 1e-5f);
  const kldx::StereoEyeLens left = kldx::headsetEyeLens({-0.8f, 0.7f, 0.75f, -0.75f});
  // a = cos R sin L / sin(L + R).
  const float a = std::cos(0.7f) * std::sin(0.8f) / std::sin(1.5f);
  EXPECT_NEAR(left.horizontalShift, 0.5f - a, 1e-5f);
  EXPECT_NEAR(left.horizontalFov, 2.0f * std::atan(0.5f / (a / std::tan(0.8f))), 1e-5f);
}

// A ready session begins with the stereo views; a stopping one ends;
// exiting or being lost asks the application to stop once the queue is
// read, and a lost instance at once.
TEST_F(OpenXRFrameLoopTest, SessionStateChangesBeginEndAndStopTheSession) {
  EXPECT_EQ(runtime.begunSessions, (std::vector<XrViewConfigurationType>{XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO}));
  runtime.events = {stateChange(XR_SESSION_STATE_FOCUSED), stateChange(XR_SESSION_STATE_STOPPING)};
  EXPECT_EQ(session->handleEvents(), kldx::HeadsetEvents::Continue);
  EXPECT_FALSE(session->running);
  EXPECT_EQ(runtime.endedSessions, 1);
  EXPECT_EQ(session->sessionState, XR_SESSION_STATE_STOPPING);

  for (const XrSessionState state : {XR_SESSION_STATE_EXITING, XR_SESSION_STATE_LOSS_PENDING}) {
    runtime.events = {stateChange(state), stateChange(XR_SESSION_STATE_IDLE)};
    EXPECT_EQ(session->handleEvents(), kldx::HeadsetEvents::Stop) << state;
    EXPECT_TRUE(runtime.events.empty()) << state;
  }
  runtime.events = {instanceLoss(), stateChange(XR_SESSION_STATE_READY)};
  EXPECT_EQ(session->handleEvents(), kldx::HeadsetEvents::Stop);
  EXPECT_EQ(runtime.events.size(), 1u);

  // A session the runtime will not begin does not run.
  runtime.beginSessionResult = XR_ERROR_SESSION_NOT_READY;
  runtime.events = {stateChange(XR_SESSION_STATE_READY)};
  session->handleEvents();
  EXPECT_FALSE(session->running);
}

}  // namespace
}  // namespace kldx_test

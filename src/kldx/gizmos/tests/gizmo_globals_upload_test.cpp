/*
 * Checks how the gizmo constants travel from the manager to two devices: through each device's
 * upload buffer and a recorded copy into the buffer the shaders read. The fixture creates both
 * buffers per device and hands them to the fake scene, from which the manager fetches its targets.
 * The copy is only recorded at first, so a test runs the device's command list before it looks at
 * the result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_manipulated_scene.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/gizmos/gizmo_manager.h"
#include "render_device_fixture.h"

namespace {

// Two adapters, each with the scene's pair of gizmo constant buffers.
class GizmoGlobalsUploadTest : public kldx_test::RenderDeviceTest {
 protected:
  std::vector<gpu::AdapterConfig> moreAdapters() const override { return {gpu::AdapterConfig{}}; }

  void SetUp() override {
    // The base set-up comes first because the loop needs its devices.
    kldx_test::RenderDeviceTest::SetUp();
    for (const auto& d : devices) {
      kldx::GizmoGlobalsTarget target;
      // Direct3D 12 requires buffers in an upload heap to start in the generic read state.
      kldx::createBufferResource(target.upload, *d, kldx::kGizmoGlobalsBufferSize, D3D12_RESOURCE_FLAG_NONE,
                                 D3D12_RESOURCE_STATE_GENERIC_READ,
                                 kldx::heapProperties(D3D12_HEAP_TYPE_UPLOAD, d->nodeMask));
      kldx::createBufferResource(target.gpu, *d, kldx::kGizmoGlobalsBufferSize, D3D12_RESOURCE_FLAG_NONE,
                                 D3D12_RESOURCE_STATE_GENERIC_READ,
                                 kldx::heapProperties(D3D12_HEAP_TYPE_DEFAULT, d->nodeMask));
      ASSERT_TRUE(target.upload && target.gpu);
      target.commands = d->directWrapper.get();
      scene.targets.push_back(target);
    }
  }
  void releaseAll() override { scene.targets.clear(); }

  // The shader copy of device `i` after its recorded work ran.
  kldx::GizmoGlobals shaderCopy(size_t i) {
    // The order matters: submit the recorded copy, wait until the GPU is done, then read back.
    // Reading earlier could return the old contents.
    device(i).directWrapper->execute();
    device(i).directWrapper->waitIdle();
    const std::vector<uint8_t> bytes = readBack(device(i), scene.targets[i].gpu.get(), sizeof(kldx::GizmoGlobals));
    kldx::GizmoGlobals g;
    std::memcpy(&g, bytes.data(), sizeof g);
    return g;
  }

  kldx_test::FakeManipulatedScene scene;
  kldx::GizmoManager manager{scene};
};

// Compared field by field so that a failure names the value that differs.
void expectSameGlobals(const kldx::GizmoGlobals& a, const kldx::GizmoGlobals& b) {
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.hoveredInstance, b.hoveredInstance);
  EXPECT_EQ(a.marqueeX0, b.marqueeX0);
  EXPECT_EQ(a.marqueeY1, b.marqueeY1);
  EXPECT_EQ(a.highlightColorA, b.highlightColorA);
  EXPECT_EQ(a.highlightColorB, b.highlightColorB);
  EXPECT_EQ(a.neutralColor, b.neutralColor);
}

TEST_F(GizmoGlobalsUploadTest, EveryDeviceGetsTheConstantsInItsShaderCopy) {
  ASSERT_EQ(devices.size(), 2u);
  kldx::GizmoSettings s;
  s.tool = kldx::kToolPick;
  s.highlightColorB = {0.5f, 0.25f, 0.125f, 1.0f};
  manager.setHoveredInstance(42);
  // There is no updateGlobals call in this test, so the upload must already be recorded when
  // setSettings returns.
  manager.setSettings(s);
  const kldx::GizmoGlobals expected = manager.buildGlobals();
  EXPECT_EQ(expected.flags, 1 | 2 | 8 | 16);
  for (size_t i = 0; i < devices.size(); ++i) expectSameGlobals(shaderCopy(i), expected);
}

TEST_F(GizmoGlobalsUploadTest, AFailedMapIsReportedAndTheNextDeviceStillUploads) {
  kldx_test::LogCapture log;
  // Only the first map fails, which is that of the first device.
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::Map, 1, E_OUTOFMEMORY);
  manager.setHoveredInstance(7);
  manager.updateGlobals();
  bool reported = false;
  for (const std::string& line : log.texts()) {
    // The expected text contains a source line number, so it has to follow whenever the reporting
    // line in kldx::fillBuffer moves.
    reported = reported || line.find("at kldx::fillBuffer:254") != std::string::npos;
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(gpu::testing::takeMessages(d3dDevice.get()).size(), 1u);  // the injected failure
  // Zero can only mean an untouched buffer here, as an upload would have brought 7.
  EXPECT_EQ(shaderCopy(0).hoveredInstance, 0);  // never written
  EXPECT_EQ(shaderCopy(1).hoveredInstance, 7);
}

TEST_F(GizmoGlobalsUploadTest, ADeviceWithoutItsUploadBufferIsAPointerError) {
  // The second target is the broken one, so the first has been handled by the time the error is
  // raised.
  scene.targets[1].upload.reset();
  try {
    manager.updateGlobals();
    FAIL() << "no error raised";
  } catch (const kldx::HrException& e) {
    EXPECT_EQ(e.result(), static_cast<uint32_t>(E_POINTER));
  }
  // The first device was still written.
  EXPECT_EQ(shaderCopy(0).hoveredInstance, -1);
}

}  // namespace

// The hub's start-up builds every device pass from its own program: no
// pipeline creation is refused and nothing is reported on the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub_fixture.h"
#include "kldx/d3d/device_passes.h"
#include "kldx/d3d/render_device.h"

namespace {

using kldx_test::HubTest;

size_t linesContaining(const std::vector<std::string>& lines, const std::string& text) {
  size_t count = 0;
  for (const std::string& line : lines) count += line.find(text) != std::string::npos;
  return count;
}

TEST_F(HubTest, EveryDevicePassStartsWithItsProgramAndNoErrorLines) {
  // One adapter of two nodes and a second adapter: both kinds of record.
  gpu::AdapterConfig second;
  second.luid = {2, 0};
  makeDevices({adapter(0x10DE, L"Linked", 2), second});
  makeHub(kldx_test::fakeServices(events));
  ASSERT_GE(devices().size(), 2u);
  for (const kldx::RenderDevice* device : devices()) {
    for (size_t p = 0; p < kldx::kDevicePassCount; ++p) {
      EXPECT_TRUE(device->passes.generic[p].pipelineState())
          << kldx::devicePassName(static_cast<kldx::DevicePass>(p));
    }
  }
  const std::vector<std::string> lines = log.texts();
  EXPECT_EQ(linesContaining(lines, "ComputeShaderPass::init"), 0u);
  EXPECT_EQ(linesContaining(lines, "The parameter is incorrect"), 0u);
  EXPECT_EQ(linesContaining(lines, "Creating the pipelines of device"), 0u);
}

}  // namespace

#pragma once
// A hub and a render core made with the program's own neighbours, on one
// software adapter, rendering at one size with the interactive denoiser.
#include <memory>
#include <utility>
#include <vector>

#include "hub_fixture.h"
#include "kldx/wiring/default_services.h"
#include "kldx/hub/core/tirsel_core.h"

namespace kldx_test {

class ProgramCoreTest : public HubTest {
 protected:
  void TearDown() override {
    core.reset();
    HubTest::TearDown();
  }

  // On `adapters` software adapters. The core stays null when it could not
  // be made or sized.
  void makeProgramCore(int32_t width, int32_t height, size_t adapters = 1) {
    makeDevices(std::vector<gpu::AdapterConfig>(adapters, adapter(0x10DE, L"Software GPU")));
    makeCoreOn({}, width, height);
  }

  // The hub on the devices made so far, `queue` its first device's direct
  // queue when given, and the core on it.
  void makeCoreOn(ComPtr<ID3D12CommandQueue> queue, int32_t width, int32_t height) {
    makeHub(kldx::defaultHubServices(), std::move(queue));
    std::unique_ptr<kldx::CoreRendering> made = hub->createCore(width, height, true);
    core.reset(dynamic_cast<kldx::TirselCore*>(made.release()));
    ASSERT_TRUE(core);
    kldx::OutputSettings settings;
    settings.width = settings.renderWidth = width;
    settings.height = settings.renderHeight = height;
    settings.denoiserMode = 1;
    if (!core->applyOutputSettings(settings)) core.reset();
    ASSERT_TRUE(core);
  }

  std::unique_ptr<kldx::TirselCore> core;
};

}  // namespace kldx_test

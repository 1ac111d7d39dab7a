#pragma once
// A render core of 640 × 360 on a hub of software adapters, with the least
// scene, post-processing and image textures.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_support.h"
#include "hub_fixture.h"
#include "kldx/hub/core/tirsel_core.h"

namespace kldx_test {

using kldx::TirselCore;

class CoreTest : public HubTest {
 protected:
  void TearDown() override {
    core.reset();
    HubTest::TearDown();
  }

  // A hub over `adapterCount` NVIDIA adapters and a core of 640 × 360 on it.
  void makeCore(int adapterCount = 1, LeastScene::Variant scene = LeastScene::Variant::Working) {
    std::vector<gpu::AdapterConfig> adapters;
    for (int i = 0; i < adapterCount; ++i) adapters.push_back(adapter(0x10DE, L"Software GPU"));
    makeCoreOn(std::move(adapters), scene);
  }

  void makeCoreOn(std::vector<gpu::AdapterConfig> adapters, LeastScene::Variant scene = LeastScene::Variant::Working) {
    makeDevices(std::move(adapters));
    kldx::HubServices services = fakeServices(events);
    services.makeCore = [this, scene](int32_t width, int32_t height, kldx::TirselHub& hub, bool postProcessing) {
      kldx::CoreServices coreServices;
      coreServices.makeScene = [this, scene](kldx::TirselHub::Data& data) {
        auto made = std::make_unique<LeastScene>(data.devices, scene);
        leastScene = made.get();
        return made;
      };
      coreServices.makePostProcess = [this](int32_t flag) {
        auto made = std::make_unique<LeastPostProcessing>(flag, 12);
        made->device = devices().front();
        leastPost = made.get();
        ++postProcessesMade;
        return made;
      };
      coreServices.textures = &textures;
      coreServices.updateTextureResidency = [this](const kldx::TextureResidencyRequest& request) {
        residencyRequests.push_back(request);
        return std::exchange(residencyOutcome, {});
      };
      coreServices.mergeTextureFeedback = [this](bool reset, const kldx::TextureFeedbackReadback& feedback) {
        textureFeedback.push_back({reset, feedback.sourceId, feedback.valueCount, residencyRequests.size()});
      };
      coreServices.waitForQueuedTextures = [this] { ++textureWaits; };
      return std::make_unique<TirselCore>(width, height, hub.data(), postProcessing ? 1 : 0, std::move(coreServices));
    };
    // The test's own registry: a core declares its options in its hub's.
    makeHub(std::move(services));
    std::unique_ptr<kldx::CoreRendering> made = hub->createCore(640, 360, true);
    core.reset(dynamic_cast<TirselCore*>(made.release()));
    ASSERT_TRUE(core);
  }

  // A core on `adapterCount` adapters rendering `size` × `size` with the
  // interactive denoiser alone, which needs no vendor back-end.
  void makeSquareCore(int adapterCount, int32_t size) {
    makeCore(adapterCount);
    ASSERT_TRUE(core->applyOutputSettings(squareOutputs(size, 1)));
  }

  // The same core tracing the room.
  void makeRoomCore(int adapterCount, int32_t size) {
    makeSquareCore(adapterCount, size);
    if (HasFatalFailure()) return;
    leastScene->addRoom();
  }

  kldx::Property& rendererOption(const char* key) { return *core->renderOptions->properties().find(key); }

  void setString(const char* key, const char* text) {
    rendererOption(key).setValue(kldx::Variant(KUtils::CharString(text)));
  }

  std::string text(const char* key) { return textOf(rendererOption(key)); }

  kldx::Property& postOption(const char* key) { return *core->postProcessOptions->properties().find(key); }

  static std::string textOf(const kldx::Property& property) {
    const char* p = property.value().asString().ptr();
    return p ? p : "";
  }

  void clearFlags() {
    core->optionsChanged = core->lightCacheChanged = core->rtxdiChanged = false;
    core->environmentChanged = core->importanceMapDirty = core->postProcessChanged = false;
  }

  LeastImageTextures textures{{{"sky.hdr", 7}, {"plate.png", 3}}};
  LeastScene* leastScene = nullptr;
  LeastPostProcessing* leastPost = nullptr;
  int32_t postProcessesMade = 0;
  // What the frames asked of the texture residency pass, and what the next
  // pass reports (then nothing).
  std::vector<kldx::TextureResidencyRequest> residencyRequests;
  kldx::TextureResidencyOutcome residencyOutcome;
  // The mip feedback handed over, with the residency passes that ran before
  // it, and the waits for queued textures.
  struct FeedbackHandOver {
    bool reset;
    uint32_t sourceId;
    uint32_t valueCount;
    size_t passesBefore;
    bool operator==(const FeedbackHandOver&) const = default;
  };
  std::vector<FeedbackHandOver> textureFeedback;
  int32_t textureWaits = 0;
  std::unique_ptr<TirselCore> core;
};

}  // namespace kldx_test

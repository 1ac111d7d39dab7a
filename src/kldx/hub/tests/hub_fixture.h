/*
 * Lets a test build a real hub on configured adapters while its scatter runtime, textures, shading
 * graphs and materials only write lines to a shared log. A test calls makeDevices first, then
 * makeHub with the result of fakeServices, and compares the positions of the logged events
 * afterwards. The fakes and the factories that make them hold the log by reference, so it has to
 * outlive the hub. TearDown destroys the hub before it counts GPU objects, since the hub's own
 * objects would otherwise be counted too.
 */
#pragma once
// A render hub over software GPU adapters, with fakes of the managers that
// record what happens to them. Every test ends with the hub gone and no GPU
// object of its devices alive.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gpu/adapter_config.h"
#include "gpu/dxgi.h"
#include "gpu/kernels.h"
#include "gpu/testing.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/device_passes.h"
#include "kldx/hub/tirsel_hub.h"
#include "node_types_fake.h"
#include "props/kldx_property_desc.h"
#include "render_log_capture.h"
#include "vendor/kits.h"

namespace kldx_test {

// What happened, in order, across threads.
class EventLog {
 public:
  // The order of entries is the order in which callers got the lock, so positions can be compared
  // even for events from different threads.
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Returns a copy made under the lock, so a test can search it while other threads still add.
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

class FakeScatter final : public kldx::ScatterRuntime {
 public:
  explicit FakeScatter(EventLog& log) : log_(log) { log_.add("scatter started"); }
  ~FakeScatter() override { log_.add("scatter stopped"); }

 private:
  EventLog& log_;
};

class FakeTextures final : public kldx::TextureLibrary {
 public:
  explicit FakeTextures(EventLog& log) : log_(log) { log_.add("textures made"); }
  ~FakeTextures() override { log_.add("textures freed"); }
  kldx::ProfileTextureStore* profileTextures() override { return nullptr; }

 private:
  EventLog& log_;
};

class FakeShadingGraphs final : public kldx::ShadingGraphs {
 public:
  FakeShadingGraphs(EventLog& log, int32_t nodeTypeCount) : log_(log), types_(nodeTypeCount) {
    log_.add("shading graphs made");
  }
  ~FakeShadingGraphs() override { log_.add("shading graphs freed"); }
  const kldx::NodeTypeCallables& nodeTypes() const override { return types_; }
  // Notes only whether the pointer was null; the pointer itself is not kept.
  void setTextures(kldx::TextureLibrary* textures) override {
    log_.add(textures ? "shading graphs given textures" : "shading graphs given no textures");
  }

 private:
  EventLog& log_;
  FakeNodeTypes types_;
};

class FakeMaterials final : public kldx::MaterialLibrary {
 public:
  explicit FakeMaterials(EventLog& log) : log_(log) { log_.add("materials made"); }
  ~FakeMaterials() override { log_.add("materials freed"); }
  void setRendererOptions(kldx::PropertyList*) override {}
  void updateAnimatedMaterials() override {}

 private:
  EventLog& log_;
};

// Every neighbour as a recording fake.
inline kldx::HubServices fakeServices(EventLog& log, int32_t nodeTypeCount = 2) {
  kldx::HubServices services;
  // Captures the log by reference, as the factories below do, so the returned services must not be
  // used after the log is gone.
  services.startScatter = [&log] { return std::make_unique<FakeScatter>(log); };
  services.declareMoreObjectKinds = [&log](kldx::PropertyDescriptionsManager&) { log.add("object kinds declared"); };
  services.initTextureMainInputTable = [&log] { log.add("main inputs filled"); };
  // The node type count is captured by copy because the parameter no longer exists when the hub
  // calls this factory.
  services.makeShadingGraphs = [&log, nodeTypeCount](const kldx::DeviceTable& devices, PluginManager* plugins,
                                                     KUtils::ThreadManager* threads) {
    // EXPECT rather than ASSERT: a failing ASSERT returns without a value, which a lambda that
    // returns a pointer cannot do.
    EXPECT_FALSE(devices.empty());
    EXPECT_TRUE(plugins);
    EXPECT_TRUE(threads);
    return std::make_unique<FakeShadingGraphs>(log, nodeTypeCount);
  };
  services.makeTextures = [&log](const kldx::DeviceTable& devices, KUtils::ThreadManager* threads) {
    EXPECT_FALSE(devices.empty());
    EXPECT_TRUE(threads);
    return std::make_unique<FakeTextures>(log);
  };
  services.makeMaterials = [&log](const kldx::DeviceTable&, KUtils::StringPool&, kldx::TextureLibrary* textures,
                                  kldx::ShadingGraphs* graphs) {
    EXPECT_TRUE(textures);
    EXPECT_TRUE(graphs);
    return std::make_unique<FakeMaterials>(log);
  };
  // makeCore is not set here; a test that calls createCore supplies its own.
  return services;
}

class HubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kldx::suppressErrorBoxes = true;
    vendor::resetKits();
  }

  void TearDown() override {
    // Must come first: the checks below expect nothing of the hub's to be alive.
    hub.reset();
    for (const ComPtr<ID3D12Device>& device : d3dDevices) {
      for (const auto& m : gpu::testing::takeMessages(device.get())) ADD_FAILURE() << "GPU message: " << m.text;
      // d3dDevices still holds the device at this point, so the zero is about objects made on it,
      // not the device itself.
      EXPECT_EQ(gpu::testing::liveObjects(device.get()), 0u);
    }
    d3dDevices.clear();
    gpu::testing::resetAdapters();
    vendor::resetKits();
    kldx::suppressErrorBoxes = false;
  }

  // One Direct3D device per configured adapter, in order.
  void makeDevices(std::vector<gpu::AdapterConfig> adapters) {
    // Has to precede the factory, whose enumeration is expected to list these adapters.
    gpu::testing::setAdapters(std::move(adapters));
    ComPtr<IDXGIFactory4> factory;
    ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(factory.put())), S_OK);
    ComPtr<IDXGIAdapter1> adapter;
    for (UINT i = 0; factory->EnumAdapters1(i, adapter.put()) == S_OK; ++i) {
      ComPtr<ID3D12Device> device;
      ASSERT_EQ(D3D12CreateDevice(adapter.get(), D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device.put())), S_OK);
      d3dDevices.push_back(device);
      adapter.reset();
    }
  }

  void makeHub(kldx::HubServices services, ComPtr<ID3D12CommandQueue> queue = {}) {
    // The device list is not moved from, so TearDown can still inspect the devices once the hub is
    // gone.
    hub = std::make_unique<kldx::TirselHub>(&registry, d3dDevices, 2, std::move(queue), std::move(services));
  }

  kldx::DeviceTable& devices() { return hub->data().devices; }

  // With nodes = 2 one adapter yields one Direct3D device but two entries in the hub's device
  // table.
  static gpu::AdapterConfig adapter(uint32_t vendorId, const wchar_t* name, int nodes = 1) {
    gpu::AdapterConfig config;
    config.vendorId = vendorId;
    config.description = name;
    config.nodes.resize(nodes);
    return config;
  }

  LogCapture log;
  // Members are destroyed in reverse order, so the log and the registry, declared before the hub,
  // outlive it.
  EventLog events;
  kldx::PropertyDescriptionsManager registry;
  std::vector<ComPtr<ID3D12Device>> d3dDevices;
  std::unique_ptr<kldx::TirselHub> hub;
};

}  // namespace kldx_test

// The library's registration and its only export. One static registry
// declares every type in registration order while the library loads; the
// library descriptor is constructed after it and so destroyed before it.

#include <kelo/parameter_list.h>

#include <array>
#include <optional>
#include <vector>

#include "stub_desc.h"

namespace stub_plugins {
namespace {

class Registry {
 public:
  // A failure while a type registers must not leave the static initialiser
  // (the loader would end the process): everything built so far is
  // destroyed and the library offers no descriptor.
  Registry() noexcept {
    try {
      listed_.reserve(kTypeRowCount);
      for (size_t i = 0; i < kTypeRowCount; ++i) {
        descs_[i].emplace(kTypeRows[i]);
        listed_.push_back(&*descs_[i]);
      }
      complete_ = true;
    } catch (...) {
      listed_.clear();
      for (size_t i = kTypeRowCount; i-- > 0;) descs_[i].reset();
    }
  }
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  bool complete() const { return complete_; }
  // Descriptors in registration order.
  const std::vector<PluginDesc*>& listed() const { return listed_; }

 private:
  std::array<std::optional<StubPluginDesc>, kTypeRowCount> descs_;
  std::vector<PluginDesc*> listed_;
  bool complete_ = false;
};

class VersionInfo final : public PluginLibVersionInfoInterface {
 public:
  PluginBase* getOwner() const override { return nullptr; }
  int32_t getApiMajorVersion() const override { return 6; }
};

class StubLibDesc final : public PluginLibDesc {
 public:
  explicit StubLibDesc(const Registry& registry) : registry_(registry) { addInterface(&version_, 0); }
  ~StubLibDesc() override { removeInterface(&version_); }

  const char* getName() const override { return "Dummy Library"; }
  const char* getDescription() const override { return ""; }
  // Walks from the type registered last to the first; with a callback, the
  // number of descriptors handed over, the one that stopped the walk
  // included.
  int32_t enumerate(EnumPluginDescCallback* callback) override {
    const auto& listed = registry_.listed();
    if (!callback) return static_cast<int32_t>(listed.size());
    int32_t visited = 0;
    for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
      ++visited;
      if (!callback->visit(*it)) break;
    }
    return visited;
  }

 private:
  const Registry& registry_;
  VersionInfo version_;
};

const Registry g_registry;
StubLibDesc g_library(g_registry);

}  // namespace
}  // namespace stub_plugins

extern "C" __attribute__((visibility("default"))) PluginLibDesc* getLibDesc() {
  return stub_plugins::g_registry.complete() ? &stub_plugins::g_library : nullptr;
}

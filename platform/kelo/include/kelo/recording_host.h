#pragma once
// A plug-in host that answers the registration interface 2022030901 and
// records which descriptors are registered: the host of hosts that only need
// types to be accepted, and of tests.

#include <algorithm>
#include <vector>

#include "kelo/parameter_list.h"

namespace KUtils {

class KeloRecordingHost final : public PluginHost {
 public:
  static constexpr int32_t kApiMajorVersion = 6;

  // A host of another API version lets a test see libraries refused.
  explicit KeloRecordingHost(int32_t apiMajorVersion = kApiMajorVersion) : apiMajorVersion_(apiMajorVersion) {
    addInterface(&registry_, 0);
  }
  ~KeloRecordingHost() override { removeInterface(&registry_); }

  int32_t getApiMajorVersion() const override { return apiMajorVersion_; }

  // Descriptors registered and not unregistered since, in registration order.
  const std::vector<PluginDesc*>& registered() const { return registry_.descs; }
  int registrations() const { return registry_.registrations; }
  int unregistrations() const { return registry_.unregistrations; }

 private:
  struct Registry final : KeloPluginHostInterface {
    PluginBase* owner = nullptr;
    std::vector<PluginDesc*> descs;
    int registrations = 0;
    int unregistrations = 0;

    PluginBase* getOwner() const override { return owner; }
    int registerPluginDesc(PluginDesc* desc) override {
      if (!desc) return 0;
      ++registrations;
      if (std::find(descs.begin(), descs.end(), desc) == descs.end()) descs.push_back(desc);
      return 1;
    }
    int unregisterPluginDesc(PluginDesc* desc) override {
      auto it = std::find(descs.begin(), descs.end(), desc);
      if (it == descs.end()) return 0;
      ++unregistrations;
      descs.erase(it);
      return 1;
    }
  };

  int32_t apiMajorVersion_;
  Registry registry_;
};

}  // namespace KUtils

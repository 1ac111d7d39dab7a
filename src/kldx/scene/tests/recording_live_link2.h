#pragma once
// A live link 2 manager that records the node transforms the scene sends and
// answers whether a host's scene is active.
#include <string>
#include <utility>
#include <vector>

#include "kldx/livelink/link2/live_link2_manager.h"

namespace kldx_test {

class RecordingLiveLink2 final : public kldx::ILiveLink2Manager {
 public:
  bool sendNodeTransform(const std::string& name, const float (&transform)[12]) override {
    sent.emplace_back(name, std::vector<float>(transform, transform + 12));
    return true;
  }
  bool isSceneActive() const override { return active; }
  void startListening() override {}
  void stopListening() override {}
  bool getJobFlag(int) const override { return false; }
  void getCompanionConfigPath(std::string&) const override {}
  bool requestAsset(std::string&) override { return false; }
  KUtils::TransferAssetsCallback* assetSupplier() override { return nullptr; }

  bool active = false;
  std::vector<std::pair<std::string, std::vector<float>>> sent;
};

}  // namespace kldx_test

#pragma once
// The light property declarations the tests share (made once per process,
// as the program makes them) and a light host that records what the rules
// ask of it.

#include <string>
#include <vector>

#include "kldx/lights/ies_profile_table.h"
#include "kldx/lights/light_properties.h"

namespace kldx_test {

inline kldx::PropertyDescriptionsManager& lightManager() {
  static auto* manager = new kldx::PropertyDescriptionsManager;
  kldx::createLightPropertyDescs(*manager);
  return *manager;
}

class LightHost final : public kldx::LightRuleHost {
 public:
  bool environmentIsSkyTexture() const override { return skyTexture; }
  bool hasIESProfile() const override { return held; }
  const kldx::IESProfileSlot* iesProfile() const override { return held ? &slot : nullptr; }
  void replaceIESProfile(const char* path) override {
    replaced.push_back(path);
    held = *path != '\0';
  }

  bool skyTexture = false;
  bool held = false;
  kldx::IESProfileSlot slot;
  std::vector<std::string> replaced;
};

}  // namespace kldx_test

#pragma once
// The scene the light tests share (its registry holds the light property
// declarations, as the program's does) and a light host that records what
// the rules ask of it.

#include <string>
#include <vector>

#include "kldx/lights/ies/ies_profile_table.h"
#include "kldx/lights/light_properties.h"
#include "kldx/objects/tests/objects_fixture.h"

namespace kldx_test {

inline kldx::testing::FakeScene& lightScene() {
  static auto* scene = [] {
    auto* made = new kldx::testing::FakeScene;
    kldx::createLightPropertyDescs(made->descriptions);
    return made;
  }();
  return *scene;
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

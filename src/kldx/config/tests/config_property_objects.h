#pragma once
// Scene objects of the objects fixture's test kind (each with a "size"), as
// the configuration sections see them; the tests add the hierarchy.

#include <map>
#include <memory>
#include <set>

#include "kldx/config/config_object_changes.h"
#include "kldx/objects/tests/objects_fixture.h"

namespace kldx::config_test {

struct TestPropertyObjects : ScenePropertyObjects {
  kldx::testing::FakeScene scene;
  std::map<int32_t, std::unique_ptr<kldx::testing::TestObject>> things;
  std::set<int32_t> clones;

  int32_t objectKind(int32_t objectId) const override {
    const auto found = things.find(objectId);
    return found != things.end() ? found->second->kind() : NoObject;
  }
  bool isClone(int32_t objectId) const override { return clones.count(objectId) > 0; }
  PropertyList* objectProperties(int32_t objectId) const override {
    const auto found = things.find(objectId);
    return found != things.end() ? found->second->properties() : nullptr;
  }
};

}  // namespace kldx::config_test

// The "enabled" switch of scene objects and the named texture slots.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "kldx/params/enabled_param.h"
#include "kldx/movable_object_view.h"
#include "kldx/textures/named_texture_ref.h"
#include "kldx/textures/texture_releaser.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"
#include "core_editing_fakes.h"

namespace {

using kldx::Property;
using kldx::PropertyDescriptionsManager;

// Hands out the borrowed list pointer it was built with. A null pointer stands for an object
// without a property list, which NullCases uses.
class FakeMovable final : public kldx::MovableObjectView {
 public:
  explicit FakeMovable(kldx::PropertyList* list) : list_(list) {}
  int32_t kind() const override { return 7; }
  kldx::PropertyList* properties() override { return list_; }

 private:
  kldx::PropertyList* list_;
};

// The offsets of these fields go to newProperty, and createProperties stores each new property's
// pointer through them, so a test can compare what a lookup finds with record.enabled.
struct EnabledRecord {
  Property* visible = nullptr;
  Property* enabled = nullptr;
};

class EnabledParamTest : public testing::Test {
 protected:
  void SetUp() override {
    PropertyDescriptionsManager::NewPropertyContext context;
    context.group = registry.newGroup("Clipper");
    registry.newProperty(context, offsetof(EnabledRecord, visible), "visible", kldx::Variant(true), nullptr);
    registry.newProperty(context, offsetof(EnabledRecord, enabled), "enabled", kldx::Variant(true), nullptr);
    ASSERT_TRUE(registry.createProperties(context.group, withEnabled.properties(), &record));

    // The second group has "visible" but no "enabled", so a lookup meets a filled list without a
    // match. Offset -1 means no field receives the pointer, which is why a local record is enough
    // here.
    PropertyDescriptionsManager::NewPropertyContext other;
    other.group = registry.newGroup("Decal");
    registry.newProperty(other, -1, "visible", kldx::Variant(true), nullptr);
    EnabledRecord unused;
    ASSERT_TRUE(registry.createProperties(other.group, withoutEnabled.properties(), &unused));
  }

  // The core is built from the world, so world must stay declared before core.
  PropertyDescriptionsManager registry;
  kldx::PropertyOwner withEnabled, withoutEnabled;
  EnabledRecord record;
  undo_test::FakeWorld world;
  undo_test::FakeCore core{world};
};

TEST_F(EnabledParamTest, FindsThePropertyOfTheObject) {
  FakeMovable object(&withEnabled.properties());
  core.fakeScene.tree.movables[4] = &object;
  EXPECT_EQ(kldx::getEnabledParam(&core, 4), record.enabled);
  // The text is compared, not only the pointer.
  EXPECT_STREQ(kldx::getEnabledParam(&core, 4)->desc().key.ptr(), "enabled");
}

// The four ways to get null: no core, a list without the property, an object without a list, and
// an index with no object.
TEST_F(EnabledParamTest, NullCases) {
  FakeMovable noProperty(&withoutEnabled.properties());
  FakeMovable noList(nullptr);
  core.fakeScene.tree.movables[1] = &noProperty;
  core.fakeScene.tree.movables[2] = &noList;
  EXPECT_EQ(kldx::getEnabledParam(nullptr, 1), nullptr);
  EXPECT_EQ(kldx::getEnabledParam(&core, 1), nullptr);
  EXPECT_EQ(kldx::getEnabledParam(&core, 2), nullptr);
  EXPECT_EQ(kldx::getEnabledParam(&core, 3), nullptr);  // no such object
}

// Notes each release in call order instead of freeing anything, so a test can count the releases
// and read their arguments.
class RecordingTextureManager final : public kldx::TextureReleaser {
 public:
  void releaseTexture(int32_t slot, uint8_t flag) override { released.push_back({slot, flag}); }

  struct Release {
    int32_t slot;
    uint8_t flag;
  };
  std::vector<Release> released;
};

TEST(NamedTextureRef, ReleasesAHeldSlotOnce) {
  // The inner braces end the reference's life here, so its destructor has run before the checks
  // below.
  RecordingTextureManager manager;
  { kldx::NamedTextureRef ref("profile.ies", &manager, 5, 1); }
  ASSERT_EQ(manager.released.size(), 1u);
  EXPECT_EQ(manager.released[0].slot, 5);
  EXPECT_EQ(manager.released[0].flag, 1);

  { kldx::NamedTextureRef ref("none.ies", &manager, -1, 1); }
  { kldx::NamedTextureRef ref("unmanaged.ies", nullptr, 3, 0); }
  { kldx::NamedTextureRef empty; }
  // The count is still 1: slot -1, a missing manager and a default-built reference each end
  // without a release.
  EXPECT_EQ(manager.released.size(), 1u);
}

}  // namespace

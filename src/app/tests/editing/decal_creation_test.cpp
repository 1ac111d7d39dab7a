// A new decal copying a decal of the scene, over the object-edit fakes: it
// takes the source's mask when the copy holds none, and its sides are fitted
// to its material's texture only when asked for and the placement setting
// allows it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "app/editing/creation/object_creation.h"
#include "app/editing/creation/object_creation_scene.h"
#include "app/editing/scene_edit_surfaces.h"
#include "object_editing_fakes.h"
#include "transform_tree_fakes.h"

namespace {

using object_editing_test::ObjectEditingTest;

class DecalCreationTest : public ObjectEditingTest {
 protected:
  // Makes decals with their properties in the fake tree, and records the
  // fits and masks asked of it.
  class Decals final : public ObjectCreationScene {
   public:
    explicit Decals(DecalCreationTest& test) : test(test) {}
    int32_t createObject(int32_t kind, const KUtils::CharString& name) override {
      if (kind != 5) return -1;
      const int32_t id = next++;
      test.owners[id].setGroup(test.decalGroup);
      test.registry.createProperties(test.decalGroup, test.owners[id].properties(), nullptr);
      made.emplace(id, std::make_unique<object_editing_test::ObjectEditMovable>(test.owners[id].properties(), 5));
      test.fakeCore.fakeScene.tree.movables[id] = made.at(id).get();
      test.host.names[id] = name.ptr() ? name.ptr() : "";
      return id;
    }
    std::vector<ClonedObject> cloneObjects(const std::vector<int32_t>&, std::vector<ClonedObject>&) override {
      return {};
    }
    std::vector<int32_t> listedLights() override { return {}; }
    void addLightToGroups(int32_t) override {}
    void setObjectRotation(int32_t, const KUtils::Matrix&) override {}
    bool upAxisIsZ() const override { return true; }
    void fitDecalToMaterial(int32_t decal) override { fitted.push_back(decal); }
    void takeDecalMask(int32_t decal, int32_t source) override { masks.emplace_back(decal, source); }

    DecalCreationTest& test;
    int32_t next = 20;
    std::map<int32_t, std::unique_ptr<object_editing_test::ObjectEditMovable>> made;
    std::vector<int32_t> fitted;
    std::vector<std::pair<int32_t, int32_t>> masks;
  };

  class Surfaces final : public SceneEditSurfaces {
   public:
    explicit Surfaces(DecalCreationTest& test) : test(test) {}
    kldx::CoreEditing& core() override { return test.core; }
    ObjectEditingHost& objects() override { return test.host; }
    PivotEditingScene& pivots() override { return test.pivots; }
    void setObjectTransform(int32_t, const KUtils::Transform&) override {}
    void setObjectPivot(int32_t, const KUtils::Vector&) override {}
    RegisteredObjectFacts objectFacts(int32_t id) override {
      const auto found = test.materials.find(id);
      return {found == test.materials.end() ? nullptr : found->second, true};
    }

   private:
    DecalCreationTest& test;
  };

  DecalCreationTest() {
    kldx::PropertyDescriptionsManager::NewPropertyContext context;
    decalGroup = registry.newGroup("DecalCreationDecal");
    context.group = decalGroup;
    kldx::Variant side;
    side.setFloat(2.0f);
    registry.newProperty(context, -1, "enabled", kldx::Variant(false), "Enabled");
    registry.newProperty(context, -1, "exclusion_mode", kldx::Variant(true), "Exclusion");
    registry.newProperty(context, -1, "width", side, "Width");
    registry.newProperty(context, -1, "length", side, "Length");
    registry.newProperty(context, -1, "_mask_bitmap", kldx::Variant(KUtils::CharString("")), "Mask");
    source = decals.createObject(5, "Decal");
    materials[source] = undo_test::material(7);
  }

  ObjectCreation::Hooks creationHooks() {
    ObjectCreation::Hooks hooks;
    hooks.autoFitDecals = [this] { return autoFitSetting; };
    hooks.browserMaterial = [this](bool onlyWhenShown) { return browserShown || !onlyWhenShown ? browserCurrent : nullptr; };
    hooks.showError = [this](const QString&, const QString& text) { errors.push_back(text); };
    hooks.showMaterials = [this] { ++materialsShown; };
    return hooks;
  }
  kldx::Property& propertyOf(int32_t id, const char* key) { return *owners.at(id).properties().find(key); }

  KUtils::PooledStringRef decalGroup;
  std::map<int32_t, kldx::Material*> materials;
  bool autoFitSetting = true;
  // The material browser: its current material and whether its page shows.
  kldx::Material* browserCurrent = nullptr;
  bool browserShown = false;
  std::vector<QString> errors;
  int materialsShown = 0;
  object_editing_test::PivotTestScene pivots{scene.world, scene.app, fakeCore.fakeScene.tree.selection.selected};
  Decals decals{*this};
  Surfaces surfaces{*this};
  int32_t source = -1;
  ObjectCreation creation{core, scene.app, surfaces, decals, undo, objectStates, creationHooks()};
};

TEST_F(DecalCreationTest, ANewDecalTakesTheMaskItLacksAndIsFittedOnlyWhenAskedAndAllowed) {
  struct DecalFitCase {
    const char* name;
    bool setting;
    bool autoFit;
    const char* sourceMask;
    bool fitted;
    bool maskTaken;
  };
  const std::vector<DecalFitCase> cases{
      {"a new decal with the setting on", true, true, "", true, true},
      {"the setting off", false, true, "", false, true},
      {"the next decal of a placement", true, false, "", false, true},
      {"a source with a mask of its own", true, true, "mask.png", true, false},
  };
  for (const DecalFitCase& c : cases) {
    decals.fitted.clear();
    decals.masks.clear();
    autoFitSetting = c.setting;
    propertyOf(source, "_mask_bitmap").setValue(kldx::Variant(KUtils::CharString(c.sourceMask)));
    selection() = {source};
    ASSERT_TRUE(creation.createDecal(c.autoFit)) << c.name;
    const int32_t decal = creation.pendingDecalObject();
    ASSERT_GT(decal, source) << c.name;
    EXPECT_TRUE(propertyOf(decal, "enabled").value().asBool()) << c.name;
    EXPECT_FALSE(propertyOf(decal, "exclusion_mode").value().asBool()) << c.name;
    const std::vector<int32_t> fits = c.fitted ? std::vector<int32_t>{decal} : std::vector<int32_t>{};
    EXPECT_EQ(decals.fitted, fits) << c.name;
    using MaskTakings = std::vector<std::pair<int32_t, int32_t>>;
    const MaskTakings masks = c.maskTaken ? MaskTakings{{decal, source}} : MaskTakings{};
    EXPECT_EQ(decals.masks, masks) << c.name;
  }
}

// Switching the fit on later fits the decal still being placed; with none
// pending nothing is fitted.
TEST_F(DecalCreationTest, ThePendingDecalIsFittedOnRequest) {
  creation.fitPendingDecal();
  EXPECT_TRUE(decals.fitted.empty());
  autoFitSetting = false;
  selection() = {source};
  ASSERT_TRUE(creation.createDecal(true));
  EXPECT_TRUE(decals.fitted.empty());
  creation.fitPendingDecal();
  EXPECT_EQ(decals.fitted, std::vector<int32_t>{creation.pendingDecalObject()});
}

// The material of a new decal: the browser's current one while its page
// shows, else the source decal's; without a decal to copy the browser's
// current one even with its page hidden, and the first decal takes the
// default sizes. With no material at all nothing is made, an error says so
// and the material browser is shown.
TEST_F(DecalCreationTest, ANewDecalTakesTheBrowsersCurrentMaterialWhereItShowsOrNoDecalIsThere) {
  kldx::Material* const browsed = undo_test::material(9);
  struct DecalMaterialCase {
    const char* name;
    bool withSource;
    kldx::Material* current;
    bool shown;
    kldx::Material* expected;  // null: no decal made
  };
  const std::vector<DecalMaterialCase> cases{
      {"the browser shown", true, browsed, true, browsed},
      {"the browser hidden", true, browsed, false, materials[source]},
      {"a browser without a current item", true, nullptr, true, materials[source]},
      {"the first decal, the browser hidden", false, browsed, false, browsed},
      {"the first decal without any material", false, nullptr, true, nullptr},
  };
  for (const DecalMaterialCase& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    materialsShown = 0;
    browserCurrent = c.current;
    browserShown = c.shown;
    selection() = {};
    // A scene without decals: none of its objects is listed any more.
    if (!c.withSource) host.names.clear();
    const bool made = creation.createDecal(false);
    if (!c.expected) {
      EXPECT_FALSE(made);
      EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("Please first select a material for the new decal.")});
      EXPECT_EQ(materialsShown, 1);
      continue;
    }
    ASSERT_TRUE(made);
    const int32_t decal = creation.pendingDecalObject();
    EXPECT_EQ(fakeCore.fakeScene.materials[decal], c.expected);
    EXPECT_TRUE(errors.empty());
    if (!c.withSource) {
      EXPECT_FLOAT_EQ(propertyOf(decal, "width").value().asFloat(), 0.2f);
    }
  }
}

}  // namespace

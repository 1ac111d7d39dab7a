/*
 * Drives DecalEx objects inside a fake scene and checks what they hand on to the GPU side. A test
 * changes properties, then looks at one of two results: the DecalRecord that record() fills on the
 * spot, or the instance that update() places in the scene. Field visibility and the mask texture
 * follow a property as soon as it is set, while a placed instance changes only with an update. The
 * fixture's scene also counts material uses, texture uses and include/exclude sets, so tests can
 * see that a decal gives back what it took. The last test needs no fixture and fills decals from a
 * plugin asset.
 */
#include "kldx/objects/decal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "kldx/params/param_readers.h"
#include "listed_objects_fixture.h"
#include "test_plugins_fixture.h"

namespace kldx::testing {
namespace {

constexpr float kDecalTestPi = std::numbers::pi_v<float>;

// Member order matters: decal_ is declared after s_, so it is destroyed first and its destructor
// can still reach the scene. nodes_ remembers the node of each decal from make(), including those
// a test creates for itself.
class DecalTest : public ::testing::Test {
 protected:
  DecalTest() { decal_ = make(); }
  // The tree holds raw pointers from make(). They are cleared here, before the members go, and by
  // node id, so this also works for decals a test has already destroyed.
  ~DecalTest() override {
    for (MovableUID id : nodes_) s_.scene.tree.setObject(id, nullptr);
  }

  std::unique_ptr<DecalEx> make() {
    const MovableUID node =
        s_.scene.tree.addNamedNode(kIdentityTransform, {}, KUtils::CharString("Decal"), kRootId, false, 0);
    nodes_.push_back(node);
    auto decal = std::make_unique<DecalEx>(s_, node);
    s_.scene.tree.setObject(node, decal.get());
    return decal;
  }
  // toBuild_ is kept between calls, so its count is the total of structures queued in the whole
  // test, not in the last update.
  void update(DecalEx& decal, uint32_t bits = ChangeBits::kProperties) { decal.updateInstances(toBuild_, bits); }
  // Uses plain setValue. The ratio test calls setValueFromUI instead where it needs an edit to
  // count as one made by the user.
  static void setFloat(Property* p, float v) { p->setValue(floatValue(v)); }
  static bool shown(const Property* p) { return (p->flags() & Property::Active) != 0; }
  DecalRecord record() const {
    DecalRecord r;
    decal_->fillGPURecord(r);
    return r;
  }

  FakeDecalScene s_;
  FakeGeometry box_{"box"};
  BLASBuildTable toBuild_;
  std::vector<MovableUID> nodes_;
  std::unique_ptr<DecalEx> decal_;
};

// A decal starts at 50 by 50, so the first remembered ratio of width to length is 1. With the lock
// on, a UI edit of either side sets the other one from it: width 100 gives length 100, then length
// 25 gives width 25.
TEST_F(DecalTest, TheRatioLockKeepsTheRememberedRatio) {
  DecalEx& d = *decal_;
  d._lock_width_length_ratio->setValue(boolValue(true));
  d.width->setValueFromUI(floatValue(100.0f));
  EXPECT_FLOAT_EQ(d.length->value().asFloat(), 100.0f);
  d.length->setValueFromUI(floatValue(25.0f));
  EXPECT_FLOAT_EQ(d.width->value().asFloat(), 25.0f);

  // A length of 0 gives no ratio: the remembered one (1) applies.
  setFloat(d.length, 0.0f);
  d.width->setValueFromUI(floatValue(30.0f));
  EXPECT_FLOAT_EQ(d.length->value().asFloat(), 30.0f);

  // Nothing remembered yet: the length stays.
  std::unique_ptr<DecalEx> fresh = make();
  fresh->_lock_width_length_ratio->setValue(boolValue(true));
  setFloat(fresh->length, 0.0f);
  fresh->width->setValueFromUI(floatValue(80.0f));
  EXPECT_FLOAT_EQ(fresh->width->value().asFloat(), 80.0f);
  EXPECT_FLOAT_EQ(fresh->length->value().asFloat(), 0.0f);

  // Without the lock only the ratio is remembered.
  std::unique_ptr<DecalEx> unlocked = make();
  setFloat(unlocked->length, 25.0f);
  // The ratio is taken from the size before the edit: 50 / 25 = 2. Taken after it, 10 / 25 would
  // give 0.4.
  unlocked->width->setValueFromUI(floatValue(10.0f));
  EXPECT_FLOAT_EQ(unlocked->length->value().asFloat(), 25.0f);
  EXPECT_FLOAT_EQ(unlocked->sizeRatio(), 2.0f);
}

// Property::Active is what makes a field visible. Each switch is set without an update() call, so
// these checks also show that the flags change within setValue itself.
TEST_F(DecalTest, DependentFieldsAreShownAsTheirSwitchesSay) {
  DecalEx& d = *decal_;
  for (const Property* p : {d._mask_invert, d._mask_use_alpha, d._mask_bitmap}) EXPECT_TRUE(shown(p));
  EXPECT_FALSE(shown(d.fade_angle));
  EXPECT_FALSE(shown(d.orig_bump_amount));
  d.fade_on->setValue(boolValue(true));
  EXPECT_TRUE(shown(d.fade_angle));
  // This switch works the other way round from fade_on: turning it off is what reveals the
  // dependent field.
  d.decal_only_bump->setValue(boolValue(false));
  EXPECT_TRUE(shown(d.orig_bump_amount));
  d._mask_enable->setValue(boolValue(false));
  for (const Property* p : {d._mask_invert, d._mask_use_alpha, d._mask_bitmap}) EXPECT_FALSE(shown(p));
  EXPECT_TRUE(d.width->desc().sceneLength);
  EXPECT_STREQ(d._mask_bitmap->desc().noFileText.ptr(), "<no mask tex>");
  EXPECT_EQ(d._mask_bitmap->desc().fileFilters.count(), 5);
  EXPECT_TRUE(s_.scene.descriptions.isMovableObjectGroup(d.group()));
}

TEST_F(DecalTest, FadeNeedsAFadeAngleBeyondTheStartAngle) {
  struct DecalFadeCase {
    float normalAngle;
    float fadeAngle;
    bool fading;
    float cosFade;
  };
  // Fading needs a fade angle strictly above the normal angle. 30 and 60 fade, with cos 60 = 0.5
  // as the end. 90 and 60 do not, nor do the equal 60 and 60, and there the normal angle's cosine
  // is used for both limits.
  const DecalFadeCase cases[] = {
      {90.0f, 60.0f, false, std::cos(90.0f * kDecalTestPi / 180.0f)},
      {30.0f, 60.0f, true, 0.5f},
      {60.0f, 60.0f, false, 0.5f},
  };
  decal_->fade_on->setValue(boolValue(true));
  for (const DecalFadeCase& c : cases) {
    setFloat(decal_->normal_angle, c.normalAngle);
    setFloat(decal_->fade_angle, c.fadeAngle);
    const DecalRecord r = record();
    EXPECT_EQ((r.flags & DecalRecord::kFade) != 0, c.fading) << c.normalAngle << " " << c.fadeAngle;
    EXPECT_NEAR(r.cosFadeAngle, c.cosFade, 1e-6f);
    // Compared exactly rather than nearly: without fading both cosines must be the same value, so
    // there is no range left between them.
    if (!c.fading) {
      EXPECT_EQ(r.cosFadeAngle, r.cosNormalAngle);
    }
  }
}

// The box is 50 by 50 by 10 at first. height_offset is a percentage of the height, so 50 gives an
// offset of 5 and moves the z range from 0..10 to -5..5.
TEST_F(DecalTest, OffsetAndBendShapeTheProjectionBox) {
  setFloat(decal_->height_offset, 50.0f);
  DecalRecord r = record();
  EXPECT_FLOAT_EQ(r.offset, 5.0f);
  EXPECT_FLOAT_EQ(r.boundsMin.z, -5.0f);
  EXPECT_FLOAT_EQ(r.boundsMax.z, 5.0f);
  expectNear(r.boundsMin, {-25, -25, -5});

  setFloat(decal_->height_offset, 0.0f);
  setFloat(decal_->length, 20.0f);
  setFloat(decal_->bend, 180.0f);
  r = record();
  EXPECT_FLOAT_EQ(r.bend, kDecalTestPi);
  // The width of 50 is kept on the inner arc, whose radius is 50 / pi = 15.9. The record holds the
  // outer arc, one height of 10 further out: 25.9 * pi = 81.4.
  const float arc = (10.0f + 50.0f / kDecalTestPi) * kDecalTestPi;
  EXPECT_NEAR(r.width, arc, 1e-4f);
  EXPECT_FLOAT_EQ(r.boundsMax.z, 10.0f);
  // Dividing the arc by the angle gives back the outer radius, 25.9. The half circle therefore
  // spans x from -25.9, and its ends lie at z = 10 - 25.9 = -15.9, while the top stays at the
  // height.
  const float radius = arc / kDecalTestPi;
  EXPECT_NEAR(r.boundsMin.x, -radius, 1e-3f) << "the far corners sit on the cylinder";
  EXPECT_NEAR(r.boundsMin.z, 10.0f - radius, 1e-3f) << "the ends of the half circle";
  EXPECT_FLOAT_EQ(r.boundsMin.y, -10.0f);

  // Past a half circle the widest point is no longer at the ends. Half of 200 degrees is 100,
  // whose sine is only 0.985, so the box has to use the full radius or it would cut off the sides.
  setFloat(decal_->bend, 200.0f);
  r = record();
  const float theta = 200.0f * kDecalTestPi / 180.0f;
  EXPECT_FLOAT_EQ(r.boundsMax.x, r.width / theta);
  EXPECT_FLOAT_EQ(r.boundsMin.x, -r.width / theta);

  setFloat(decal_->bend, 0.0f);
  r = record();
  EXPECT_FLOAT_EQ(r.width, 50.0f) << "no bend leaves the width";
}

// Follows one decal through placing, changing in place, disabling and enabling again. The instance
// id tells whether the instance was kept or made anew.
TEST_F(DecalTest, AnEnabledDecalKeepsOneBoxInstanceAndADisabledOneNone) {
  DecalEx& d = *decal_;
  s_.scene.tree.setMaterial(d.id(), 3);
  for (int i = 0; i < 2; ++i) {
    listNode(s_.scene, d.id(), "excl", addMeshNode(s_.scene, box_, kIdentityTransform));
  }
  update(d, ChangeBits::kAll);
  ASSERT_NE(d.instances(), nullptr);
  // Copied out because instances() is null once the decal is disabled, and the old id is still
  // needed to show that the instance is gone.
  const int32_t first = d.instances()->instanceId;
  EXPECT_EQ(toBuild_.count(), 1) << "the unit box is made once and built";
  const FakeDecalScene::DecalInstance& placed = s_.decals.at(first);
  EXPECT_EQ(placed.box->name, "UnitDecalAABB");
  // The material index 3 sits in the low bits of the code.
  EXPECT_EQ(placed.materialCode, 0x04000003u);
  EXPECT_EQ(placed.record.includeExcludeCode, 0u) << "exclusive GPU set 0";
  EXPECT_FLOAT_EQ(placed.record.width, 50.0f);

  // The update that follows passes only kProperties, yet the moved transform must arrive as well.
  // The instance is updated in place and nothing further is queued for building.
  s_.scene.tree.setTransform(d.id(), translation(1, 2, 3));
  d.exclusion_mode->setValue(boolValue(true));
  update(d);
  EXPECT_EQ(d.instances()->instanceId, first);
  EXPECT_EQ(s_.decals.at(first).updates, 1);
  // The set is still number 0. Only the mode bit has been added to the code.
  EXPECT_EQ(s_.decals.at(first).record.includeExcludeCode, 0x40000000u);
  expectNear(s_.decals.at(first).transform, translation(1, 2, 3));
  EXPECT_EQ(toBuild_.count(), 1);

  // Disabling must release the include/exclude set together with the instance, otherwise the set
  // count would not return to 0.
  d.enabled->setValue(boolValue(false));
  update(d);
  EXPECT_EQ(d.instances(), nullptr);
  EXPECT_EQ(s_.scene.instances.count(first), 0u);
  EXPECT_EQ(s_.sets.setsInUse(), 0);

  d.enabled->setValue(boolValue(true));
  update(d);
  ASSERT_NE(d.instances(), nullptr);
  EXPECT_NE(d.instances()->instanceId, first);
  EXPECT_EQ(s_.sets.creations, 2) << "a new include/exclude set";
  // Masked, because other change bits may have gathered for this node since the start.
  EXPECT_EQ(s_.scene.dirty[d.id()] & ChangeBits::kProperties, ChangeBits::kProperties);
  EXPECT_TRUE(d.wantsImmediateUpdate(ChangeBits::kProperties));
  s_.scene.tree.setMaterial(d.id(), TransformTree::kNoMaterial);
}

// A mask texture holds one use for as long as it is the current mask. Changing the file moves the
// use to the new path, and switching the mask off drops it and leaves -1 in the record.
TEST_F(DecalTest, TheMaskTextureFollowsItsSwitchAndFile) {
  DecalEx& d = *decal_;
  const int waitsBefore = s_.waits;
  d._mask_bitmap->setValue(stringValue("/masks/a.png"));
  EXPECT_EQ(s_.waits, waitsBefore + 1) << "the GPUs finish before the texture is replaced";
  EXPECT_EQ(s_.usesOf("/masks/a.png"), 1);
  EXPECT_EQ(record().maskTexture, d.maskTexture());
  EXPECT_EQ(s_.texturePath(d.maskTexture()), "/masks/a.png");

  d._mask_bitmap->setValue(stringValue("/masks/b.png"));
  EXPECT_EQ(s_.usesOf("/masks/a.png"), 0) << "the old texture's use is dropped";
  d._mask_enable->setValue(boolValue(false));
  EXPECT_EQ(s_.usesOf("/masks/b.png"), 0);
  EXPECT_EQ(record().maskTexture, -1);
}

// The clone must take uses of its own, or destroying either decal would take the material or
// texture from the other. The counts go 1, 2 with the clone, 1 after it, and 0 once the original
// is gone.
TEST_F(DecalTest, AClonesMaterialAndTextureUsesAreItsOwn) {
  DecalEx& d = *decal_;
  d.setMaskMaterial(4);
  d._mask_bitmap->setValue(stringValue("/masks/a.png"));
  listNode(s_.scene, d.id(), "excl", addMeshNode(s_.scene, box_, kIdentityTransform));
  setFloat(d.width, 70.0f);
  {
    // clone() returns an owning raw pointer. Its first argument is the node id of the copy, which
    // is why 40 is looked up in the dirty bits and the graph below.
    std::unique_ptr<MovableObject> copy(d.clone(40, -1, false));
    auto& cloned = static_cast<DecalEx&>(*copy);
    // Uses of mask materials are counted under the complement of the index, so material 4 is found
    // at ~4, which is -5.
    EXPECT_EQ(s_.scene.uses[~4], 2);
    EXPECT_EQ(cloned.maskMaterialIndex(), 4);
    EXPECT_EQ(cloned.maskTexture(), d.maskTexture());
    EXPECT_EQ(s_.usesOf("/masks/a.png"), 2);
    EXPECT_FLOAT_EQ(cloned.width->value().asFloat(), 70.0f);
    EXPECT_EQ(s_.scene.dirty[40], ChangeBits::kAll);
    // The exclusion list is stored as graph connections, so the clone needs its own connection
    // into node 40.
    Graph::ConnectionIterator listed(s_.scene.nodeGraph, {Graph::kMovable, 40, "excl"}, Graph::kIn, false);
    EXPECT_EQ(listed.count(), 1);
  }
  EXPECT_EQ(s_.scene.uses[~4], 1);
  EXPECT_EQ(s_.usesOf("/masks/a.png"), 1);
  // Resetting early is fine for the fixture, whose destructor works from nodes_ and not from
  // decal_.
  decal_.reset();
  EXPECT_EQ(s_.scene.uses[~4], 0);
  EXPECT_EQ(s_.usesOf("/masks/a.png"), 0);
}

// With area A and aspect a, the width becomes sqrt(A * a) and the length sqrt(A / a). For 2 by 2
// and 200:100 that is sqrt(8) = 2.83 and sqrt(2) = 1.41, and the area stays 4.
TEST_F(DecalTest, FittingTakesTheTexturesAspectAndKeepsTheArea) {
  DecalEx& d = *decal_;
  setFloat(d.width, 2.0f);
  setFloat(d.length, 2.0f);
  d.fitToAspect(200, 100);
  EXPECT_NEAR(d.width->value().asFloat(), 2.828427f, 1e-5f);
  EXPECT_NEAR(d.length->value().asFloat(), 1.414214f, 1e-5f);
  // A zero dimension gives no aspect, so the size must stay as it was.
  d.fitToAspect(0, 100);
  EXPECT_NEAR(d.width->value().asFloat(), 2.828427f, 1e-5f);

  // A material without textures leaves the size; the first usable slot decides.
  s_.scene.tree.setMaterial(d.id(), 2);
  DecalMaterials::MaterialTextures plain;
  plain.slots.fill(-1);
  s_.materials[2] = plain;
  setFloat(d.width, 3.0f);
  setFloat(d.length, 3.0f);
  d.fitToMaterial();
  EXPECT_FLOAT_EQ(d.width->value().asFloat(), 3.0f);
  s_.textures[7] = {"/tex/wide.png", 300, 100, 1};
  s_.materials[2].slots[4] = 99;  // no such texture
  // The search has to pass the empty slots and the unknown texture 99 to reach this one. Its
  // aspect of 3 turns 3 by 3 into sqrt(27) by sqrt(3).
  s_.materials[2].slots[5] = 7;
  d.fitToMaterial();
  EXPECT_NEAR(d.width->value().asFloat(), std::sqrt(27.0f), 1e-4f);
  EXPECT_NEAR(d.length->value().asFloat(), std::sqrt(3.0f), 1e-4f);
  s_.scene.tree.setMaterial(d.id(), TransformTree::kNoMaterial);
}

TEST_F(DecalTest, MaskFittingAndTheMaskTakenFromTheMaskMaterial) {
  DecalEx& d = *decal_;
  s_.textures[8] = {"/masks/tall.png", 100, 400, 1};
  DecalMaterials::MaterialTextures maskMaterial;
  maskMaterial.slots.fill(-1);
  maskMaterial.maskSlot = 8;
  maskMaterial.maskFlags = (1u << 3) | (1u << 6);
  // Mask materials are stored under the complement of their index, apart from ordinary materials
  // such as number 2 below.
  s_.materials[~6] = maskMaterial;
  d.setMaskMaterial(6);

  // The mask is off: the decal's own material decides, not the mask
  // material's tall mask.
  s_.textures[7] = {"/tex/wide.png", 300, 100, 1};
  DecalMaterials::MaterialTextures own;
  own.slots.fill(-1);
  own.slots[0] = 7;
  s_.materials[2] = own;
  s_.scene.tree.setMaterial(d.id(), 2);
  d._mask_enable->setValue(boolValue(false));
  setFloat(d.width, 4.0f);
  setFloat(d.length, 4.0f);
  // The wide texture has aspect 3, so 4 by 4 becomes sqrt(48) = 6.93 by 2.31. The tall mask, at
  // 100:400, would have given 2 by 8.
  d.fitToMask();
  EXPECT_NEAR(d.width->value().asFloat(), std::sqrt(48.0f), 1e-4f);
  EXPECT_NEAR(d.length->value().asFloat(), std::sqrt(16.0f / 3.0f), 1e-4f);
  s_.scene.tree.setMaterial(d.id(), TransformTree::kNoMaterial);

  // Works although the decal's own material was just removed, since it reads the mask material. It
  // also switches the mask back on, so the texture is in use right away.
  d.takeMaskFromMaterial();
  EXPECT_TRUE(d._mask_enable->value().asBool());
  EXPECT_STREQ(d._mask_bitmap->value().asString().ptr(), "/masks/tall.png");
  EXPECT_TRUE(d._mask_use_alpha->value().asBool());
  EXPECT_FALSE(d._mask_invert->value().asBool()) << "alpha masks are not inverted";
  EXPECT_EQ(d.maskTexture(), 8);
}

// Lengths in the asset are converted by 0.01 / metersPerUnit: a width of 100 is 1 unit in a scene
// of metres and 100 units in a scene of centimetres. height_offset is a percentage and stays 10 in
// both.
TEST(DecalAssets, AssetLengthsAreCentimetres) {
  kldx_test::TestPluginDesc desc{"KeloDecal", 2026121902, [](KUtils::KeloParameterListDesc& params) {
                                   // Switches are declared as integers, so the asset's fade_on of
                                   // 2 has to read as true. Keys the asset leaves out, such as
                                   // decal_only_bump, keep the 0 given here.
                                   for (const char* key : {"enabled", "z_order", "fade_on", "project_on_back",
                                                           "displacement_ignore_original", "decal_only_bump"}) {
                                     params.addParamInt(key, 0, -1, nullptr);
                                   }
                                   for (const char* key : {"width", "length", "height", "height_offset", "bend",
                                                           "normal_angle", "fade_angle", "orig_bump_amount"}) {
                                     params.addParamFloat(key, 0.0f, -1, nullptr);
                                   }
                                 }};
  TestPlugins plugins(desc, R"(
    {"type": "KeloDecal", "name": "asset", "params": {"enabled": 1, "width": 100, "length": 50, "height": 20,
      "height_offset": 10, "bend": 30, "z_order": 4, "fade_on": 2, "orig_bump_amount": 0.25}})");
  ASSERT_TRUE(plugins.read);
  const RendererPlugin* asset = plugins["asset"];

  struct DecalUnitCase {
    float metersPerUnit;
    float width;
  };
  for (const DecalUnitCase& c : {DecalUnitCase{1.0f, 1.0f}, DecalUnitCase{0.01f, 100.0f}}) {
    FakeDecalScene s;
    s.metersPerUnit = c.metersPerUnit;
    DecalEx d(s, -1);
    // With the lock acting, width and length would pull each other to one ratio and could not both
    // keep the asset's values.
    d._lock_width_length_ratio->setValue(boolValue(true));
    d.applyAssetValues(asset);
    EXPECT_FLOAT_EQ(d.width->value().asFloat(), c.width);
    EXPECT_FLOAT_EQ(d.length->value().asFloat(), c.width / 2) << "the ratio lock does not run";
    EXPECT_FLOAT_EQ(d.height_offset->value().asFloat(), 10.0f);
    EXPECT_EQ(d.z_order->value().asInt(), 4);
    EXPECT_TRUE(d.fade_on->value().asBool());
    EXPECT_TRUE((d.fade_angle->flags() & Property::Active) != 0) << "the on-change callbacks run";
    EXPECT_FALSE(d.decal_only_bump->value().asBool());
    EXPECT_FLOAT_EQ(d.orig_bump_amount->value().asFloat(), 0.25f);
  }
}

}  // namespace
}  // namespace kldx::testing

/*
 * Exercises the light object itself, from its unloaded state through property changes, cloning and
 * reset to bounding boxes and animated transforms. Lights come from a fake scene that records what
 * they ask of it, such as change notices, GPU waits, resolved paths and moved nodes; tests clear
 * those records after their setup and then count what a single action adds. The profile and
 * texture tables are shared between lights, so reference counts show whether clones and resets
 * stay balanced. The last tests check the colour conversion and a fresh GPU record without any
 * scene.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../../tests/variant_values.h"
#include "ies_file_fixture.h"
#include "kldx/lights/gpu_light.h"
#include "kldx/lights/gpu_light_records.h"
#include "kldx/lights/ies/ies_profile_table.h"
#include "kldx/lights/light_animation.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/tables/srgb_to_linear.h"
#include "kutils/threads/thread_manager.h"
#include "light_scene_fixture.h"

namespace {

using kldx::LightEx;
using kldx::Property;
using kldx::Variant;
using KUtils::Vector;
namespace values = kldx::testing_values;

// Setting the type goes through the property and so notifies the scene like other changes. Tests
// that count notifications clear the records afterwards.
void setType(LightEx& light, int32_t type) { light.type->setValue(Variant(type)); }

int32_t textureReferences(const kldx::TextureManager& manager, int32_t index) {
  // Returns -1 for an index without a slot, which keeps a missing texture apart from one whose
  // count has fallen to 0.
  return manager.withSlot(index, [](const auto* slot) { return slot ? slot->refCount.load() : -1; });
}

// Joins the fake scene to real profile and texture tables. The scene is declared last and
// therefore destroyed first, so its lights can still give their references back to both tables.
// The thread manager comes before the texture manager, which holds a pointer to it.
class LightObject : public testing::Test {
 protected:
  LightObject() {
    scene.profiles = &profiles;
    scene.textures = &textures;
  }

  KUtils::WinThreadManager threads{nullptr};
  kldx::IESProfileTable profiles{nullptr, nullptr};
  kldx::TextureManager textures{{}, &threads};
  kldx_test::FakeLightScene scene;
};

// A light fresh from the scene has a slot but no node, source, instance, GPU record or profile,
// all shown as -1. Its properties already hold usable defaults: enabled, with intensity 1.
TEST_F(LightObject, StartsUnloaded) {
  LightEx& first = scene.newLight();
  LightEx& second = scene.newLight();
  EXPECT_EQ(first.kind(), kldx::ObjectKind::kLight);
  EXPECT_EQ(first.id(), -1);
  EXPECT_EQ(first.slotIndex, 0);
  EXPECT_EQ(second.slotIndex, 1);
  EXPECT_EQ(first.sourceIndex, -1);
  EXPECT_EQ(first.instanceIndex, -1);
  EXPECT_EQ(first.gpuLightIndex, -1);
  EXPECT_EQ(first.ies.slot(), -1);
  EXPECT_TRUE(first.texture.empty());
  EXPECT_EQ(first.lightTextureId, kldx::kMaterialNoneId);
  EXPECT_EQ(first.up, (Vector{0, 0, 1}));
  EXPECT_EQ(first.transform, (KUtils::Transform{KUtils::Matrix::identity(), {}}));
  EXPECT_EQ(first.getBoundingBox().min, Vector{});
  EXPECT_TRUE(first.enabled->value().asBool());
  EXPECT_EQ(first.intensity->value().asFloat(), 1.0f);
}

// What one property change asks of the scene, by light type.
TEST_F(LightObject, PropertyChangesRaiseTheSceneFlags) {
  // One change and the number of notices it should cause: light changes, texture changes, waits
  // for the GPU and resolved file paths.
  struct Case {
    int32_t type;
    const char* key;
    Variant value;
    int lightsChanged, texturesChanged, waits;
    size_t resolves;
  };
  // For a rectangle, resolution, disc shape and enabling also report a texture change, while its
  // colour doesn't; the same resolution change on a sphere doesn't either. A projector path on a
  // second-family light costs one GPU wait and one path lookup, but just when there is something
  // to load or drop.
  const Case cases[] = {
      {kldx::LightRectangle, "tex_resolution", Variant(int32_t{512}), 1, 1, 0, 0},
      {kldx::LightRectangle, "is_disc", Variant(true), 1, 1, 0, 0},
      {kldx::LightRectangle, "enabled", Variant(false), 1, 1, 0, 0},
      {kldx::LightRectangle, "color", values::colorValue(1, 0, 0), 1, 0, 0, 0},
      {kldx::LightSphere, "tex_resolution", Variant(int32_t{512}), 1, 0, 0, 0},
      // A first-family omni light has no projector.
      {kldx::LightOmni, "projector_tex_filepath", values::stringValue("map.png"), 1, 0, 0, 0},
      // Clearing the path of a projector that holds nothing does nothing.
      {kldx::LightSpotSecond, "projector_tex_filepath", values::stringValue(""), 1, 0, 0, 0},
      {kldx::LightOmniSecond, "projector_tex_filepath", values::stringValue("map.png"), 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    LightEx& light = scene.newLight();
    setType(light, c.type);
    // Cleared after the type is set, or that change would be counted together with the one under
    // test.
    scene.clearRecords();
    light.properties()->find(c.key)->setValue(c.value);
    EXPECT_EQ(scene.lightsChangedCount, c.lightsChanged) << c.type << " " << c.key;
    EXPECT_EQ(scene.texturesChangedCount, c.texturesChanged) << c.type << " " << c.key;
    EXPECT_EQ(scene.gpuWaits, c.waits) << c.type << " " << c.key;
    EXPECT_EQ(scene.resolved.size(), c.resolves) << c.type << " " << c.key;
  }
}

TEST_F(LightObject, ChangesOfAPlacedLightAreReportedAsPropertyChanges) {
  LightEx& light = scene.newLight();
  // Cloning onto node 7 yields a second light, in slot 1, that has a place in the tree. The source
  // itself stays without a node.
  light.clone(7, -1, false);
  LightEx& placed = *scene.lightAt(1);
  scene.clearRecords();
  placed.shadows->setValue(Variant(false));
  EXPECT_EQ(scene.dirty.at(7), kldx::ChangeBits::kProperties);
  // The source has no node to report, so the entry for node 7 remains the only one.
  light.shadows->setValue(Variant(false));
  EXPECT_EQ(scene.dirty.size(), 1u);
}

TEST_F(LightObject, ProjectorSequencesFollowTheAnimation) {
  LightEx& light = scene.newLight();
  setType(light, kldx::LightSpotSecond);
  // The "#" in the file name marks a numbered sequence, so the light's slot is entered as having
  // an animated projector. Switching to a plain name has to withdraw that, or the scene would go
  // on treating a still image as animated.
  light.projector_tex_filepath->setValue(values::stringValue("frames.#.png"));
  EXPECT_TRUE(scene.animatedProjectors.at(light.slotIndex));
  light.projector_tex_filepath->setValue(values::stringValue("still.png"));
  EXPECT_FALSE(scene.animatedProjectors.at(light.slotIndex));
  EXPECT_EQ(scene.resolved, (std::vector<std::string>{"frames.#.png", "still.png"}));
}

TEST_F(LightObject, SunAndSkyPropertiesMarkTheSunDataDirty) {
  struct Case {
    const char* key;
    Variant value;
    bool dirty;
  };
  // Turbidity and colour enter the sky computation, so they make the stored sun data out of date.
  // Shadows don't, and must not cause a recomputation.
  const Case cases[] = {
      {"turbidity", values::floatValue(4), true},
      {"color", values::colorValue(1, 1, 0), true},
      {"shadows", Variant(false), false},
  };
  for (const Case& c : cases) {
    LightEx& sun = scene.newLight();
    setType(sun, kldx::LightSun);
    sun.createSunSkyData();
    // Cleared by hand so that a set flag afterwards can come only from the property change.
    sun.sunSky->dirty = false;
    sun.properties()->find(c.key)->setValue(c.value);
    EXPECT_EQ(sun.sunSky->dirty, c.dirty) << c.key;
  }
  // Without sun data there is nothing to mark.
  LightEx& bare = scene.newLight();
  setType(bare, kldx::LightSun);
  bare.turbidity->setValue(values::floatValue(3));
  // Changing a property must not create the sun data as a side effect.
  EXPECT_EQ(bare.sunSky, nullptr);
}

TEST_F(LightObject, CloneCopiesWhatTheLightHolds) {
  // The clone takes its name from the node, so a named node has to exist first.
  const kldx::MovableUID node = scene.tree.addNode({KUtils::Matrix::identity(), {}}, {}, KUtils::CharString("Lamp"),
                                                   KUtils::CharString("Lamp"), -1, false, -1, 1);
  LightEx& source = scene.newLight();
  setType(source, kldx::LightSphere);
  source.u_size->setValue(values::floatValue(3));
  source.transform = {KUtils::Matrix::identity(), {1, 2, 3}};
  source.up = {0, 1, 0};
  source.spareFloat = 2;
  // Set so that the check on the copy means something: this flag is one of the things a clone
  // doesn't take over.
  source.skySun = true;
  source.lightTextureId = 42;
  // Even a missing file gives the light a profile slot, which is enough to count references
  // without a real profile.
  source.ies_file->setValue(values::stringValue("missing.ies"));
  ASSERT_NE(source.ies.slot(), -1);
  source.texture = textures.createTexture(1, 1, 4, 8, false, nullptr, false, false, 1);
  ASSERT_FALSE(source.texture.empty());
  scene.clearRecords();

  // The clone is placed on the given node and takes instance 9 from the argument; the source's own
  // instance index plays no part.
  auto& copy = static_cast<LightEx&>(*source.clone(node, 9, false));
  EXPECT_EQ(copy.id(), node);
  EXPECT_EQ(scene.attached.back(), node);
  EXPECT_STREQ(copy.name.ptr(), "Lamp");
  EXPECT_EQ(copy.instanceIndex, 9);
  EXPECT_EQ(copy.transform, source.transform);
  EXPECT_EQ(copy.up, source.up);
  EXPECT_EQ(copy.spareFloat, 2);
  EXPECT_FALSE(copy.skySun);
  EXPECT_EQ(copy.type->value().asInt(), kldx::LightSphere);
  EXPECT_EQ(copy.u_size->value().asFloat(), 3.0f);
  EXPECT_EQ(copy.ies.slot(), source.ies.slot());
  // One reference for the source and one for the copy. Both share the profile slot and the
  // texture, so neither is loaded a second time.
  EXPECT_EQ(profiles.find(source.ies.slot())->references, 2);
  EXPECT_EQ(copy.texture.index, source.texture.index);
  EXPECT_EQ(textureReferences(textures, source.texture.index), 2);
  EXPECT_EQ(copy.lightTextureId, 42);
  // The id was assigned to the source directly and never counted there, so the 1 comes from the
  // clone alone.
  EXPECT_EQ(scene.uses.at(42), 1);
  EXPECT_EQ(scene.texturesChangedCount, 1);
  EXPECT_GE(scene.lightsChangedCount, 1);

  // A clone without a node has no name; without a light texture no use
  // count moves.
  source.lightTextureId = kldx::kMaterialNoneId;
  scene.clearRecords();
  auto& orphan = static_cast<LightEx&>(*source.clone(-1, -1, false));
  EXPECT_EQ(orphan.name.length(), 0);
  EXPECT_EQ(scene.texturesChangedCount, 0);
  // Clearing the records leaves the use counts in place; the 1 is still that of the first clone.
  EXPECT_EQ(scene.uses.at(42), 1);

  // Releasing the copies' holdings gives the references back.
  copy.reset();
  orphan.reset();
  // With both clones reset, just the source's own references remain. A count of 0 would take the
  // profile and the texture away from a light still using them.
  EXPECT_EQ(profiles.find(source.ies.slot())->references, 1);
  EXPECT_EQ(textureReferences(textures, source.texture.index), 1);
}

TEST_F(LightObject, ResetReturnsToTheUnloadedState) {
  LightEx& light = scene.newLight();
  setType(light, kldx::LightSun);
  // Set as if from the panel, which marks the property as modified. A reset has to clear that mark
  // along with the value, or a later reload would take the default for a user's edit.
  light.intensity->setValueFromUI(values::floatValue(5));
  light.name = KUtils::CharString("Sun");
  light.instanceIndex = 4;
  light.gpuLightIndex = 2;
  light.transform.offset = {1, 1, 1};
  light.up = {0, 1, 0};
  light.lightTextureId = 3;
  light.environmentSun = true;
  light.ies_file->setValue(values::stringValue("gone.ies"));
  // Kept so that a later check can show the light really held a profile; otherwise an empty table
  // after the reset would prove nothing.
  const int profileSlot = light.ies.slot();
  light.createSunSkyData();
  light.reset();
  EXPECT_EQ(light.type->value().asInt(), kldx::LightOmni);
  EXPECT_EQ(light.intensity->value().asFloat(), 1.0f);
  EXPECT_EQ(light.intensity->flags() & Property::Modified, 0u);
  EXPECT_EQ(light.name.length(), 0);
  EXPECT_EQ(light.instanceIndex, -1);
  EXPECT_EQ(light.gpuLightIndex, -1);
  EXPECT_EQ(light.transform.offset, Vector{});
  EXPECT_EQ(light.up, (Vector{0, 0, 1}));
  EXPECT_EQ(light.lightTextureId, kldx::kMaterialNoneId);
  EXPECT_FALSE(light.environmentSun);
  EXPECT_EQ(light.sunSky, nullptr);
  EXPECT_EQ(light.ies.slot(), -1);
  EXPECT_EQ(profiles.usedCount(), 0);
  EXPECT_NE(profileSlot, -1);
  // The slot index survives, because it is the light's place in the table and not part of what was
  // loaded.
  EXPECT_EQ(light.slotIndex, 0);
}

TEST_F(LightObject, BoundingBoxes) {
  struct Case {
    int32_t type;
    KUtils::Transform transform;
    float radius, uSize, vSize;
    bool disc;
    Vector min, max;
  };
  // Unequal axes of length 2, 3 and 1 show which of them each shape uses, and the offset of 10
  // shows that the box is placed in the world.
  const KUtils::Transform stretched{{{2, 0, 0}, {0, 3, 0}, {0, 0, 1}}, {10, 0, 0}};
  // The plain rectangle spans 10 - 2 to 10 + 2 on x and -3 to 3 on y. As a disc it takes the
  // scaled u size, 2, as its radius in both directions, so neither the v size of 5 nor the y scale
  // of 3 shows.
  const Case cases[] = {
      {kldx::LightRectangle, stretched, 1, 1, 1, false, {8, -3, 0}, {12, 3, 0}},
      {kldx::LightRectangle, stretched, 1, 1, 5, true, {8, -2, 0}, {12, 2, 0}},
      // The radius scales with the mean axis length: (2 + 3 + 1) / 3 = 2.
      {kldx::LightSphere, stretched, 0.5f, 1, 1, false, {9, -1, -1}, {11, 1, 1}},
      {kldx::LightOmni, stretched, 1, 1, 1, false, {10, 0, 0}, {10, 0, 0}},
      // An IES light without a profile is a point.
      {kldx::LightIES, stretched, 1, 1, 1, false, {10, 0, 0}, {10, 0, 0}},
      // A mesh light without its mesh too.
      {kldx::LightMesh, stretched, 1, 1, 1, false, {10, 0, 0}, {10, 0, 0}},
  };
  for (const Case& c : cases) {
    LightEx& light = scene.newLight();
    setType(light, c.type);
    light.transform = c.transform;
    light.radius->setValue(values::floatValue(c.radius));
    light.u_size->setValue(values::floatValue(c.uSize));
    light.v_size->setValue(values::floatValue(c.vSize));
    light.is_disc->setValue(Variant(c.disc));
    const kldx::BoundingBox box = light.getBoundingBox();
    kldx::testing::expectNear(box.min, c.min);
    kldx::testing::expectNear(box.max, c.max);
  }
}

// An IES light whose profile loaded spans the box of its luminous shape
// (half its sizes), placed by its transform; a point source, or a profile
// that failed, leaves it a point.
TEST_F(LightObject, AnIESLightsBoxIsItsLuminousShapePlaced) {
  const kldx_test::IESFiles files;
  const KUtils::Transform stretched{{{2, 0, 0}, {0, 3, 0}, {0, 0, 1}}, {10, 0, 0}};
  // Sizes in the file are full lengths. For the width 0.2 the half is 0.1, doubled by the x axis
  // to 0.2, hence 9.8 to 10.2. The length 0.4 gives 0.2 * 3 = 0.6, and the cuboid's height 0.6
  // gives 0.3 on the unscaled z axis.
  const struct {
    const char* name;
    std::string file;
    Vector min, max;
  } cases[] = {
      {"rectangle", files.write("rectangle.ies", kldx_test::iesText("0\n0", "100", 1, 1, "0.2 0.4 0")),
       {9.8f, -0.6f, 0}, {10.2f, 0.6f, 0}},
      {"cuboid", files.write("cuboid.ies", kldx_test::iesText("0\n0", "100", 1, 1, "0.2 0.4 0.6")),
       {9.8f, -0.6f, -0.3f}, {10.2f, 0.6f, 0.3f}},
      {"point", files.write("point.ies", kldx_test::iesText("0\n0", "100", 1, 1, "0 0 0")), {10, 0, 0}, {10, 0, 0}},
      {"failed", files.write("failed.ies", "not an IES file"), {10, 0, 0}, {10, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LightEx& light = scene.newLight();
    setType(light, kldx::LightIES);
    light.transform = stretched;
    light.ies_file->setValue(values::stringValue(c.file.c_str()));
    // Holds for the broken file too, so the point box in that case comes from the failed contents
    // and not from a missing slot.
    ASSERT_NE(light.ies.slot(), -1);
    const kldx::BoundingBox box = light.getBoundingBox();
    kldx::testing::expectNear(box.min, c.min);
    kldx::testing::expectNear(box.max, c.max);
  }
}

// With "Override shape" on, the light's own shape and sizes make the
// record's luminous body and the box in place of the profile's: a point
// profile overridden to a cuboid spans the cuboid and carries its half
// extents and class (4); off, the override's sizes are ignored.
TEST_F(LightObject, OverrideShapeChoosesTheRecordsBodyAndTheBox) {
  const kldx_test::IESFiles files;
  const std::string point = files.write("point.ies", kldx_test::iesText("0\n0", "100", 1, 1, "0 0 0"));
  // Both passes use the same point profile and the same sizes, so the switch alone accounts for
  // the different results.
  for (const bool override : {true, false}) {
    SCOPED_TRACE(override);
    LightEx& light = scene.newLight();
    setType(light, kldx::LightIES);
    light.transform = {{{2, 0, 0}, {0, 3, 0}, {0, 0, 1}}, {10, 0, 0}};
    light.ies_file->setValue(values::stringValue(point.c_str()));
    light.ies_override_file_shape->setValue(Variant(override));
    light.ies_light_shape->setValue(Variant(int32_t{16}));
    light.ies_light_width->setValue(values::floatValue(0.2f));
    light.ies_light_length->setValue(values::floatValue(0.4f));
    light.ies_light_height->setValue(values::floatValue(0.6f));
    ASSERT_NE(light.ies.slot(), -1);

    const kldx::BoundingBox box = light.getBoundingBox();
    // Halved and scaled by the axes: 0.1 * 2, 0.2 * 3 and 0.3 * 1.
    const Vector half = override ? Vector{0.2f, 0.6f, 0.3f} : Vector{0, 0, 0};
    kldx::testing::expectNear(box.min, Vector{10, 0, 0} - half);
    kldx::testing::expectNear(box.max, Vector{10, 0, 0} + half);

    kldx::LightListSettings settings;
    kldx::GPULightTables tables;
    kldx::GPULightRecords(settings, nullptr, nullptr).add(light, tables, true);
    ASSERT_EQ(tables.active.size(), 1u);
    const kldx::GPULight& r = tables.active.front();
    // The shape class occupies three bits of the flags, starting at bit 25. Shape 16 on the light
    // becomes class 4 here, so the two numberings differ.
    EXPECT_EQ((r.flags >> 25) & 7, override ? 4u : 0u);
    if (override) {
      float extents[3];
      // The words are stored as integers, so the floats are copied out byte by byte from offset
      // 148. These half extents are unscaled, 0.1, 0.2 and 0.3, unlike the box above, because the
      // record carries the light's transform separately.
      std::memcpy(extents, reinterpret_cast<const char*>(&r) + 148, sizeof extents);
      EXPECT_FLOAT_EQ(extents[0], 0.1f);
      EXPECT_FLOAT_EQ(extents[1], 0.2f);
      EXPECT_FLOAT_EQ(extents[2], 0.3f);
    }
  }
}

// The light finds its mesh through its instance index. The mesh's box is moved by the light's
// offset, so z from -1 to 1 becomes 4 to 6.
TEST_F(LightObject, MeshLightBoxIsItsMeshPlaced) {
  kldx::testing::FakeGeometry mesh{"mesh"};
  const int32_t instance = scene.addInstance(&mesh);
  scene.instances[instance].bounds.extend({-1, -1, -1});
  scene.instances[instance].bounds.extend({1, 2, 1});
  LightEx& light = scene.newLight();
  setType(light, kldx::LightMesh);
  light.instanceIndex = instance;
  light.transform = {KUtils::Matrix::identity(), {0, 0, 5}};
  const kldx::BoundingBox box = light.getBoundingBox();
  kldx::testing::expectNear(box.min, {-1, -1, 4});
  kldx::testing::expectNear(box.max, {1, 2, 6});
}

// Sun and first-family direct lights are infinite even with decay 2. A second-family direct light
// is infinite only while its decay is 0, and for omni and rectangle lights even decay 0 changes
// nothing.
TEST_F(LightObject, InfiniteLights) {
  struct Case {
    int32_t type;
    int32_t decay;
    bool infinite;
  };
  const Case cases[] = {
      {kldx::LightDirect, 2, true},           {kldx::LightSun, 2, true},
      {kldx::LightDirectSecond, 0, true},     {kldx::LightDirectSecond, 2, false},
      {kldx::LightOmni, 0, false},            {kldx::LightRectangle, 0, false},
  };
  for (const Case& c : cases) {
    LightEx& light = scene.newLight();
    setType(light, c.type);
    light.decay_type->setValue(Variant(c.decay));
    EXPECT_EQ(light.isInfinite(), c.infinite) << c.type << " " << c.decay;
  }
}

// An animated transform moves the light and its node; a sun also gets its
// sky recomputed.
TEST_F(LightObject, AnimatedTransforms) {
  for (const bool withSunData : {false, true}) {
    LightEx& light = scene.newLight();
    // The flag adds 0 or 1, so the two passes use nodes 20 and 21. The clone takes the newest
    // slot, which is why it is fetched by the highest index.
    light.clone(static_cast<kldx::MovableUID>(20 + withSunData), -1, false);
    LightEx& placed = *scene.lightAt(scene.table.indices().highestIndex());
    setType(placed, kldx::LightSun);
    if (withSunData) {
      placed.createSunSkyData();
      placed.sunSky->dirty = false;
    }
    scene.clearRecords();
    scene.movedObjects.clear();
    kldx::AnimDstLightTransform destination(placed);
    // A quarter turn about z with an offset, so that both the rotation and the position have to
    // arrive.
    const KUtils::Transform moved{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {5, 6, 7}};
    destination.set(moved, nullptr);
    EXPECT_EQ(placed.transform, moved);
    EXPECT_EQ(scene.lightsChangedCount, 1);
    ASSERT_EQ(scene.movedObjects.size(), 1u);
    EXPECT_EQ(scene.movedObjects[0].first, placed.id());
    EXPECT_EQ(scene.movedObjects[0].second, moved);
    // Moving a sun without sky data must not create it; existing data is merely marked for
    // recomputation.
    EXPECT_EQ(placed.sunSky != nullptr, withSunData);
    if (withSunData) {
      EXPECT_TRUE(placed.sunSky->dirty);
    }
  }
}

TEST(SrgbToLinear, FollowsTheTransferCurve) {
  struct Case {
    float in, out;
  };
  // 0.04 lies on the straight part near black, where the value is divided by 12.92. 0.5 lies on
  // the power part: ((0.5 + 0.055) / 1.055) ^ 2.4 = 0.214. Both ends stay fixed.
  const Case cases[] = {{0, 0}, {0.04f, 0.04f / 12.92f}, {0.5f, 0.21404114f}, {1, 1}};
  for (const Case& c : cases) {
    KUtils::Color colour{c.in, c.in, c.in};
    kldx::srgbToLinear(colour);
    EXPECT_NEAR(colour.r, c.out, 1e-6f) << c.in;
    EXPECT_EQ(colour.r, colour.g);
    EXPECT_EQ(colour.r, colour.b);
  }
  // Three different inputs show that each channel is converted by its own value.
  KUtils::Color mixed{0.5f, 0, 1};
  kldx::srgbToLinear(mixed);
  EXPECT_NEAR(mixed.r, 0.21404114f, 1e-6f);
  EXPECT_EQ(mixed.g, 0);
  EXPECT_NEAR(mixed.b, 1, 1e-6f);
}

TEST(GPULightRecord, FreshRecordAndTransforms) {
  kldx::GPULight record;
  EXPECT_EQ(record.flags, 0u);
  EXPECT_EQ(record.diffuse, 1);
  EXPECT_EQ(record.treeLeaf, -1);
  EXPECT_EQ(record.texture, -1);
  EXPECT_EQ(record.importanceMap, -1);
  EXPECT_EQ(record.mapResolution, 0);
  EXPECT_EQ(record.emission[2], 1);
  EXPECT_EQ(record.worldToLight.c1, (Vector{0, 1, 0}));
  // Zeroed words mean that a light kind which fills just part of the block leaves 0 in the rest.
  for (uint32_t word : record.kindBlock) EXPECT_EQ(word, 0u);

  // Scales of 2 and 4 invert to 0.5 and 0.25. The inverse offset is the negated position after
  // that scaling: -2 * 0.5 = -1, -4 * 0.25 = -1 and -6 * 1 = -6.
  record.setTransform({{{2, 0, 0}, {0, 4, 0}, {0, 0, 1}}, {2, 4, 6}});
  EXPECT_EQ(record.position, (Vector{2, 4, 6}));
  EXPECT_EQ(record.lightToWorld.c0, (Vector{2, 0, 0}));
  kldx::testing::expectNear(record.worldToLight.c0, {0.5f, 0, 0});
  kldx::testing::expectNear(record.worldToLight.c1, {0, 0.25f, 0});
  // The inverse carries the position back to the origin.
  kldx::testing::expectNear(record.inverseOffset, {-1, -1, -6});
}

}  // namespace

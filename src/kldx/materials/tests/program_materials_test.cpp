// The default and imported materials and the per-scene registry of
// materials by index and scene name.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>

#include "conversion_test_support.h"
#include "kldx/params/kind_names.h"
#include "kldx/objects/water_surface.h"
#include "props/kldx_property_desc.h"
#include "variant_values.h"

namespace {

using kldx::MaterialManager;
using kldx::testing_values::colorValue;
using kldx::testing_values::floatValue;

// Adds nothing to ConversionTest, whose manager, graphs, context and scene helpers the tests use
// directly; the class gives them a suite name of their own.
class ProgramMaterialsTest : public kldx_test::ConversionTest {};

// A second request returns the same id and fills the record again, so the colour altered in
// between is grey once more and no second slot is taken.
TEST_F(ProgramMaterialsTest, TheDefaultMaterialIsMadeOnceAndGray) {
  const int32_t id = manager.addDefaultMaterial();
  // The id of a BRDF is the complement of its slot, hence ~id wherever the record is fetched.
  manager.brdfData(~id).valueSlots[0].value[0] = 0.9f;
  EXPECT_EQ(manager.addDefaultMaterial(), id);
  EXPECT_EQ(manager.liveBRDFSlots(), 1);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(manager.brdfData(~id).valueSlots[0].value[c], 0.5f);
    EXPECT_EQ(manager.brdfData(~id).texSlots[0].color[c], 0.5f);
  }
  EXPECT_EQ(manager.getMaterial(id)->owner, MaterialManager::NoOwner);
}

// Both records are named "shared" and belong to asset 4, one made from a plug-in and one imported.
// Their hashes must agree, so that either route to a material gives the same identity.
TEST_F(ProgramMaterialsTest, ImportedMaterialsHashLikeConvertedOnes) {
  read(R"({"type": "BRDFDiffuse", "name": "shared"})");
  context.ownerSub = 4;
  const int32_t converted = manager.addMaterialFromPlugin(named("BRDFDiffuse", "shared"), context);
  kldx::HLSLBRDFData* data = nullptr;
  const int32_t imported = manager.addImportedMaterial("shared", 2, 4, &data);
  // The pointer handed back leads straight to the record in the manager's table, so what the
  // caller writes through it is the material itself.
  ASSERT_EQ(data, &manager.brdfData(~imported));
  EXPECT_EQ(data->idHash, manager.brdfData(~converted).idHash);
  EXPECT_EQ(manager.getMaterial(imported)->recordKind, static_cast<int32_t>(kldx::MaterialRecordKind::Generic));
  EXPECT_EQ(manager.getMaterial(imported)->owner, 2);
}

// An imported record's textured slots are read through texture-slot nodes;
// its plain slots keep their colours as values.
TEST_F(ProgramMaterialsTest, ImportedTexturesAreReadThroughTextureSlotNodes) {
  kldx::HLSLBRDFData* data = nullptr;
  const int32_t imported = manager.addImportedMaterial("painted", 1, 0, &data);
  ASSERT_NE(data, nullptr);
  // Fills a slot with one grey, a texture index and neutral factors of 1. An index of -1 leaves
  // the slot plain.
  const auto paint = [](kldx::HLSLTextureSlot& slot, float grey, int32_t texture) {
    slot.color[0] = slot.color[1] = slot.color[2] = grey;
    slot.texture = texture;
    slot.amount = 1.0f;
    slot.resultMultiplier = 1.0f;
  };
  paint(data->texSlots[kldx::BRDFSlot::Diffuse], 0.25f, 3);
  paint(data->texSlots[kldx::BRDFSlot::Reflection], 0.75f, -1);
  paint(data->texSlots[kldx::BRDFSlot::NormalMap], 0.5f, 4);
  paint(data->texSlots[kldx::BRDFSlot::Opacity], 1.0f, 5);
  // Comes after the slots are painted, because it builds the values, nodes and flags from what
  // they hold at that moment.
  manager.setImportedMaterialTextures(imported, {});

  const kldx::MaterialManager::MaterialEx& record = *manager.getMaterial(imported);
  // The colour is copied to the value slot for textured and plain slots alike: Diffuse has a
  // texture, Reflection has none.
  EXPECT_EQ(data->valueSlots[kldx::BRDFSlot::Diffuse].value[0], 0.25f);
  EXPECT_EQ(data->valueSlots[kldx::BRDFSlot::Reflection].value[1], 0.75f);
  ASSERT_NE(record.graph, nullptr);
  // One combine node per textured slot, as the graph's output.
  EXPECT_GE(data->valueSlots[kldx::BRDFSlot::Diffuse].node, 0);
  EXPECT_EQ(data->valueSlots[kldx::BRDFSlot::Reflection].node, -1);
  // The normal map gets a graph of its own, apart from the one for the other slots. Its node goes
  // to bumpNode, and both the state and the record's flags note the bump.
  ASSERT_NE(record.bumpGraph, nullptr);
  EXPECT_GE(data->bumpNode, 0);
  EXPECT_EQ(record.state.hasBump, 1);
  EXPECT_NE(data->flags & kldx::kBRDFBumpFlag, 0u);
  // A texture on the opacity slot is noted in the state as well, beside the node that reads it.
  EXPECT_NE(record.state.flags & kldx::kStateOpacityTexture, 0u);

  // Without textures no graph is kept.
  kldx::HLSLBRDFData* plainData = nullptr;
  const int32_t plain = manager.addImportedMaterial("plain", 1, 0, &plainData);
  // Counted after the material is added, so a difference could come only from the call that sets
  // the textures.
  const size_t graphsBefore = graphs.graphCount();
  manager.setImportedMaterialTextures(plain, {});
  EXPECT_EQ(manager.getMaterial(plain)->graph, nullptr);
  EXPECT_EQ(manager.getMaterial(plain)->bumpGraph, nullptr);
  EXPECT_EQ(graphs.graphCount(), graphsBefore);
  EXPECT_EQ(plainData->flags & kldx::kBRDFBumpFlag, 0u);
}

// Names are looked up per scene and asset. The first two share scene 1 and asset 0 and so collide,
// while the third has the same name in asset 3 and does not.
TEST_F(ProgramMaterialsTest, DuplicateSceneNamesKeepTheFirstAndMarkBoth) {
  const int32_t first = manager.addImportedMaterial("floor", 1, 0, nullptr);
  const int32_t second = manager.addImportedMaterial("floor", 1, 0, nullptr);
  const int32_t otherAsset = manager.addImportedMaterial("floor", 1, 3, nullptr);
  const int32_t unnamed = manager.addImportedMaterial("", 1, 0, nullptr);
  // The key is the asset, the scene name and the plug-in name; a null leaves that name out of the
  // search. Of two equal names the one registered first is found.
  EXPECT_EQ(manager.findMaterialByName(1, {0, "floor", nullptr}), manager.getMaterial(first));
  EXPECT_EQ(manager.findMaterialByName(1, {3, "floor", nullptr}), manager.getMaterial(otherAsset));
  EXPECT_EQ(manager.findMaterialByName(2, {0, "floor", nullptr}), nullptr);
  EXPECT_TRUE(manager.getMaterial(first)->duplicateName);
  EXPECT_TRUE(manager.getMaterial(second)->duplicateName);
  EXPECT_FALSE(manager.getMaterial(otherAsset)->duplicateName);
  const int32_t ids[] = {first, second, otherAsset, unnamed};
  // Indices follow the order of registration in the scene, across assets. Duplicates and the
  // unnamed material get one too, so 0 to 3 match the four ids in turn.
  for (int32_t index = 0; index < 4; ++index) {
    EXPECT_EQ(manager.findMaterialByIndex(1, index), manager.getMaterial(ids[index])) << index;
  }
  // Removal takes the registrations along; the name is free again.
  manager.removeMaterial(first, false);
  // Index 0 stays empty and the others keep theirs, so an index held elsewhere does not move to
  // another material.
  EXPECT_EQ(manager.findMaterialByIndex(1, 0), nullptr);
  // The second "floor" still exists but does not step in for the first: the name finds nothing
  // until it is registered again.
  EXPECT_EQ(manager.findMaterialByName(1, {0, "floor", nullptr}), nullptr);
  EXPECT_EQ(manager.findMaterialByIndex(1, 1), manager.getMaterial(second));
}

// A converted material can be reached in two ways, through the scene's registry and through the
// conversion cache. Both have to give the same record.
TEST_F(ProgramMaterialsTest, ConvertedMaterialsAreFoundByPlugInName) {
  read(R"({"type": "BRDFDiffuse", "name": "d"},
          {"type": "MtlMaterialID", "name": "numbered", "params": {"base_mtl": {"plugin": "d"},
           "material_id_number": 5}})");
  // Has to be set before the conversion, since the material is entered in the registry while it is
  // being converted.
  context.registerSceneNames = true;
  const int32_t id = manager.addMaterialFromPlugin(named("MtlMaterialID", "numbered"), context);
  EXPECT_EQ(manager.findMaterialByName(1, {0, nullptr, "numbered"}), manager.getMaterial(id));
  EXPECT_EQ(manager.findCachedMaterial(1, 0, "numbered"), manager.getMaterial(id));
  // The asset number is part of the cache key, so the same plug-in name under asset 1 is a miss.
  EXPECT_EQ(manager.findCachedMaterial(1, 1, "numbered"), nullptr);
  EXPECT_STREQ(manager.getMaterial(id)->pluginName.ptr(), "numbered");
  EXPECT_GE(manager.getMaterial(id)->registrationIndex, 0);
}

// A scene's removal takes every material it owns, cached or not, its
// registry and its unit scale; another scene's materials stay.
TEST_F(ProgramMaterialsTest, RemovingASceneTakesItsMaterialsRegistryAndScale) {
  read(R"({"type": "BRDFDiffuse", "name": "d"},
          {"type": "MtlMaterialID", "name": "paint", "params": {"base_mtl": {"plugin": "d"}, "material_id_number": 5}})");
  // Takes two slots, one for the composite and one for the BRDF "d" that it wraps. With the
  // imported "floor" that makes the three slots expected to go.
  const int32_t painted = manager.addMaterialFromPlugin(named("MtlMaterialID", "paint"), context);
  const int32_t imported = manager.addImportedMaterial("floor", 1, 0, nullptr);
  // Same name and asset but owned by scene 2, so only the owner keeps it from being removed.
  const int32_t kept = manager.addImportedMaterial("floor", 2, 0, nullptr);
  manager.setSceneScale(1, 0.01f);
  ASSERT_GE(painted, 0);
  // Composites and BRDFs live in separate tables, and both are counted because the removal reaches
  // into each.
  const int32_t before = manager.liveMaterialSlots() + manager.liveBRDFSlots();

  manager.removeSceneMaterials(1);
  // The composite, the BRDF it wraps and the imported BRDF go.
  EXPECT_EQ(manager.liveMaterialSlots() + manager.liveBRDFSlots(), before - 3);
  // getMaterial still returns a record for a freed slot. Its id of NoneId is the sign that no
  // material lives there.
  EXPECT_EQ(manager.getMaterial(painted)->id, MaterialManager::NoneId);
  EXPECT_EQ(manager.getMaterial(imported)->id, MaterialManager::NoneId);
  EXPECT_EQ(manager.findMaterialByIndex(1, 0), nullptr);
  // A scene without a stored scale reads as 1, so the 0.01 set earlier must be gone.
  EXPECT_EQ(manager.getSceneScale(1), 1.0f);
  EXPECT_EQ(manager.findMaterialByName(2, {0, "floor", nullptr}), manager.getMaterial(kept));
  // The plug-in converts anew.
  EXPECT_EQ(manager.findCachedMaterial(1, 0, "paint"), nullptr);
  // Had the cache kept its entry, this call would have returned the id of a freed slot instead of
  // converting again.
  EXPECT_GE(manager.addMaterialFromPlugin(named("MtlMaterialID", "paint"), context), 0);
}

// Assets a scene let go of take their materials along, cached or owned;
// the scene keeps its registry, its unit scale, its other assets'
// materials and the ones lights, decals or objects still hold, whose slots
// must not be handed out again.
TEST_F(ProgramMaterialsTest, ReleasedAssetsTakeTheirMaterialsAndTheSceneKeepsTheRest) {
  read(R"({"type": "BRDFDiffuse", "name": "d"})");
  context.owner = 1;
  context.ownerSub = 4;
  const int32_t converted = manager.addMaterialFromPlugin(named("BRDFDiffuse", "d"), context);
  const int32_t released = manager.addImportedMaterial("floor", 1, 4, nullptr);
  // Asset -1 ties the material to the scene alone, so letting go of an asset does not touch it.
  const int32_t unowned = manager.addImportedMaterial("lamp", 1, -1, nullptr);
  const int32_t inUse = manager.addImportedMaterial("mask", 1, 4, nullptr);
  // A use count above zero holds the material, although its asset 4 is among those released.
  ++*manager.userCount(inUse);
  const int32_t parameter = manager.addImportedMaterial("decal", 1, 4, nullptr);
  // A paramKind other than the default marks a material held as a parameter, and that protects it
  // even with a use count of zero.
  manager.getMaterial(parameter)->paramKind = 3;
  const int32_t kept = manager.addImportedMaterial("wall", 1, 6, nullptr);
  const int32_t otherScene = manager.addImportedMaterial("floor", 2, 4, nullptr);
  manager.setSceneScale(1, 0.01f);
  // The list names the assets to keep. Scene 1 loses what belongs to asset 4, except for the two
  // held materials, and scene 2 is not touched although it has an asset 4 too.
  manager.removeUnusedMaterials(1, {6});
  EXPECT_EQ(manager.getMaterial(converted)->id, MaterialManager::NoneId);
  EXPECT_EQ(manager.getMaterial(released)->id, MaterialManager::NoneId);
  EXPECT_EQ(manager.findCachedMaterial(1, 4, "d"), nullptr);
  for (const int32_t id : {unowned, inUse, parameter}) EXPECT_EQ(manager.getMaterial(id)->id, id);
  // Only the freed slots are handed out again.
  const int32_t again[] = {manager.addImportedMaterial("a", 1, 6, nullptr),
                           manager.addImportedMaterial("b", 1, 6, nullptr)};
  // Two slots were freed, and two new materials must land in exactly those. The order is left
  // open, since nothing here depends on which is handed out first.
  EXPECT_TRUE(std::ranges::is_permutation(again, std::array{converted, released}));
  EXPECT_EQ(manager.getMaterial(kept)->id, kept);
  EXPECT_EQ(manager.getMaterial(otherScene)->id, otherScene);
  EXPECT_EQ(manager.findMaterialByName(1, {6, "wall", nullptr}), manager.getMaterial(kept));
  EXPECT_EQ(manager.getSceneScale(1), 0.01f);
}

// A surface's built-in water: its appearance properties in the record, fog
// only under a fog colour other than white, its depth at the scene key's
// unit scale, and the record filled again in place.
TEST_F(ProgramMaterialsTest, AWaterMaterialTakesTheSurfacesAppearanceAndFogsOnlyWhenNotWhite) {
  kldx::PropertyDescriptionsManager descriptions;
  kldx::PropertyList water;
  kldx::WaterSurface surface{};
  // Creates the properties in the list and ties the members of surface to them, so a value set
  // through surface is what setWaterMaterial later reads from water.
  ASSERT_TRUE(descriptions.createProperties(kldx::createWaterSurfacePropertyDescs(descriptions), water, &surface));
  surface.refl_color->setValue(colorValue(0.1f, 0.2f, 0.3f));
  surface.refract_glossiness->setValue(floatValue(0.75f));
  surface.fog_color->setValue(colorValue(1, 1, 1));
  // Taken by value from an untouched record, as a yardstick for the fog fields that white fog must
  // leave alone.
  const kldx::HLSLBRDFData defaults = manager.brdfData(~manager.addImportedMaterial("plain", 3, 5, nullptr));

  int32_t id = MaterialManager::NoneId;
  manager.setWaterMaterial(id, "WaterSurfaceMtl_7", water, 3, 5);
  // Water is a plain BRDF record, so its id is negative.
  ASSERT_LT(id, 0);
  const MaterialManager::MaterialEx& record = *manager.getMaterial(id);
  EXPECT_TRUE(record.isWater);
  EXPECT_EQ(record.sceneName, "WaterSurfaceMtl_7");
  EXPECT_EQ(record.owner, 3);
  // A refracting record.
  EXPECT_TRUE(record.state.flags & kldx::kStateRefractive);
  // A reference into the live record, so these checks have to come before the next
  // setWaterMaterial, which fills the same slot again.
  const kldx::HLSLBRDFData& clear = manager.brdfData(~id);
  EXPECT_EQ(clear.flags, 141u);
  EXPECT_EQ(clear.fogMultiplier, defaults.fogMultiplier);
  EXPECT_EQ(clear.fogBiasFactor, defaults.fogBiasFactor);
  EXPECT_FLOAT_EQ(clear.valueSlots[kldx::BRDFSlot::Reflection].value[2], 0.3f);
  // The glossiness is a single number, repeated over the colour components; the second one is read
  // here.
  EXPECT_FLOAT_EQ(clear.valueSlots[kldx::BRDFSlot::RefractionGlossiness].value[1], 0.75f);
  EXPECT_FLOAT_EQ(clear.texSlots[kldx::BRDFSlot::RefractionIOR].color[0], 1.333f);
  EXPECT_EQ(clear.valueSlots[kldx::BRDFSlot::Diffuse].value[0], 0.0f);

  // Grey fog 15 m deep at 2 m per unit of scene key 3.
  manager.setSceneScale(3, 2.0f);
  surface.fog_color->setValue(colorValue(0.5f, 0.5f, 0.5f));
  surface.fog_mult->setValue(floatValue(15.0f));
  const int32_t live = manager.liveBRDFSlots();
  const int32_t before = id;
  const uint32_t revision = manager.getMaterial(id)->revision;
  manager.setWaterMaterial(id, "WaterSurfaceMtl_7", water, 3, 5);
  EXPECT_EQ(id, before);
  // Its pictures are out of date.
  EXPECT_EQ(manager.getMaterial(id)->revision, revision + 1);
  // An unchanged id and slot count together show that the record was refilled in place, with
  // nothing allocated beside it.
  EXPECT_EQ(manager.liveBRDFSlots(), live);
  const kldx::HLSLBRDFData& murky = manager.brdfData(~id);
  // A fog colour other than white adds bit 23 and leaves the earlier flags as they were.
  EXPECT_EQ(murky.flags, 141u | (1u << 23));
  // The depth goes from scene units to metres and then to centimetres before it is inverted: 15 *
  // 2 * 100 = 3000, so the multiplier is 1/3000.
  EXPECT_FLOAT_EQ(murky.fogMultiplier, 1.0f / (15.0f * 2.0f * 100.0f));
  EXPECT_EQ(murky.fogBiasFactor, 1.0f);
  // A depth of zero has no inverse. The multiplier becomes the largest finite float, so no
  // infinity reaches the record.
  surface.fog_mult->setValue(floatValue(0.0f));
  manager.setWaterMaterial(id, "WaterSurfaceMtl_7", water, 3, 5);
  EXPECT_EQ(manager.brdfData(~id).fogMultiplier, std::numeric_limits<float>::max());
}

// A water id whose slot was freed, or freed and given to another material,
// makes its water again and leaves the other material alone.
TEST_F(ProgramMaterialsTest, AWaterIdWhoseMaterialIsGoneMakesItAgain) {
  kldx::PropertyDescriptionsManager descriptions;
  kldx::PropertyList water;
  kldx::WaterSurface surface{};
  ASSERT_TRUE(descriptions.createProperties(kldx::createWaterSurfacePropertyDescs(descriptions), water, &surface));
  // The first pass leaves the slot free, the second gives it to an imported material before the
  // water is asked for again.
  for (const bool reused : {false, true}) {
    SCOPED_TRACE(reused);
    int32_t id = MaterialManager::NoneId;
    manager.setWaterMaterial(id, "WaterSurfaceMtl_7", water, 3, 5);
    const int32_t gone = id;
    // Only the manager's side is cleared: id keeps its old value and now names a freed slot.
    manager.removeSceneMaterials(3);
    const int32_t other = reused ? manager.addImportedMaterial("floor", 3, 5, nullptr) : MaterialManager::NoneId;
    if (reused) {
      // The case depends on the freed slot being the next one handed out. If it were not, the
      // stale id would not collide with the new material and the pass would prove nothing.
      ASSERT_EQ(other, gone);
      // The new occupant must not inherit the water mark, since that would make the stale id look
      // valid.
      EXPECT_FALSE(manager.getMaterial(other)->isWater);
    }
    manager.setWaterMaterial(id, "WaterSurfaceMtl_7", water, 3, 5);
    const MaterialManager::MaterialEx& record = *manager.getMaterial(id);
    // The record carries its own id only while the slot is taken, so this shows that the returned
    // id is live.
    EXPECT_EQ(record.id, id);
    EXPECT_TRUE(record.isWater);
    EXPECT_EQ(record.sceneName, "WaterSurfaceMtl_7");
    if (reused) {
      // The slot now belongs to "floor", so the water has to move to another one and write its new
      // id back to the caller.
      EXPECT_NE(id, other);
      EXPECT_EQ(manager.getMaterial(other)->sceneName, "floor");
    }
    // Empties scene 3 again, so the second pass does not start with the water and materials of the
    // first.
    manager.removeSceneMaterials(3);
  }
}

}  // namespace

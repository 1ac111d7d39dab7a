// Material plug-ins of a scene into material and BRDF slots: the composite
// materials, the conversion cache, wrapper chains and cyclic networks.

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "conversion_test_support.h"
#include "kldx/params/kind_names.h"
#include "kldx/materials/material_manager.h"
#include "material_test_support.h"

namespace {

using kldx::HLSLMaterialData;
using kldx::MaterialManager;
using kldx::MaterialRecordKind;
namespace MaterialKind = kldx::MaterialKind;
using kldx_test::kNone;
// The bits of a record's first word that its own conversion writes; the
// state merge adds the higher ones.
constexpr uint32_t kOwnBits = 0xffff;

// Records keep some floats as raw bits in integer words, such as a radius in `count` or a colour
// in `subIds`. This reads the bits back unchanged, where a cast would convert the number.
float asFloat(int32_t word) { return std::bit_cast<float>(word); }

// `count` diffuse BRDFs named d0, d1, ... as scene text.
std::string diffuses(int count) {
  // Every object ends in a comma, so the caller's own plug-ins can be appended directly. All
  // diffuses share one colour, so a test can tell them apart by slot only.
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += R"({"type": "BRDFDiffuse", "name": "d)" + std::to_string(i) + R"(", "params": {"color": {"color": [0.1, 0.2, 0.3]}}},)";
  }
  return text;
}

// Gives a quoted, comma-separated list without a leading or trailing comma: names("d", 0, 3) is
// "d0", "d1", "d2", ready to go between the brackets of a plug-in list.
std::string names(const char* prefix, int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) text += std::string(i > first ? ", " : "") + "\"" + prefix + std::to_string(i) + "\"";
  return text;
}

// Ids returned here carry their table in the sign: an id of 0 or more is a material slot, and a
// negative one is the bitwise complement of a BRDF slot.
class MaterialConversionTest : public kldx_test::ConversionTest {
 protected:
  // Converts the plug-in of that type and name.
  int32_t convert(const char* type, const char* name) {
    // The result is cached per plug-in and owner. Asking again under the same context therefore
    // returns the earlier id, and the tests use this as a lookup.
    return manager.addMaterialFromPlugin(named(type, name), context);
  }
  // Takes material slot ids only, so a test first checks that the id is not negative when the
  // conversion could have given a BRDF.
  HLSLMaterialData& data(int32_t id) { return manager.materialData(id); }
  // The BRDF slot id the first diffuse of the scene became.
  int32_t diffuse(int i) { return convert("BRDFDiffuse", ("d" + std::to_string(i)).c_str()); }
  // The added newline ties the text to the end of a log line, so a message that goes on after the
  // expected words does not match.
  bool logged(const std::string& text) const { return log.contains(text + "\n"); }

};

TEST_F(MaterialConversionTest, LayeredMaterialsKeepTheLastTenLayers) {
  for (const int layers : {12, 10}) {
    // Both rounds use the same plug-in names. A new ownerSub gives each round its own cache key,
    // otherwise the second would get the twelve-layer record back.
    context.ownerSub = layers;
    read(diffuses(layers) + R"({"type": "BRDFLayered", "name": "layered", "params": {"brdfs": {"plugins": [)" +
         names("d", 0, layers) + "]}}}");
    // Empties the log after reading the scene, so the line count at the end of the round covers
    // this conversion alone.
    log.take();
    const int32_t id = convert("BRDFLayered", "layered");
    ASSERT_GE(id, 0);
    const HLSLMaterialData& record = data(id);
    EXPECT_EQ(kldx::materialKindOf(record), MaterialKind::Layered);
    ASSERT_EQ(record.count, 10);
    // With 12 layers 2 are skipped, so subIds[0] is d2 and subIds[9] is d11. With 10 nothing is
    // skipped and position j is simply dj.
    const int skipped = layers - 10;
    for (int j = 0; j < 10; ++j) EXPECT_EQ(record.subIds[j], diffuse(j + skipped)) << layers;
    EXPECT_EQ(manager.getMaterial(id)->ownBRDFSlot, record.baseId);
    EXPECT_EQ(manager.getMaterial(id)->recordKind, static_cast<int32_t>(MaterialRecordKind::Layered));
    const bool warned = logged("Layered material 'layered' has 12 layers, but the maximum is 10. The first 2 layers were skipped.");
    EXPECT_EQ(warned, layers == 12);
    // The skipped layers share one warning, and a stack of exactly ten logs nothing.
    EXPECT_EQ(log.lines().size(), layers == 12 ? 1u : 0u);
  }
}

TEST_F(MaterialConversionTest, AFailedLayerTakesNoPositionAndOpacitiesAreClamped) {
  read(diffuses(3) + R"({"type": "TexChecker", "name": "notAMaterial"},
       {"type": "TexC4DNoise", "name": "w0"}, {"type": "TexC4DNoise", "name": "w1"}, {"type": "TexC4DNoise", "name": "w2"},
       {"type": "BRDFLayered", "name": "layered", "params": {"brdfs": {"plugins": ["d0", "notAMaterial", "d2", "d1"]},
        "weights": {"plugins": ["w0", "w1", "w2"]}, "opacities": {"floats": [1.7, 0.5, -0.2]}}})");
  const int32_t id = convert("BRDFLayered", "layered");
  ASSERT_GE(id, 0);
  const HLSLMaterialData& record = data(id);
  // Four layers are listed and one fails, so the later ones move up: d2 lands in position 1 and d1
  // in position 2.
  ASSERT_EQ(record.count, 3);
  EXPECT_EQ(record.subIds[0], diffuse(0));
  EXPECT_EQ(record.subIds[1], diffuse(2));
  EXPECT_EQ(record.subIds[2], diffuse(1));
  EXPECT_TRUE(logged(
      "Unsupported or unexpected plug-in type TexChecker (plug-in notAMaterial), while loading material notAMaterial."));
  // A layered record's baseId is the plain index of its own BRDF slot, not a complemented id, so
  // it goes to brdfData as it is. That slot holds the layers' weights.
  const kldx::HLSLBRDFData& weights = manager.brdfData(record.baseId);
  // Layer i keeps opacity i; the layer without a weight keeps white and 1.
  const float multipliers[] = {1.0f, 0.0f, 1.0f};
  // Opacities follow the listed layers, not the packed positions: d0 has 1.7, clamped to 1; the
  // failed layer uses up 0.5; d2 has -0.2, clamped to 0; d1 has none and gets 1. The opacity shows
  // in the multiplier alone, and the value stays 1.
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(weights.texSlots[j].resultMultiplier, multipliers[j]) << j;
    EXPECT_EQ(weights.valueSlots[j].value[0], 1.0f) << j;
    EXPECT_EQ(weights.valueSlots[j].node, -1) << j;
  }
}

TEST_F(MaterialConversionTest, MultiMaterialsOrderTheirIdsAndTheLastDuplicateWins) {
  read(diffuses(4) + R"({"type": "MtlMulti", "name": "multi",
        "params": {"ids_list": {"ints": [3, 1, 3]}, "mtls_list": {"plugins": ["d0", "d1", "d2"]}}},
       {"type": "MtlMulti", "name": "unnumbered", "params": {"ids_list": {"ints": [5]},
        "mtls_list": {"plugins": ["d0", "d1", "d3"]}, "wrap_id": true}})");
  // Converted up front, so the multi-materials below find these ids in the cache and their words
  // can be compared with them.
  const int32_t a = diffuse(0), b = diffuse(1), c = diffuse(2), d = diffuse(3);
  const int32_t id = convert("MtlMulti", "multi");
  const HLSLMaterialData& record = data(id);
  EXPECT_EQ(record.flags & kOwnBits, MaterialKind::Multi);
  // The base is the material with the lowest ID, here d1 under ID 1, not the first in the list.
  EXPECT_EQ(record.baseId, b);
  // This is the highest ID in use, not the number of materials: two remain after the duplicate is
  // dropped, but the ID reaches 3.
  EXPECT_EQ(record.count, 3);
  const int32_t words[10] = {b, b, b, c, b, b, b, b, b, b};
  // The words are indexed by material ID. ID 3 is listed for d0 and then d2, so word 3 holds d2,
  // and the IDs nobody listed are filled with the base.
  for (int n = 0; n < 10; ++n) EXPECT_EQ(record.subIds[n], words[n]) << n;
  EXPECT_TRUE(logged("Duplicate materials IDs in ids_list parameter in material: multi"));
  EXPECT_EQ(manager.getMaterial(id)->subMaterials.size(), 2u);
  // The diffuses look alike, so this makes sure that they have separate slots. If they shared one,
  // word 3 could not show which duplicate won.
  EXPECT_NE(a, c);

  const int32_t other = convert("MtlMulti", "unnumbered");
  EXPECT_TRUE(logged("MtlMulti \"unnumbered\" has more materials (3) than IDs (1)."));
  const HLSLMaterialData& numbered = data(other);
  // Bit 0x10 is set here, where wrap_id is true, and clear in the record of 'multi'.
  EXPECT_EQ(numbered.flags & kOwnBits, MaterialKind::Multi | 0x10u);
  // The extra materials are numbered by their position.
  EXPECT_EQ(numbered.subIds[1], b);
  // Only d0 has a listed ID, 5. d1 and d3 stand at positions 1 and 2 and take those as IDs, which
  // makes ID 1 the base and 5 the count.
  EXPECT_EQ(numbered.subIds[2], d);
  EXPECT_EQ(numbered.subIds[5], a);
  EXPECT_EQ(numbered.baseId, b);
  EXPECT_EQ(numbered.count, 5);
}

TEST_F(MaterialConversionTest, MaterialIdGeneratorsPackTheirValues) {
  // In mode 0, values of just 0 and 1 become one bit each, the first in the lowest bit: 0, 1, 1
  // gives 0b110 with 3 bits. The values 2 and 7 do not fit in a bit, so they stay whole words and
  // the bit count is the number of values. Mode 2 puts the 5 into a 32-bit mask with bits 31 and
  // 29 set.
  const struct {
    const char* values;
    int mode;
    int32_t bits;
    std::vector<int32_t> words;
    bool maskFlag;
    MaterialRecordKind kind;
  } cases[] = {
      {"0, 1, 1", 0, 3, {0b110}, true, MaterialRecordKind::MultiMaterialForestProEdge},
      {"5", 2, 32, {static_cast<int32_t>(0xA0000000u)}, true, MaterialRecordKind::MultiMaterial},
      {"2, 7", 0, 2, {2, 7}, false, MaterialRecordKind::MultiMaterialForestProEdge},
  };
  for (const auto& c : cases) {
    // The plug-in names repeat in each round with other parameters, so each needs a cache key of
    // its own.
    ++context.ownerSub;
    read(diffuses(1) + R"({"type": "TexExtMaterialID", "name": "gen", "params": {"ids_list": {"ints": [)" + c.values +
         R"(]}, "packing_mode": )" + std::to_string(c.mode) + R"(}},
         {"type": "MtlMulti", "name": "multi", "params": {"ids_list": {"ints": [0]}, "mtls_list": {"plugins": ["d0"]},
          "mtlid_gen": {"plugin": "gen"}}})");
    const int32_t id = convert("MtlMulti", "multi");
    const MaterialManager::MaterialEx& record = *manager.getMaterial(id);
    EXPECT_EQ(record.idMaskBits, c.bits) << c.values;
    EXPECT_EQ(record.idMaskWords, c.words) << c.values;
    // Bit 0x40 tells packed bits from whole words, while 0x20 is set in every case, as each has a
    // generator.
    EXPECT_EQ((data(id).flags & 0x40) != 0, c.maskFlag) << c.values;
    EXPECT_NE(data(id).flags & 0x20, 0u) << c.values;
    EXPECT_EQ(record.recordKind, static_cast<int32_t>(c.kind)) << c.values;
  }
}

TEST_F(MaterialConversionTest, RenderStatsHideOnlyWhatTheySwitchOff) {
  // The mask has a bit per ray switch, the camera in bit 0: switching only the camera off leaves
  // 0x1e, and 0x5 keeps just camera and refractions. Bit 0x10 of the word is set in the rows whose
  // visibility is 1 and clear for 0.5 and 0. The keyed row gets a record although both keys are
  // 1.0, because an animated value needs a word that can be rewritten.
  const struct {
    const char* params;
    bool passThrough;
    uint32_t word0;
    int32_t mask;
  } cases[] = {
      {R"("camera_visibility": true, "reflections_visibility": true, "refractions_visibility": true,
          "shadows_visibility": true, "shadows_receive": true, "visibility": 1.0)", true, 0, 0},
      {R"("camera_visibility": true, "reflections_visibility": true, "refractions_visibility": true,
          "shadows_visibility": true, "shadows_receive": true, "visibility": 0.0)", false, 0x20003, 0},
      {R"("camera_visibility": false, "reflections_visibility": true, "refractions_visibility": true,
          "shadows_visibility": true, "shadows_receive": true, "visibility": 1.0)", false, 0x20013, 0x1e},
      {R"("camera_visibility": true, "reflections_visibility": false, "refractions_visibility": true,
          "shadows_visibility": false, "shadows_receive": false, "visibility": 0.5)", false, 0x20003, 0x5},
      {R"("camera_visibility": true, "reflections_visibility": true, "refractions_visibility": true,
          "shadows_visibility": true, "shadows_receive": true, "visibility": {"keys": [[0, 1.0], [1, 1.0]]})", false,
       0x20013, 0x1f},
  };
  for (const auto& c : cases) {
    ++context.ownerSub;
    read(diffuses(1) + R"({"type": "MtlRenderStats", "name": "stats", "params": {"base_mtl": {"plugin": "d0"}, )" + c.params +
         "}}");
    // Converted before the wrapper, so a pass-through can be recognised by its returning this very
    // id.
    const int32_t base = diffuse(0);
    const int32_t id = convert("MtlRenderStats", "stats");
    if (c.passThrough) {
      EXPECT_EQ(id, base);
      // This holds only while the pass-through case comes first, since the records that the other
      // cases create stay alive until the test ends.
      EXPECT_EQ(manager.liveMaterialSlots(), 0);
      EXPECT_EQ(manager.getMaterial(base)->recordKind, static_cast<int32_t>(MaterialRecordKind::BaseDiffuse));
    } else {
      ASSERT_GE(id, 0) << c.params;
      // Compared without kOwnBits, so the merged state bit 0x20000 is checked too.
      EXPECT_EQ(data(id).flags, c.word0) << c.params;
      EXPECT_EQ(data(id).subIds[0], c.mask) << c.params;
      EXPECT_EQ(data(id).baseId, base);
      // The mask is kept twice, in the record's word and in the merged state, and the two have to
      // agree.
      EXPECT_EQ(manager.getMaterial(id)->state.rayMask, c.mask) << c.params;
    }
  }
}

TEST_F(MaterialConversionTest, MaterialIdNumberZeroPassesThroughUnlessForced) {
  read(diffuses(1) + R"({"type": "MtlMaterialID", "name": "zero", "params": {"base_mtl": {"plugin": "d0"}, "material_id_number": 0}},
       {"type": "MtlMaterialID", "name": "four", "params": {"base_mtl": {"plugin": "d0"}, "material_id_number": 4}})");
  const int32_t base = diffuse(0);
  EXPECT_EQ(convert("MtlMaterialID", "zero"), base);
  const int32_t four = convert("MtlMaterialID", "four");
  ASSERT_GE(four, 0);
  EXPECT_EQ(data(four).flags, MaterialKind::MaterialID);
  EXPECT_EQ(data(four).count, 4);
  EXPECT_EQ(data(four).baseId, base);
  // Converting the zero one into that slot in place makes a record of its own.
  manager.reconvertMaterial(four, named("MtlMaterialID", "zero"), context);
  // In place, the number 0 cannot pass through as it did above: whoever holds this id still reads
  // this slot, so it is filled with a record that has the number 0 and the same base.
  EXPECT_EQ(data(four).flags, MaterialKind::MaterialID);
  EXPECT_EQ(data(four).count, 0);
  EXPECT_EQ(data(four).baseId, base);
}

TEST_F(MaterialConversionTest, TwoSidedMaterialsWithoutABackUseTheFront) {
  read(diffuses(2) + R"({"type": "Mtl2Sided", "name": "oneSide",
        "params": {"front": {"plugin": "d0"}, "translucency": {"color": [0.25, 0.5, 0.75]}, "mult_by_front_diffuse": true}},
       {"type": "Mtl2Sided", "name": "twoSides", "params": {"front": {"plugin": "d0"}, "back": {"plugin": "d1"}}})");
  const int32_t front = diffuse(0);
  // Counted after the front is converted, so its slot is included and a rise could only come from
  // the two-sided material itself.
  const int32_t slotsBefore = manager.liveBRDFSlots();
  const int32_t id = convert("Mtl2Sided", "oneSide");
  const HLSLMaterialData& record = data(id);
  EXPECT_EQ(record.flags & kOwnBits, MaterialKind::TwoSided | 0x20u);
  EXPECT_EQ(record.subIds[0], front);
  EXPECT_EQ(record.subIds[1], front);
  // The translucency colour lies in words 2 to 4 as float bits, right after the front and back
  // ids.
  EXPECT_EQ(asFloat(record.subIds[2]), 0.25f);
  EXPECT_EQ(asFloat(record.subIds[3]), 0.5f);
  EXPECT_EQ(asFloat(record.subIds[4]), 0.75f);
  // An untextured translucency needs no BRDF slot.
  EXPECT_EQ(manager.getMaterial(id)->ownBRDFSlot, MaterialManager::NoSlot);
  EXPECT_EQ(manager.liveBRDFSlots(), slotsBefore);
  EXPECT_EQ(data(convert("Mtl2Sided", "twoSides")).subIds[1], diffuse(1));
}

TEST_F(MaterialConversionTest, OverridesThatAreOffOrMissingTakeTheBase) {
  read(diffuses(3) + R"({"type": "MtlOverride", "name": "override", "params": {"base_mtl": {"plugin": "d0"},
        "enable_gi_mtl": true, "gi_mtl": {"plugin": "d1"}, "enable_reflect_mtl": false, "reflect_mtl": {"plugin": "d2"},
        "enable_refract_mtl": true, "enable_shadow_mtl": true, "shadow_mtl": {"plugin": "d2"}}})");
  const int32_t id = convert("MtlOverride", "override");
  // The order is base, GI, reflection, refraction, shadow. Reflection has a material but is
  // switched off, and refraction is switched on but has none, so both fall back to d0.
  const int32_t expected[5] = {diffuse(0), diffuse(1), diffuse(0), diffuse(0), diffuse(2)};
  EXPECT_EQ(kldx::materialKindOf(data(id)), MaterialKind::Override);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(data(id).subIds[k], expected[k]) << k;
}

TEST_F(MaterialConversionTest, RoundEdgesFlagsFollowTheirModes) {
  // In these rows 0x10 goes with the same-object switch on and 0x40 with it off, 0x20 with radius
  // mode 0 and 0x80 with radius mode 1. The first row is thus 0x40 | 0x20 = 0x60.
  const struct {
    int mode;
    bool sameObject;
    int radiusMode;
    uint32_t flags;
  } cases[] = {
      {0, false, 0, 0x60}, {1, true, 0, 0x30}, {2, false, 1, 0xc0}, {3, true, 1, 0x90},
  };
  for (const auto& c : cases) {
    ++context.ownerSub;
    read(diffuses(1) + R"({"type": "MtlRoundEdges", "name": "edges", "params": {"base_mtl": {"plugin": "d0"}, "radius": 0.125,
          "raytraced_mode": )" + std::to_string(c.mode) + R"(, "raytraced_consider_same_object_only": )" +
         (c.sameObject ? "true" : "false") + R"(, "radius_mode": )" + std::to_string(c.radiusMode) + "}}");
    const int32_t id = convert("MtlRoundEdges", "edges");
    EXPECT_EQ(data(id).flags & kOwnBits, MaterialKind::RoundEdges | c.flags) << c.mode;
    EXPECT_EQ(asFloat(data(id).count), 0.125f);
    EXPECT_EQ(data(id).baseId, diffuse(0));
  }
}

TEST_F(MaterialConversionTest, WrappersAroundABRDFGiveItsSlotOncePerKey) {
  read(diffuses(1) + R"({"type": "MtlWrapper", "name": "wrapper", "params": {"base_material": {"plugin": "d0"}}},
       {"type": "MtlSingleBRDF", "name": "single", "params": {"brdf": {"plugin": "wrapper"}}})");
  const int32_t id = convert("MtlWrapper", "wrapper");
  ASSERT_LT(id, 0);
  EXPECT_EQ(id, diffuse(0));
  // The chain of single BRDF, wrapper and d0 ends in the same slot, so neither link uses a slot of
  // its own.
  EXPECT_EQ(convert("MtlSingleBRDF", "single"), id);
  EXPECT_EQ(manager.liveBRDFSlots(), 1);
  EXPECT_EQ(manager.liveMaterialSlots(), 0);
  EXPECT_EQ(manager.getMaterial(id)->recordKind, static_cast<int32_t>(MaterialRecordKind::BaseDiffuse));
  // Another asset converts the same plug-in again.
  context.ownerSub = 7;
  const int32_t other = convert("MtlWrapper", "wrapper");
  EXPECT_NE(other, id);
  EXPECT_EQ(manager.liveBRDFSlots(), 2);
  EXPECT_EQ(manager.getMaterial(other)->ownerAsset, 7);
  // A removed material is converted afresh.
  manager.removeMaterial(other, false);
  // The freed slot is taken again, so the id alone would not show a new conversion. The live
  // count, back at 2, does.
  EXPECT_EQ(convert("MtlWrapper", "wrapper"), other);
  EXPECT_EQ(manager.liveBRDFSlots(), 2);
}

TEST_F(MaterialConversionTest, NetworksThatReferBackToThemselvesEndWithAWarning) {
  read(diffuses(1) + R"({"type": "MtlWrapper", "name": "loop", "params": {"base_material": {"plugin": "loop"}}},
       {"type": "MtlWrapper", "name": "ping", "params": {"base_material": {"plugin": "pong"}}},
       {"type": "MtlWrapper", "name": "pong", "params": {"base_material": {"plugin": "ping"}}},
       {"type": "MtlMulti", "name": "self", "params": {"ids_list": {"ints": [0, 1]},
        "mtls_list": {"plugins": ["d0", "self"]}}})");
  EXPECT_EQ(convert("MtlWrapper", "loop"), kNone);
  EXPECT_TRUE(logged("Material 'loop' refers back to itself; the inner reference is left empty."));
  // The inner reference to 'ping' is empty, so 'pong' gives nothing and 'ping' in turn has nothing
  // to wrap.
  EXPECT_EQ(convert("MtlWrapper", "ping"), kNone);
  const int32_t id = convert("MtlMulti", "self");
  ASSERT_GE(id, 0);
  EXPECT_EQ(data(id).subIds[0], diffuse(0));
  // A listed ID whose material is missing keeps kNone. Only IDs that are not listed are filled
  // with the base.
  EXPECT_EQ(data(id).subIds[1], kNone);
  EXPECT_TRUE(logged("Material 'self' refers back to itself; the inner reference is left empty."));
  // The outer conversion is cached once it is done.
  EXPECT_EQ(convert("MtlMulti", "self"), id);
}

TEST_F(MaterialConversionTest, UnsupportedTypesAreNoMaterial) {
  read(R"({"type": "TexChecker", "name": "checker"},
          {"type": "MtlWrapper", "name": "wrapper", "params": {"base_material": {"plugin": "checker"}}})");
  // The wrapper becomes nothing too, and the warning names it as the material being loaded, next
  // to the plug-in that did not fit.
  EXPECT_EQ(convert("MtlWrapper", "wrapper"), kNone);
  EXPECT_TRUE(logged(
      "Unsupported or unexpected plug-in type TexChecker (plug-in checker), while loading material wrapper."));
  // The failed conversion must leave no slot behind in either table.
  EXPECT_EQ(manager.liveMaterialSlots() + manager.liveBRDFSlots(), 0);
  EXPECT_EQ(manager.addMaterialFromPlugin(nullptr, context), kNone);
}

TEST_F(MaterialConversionTest, ReconversionKeepsTheSlotAndMarksChangedState) {
  read(diffuses(2) + R"({"type": "MtlRenderStats", "name": "hidden", "params": {"base_mtl": {"plugin": "d0"},
        "camera_visibility": false, "reflections_visibility": true, "refractions_visibility": true,
        "shadows_visibility": true, "shadows_receive": true, "visibility": 1.0}},
       {"type": "MtlRoundEdges", "name": "edges", "params": {"base_mtl": {"plugin": "d1"}}})");
  const int32_t id = convert("MtlRenderStats", "hidden");
  // Cleared by hand, so that a set flag at the end can come only from the reconversion.
  manager.getMaterial(id)->dirty = false;
  const uint32_t revision = manager.getMaterial(id)->revision;
  // d1 must not be converted before this point: its arrival makes one of the two changes counted
  // below, and the reconverted record makes the other.
  const uint64_t changes = manager.lookChanges();
  manager.reconvertMaterial(id, named("MtlRoundEdges", "edges"), context);
  // Its pictures are out of date (and d1 came in as a new material).
  EXPECT_EQ(manager.getMaterial(id)->revision, revision + 1);
  EXPECT_EQ(manager.lookChanges(), changes + 2);
  EXPECT_EQ(kldx::materialKindOf(data(id)), MaterialKind::RoundEdges);
  EXPECT_EQ(data(id).baseId, diffuse(1));
  EXPECT_EQ(manager.getMaterial(id)->id, id);
  EXPECT_TRUE(manager.getMaterial(id)->dirty);  // the ray mask changed back to all rays
  // The new record replaced the old one in its slot, so references to the id stay valid and no
  // second slot is taken.
  EXPECT_EQ(manager.liveMaterialSlots(), 1);
}

}  // namespace

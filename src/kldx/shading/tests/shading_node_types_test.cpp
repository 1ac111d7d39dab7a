/*
 * Checks the table of node types that the manager builds, on which the layout of serialised blocks
 * depends. One test walks the whole table and checks rules that hold for any type, such as values
 * and flag words not overlapping; others pin exact rows, callable names and name lookups. Further
 * tests construct the manager with fake plug-in types, to see how loaded parameters fill in
 * indexes and wrapper tables. The last one follows the manager's change flags as graphs come and
 * go.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fake_plugin_types.h"
#include "kldx/shading/shading_graph_manager.h"

namespace {

using kldx::ShadingGraphManager;
using kldx::ShadingNodeKind;
using kldx::ShadingNodeType;
using kldx::ShadingValueType;

// The fixed header of a block: type, length and result slot, then the output
// id, the result size and the graph's own result words for types that carry
// them.
int32_t headerWords(const ShadingNodeType& type) {
  // The tests run from the longest header down, since a longer one includes the shorter.
  // TexTriPlanar has 6 words, TexAColorOp 5 and TexBitmap 3, as a single output needs no output
  // id.
  if (type.hasSubgraphInputs) return 6;
  if (type.hasOutputSizes) return 5;
  return type.outputCount > 1 ? 4 : 3;
}

TEST(ShadingNodeTypes, EveryBlockLayoutFitsItsTypeWithoutOverlaps) {
  const ShadingGraphManager manager;
  ASSERT_EQ(manager.count(), 140);
  std::vector<std::string> subgraphInputs;
  for (int32_t index = 0; index < manager.count(); ++index) {
    const ShadingNodeType& type = manager.nodeType(index);
    SCOPED_TRACE(type.name);
    // The position in the table is the number that starts each serialised block, so the two must
    // not drift apart.
    EXPECT_EQ(type.index, index);
    EXPECT_GE(type.dataWords, 5);
    EXPECT_LE(type.dataWords, 86);
    EXPECT_GE(type.inputCount(), 1);
    EXPECT_LE(type.inputCount(), 55);
    EXPECT_GE(type.outputCount, 1);
    EXPECT_LE(type.outputCount, 54);
    // One entry per word of the block, holding the name of the input that covers it. An empty name
    // means the word is free.
    std::vector<std::string> owner(static_cast<size_t>(type.dataWords));
    for (const kldx::ShadingNodeInputDesc& input : type.inputs) {
      const int32_t words = kldx::valueWords(input.type, input.isSubgraph);
      // These two checks stop the test on failure, because the loop below indexes the owner list
      // with the same range.
      ASSERT_GE(input.offset, headerWords(type)) << input.name;
      ASSERT_LE(input.offset + words, type.dataWords) << input.name;
      for (int32_t w = input.offset; w < input.offset + words; ++w) {
        EXPECT_EQ(owner[static_cast<size_t>(w)], "") << input.name << " overlaps at word " << w;
        owner[static_cast<size_t>(w)] = input.name;
      }
      if (input.isSubgraph) subgraphInputs.push_back(std::string(type.name) + "." + input.name);
    }
    // Flag words lie outside every value and each bit names one input.
    std::set<std::pair<int32_t, uint32_t>> bits;
    // A second pass is needed: flag words can be compared with the values only once all inputs
    // have claimed their words.
    for (const kldx::ShadingNodeInputDesc& input : type.inputs) {
      for (const auto& [word, bit] :
           {std::pair{input.connectedWord, input.connectedBit}, {input.setWord, input.setBit}}) {
        // Word 0 holds the type index and can never be a flag word, so 0 stands for an input
        // without that flag.
        if (word == 0) continue;
        EXPECT_GE(word, 3);
        ASSERT_LT(word, type.dataWords);
        EXPECT_EQ(owner[static_cast<size_t>(word)], "") << input.name << " flags word " << word;
        EXPECT_EQ(std::popcount(bit), 1);
        // Inserting fails if the pair is already there, so two inputs, or the two flags of one
        // input, cannot share a bit.
        EXPECT_TRUE(bits.insert({word, bit}).second) << input.name;
      }
    }
    // Result sizes in words, indexed by the numeric value of the output's type: 9 gives 1, 10
    // gives 3 and 11 gives 4. A smaller value gives 0.
    const int sizes[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 4};
    for (int32_t i = 0; i < type.outputCount; ++i) {
      EXPECT_EQ(type.outputs[i].outputId, i);
      EXPECT_EQ(type.outputs[i].size, sizes[static_cast<int>(type.outputs[i].type)]);
    }
    // The first output has no name, which is why asking for an empty output name selects the
    // default one.
    EXPECT_STREQ(type.outputs[0].name, "");
  }
  const std::vector<std::string> expected = {
      "TexTriPlanar.texture_x",   "TexTriPlanar.texture_y",       "TexTriPlanar.texture_z",
      "TexBerconTile.noise_map1", "TexBerconTile.noise_map2",     "TexBerconTile.noise_map3",
      "TexForestColor.maps_list", "TexForestColor.default_color", "TexForestColor.tint_color",
      "TexMulti.textures_list",   "TexMulti.default_texture",     "TexMultiX.textures_list",
      "UVWGenSelect.uvwgen"};
  // Both lists are sorted before comparing, so the order of types and inputs in the table does not
  // matter here.
  std::vector<std::string> sortedExpected = expected;
  std::sort(sortedExpected.begin(), sortedExpected.end());
  std::sort(subgraphInputs.begin(), subgraphInputs.end());
  EXPECT_EQ(subgraphInputs, sortedExpected);
}

// One expected input. A word and bit of 0 mean that the input has no such flag.
struct InputRow {
  const char* type;
  const char* input;
  ShadingValueType valueType;
  int32_t offset;
  int32_t connectedWord;
  uint32_t connectedBit;
  int32_t setWord;
  uint32_t setBit;
};

TEST(ShadingNodeTypes, RowsTheKernelsShareKeepTheirLayout) {
  const ShadingGraphManager manager;
  // TexBitmap shows how flags pack: nouvw_color takes bits 1 and 2 of word 3 for connected and
  // set, and uvwgen, which has no set flag, takes the next bit, 4. Its values start at 4 and 8, as
  // a colour texture fills four words.
  const InputRow rows[] = {
      {"UVWGenChannel", "uvw_transform", ShadingValueType::Transform, 6, 0, 0, 0, 0},
      {"UVWGenChannel", "invMatrix", ShadingValueType::Matrix, 51, 0, 0, 0, 0},
      {"UVWGenChannel", "uv_set_local_idx", ShadingValueType::Int, 61, 0, 0, 0, 0},
      {"TexBitmap", "nouvw_color", ShadingValueType::ColorTexture, 4, 3, 1, 3, 2},
      {"TexBitmap", "uvwgen", ShadingValueType::ColorTexture, 8, 3, 4, 0, 0},
      {"TexBitmap", "bitmap_tiled_tex_ids", ShadingValueType::IntList, 18, 0, 0, 0, 0},
      {"CommonTexture", "input__", ShadingValueType::ColorTexture, 6, 5, 1, 0, 0},
      {"CommonTexture", "alpha_offset", ShadingValueType::FloatTexture, 26, 5, 32, 0, 0},
      {"MappedTexture", "jitter_cache", ShadingValueType::FloatList, 24, 0, 0, 0, 0},
      {"mtlx_signature", "input", ShadingValueType::ColorTexture, 4, 3, 1, 0, 0},
      {"TexAColorOp", "mode", ShadingValueType::Int, 17, 0, 0, 0, 0},
      {"TexSampler", "transform", ShadingValueType::Transform, 6, 0, 0, 0, 0},
  };
  for (const InputRow& row : rows) {
    SCOPED_TRACE(std::string(row.type) + "." + row.input);
    const ShadingNodeType* type = manager.findNodeType(row.type);
    ASSERT_NE(type, nullptr);
    const int32_t i = type->findInput(row.input);
    // The lookup returns a negative index for an unknown name, which must not reach the vector
    // access below.
    ASSERT_GE(i, 0);
    const kldx::ShadingNodeInputDesc& input = type->inputs[static_cast<size_t>(i)];
    EXPECT_EQ(input.type, row.valueType);
    EXPECT_EQ(input.offset, row.offset);
    EXPECT_EQ(input.connectedWord, row.connectedWord);
    EXPECT_EQ(input.connectedBit, row.connectedBit);
    EXPECT_EQ(input.setWord, row.setWord);
    EXPECT_EQ(input.setBit, row.setBit);
  }
  // The expected totals of one type. A row with 0 data words checks just the index and the kind.
  struct Shape {
    const char* type;
    int32_t index, dataWords, inputs, outputs;
    ShadingNodeKind kind;
  };
  for (const Shape& s : {Shape{"UVWGenChannel", 0, 62, 20, 2, ShadingNodeKind::Kelo},
                         Shape{"TexBitmap", 1, 22, 11, 1, ShadingNodeKind::Kelo},
                         Shape{"TexAColorOp", 11, 18, 6, 38, ShadingNodeKind::Kelo},
                         Shape{"CommonTexture", 31, 28, 11, 5, ShadingNodeKind::Internal},
                         Shape{"MappedTexture", 32, 26, 18, 1, ShadingNodeKind::Internal},
                         Shape{"mtlx_signature", 33, 8, 1, 1, ShadingNodeKind::Internal},
                         Shape{"TexSampler", 121, 18, 2, 54, ShadingNodeKind::Kelo},
                         Shape{"UVWGenSelect", 139, 0, 0, 0, ShadingNodeKind::Kelo}}) {
    SCOPED_TRACE(s.type);
    const ShadingNodeType* type = manager.findNodeType(s.type);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->index, s.index);
    EXPECT_EQ(type->kind, s.kind);
    // The UVWGenSelect row has no sizes to compare; it pins the last index of the 140 types.
    if (s.dataWords == 0) continue;
    EXPECT_EQ(type->dataWords, s.dataWords);
    EXPECT_EQ(type->inputCount(), s.inputs);
    EXPECT_EQ(type->outputCount, s.outputs);
  }
  // TexAColorOp: colour outputs but for the five channel floats.
  const ShadingNodeType& op = *manager.findNodeType("TexAColorOp");
  EXPECT_TRUE(op.hasOutputSizes);
  // Outputs 12 to 16 are single floats and the remaining ones have four words. This is why the
  // type needs the result size in its header.
  for (int32_t i = 0; i < op.outputCount; ++i) EXPECT_EQ(op.outputs[i].size, i >= 12 && i <= 16 ? 1 : 4) << i;
  EXPECT_STREQ(op.outputs[16].name, "intensity");
  EXPECT_STREQ(op.outputs[37].name, "gain_perlin");
  EXPECT_STREQ(manager.findNodeType("TexSampler")->outputs[25].name, "frame_time");
}

TEST(ShadingNodeTypes, CallableNamesCarryTheKindPrefix) {
  const ShadingGraphManager manager;
  // The last two rows are just outside the table, one past the end and one before the start, and
  // must give an empty name instead of reading out of range.
  const std::pair<int32_t, std::wstring> cases[] = {{0, L"call_kelo_UVWGenChannel"},
                                                    {31, L"call_internal_CommonTexture"},
                                                    {33, L"call_internal_mtlx_signature"},
                                                    {139, L"call_kelo_UVWGenSelect"},
                                                    {140, L""},
                                                    {-1, L""}};
  for (const auto& [index, name] : cases) EXPECT_EQ(manager.getCallableName(index), name) << index;
  // The hub reaches the same table through its role.
  const kldx::ShadingGraphs& role = manager;
  // Both sides are pointers to the same base type. The cast is needed because a base part may sit
  // at another address than the whole object.
  EXPECT_EQ(&role.nodeTypes(), static_cast<const kldx::NodeTypeCallables*>(&manager));
}

TEST(ShadingNodeTypes, MaterialXSignaturesFindTheirFamilyType) {
  const ShadingGraphManager manager;
  // Several signatures share one type: the vector2 and color3 forms of sign both map to 60, while
  // the float form has its own, 61. The FA ending selects a type for remap on vector3, 55, but is
  // not found for a float, where both operands would be floats anyway. Plain type names are
  // matched as well.
  const std::pair<const char*, int32_t> cases[] = {
      {"ND_sign_vector2", 60},    {"ND_sign_color3", 60},   {"ND_sign_color4FA", -1},
      {"ND_remap_vector3FA", 55}, {"ND_remap_color3", 54},  {"ND_remap_float", 56},
      {"ND_remap_floatFA", -1},   {"ND_ramp4_vector4", 52}, {"ND_ramp4_vector4FA", -1},
      {"ND_ramp4_float", 53},     {"ND_sign_float", 61},    {"ND_premult_color3", -1},
      {"TexBitmap", 1},           {"NoSuchType", -1},       {"", -1}};
  for (const auto& [name, index] : cases) {
    const ShadingNodeType* type = manager.findNodeType(name);
    // -1 stands for a null result, so found and missing names can share one table.
    EXPECT_EQ(type ? type->index : -1, index) << name;
  }
  EXPECT_EQ(manager.findNodeType(nullptr), nullptr);
}

// The twelve names that a texture has to offer before the common wrapper is considered for it.
const std::initializer_list<const char*> kCommon = {
    "compatibility_with", "alpha_from_intensity", "invert", "invert_alpha",     "color_mult", "color_offset",
    "alpha_mult",         "alpha_offset",         "color",  "out_transparency", "out_alpha",  "out_intensity"};

TEST(ShadingNodeTypes, LoadedPluginTypesGiveParameterIndexesAndWrappers) {
  // Declared before the manager that receives its address, so it also outlives that manager.
  kldx_test::FakePluginTypes plugins;
  // TexMix: the common parameters after two of its own, colour 1 as main.
  plugins.add("TexMix",
              {"color1",
               "mix_amount",
               "compatibility_with",
               "alpha_from_intensity",
               "invert",
               "invert_alpha",
               "color_mult",
               "color_offset",
               "alpha_mult",
               "alpha_offset",
               "color",
               "out_transparency",
               "out_alpha",
               "out_intensity",
               "placement_type",
               "u",
               "v",
               "w",
               "h",
               "jitter",
               "tile_u",
               "tile_v",
               "uv_noise_on",
               "uv_noise_animate",
               "uv_noise_amount",
               "uv_noise_levels",
               "uv_noise_size",
               "un_noise_phase"},
              {"color1", nullptr, nullptr});
  // Has the full set of common names and is still expected to get no wrapper, so the names alone
  // do not decide it.
  plugins.add("TexOutput", kCommon, {"texmap", nullptr, nullptr});
  // TexInvert lacks one common parameter.
  plugins.add("TexInvert",
              {"texture", "compatibility_with", "alpha_from_intensity", "invert", "invert_alpha", "color_mult",
               "color_offset", "alpha_mult", "alpha_offset", "color", "out_transparency", "out_alpha"},
              {"texture", nullptr, nullptr});
  const ShadingGraphManager manager({}, &plugins);

  const ShadingNodeType& mix = *manager.findNodeType("TexMix");
  EXPECT_TRUE(mix.hasCommonTextureParams);
  EXPECT_TRUE(mix.hasMappedTextureParams);
  const auto input = [](const ShadingNodeType& type, const char* name) {
    // Callers must pass a name that exists, as a negative index would be converted to a huge
    // position.
    return type.inputs[static_cast<size_t>(type.findInput(name))];
  };
  EXPECT_EQ(input(mix, "color1").paramIndex, 0);
  EXPECT_EQ(input(mix, "mix_amount").paramIndex, 1);
  // The fake plug-in does not list color2, so there is no parameter to read and the index is -1.
  EXPECT_EQ(input(mix, "color2").paramIndex, -1);
  EXPECT_TRUE(input(mix, "color1").isMainInput);
  // Main although the plug-in names just color1 as its main input; mix_map shows that not every
  // texture input counts.
  EXPECT_TRUE(input(mix, "color2").isMainInput);
  EXPECT_FALSE(input(mix, "mix_map").isMainInput);
  // The wrappers read the type's own parameters: CommonTexture's inputs in
  // its order, -1 for its internal ones.
  const ShadingNodeType& common = *manager.findNodeType("CommonTexture");
  // The wrapper's table runs parallel to the wrapper type's inputs: entry i is the parameter of
  // the wrapped texture that feeds input i.
  ASSERT_EQ(mix.commonTextureParamIndexes.size(), common.inputs.size());
  EXPECT_EQ(mix.commonTextureParamIndexes[0], -1);  // input__
  EXPECT_EQ(mix.commonTextureParamIndexes[static_cast<size_t>(common.findInput("compatibility_with"))], 2);
  EXPECT_EQ(mix.commonTextureParamIndexes[static_cast<size_t>(common.findInput("alpha_offset"))], 9);
  const ShadingNodeType& mapped = *manager.findNodeType("MappedTexture");
  ASSERT_EQ(mix.mappedTextureParamIndexes.size(), mapped.inputs.size());
  EXPECT_EQ(mix.mappedTextureParamIndexes[static_cast<size_t>(mapped.findInput("un_noise_phase"))], 27);
  // The cache is filled internally and has no parameter behind it.
  EXPECT_EQ(mix.mappedTextureParamIndexes[static_cast<size_t>(mapped.findInput("jitter_cache"))], -1);

  EXPECT_FALSE(manager.findNodeType("TexOutput")->hasCommonTextureParams);
  EXPECT_FALSE(manager.findNodeType("TexInvert")->hasCommonTextureParams);
  // Without out_intensity the set is incomplete, so no wrapper is set up and the index table stays
  // empty, not filled with -1.
  EXPECT_TRUE(manager.findNodeType("TexInvert")->commonTextureParamIndexes.empty());
  // A type that is not loaded keeps its table values and no wrappers.
  const ShadingNodeType& bitmap = *manager.findNodeType("TexBitmap");
  EXPECT_FALSE(bitmap.hasCommonTextureParams);
  EXPECT_EQ(input(bitmap, "uvwgen").paramIndex, 0);
  // Internal types read no parameter; their main input is input__.
  for (const kldx::ShadingNodeInputDesc& in : common.inputs) {
    EXPECT_EQ(in.paramIndex, -1) << in.name;
    EXPECT_EQ(in.isMainInput, std::string(in.name) == "input__") << in.name;
  }
}

TEST(ShadingNodeTypes, GraphListFlagsFollowCreationAndDestruction) {
  ShadingGraphManager manager;
  EXPECT_FALSE(manager.graphsChanged);
  // Destroying a null graph is allowed and must not report a change.
  manager.destroyGraph(nullptr);
  EXPECT_FALSE(manager.graphsChanged);
  kldx::ShadingGraph* a = manager.createGraph();
  kldx::ShadingGraph* b = manager.createGraph();
  EXPECT_TRUE(manager.graphsChanged && manager.timeFlagsStale);
  a->timeFlags = kldx::kTimeDependent;
  b->timeFlags = kldx::kReadsFrameTime;
  // The result combines the flags of the listed graphs, one bit from each here, and the call also
  // clears the stale mark.
  EXPECT_EQ(manager.getTimeFlags(), 3);
  EXPECT_FALSE(manager.timeFlagsStale);
  // Reading the time flags does not reset this one, so it is cleared by hand to make the next
  // change visible.
  manager.graphsChanged = false;
  // An unlisted graph is freed without touching the flags.
  manager.destroyGraph(new kldx::ShadingGraph(&manager, nullptr));
  EXPECT_FALSE(manager.graphsChanged || manager.timeFlagsStale);
  // After this call the pointer is dangling; the remaining checks use b alone.
  manager.destroyGraph(a);
  EXPECT_TRUE(manager.graphsChanged && manager.timeFlagsStale);
  ASSERT_EQ(manager.graphCount(), 1u);
  EXPECT_EQ(manager.graph(0), b);
  // The flags are gathered again from the graphs that are left, so the bit contributed by the
  // destroyed one disappears.
  EXPECT_EQ(manager.getTimeFlags(), kldx::kReadsFrameTime);
}

}  // namespace

/*
 * Checks how plug-ins read from scene text become nodes of a shading graph. The fixture registers
 * a table of small plug-in types, a test feeds JSON to the scene through read(), and add() or
 * addTexturedParam() converts a plug-in with what it references; the test then follows the nodes
 * from input to input. An input's source is a node index when zero or above, and the complement of
 * a constant's index when negative. Nodes are shared by key within a graph and the context is
 * shared within a test, so the order of calls matters.
 */
#include <gtest/gtest.h>
#include <kelo/scene.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kldx/shading/plugin_manager_type_params.h"
#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph_manager.h"
#include "render_log_capture.h"
#include "test_plugin_desc.h"

namespace {

using namespace KUtils;
using kldx::ShadingGraph;
using kldx::ShadingNode;
using kldx::ShadingOutputType;

// The colour and alpha defaults are neutral, a factor of 1 and an offset of 0, so a bitmap that
// sets none of these needs no CommonTexture node around it.
void declareCommon(KeloParameterListDesc& p) {
  p.addParamInt("compatibility_with", 0, -1, nullptr);
  p.addParamInt("alpha_from_intensity", 0, -1, nullptr);
  p.addParamBool("invert", false, -1, nullptr);
  p.addParamBool("invert_alpha", false, -1, nullptr);
  p.addParamTexture("color_mult", AColor{{1, 1, 1}, 1}, -1, nullptr);
  p.addParamTexture("color_offset", AColor{{0, 0, 0}, 0}, -1, nullptr);
  p.addParamTextureFloat("alpha_mult", 1.0f, -1, nullptr);
  p.addParamTextureFloat("alpha_offset", 0.0f, -1, nullptr);
  p.addOutputParamTexture("color", nullptr);
  p.addOutputParamTexture("out_transparency", nullptr);
  p.addOutputParamTextureFloat("out_alpha", nullptr);
  p.addOutputParamTextureFloat("out_intensity", nullptr);
}

// With placement_type left at 0 the placement values have no effect, and a bitmap declared with
// these parameters gets no MappedTexture node.
void declareMapped(KeloParameterListDesc& p) {
  p.addParamPlugin("uvwgen", kKeloPluginInterfaceId, -1, nullptr);
  p.addParamInt("placement_type", 0, -1, nullptr);
  for (const char* name : {"u", "v", "w", "h", "jitter"}) p.addParamFloat(name, 0.5f, -1, nullptr);
  for (const char* name : {"tile_u", "tile_v", "uv_noise_on", "uv_noise_animate"}) {
    p.addParamBool(name, false, -1, nullptr);
  }
  for (const char* name : {"uv_noise_amount", "uv_noise_levels", "uv_noise_size", "un_noise_phase"}) {
    p.addParamFloat(name, 1.0f, -1, nullptr);
  }
}

// The declaring function is a plain function pointer, so the lambdas in the table below must stay
// without captures.
struct TypeDecl {
  const char* name;
  void (*declare)(KeloParameterListDesc&);
};

// Defaults differ from parameter to parameter so that a constant found in a graph can be traced to
// the declaration it came from: color1 of TexMix is red, color2 green. A new type needs an entry
// here before scene text can name it.
const TypeDecl kTypes[] = {
    {"TexBitmap",
     [](KeloParameterListDesc& p) {
       declareCommon(p);
       declareMapped(p);
       p.addParamTexture("nouvw_color", AColor{{0.5f, 0.5f, 0.5f}, 1}, -1, nullptr);
     }},
    {"TexFloat", [](KeloParameterListDesc& p) { p.addParamTextureFloat("input", 0.75f, -1, nullptr); }},
    {"TexMix",
     [](KeloParameterListDesc& p) {
       p.addParamTexture("color1", AColor{{1, 0, 0}, 1}, -1, nullptr);
       p.addParamTexture("color2", AColor{{0, 1, 0}, 1}, -1, nullptr);
       p.addParamFloat("mix_amount", 0.5f, -1, nullptr);
     }},
    {"TexAColorOp",
     [](KeloParameterListDesc& p) {
       p.addParamTexture("color_a", AColor{{0.1f, 0.2f, 0.3f}, 1}, -1, nullptr);
       p.addParamInt("mode", 0, -1, nullptr);
     }},
    {"TexLayered",
     [](KeloParameterListDesc& p) {
       // These two take lists in the scene text, one node or constant per texture and one int per
       // blend mode, so they are declared through other arguments than the single values above.
       p.addParamTexture("textures", 0, nullptr);
       p.addParamInt("blend_modes", 0, 0, nullptr);
     }},
    {"UVWGenChannel",
     [](KeloParameterListDesc& p) {
       p.addParamTransform("uvw_transform", 1, Transform{Matrix::identity(), {}}, -1, nullptr);
       p.addParamInt("wrap_u", 0, -1, nullptr);
     }},
    {"TexUnknown", [](KeloParameterListDesc& p) { p.addParamTexture("input", 0, nullptr); }},
    // A plug-in with textured parameters and an amount.
    {"VolumeTextures",
     [](KeloParameterListDesc& p) {
       // The textured parameters have defaults other than white or 1 where a test needs to
       // recognise them: an unset color_tex must show up as the constant 0.4, 0.5, 0.6, 1.
       p.addParamTextureFloat("density_tex", 0.25f, -1, nullptr);
       p.addParamTexture("color_tex", AColor{{0.4f, 0.5f, 0.6f}, 1}, -1, nullptr);
       p.addParamFloat("amount", 1.0f, -1, nullptr);
       p.addParamTextureFloat("amount_tex", 1.0f, -1, nullptr);
     }},
};

// Member order carries the lifetimes: plugins_ comes first because the scene and types_ are built
// from it, and is destroyed last. The manager needs types_, so it is made in the constructor body,
// after the types are registered.
class ShadingPluginNodes : public ::testing::Test {
 protected:
  ShadingPluginNodes() {
    // Counts up by one per type, so no two descriptions share an id.
    uint64_t id = 2026121800;
    for (const TypeDecl& type : kTypes) {
      descs_.push_back(std::make_unique<kldx_test::TestPluginDesc>(type.name, id++, type.declare));
      // The plug-in manager gets a bare pointer while descs_ keeps ownership. Each description
      // sits in its own allocation, so its address holds when the vector grows.
      plugins_->registerPluginDesc(descs_.back().get(), nullptr);
    }
    manager = std::make_unique<kldx::ShadingGraphManager>(std::vector<kldx::RenderDevice*>{}, &types_);
    graph = manager->createGraph();
  }
  // Takes things down in reverse order of use: first the graphs, then the scene's plug-ins, and
  // last the descriptions. The descriptions must be unregistered here, since descs_ is destroyed
  // before plugins_ and the manager would otherwise be left with pointers to freed objects.
  ~ShadingPluginNodes() override {
    manager.reset();
    scene_.freeMem();
    for (auto& desc : descs_) plugins_->unregisterPluginDesc(desc.get(), nullptr);
  }

  // Takes the comma-separated plug-in objects alone and adds the scene header and brackets.
  // readText() returns true on failure, hence the ASSERT_FALSE. A failed assertion leaves this
  // helper but not the calling test, which then goes on with whatever the scene holds.
  void read(const std::string& plugins) {
    const std::string text = R"({"format": "klscene", "version": 1, "plugins": [)" + plugins + "]}";
    ASSERT_FALSE(scene_.readText(text.data(), text.size(), "shading", nullptr)) << scene_.getLastError().message;
  }
  const kldx::RendererPlugin* plugin(const char* name) { return kldx::rendererPluginOf(scene_.findPlugin(name)); }
  // By default asks for the unnamed output as a colour and marks the node as a graph output. It
  // passes the fixture's own context, so a change a test makes to that context applies to each
  // later add().
  ShadingNode* add(const char* name, ShadingOutputType type = ShadingOutputType::Color, const char* output = "",
                   bool isOutput = true) {
    return graph->addPluginNode(plugin(name), output, type, isOutput, context);
  }
  // Valid for a source that is a node. A negative source stands for a constant and would turn into
  // a huge index here, so check the sign first where a constant is possible.
  const char* typeOf(int32_t source) const { return graph->nodes[static_cast<size_t>(source)]->type->name; }

  std::unique_ptr<PluginManager, void (*)(PluginManager*)> plugins_{newDefaultPluginManager(), &deletePluginManager};
  std::vector<std::unique_ptr<kldx_test::TestPluginDesc>> descs_;
  KeloScene scene_{plugins_.get(), nullptr, 0};
  kldx::PluginManagerTypeParams types_{plugins_.get()};
  std::unique_ptr<kldx::ShadingGraphManager> manager;
  // Not owned by the fixture. Tests point it at a new graph when they need one without earlier
  // nodes; pointers to nodes of the former graph then no longer match its indices.
  ShadingGraph* graph = nullptr;
  kldx::ShadingConversionContext context;
  // Collects log output, so that a test can look for the exact message finalize() writes.
  kldx_test::LogCapture log;
};

// A node is found again by plug-in, output and reading, so repeated requests must return the same
// pointer, not merely an equal node.
TEST_F(ShadingPluginNodes, OneNodePerPluginOutputAndReading) {
  read(R"({"type": "TexMix", "name": "mix", "params": {"mix_amount": 0.25}})");
  ShadingNode* asColor = add("mix", ShadingOutputType::Color, "", false);
  ASSERT_NE(asColor, nullptr);
  EXPECT_EQ(add("mix", ShadingOutputType::Color, "", false), asColor);
  EXPECT_FALSE(asColor->isOutput);
  // A later call as output sets the mark; a call without leaves it.
  EXPECT_EQ(add("mix", ShadingOutputType::Color, "", true), asColor);
  EXPECT_EQ(add("mix", ShadingOutputType::Color, "", false), asColor);
  EXPECT_TRUE(asColor->isOutput);
  // 0.25 has an exact float value, so it can be compared without a tolerance.
  EXPECT_EQ(asColor->findInput("mix_amount")->floats[0], 0.25f);
  // Unconnected textures become constants of their declared defaults.
  const int32_t color1 = asColor->findInput("color1")->source;
  // A negative source names a constant by its complement: -1 is constant 0, -2 is constant 1. The
  // assertion guards the index computed next.
  ASSERT_LT(color1, 0);
  EXPECT_EQ(graph->constants[static_cast<size_t>(~color1)], (std::array<float, 4>{1, 0, 0, 1}));

  // Read as a float: another node, a colour read as float counts a
  // conversion and adds no node.
  const size_t nodes = graph->nodes.size();
  // Counted against the size before the call, the float reading adds exactly one node: the second
  // TexMix. A separate conversion node would make it two.
  ShadingNode* asFloat = add("mix", ShadingOutputType::Float, "", false);
  EXPECT_NE(asFloat, asColor);
  EXPECT_EQ(graph->nodes.size(), nodes + 1);
  EXPECT_EQ(graph->conversionCount, 1);
  // The reading is part of the key, f for float and c for colour, which is what keeps the two
  // nodes apart.
  EXPECT_EQ(graph->nodesByKey.count("mix::f"), 1u);
  EXPECT_EQ(graph->nodesByKey.count("mix::c"), 1u);
}

// The opposite direction does need a node: TexFloat yields one value, and TexFloatToColor is put
// behind it to deliver four.
TEST_F(ShadingPluginNodes, AFloatReadAsColourGoesThroughAConversionNode) {
  read(R"({"type": "TexFloat", "name": "f", "params": {"input": 0.5}})");
  ShadingNode* result = add("f");
  ASSERT_NE(result, nullptr);
  EXPECT_STREQ(result->type->name, "TexFloatToColor");
  // The output mark belongs on the node handed back, here the conversion, since that is the one
  // whose result the caller reads.
  EXPECT_TRUE(result->isOutput);
  EXPECT_STREQ(typeOf(result->findInput("input")->source), "TexFloat");
  EXPECT_EQ(graph->conversionCount, 1);
  EXPECT_EQ(result->resultSize, 4);
}

// Two degrees of failure: an operation or output without a kernel still yields a node and leaves
// an entry in unsupportedTypes, while a type the graph does not know yields null as well as an
// entry.
TEST_F(ShadingPluginNodes, OperationsWithoutKernelAreReportedButKept) {
  read(R"({"type": "TexAColorOp", "name": "op", "params": {"mode": 30}})");
  EXPECT_NE(add("op"), nullptr);
  EXPECT_NE(add("op", ShadingOutputType::Color, "bias_schlick"), nullptr);
  // Entries stand in the order of the calls. Mode 30 holds for both, yet the request for a named
  // output is listed by that output and does not repeat the mode.
  EXPECT_EQ(graph->unsupportedTypes, (std::vector<std::string>{"TexAColorOp::mode=30", "TexAColorOp::bias_schlick"}));
  read(R"({"type": "TexUnknown", "name": "u"})");
  EXPECT_EQ(add("u"), nullptr);
  EXPECT_EQ(graph->unsupportedTypes.back(), "TexUnknown");
}

// Placement and inversion are both set, so the full chain appears: CommonTexture reads TexBitmap
// through input__, and TexBitmap reads MappedTexture through uvwgen.
TEST_F(ShadingPluginNodes, ABitmapIsWrappedInItsPlacementAndCommonTexture) {
  read(R"({"type": "TexBitmap", "name": "bmp", "params": {"placement_type": 1, "u": 0.25, "invert": 1}})");
  ShadingNode* result = add("bmp");
  ASSERT_NE(result, nullptr);
  EXPECT_STREQ(result->type->name, "CommonTexture");
  EXPECT_TRUE(result->wrapsBitmap);
  // The boolean is written as 1 in the scene text and arrives in the node as an int.
  EXPECT_EQ(result->findInput("invert")->intValue, 1);
  const ShadingNode& bitmap = *graph->nodes[static_cast<size_t>(result->findInput("input__")->source)];
  EXPECT_STREQ(bitmap.type->name, "TexBitmap");
  const int32_t uvwgen = bitmap.findInput("uvwgen")->source;
  ASSERT_GE(uvwgen, 0);
  const ShadingNode& mapped = *graph->nodes[static_cast<size_t>(uvwgen)];
  EXPECT_STREQ(mapped.type->name, "MappedTexture");
  EXPECT_EQ(mapped.findInput("u")->floats[0], 0.25f);
  // The wrapper and the bitmap must share one placement node; with separate ones they could work
  // from different coordinates.
  EXPECT_EQ(result->findInput("uvwgen__")->source, uvwgen);
  // An output the wrapper lacks skips it.
  EXPECT_STREQ(add("bmp", ShadingOutputType::Vector, "uvw_coords")->type->name, "TexBitmap");
}

// Covers the wrappers one at a time: neither, placement alone, and a colour change alone. The
// params strings start with a comma because they are appended after the uvwgen entry.
TEST_F(ShadingPluginNodes, WrappersThatChangeNothingLeaveAtOnce) {
  struct Case {
    const char* params;
    bool placed, modified;
  };
  // Each bitmap reads its own generator.
  const Case cases[] = {{"", false, false}, {R"(, "placement_type": 1, "u": 0.25)", true, false},
                        {R"(, "invert": 1)", false, true}};
  for (size_t c = 0; c < std::size(cases); ++c) {
    SCOPED_TRACE(cases[c].params);
    // The scene lives on from case to case, so plug-ins get names of their own: bmp0 with
    // channel0, bmp1 with channel1.
    const std::string name = "bmp" + std::to_string(c);
    const std::string channel = "channel" + std::to_string(c);
    // For the second case the parameters come out as {"uvwgen": {"plugin": "channel1"},
    // "placement_type": 1, "u": 0.25}; the closing "}}" ends first params, then the plug-in.
    read(R"({"type": "UVWGenChannel", "name": ")" + channel + R"("}, {"type": "TexBitmap", "name": ")" + name +
         R"(", "params": {"uvwgen": {"plugin": ")" + channel + R"("})" + cases[c].params + "}}");
    ShadingNode* result = add(name.c_str());
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result->type->name, cases[c].modified ? "CommonTexture" : "TexBitmap");
    // Where a CommonTexture was put in front, the bitmap is one step further in; otherwise the
    // result is the bitmap itself.
    const ShadingNode& bitmap =
        cases[c].modified ? *graph->nodes[static_cast<size_t>(result->findInput("input__")->source)] : *result;
    ASSERT_STREQ(bitmap.type->name, "TexBitmap");
    const int32_t uvwgen = bitmap.findInput("uvwgen")->source;
    // Both bounds are asserted rather than expected, because the next line indexes the nodes with
    // this value.
    ASSERT_GE(uvwgen, 0);
    ASSERT_LT(static_cast<size_t>(uvwgen), graph->nodes.size());
    const ShadingNode& reads = *graph->nodes[static_cast<size_t>(uvwgen)];
    // With placement, the named generator moves one step back and is read by the MappedTexture;
    // without it the bitmap reads the generator directly.
    EXPECT_STREQ(reads.type->name, cases[c].placed ? "MappedTexture" : "UVWGenChannel");
    if (cases[c].placed) {
      EXPECT_STREQ(typeOf(reads.findInput("uvwgen")->source), "UVWGenChannel");
    }
    // No wrapper that changes nothing is left behind.
    for (const auto& node : graph->nodes) {
      // Goes through the whole node list instead of following inputs, so a wrapper that was
      // unlinked but not removed is found too.
      if (!cases[c].placed) {
        EXPECT_STRNE(node->type->name, "MappedTexture");
      }
      if (!cases[c].modified) {
        EXPECT_STRNE(node->type->name, "CommonTexture");
      }
    }
    // The scan above needs a graph of its own per case: the MappedTexture of the second case would
    // otherwise fail the third, which has no placement.
    graph = manager->createGraph();
  }
}

// Every mapped texture reads its coordinates from a generator of the graph:
// one of its own, or a plain one of the default channel when the plug-in
// names none.
TEST_F(ShadingPluginNodes, MappedTexturesWithoutAGeneratorGetAPlainOne) {
  // Follows the reader's uvwgen input and requires an unaltered generator behind it. It reads the
  // graph member at the time of the call, so it checks whichever graph is current. A failed
  // assertion ends this lambda, not the test.
  const auto expectPlain = [&](const ShadingNode& reader) {
    const int32_t source = reader.findInput("uvwgen")->source;
    ASSERT_GE(source, 0);
    ASSERT_LT(static_cast<size_t>(source), graph->nodes.size());
    const ShadingNode& uvw = *graph->nodes[static_cast<size_t>(source)];
    ASSERT_STREQ(uvw.type->name, "UVWGenChannel");
    EXPECT_EQ(uvw.findInput("uv_set_local_idx")->intValue, -1);
    for (const char* flag : {"wrap_u", "wrap_v", "wrap_w", "crop_u", "crop_v", "crop_w", "is_UVWGenPlanarWorld"}) {
      EXPECT_EQ(uvw.findInput(flag)->intValue, 0) << flag;
    }
    EXPECT_EQ(uvw.findInput("wrap_mode")->intValue, 1);
    // Nine matrix values, then an offset of zero: coordinates pass through unchanged.
    const std::array<float, 12> identity{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(uvw.findInput("uvw_transform")->floats, identity);
    EXPECT_EQ(uvw.findInput("tex_transform")->floats, identity);
    EXPECT_EQ(uvw.findInput("coverage")->floats[2], 1.0f);
  };
  // The first bitmap has no wrapper and must get the generator itself. The second reads a
  // MappedTexture, so there the generator belongs to the placement node.
  read(R"({"type": "TexBitmap", "name": "plain"}, {"type": "TexBitmap", "name": "placed",
          "params": {"placement_type": 1, "u": 0.25}})");
  ShadingNode* plain = add("plain");
  ASSERT_NE(plain, nullptr);
  ASSERT_STREQ(plain->type->name, "TexBitmap");
  expectPlain(*plain);
  graph = manager->createGraph();
  ShadingNode* placed = add("placed");
  ASSERT_NE(placed, nullptr);
  const ShadingNode& mapped = *graph->nodes[static_cast<size_t>(placed->findInput("uvwgen")->source)];
  ASSERT_STREQ(mapped.type->name, "MappedTexture");
  expectPlain(mapped);

  // A node already reading a generator keeps it; a constant is no node.
  const size_t nodes = graph->nodes.size();
  const kldx::ShadingConversionContext plainReading;
  // The bitmap's uvwgen already leads to the MappedTexture node, so the call must not add or
  // replace anything.
  graph->ensureUVWGen(*placed, plainReading);
  EXPECT_EQ(graph->nodes.size(), nodes);
  // A node's index is its position in the graph's list, so this is the same node as placed.
  ShadingNode& bitmap = *graph->nodes[static_cast<size_t>(placed->index)];
  // Replaces the node by a constant. Its source is negative, which ensureUVWGen() must treat as
  // having no generator.
  bitmap.findInput("uvwgen")->source = graph->addConstantVector({0, 0, 0});
  graph->ensureUVWGen(bitmap, plainReading);
  // One more than before both calls: the generator just made. The constant went into the separate
  // constants list.
  EXPECT_EQ(graph->nodes.size(), nodes + 1);
  expectPlain(bitmap);
  EXPECT_EQ(graph->nodes.back()->findInput("bump_flags__")->intValue, 0);

  // A bump graph's V reading moves its own generator's coordinates.
  kldx::ShadingConversionContext vReading;
  vReading.bumpMode = 2;
  // The call before connected a generator, so the input has to be set back to a constant;
  // otherwise that generator would be kept and the V reading never applied.
  bitmap.findInput("uvwgen")->source = graph->addConstantVector({0, 0, 0});
  graph->ensureUVWGen(bitmap, vReading);
  // A generator made by ensureUVWGen() is appended, which makes it the last node.
  const ShadingNode& moved = *graph->nodes.back();
  ASSERT_STREQ(moved.type->name, "UVWGenChannel");
  EXPECT_EQ(moved.findInput("bump_flags__")->intValue, 2);
  EXPECT_GT(moved.findInput("bump_sampling_offset__")->floats[0], 0.0f);
}

// Plug-in a reads b and b reads a. Conversion must find a's node again when it comes back to it,
// or it would recurse without end; two nodes show that it did. The cycle is detected later, by
// finalize().
TEST_F(ShadingPluginNodes, ACyclicNetworkBecomesACycleFinalisationReports) {
  read(R"({"type": "TexMix", "name": "a", "params": {"color1": {"plugin": "b"}}},
          {"type": "TexMix", "name": "b", "params": {"color2": {"plugin": "a"}}})");
  ShadingNode* a = add("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(graph->nodes.size(), 2u);
  graph->finalize("cycle", false);
  EXPECT_TRUE(graph->hasCycle);
  // Neither node can be put before the other, so none is left to evaluate. The text is matched to
  // the letter, double spaces included.
  EXPECT_TRUE(log.contains("Shading graph finalize :  2 nodes ( 0 to eval),  0 slots. Cycle detected. Name: cycle.\n"));
}

// The list names mix twice around a null. Both names lead to one shared node, and the null keeps
// its place as an unset constant, so that later elements stay aligned with their blend modes.
TEST_F(ShadingPluginNodes, TextureListsGiveNodesOrConstantsPerElement) {
  read(R"({"type": "TexLayered", "name": "layers", "params": {
              "textures": {"plugins": ["mix", null, "mix"]}, "blend_modes": {"ints": [1, 2]}}},
          {"type": "TexMix", "name": "mix"})");
  ShadingNode* layered = add("layers");
  ASSERT_NE(layered, nullptr);
  const kldx::ShadingNodeInput& textures = *layered->findInput("textures");
  ASSERT_EQ(textures.count, 3);
  EXPECT_STREQ(typeOf(textures.items[0].source), "TexMix");
  EXPECT_EQ(textures.items[2].source, textures.items[0].source);
  EXPECT_TRUE(textures.items[0].isSet);
  EXPECT_LT(textures.items[1].source, 0);
  EXPECT_FALSE(textures.items[1].isSet);
  const kldx::ShadingNodeInput& modes = *layered->findInput("blend_modes");
  EXPECT_EQ(modes.count, 2);
  EXPECT_EQ(modes.ints, (std::vector<int32_t>{1, 2}));
  // Converting nested textures must leave the context as it found it, since the same context
  // serves later calls.
  EXPECT_EQ(context.nonMainDepth, 0);
}

// The same generator is read plainly and then for a bump reading. The second must be a node of its
// own, because its coordinates are shifted.
TEST_F(ShadingPluginNodes, BumpReadingsGetTheirOwnFlaggedNodes) {
  read(R"({"type": "UVWGenChannel", "name": "uvw", "params": {"wrap_u": 1,
              "uvw_transform": {"transform": [-1, 0, 0, 0, -1, 0, 0, 0, 1, 0, 0, 0]}}})");
  ShadingNode* plain = add("uvw");
  // The change applies to the fixture's context, so the plain node has to be added before it.
  context.bumpMode = 2;
  context.isNormalMap = true;
  ShadingNode* bump = add("uvw");
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(bump, nullptr);
  EXPECT_NE(plain, bump);
  EXPECT_EQ(graph->nodesByKey.count("uvw::c:bumpV:normalMap"), 1u);
  EXPECT_EQ(plain->findInput("bump_flags__")->intValue, 0);
  // 6 is 2 for the V reading plus 4 for the normal map; a V reading alone gives 2.
  EXPECT_EQ(bump->findInput("bump_flags__")->intValue, 6);
  // A power of two, exact as a float, so equality holds.
  EXPECT_EQ(bump->findInput("bump_sampling_offset__")->floats[0], 1.0f / 1024.0f);
  // The bump node still carries the plug-in's own settings, here the wrapping and the half turn.
  EXPECT_EQ(bump->findInput("wrap_u")->intValue, 1);
  EXPECT_EQ(bump->findInput("uvw_transform")->floats[0], -1.0f);
}

// A textured parameter is its texture's own node while the amount is 1.
TEST_F(ShadingPluginNodes, ATexturedParameterAtUnitAmountIsItsTexturesOwnNode) {
  // 1.0000005 is stored as about 1.00000048, not as 1, so the "nearly" case shows that the
  // comparison with 1 has a tolerance. 1.01 lies outside it.
  read(R"({"type": "TexMix", "name": "mix", "params": {}},
    {"type": "VolumeTextures", "name": "plain", "params": {"color_tex": {"plugin": "mix"}}},
    {"type": "VolumeTextures", "name": "nearly", "params": {"color_tex": {"plugin": "mix"}, "amount": 1.0000005}},
    {"type": "VolumeTextures", "name": "more", "params": {"color_tex": {"plugin": "mix"}, "amount": 1.01}})");
  struct UnitCase {
    const char* volume;
    const char* amountName;
    bool product;
  };
  const UnitCase cases[] = {{"plain", nullptr, false}, {"nearly", "amount", false}, {"more", "amount", true}};
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(c.volume);
    graph = manager->createGraph();
    // The amount passed in is 1 in each case. That "more" still gives a product shows that a named
    // amount parameter takes the place of the argument.
    ShadingNode* node = graph->addTexturedParam(plugin(c.volume), "color_tex", c.amountName, context, 0, 0, 1.0f, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->isOutput);
    EXPECT_STREQ(node->type->name, c.product ? "TexAColorOp" : "TexMix");
    // The texture alone, or the texture and the product that reads it.
    EXPECT_EQ(graph->nodes.size(), c.product ? 2u : 1u);
    if (c.product) {
      // The amount comes from the parameter.
      const int32_t mult = node->findInput("mult_a")->source;
      ASSERT_LT(mult, 0);
      EXPECT_FLOAT_EQ(graph->constants[static_cast<size_t>(~mult)][0], 1.01f);
      const int32_t colour = node->findInput("color_a")->source;
      ASSERT_GE(colour, 0);
      EXPECT_STREQ(typeOf(colour), "TexMix");
    }
  }
}

TEST_F(ShadingPluginNodes, AnyOtherAmountMultipliesTheTextureInAProductNode) {
  read(R"({"type": "TexMix", "name": "mix", "params": {}},
    {"type": "TexFloat", "name": "float", "params": {}},
    {"type": "VolumeTextures", "name": "volume", "params": {"color_tex": {"plugin": "mix"}}},
    {"type": "VolumeTextures", "name": "amounts", "params": {"amount_tex": {"plugin": "float"}}})");
  // A NaN is not close to 1 by any comparison, so it has to take the product path as well.
  for (const float amount : {0.5f, std::nanf("")}) {
    SCOPED_TRACE(amount);
    graph = manager->createGraph();
    ShadingNode* node = graph->addTexturedParam(plugin("volume"), "color_tex", nullptr, context, 0, 0, amount, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->type->name, "TexAColorOp");
    EXPECT_TRUE(node->isOutput);
    // Gives four times -1 when the input is connected to a node, a value none of the checks below
    // expects, so a wrong connection fails instead of indexing out of range.
    const auto constant = [&](const char* input) {
      const int32_t source = node->findInput(input)->source;
      return source < 0 ? graph->constants[static_cast<size_t>(~source)] : std::array<float, 4>{-1, -1, -1, -1};
    };
    // NaN never equals itself, so the value can be compared for the ordinary amount alone.
    if (!std::isnan(amount)) {
      EXPECT_EQ(constant("mult_a")[0], amount);
    }
    // The second operand is white times 1, which leaves the product of texture and amount
    // unchanged.
    EXPECT_EQ(constant("color_b"), (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(constant("mult_b")[0], 1.0f);
    EXPECT_EQ(node->findInput("mult_b")->source, node->findInput("result_alpha")->source) << "one shared constant";
  }

  // No texture but an amount texture: the texture's constant times the
  // amount texture's node.
  graph = manager->createGraph();
  // The roles are swapped here: the colour is a constant, the default of color_tex, and the factor
  // is a node.
  ShadingNode* node =
      graph->addTexturedParam(plugin("amounts"), "color_tex", "amount_tex", context, 0, 0, 1.0f, nullptr);
  ASSERT_NE(node, nullptr);
  const int32_t colour = node->findInput("color_a")->source;
  ASSERT_LT(colour, 0);
  EXPECT_EQ(graph->constants[static_cast<size_t>(~colour)], (std::array<float, 4>{0.4f, 0.5f, 0.6f, 1}));
  const int32_t mult = node->findInput("mult_a")->source;
  ASSERT_GE(mult, 0);
  EXPECT_STREQ(typeOf(mult), "TexFloat");

  // Neither side holds a plug-in.
  EXPECT_EQ(graph->addTexturedParam(plugin("volume"), "density_tex", "amount_tex", context, 0, 0, 0.5f, nullptr),
            nullptr);
}

// density_tex is declared as a float texture, so its plug-in is read as a float without the caller
// saying so. The colour reading is another node, the conversion put behind TexFloat.
TEST_F(ShadingPluginNodes, ATexturedParameterTakesItsValueTypeFromItsDefinition) {
  read(R"({"type": "TexFloat", "name": "float", "params": {}},
    {"type": "VolumeTextures", "name": "volume", "params": {"density_tex": {"plugin": "float"}}})");
  ShadingNode* node = graph->addTexturedParam(plugin("volume"), "density_tex", nullptr, context, 0, 0, 1.0f, nullptr);
  ASSERT_NE(node, nullptr);
  // The same node as the texture read as a float.
  EXPECT_EQ(add("float", ShadingOutputType::Float), node);
  EXPECT_NE(add("float", ShadingOutputType::Color), node);
}

}  // namespace


// Bitmap nodes and their textures, plug-in types converted through other
// node types, the main-input stand-ins and sub-graphs, over plug-ins read
// from scene text.
#include <gtest/gtest.h>
#include <kelo/scene.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kldx/shading/texture_main_input.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/shading/plugin_manager_type_params.h"
#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph_manager.h"
#include "kutils/threads/thread_manager.h"
#include "test_plugin_desc.h"

namespace {

using namespace KUtils;
using kldx::ShadingGraph;
using kldx::ShadingNode;
using kldx::ShadingOutputType;

// Pairs a plug-in type name with the function that declares its parameters. `declare` is a plain
// function pointer, so the lambdas in the table cannot capture anything.
struct ConvertedTypeDecl {
  const char* name;
  void (*declare)(KeloParameterListDesc&);
};

// The five curve parameters of one colour channel.
constexpr const char* kBezierChannelParams[3][5] = {
    {"points_r", "types_r", "num_bezier_points_r", "use_end_tangents_r", "out_of_range_type_r"},
    {"points_g", "types_g", "num_bezier_points_g", "use_end_tangents_g", "out_of_range_type_g"},
    {"points_b", "types_b", "num_bezier_points_b", "use_end_tangents_b", "out_of_range_type_b"},
};

// The names must come in the order of `kBezierChannelParams`: points, types, count, end tangents,
// out-of-range type. The 0 in third place goes with the parameters that hold lists, the -1 with
// single values.
void declareBezierChannel(KeloParameterListDesc& p, const char* const (&names)[5]) {
  p.addParamFloat(names[0], 0.0f, 0, nullptr);
  p.addParamInt(names[1], 0, 0, nullptr);
  p.addParamInt(names[2], 0, -1, nullptr);
  p.addParamBool(names[3], false, -1, nullptr);
  p.addParamInt(names[4], 0, -1, nullptr);
}

// The default values matter here: several tests leave a parameter unset and expect its default as
// a constant in the converted graph. Changing one changes those expectations too.
const ConvertedTypeDecl kConvertedTypes[] = {
    {"TexBitmap",
     [](KeloParameterListDesc& p) {
       p.addParamPlugin("bitmap", kKeloPluginInterfaceId, -1, nullptr);
       p.addParamPlugin("uvwgen", kKeloPluginInterfaceId, -1, nullptr);
       p.addParamInt("compatibility_with", 0, -1, nullptr);
       p.addParamInt("alpha_from_intensity", 0, -1, nullptr);
       p.addParamTexture("nouvw_color", AColor{{0.5f, 0.5f, 0.5f}, 1}, -1, nullptr);
       p.addOutputParamTexture("color", nullptr);
     }},
    {"BitmapBuffer",
     [](KeloParameterListDesc& p) {
       p.addParamString("file", "", -1, nullptr);
       p.addParamInt("color_space", 0, -1, nullptr);
       p.addParamFloat("gamma", 1.0f, -1, nullptr);
       p.addParamString("rgb_color_space", "", -1, nullptr);
       p.addParamInt("maya_compatible", 0, -1, nullptr);
       p.addParamInt("allow_negative_colors", 0, -1, nullptr);
     }},
    {"TexBezierCurveColor",
     [](KeloParameterListDesc& p) {
       p.addParamTexture("input_color", AColor{{0.2f, 0.4f, 0.6f}, 1}, -1, nullptr);
       for (const auto& channel : kBezierChannelParams) declareBezierChannel(p, channel);
     }},
    {"ND_separate3_vector3", [](KeloParameterListDesc& p) { p.addParamTextureVector("in", Vector{}, -1, nullptr); }},
    {"ND_magnitude_vector2", [](KeloParameterListDesc& p) { p.addParamTextureVector("in", Vector{}, -1, nullptr); }},
    {"ND_magnitude_vector3", [](KeloParameterListDesc& p) { p.addParamTextureVector("in", Vector{}, -1, nullptr); }},
    {"TexMix", [](KeloParameterListDesc& p) { p.addParamTexture("color1", AColor{{1, 0, 0}, 1}, -1, nullptr); }},
    // Types without a node type, stood in for through their main inputs.
    {"TexPassOnProbe", [](KeloParameterListDesc& p) { p.addParamTexture("input", AColor{{0.3f, 0.2f, 0.1f}, 1}, -1, nullptr); }},
    {"TexTwoColourProbe",
     [](KeloParameterListDesc& p) {
       // Chosen so that the mean differs from both colours in every channel: (0.2 + 0.4) / 2 =
       // 0.3, (0.4 + 0.8) / 2 = 0.6 and (0.6 + 0.2) / 2 = 0.4.
       p.addParamTexture("color1", AColor{{0.2f, 0.4f, 0.6f}, 1}, -1, nullptr);
       p.addParamTexture("color2", AColor{{0.4f, 0.8f, 0.2f}, 1}, -1, nullptr);
     }},
    {"TexListProbe",
     [](KeloParameterListDesc& p) {
       p.addParamTexture("textures", 0, nullptr);
       p.addParamTexture("fallback", AColor{{0, 0, 1}, 1}, -1, nullptr);
     }},
};

// Reads plug-ins from scene text and converts them into nodes of `graph`. A test calls `read`
// first, adjusts `context` if it needs to, and then calls `add`, which uses whatever `graph` and
// `context` are at that moment.
class ShadingConvertedNodes : public ::testing::Test {
 protected:
  ShadingConvertedNodes() {
    kldx::initTextureMainInputTable();
    // The four fields are the main input, an optional second one, the element to take from a list
    // input (-1 when it is not a list) and the input to use when that element is absent.
    // `TexListProbe` thus passes on element 2 of `textures`, or else `fallback`.
    kldx::addTextureMainInput("TexPassOnProbe", {"input", nullptr, -1, nullptr});
    kldx::addTextureMainInput("TexTwoColourProbe", {"color1", "color2", -1, nullptr});
    kldx::addTextureMainInput("TexListProbe", {"textures", nullptr, 2, "fallback"});
    uint64_t id = 2026122000;
    for (const ConvertedTypeDecl& type : kConvertedTypes) {
      // `descs_` owns the descriptions and the plug-in manager is given bare pointers. Every type
      // gets an id of its own from the running counter.
      descs_.push_back(std::make_unique<kldx_test::TestPluginDesc>(type.name, id++, type.declare));
      plugins_->registerPluginDesc(descs_.back().get(), nullptr);
    }
    // Created after the registrations, so that the types are already known to `plugins_` when
    // graphs are made. The device list is empty, as conversion alone is tested here.
    manager = std::make_unique<kldx::ShadingGraphManager>(std::vector<kldx::RenderDevice*>{}, &types_);
    graph = manager->createGraph();
  }
  ~ShadingConvertedNodes() override {
    // The order matters. The graphs go first, since their nodes were made from the scene's
    // plug-ins; then the scene frees those plug-ins; and only then are their descriptions
    // unregistered, while `plugins_` and `descs_` still exist.
    manager.reset();
    scene_.freeMem();
    for (auto& desc : descs_) plugins_->unregisterPluginDesc(desc.get(), nullptr);
  }

  // `plugins` is the inside of a JSON array: one or more plug-in objects separated by commas. A
  // failed assertion here only leaves this helper, and the calling test runs on.
  void read(const std::string& plugins) {
    const std::string text = R"({"format": "klscene", "version": 1, "plugins": [)" + plugins + "]}";
    ASSERT_FALSE(scene_.readText(text.data(), text.size(), "converted", nullptr)) << scene_.getLastError().message;
  }
  const kldx::RendererPlugin* plugin(const char* name) { return kldx::rendererPluginOf(scene_.findPlugin(name)); }
  // Asks for the plug-in as an output node of the current graph. The result can be null, as for a
  // chain of main inputs that runs in a circle, so tests check it before use.
  ShadingNode* add(const char* name, ShadingOutputType type = ShadingOutputType::Color, const char* output = "") {
    return graph->addPluginNode(plugin(name), output, type, true, context);
  }
  // Only for inputs fed by a node. A constant has a negative source, which would turn into a huge
  // index here; `constant` below is the counterpart for those.
  const ShadingNode& source(const ShadingNode& node, const char* input) const {
    return *graph->nodes[static_cast<size_t>(node.findInput(input)->source)];
  }
  std::array<float, 4> constant(const ShadingNode& node, const char* input) const {
    const int32_t from = node.findInput(input)->source;
    EXPECT_LT(from, 0);
    // A constant's index is stored as its bitwise complement, which keeps it apart from node
    // indices: -1 means constant 0 and -3 means constant 2. For an input fed by a node the check
    // above fails and zeros are returned, so nothing is read out of bounds.
    return from < 0 ? graph->constants[static_cast<size_t>(~from)] : std::array<float, 4>{};
  }

  // Members are destroyed in reverse order, so `plugins_` has to stay first: the scene and the
  // type parameters below are built on it.
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> plugins_{newDefaultPluginManager(), &deletePluginManager};
  std::vector<std::unique_ptr<kldx_test::TestPluginDesc>> descs_;
  KeloScene scene_{plugins_.get(), nullptr, 0};
  kldx::PluginManagerTypeParams types_{plugins_.get()};
  // Outlives the graphs, which hold its textures.
  KUtils::WinThreadManager pool{nullptr};
  // Takes a pointer to `pool` and so is declared after it, which means it is destroyed before it.
  kldx::TextureManager textures{{}, &pool};
  std::unique_ptr<kldx::ShadingGraphManager> manager;
  // Not owned: the graphs belong to `manager`. A test may point this at a new graph to start
  // without the nodes and sub-graphs made so far.
  ShadingGraph* graph = nullptr;
  kldx::ShadingConversionContext context;
};

TEST_F(ShadingConvertedNodes, ABitmapNodeHoldsTheSlotOfItsFileWithTheBuffersColourSettings) {
  // Set before the first `add`, because a bitmap node gets its slot during conversion. Without a
  // texture manager the slot stays at -1.
  context.textures = &textures;
  read(R"({"type": "BitmapBuffer", "name": "buffer", "params": {"file": "wood.png", "color_space": 2,
              "gamma": 2.2, "rgb_color_space": "lin_rec709", "allow_negative_colors": 1}},
          {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "buffer"},
              "alpha_from_intensity": 2}},
          {"type": "TexBitmap", "name": "again", "params": {"bitmap": {"plugin": "buffer"},
              "alpha_from_intensity": 2, "compatibility_with": 1}},
          {"type": "TexBitmap", "name": "empty", "params": {}})");
  ShadingNode* bitmap = add("bitmap");
  ASSERT_NE(bitmap, nullptr);
  ASSERT_STREQ(bitmap->type->name, "TexBitmap");
  const int32_t slot = bitmap->findInput("bitmap_tex_id")->intValue;
  EXPECT_GE(slot, 0);
  // The graph keeps one entry for each bitmap node that has a texture, not one for each file. The
  // count therefore goes to 2 below although both nodes share a slot.
  ASSERT_EQ(graph->textures.size(), 1u);
  EXPECT_EQ(graph->textures[0].index, slot);
  EXPECT_EQ(bitmap->bitmapFile, "wood.png");
  EXPECT_EQ(bitmap->findInput("bitmap_color_space")->intValue, 2);
  // The node's input holds the inverse, 1 / 2.2 or about 0.4545, while `colorInfo` keeps the gamma
  // as the buffer gives it.
  EXPECT_FLOAT_EQ(bitmap->findInput("bitmap_inv_gamma")->floats[0], 1.0f / 2.2f);
  EXPECT_EQ(bitmap->findInput("allow_negative_colors")->intValue, 1);
  EXPECT_EQ(bitmap->findInput("bitmap_maya_compatible")->intValue, 0);
  // Follows from `alpha_from_intensity` being 2 with the default compatibility mode. The second
  // bitmap below has the same 2 but ends up with 0.
  EXPECT_EQ(bitmap->findInput("bitmap_force_alpha_to_one")->intValue, 1);
  EXPECT_EQ(bitmap->findInput("num_tiles_u")->intValue, 0);
  EXPECT_STREQ(bitmap->textureOptions.colorSpaceName.ptr(), "lin_rec709");
  EXPECT_FLOAT_EQ(bitmap->colorInfo.gamma, 2.2f);

  // The same file shares its slot; compatibility mode 1 keeps alpha.
  ShadingNode* again = add("again");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->findInput("bitmap_tex_id")->intValue, slot);
  EXPECT_EQ(again->findInput("bitmap_force_alpha_to_one")->intValue, 0);
  EXPECT_EQ(graph->textures.size(), 2u);

  // Without a buffer there is no texture, and nothing is held.
  ShadingNode* empty = add("empty");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->findInput("bitmap_tex_id")->intValue, -1);
  EXPECT_EQ(graph->textures.size(), 2u);
}

TEST_F(ShadingConvertedNodes, ABitmapBehindANonMainInputIsAskedForWithoutTheConsumersVariant) {
  read(R"({"type": "BitmapBuffer", "name": "buffer", "params": {"file": "mask.png"}},
          {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "buffer"}}})");
  // The option stands for what the consumer asks of its texture. It reaches a bitmap at depth 0
  // and is dropped once `nonMainDepth` is above zero.
  context.textureOptions.option1 = true;
  ShadingNode* direct = add("bitmap");
  ASSERT_NE(direct, nullptr);
  EXPECT_TRUE(direct->textureOptions.option1);
  // A graph can hand back the node it already has for a plug-in, so the second request goes to a
  // new graph and is converted afresh.
  graph = manager->createGraph();
  context.nonMainDepth = 1;
  ShadingNode* nested = add("bitmap");
  ASSERT_NE(nested, nullptr);
  EXPECT_FALSE(nested->textureOptions.option1);
  // Without a texture manager the node names no slot.
  EXPECT_EQ(nested->findInput("bitmap_tex_id")->intValue, -1);
}

TEST_F(ShadingConvertedNodes, AColourCurveIsThreeChannelCurvesJoinedIntoAColour) {
  // Red has six values and a count of 3. Green has five values, one too few, and no count. Blue
  // has six values but a count of 2, which shows that the count is passed on as given and not
  // worked out from the list.
  read(R"({"type": "TexBezierCurveColor", "name": "curve", "params": {
              "points_r": {"floats": [0, 0, 0.5, 0.25, 1, 1]}, "num_bezier_points_r": 3,
              "points_g": {"floats": [0, 1, 1, 0, 0.5]}, "points_b": {"floats": [0, 1, 0.5, 0.5, 1, 0]},
              "num_bezier_points_b": 2}})");
  ShadingNode* join = add("curve");
  ASSERT_NE(join, nullptr);
  ASSERT_STREQ(join->type->name, "Float3ToAColor");
  EXPECT_TRUE(join->isOutput);
  // Green has fewer than six values: it takes the red curve; blue its own.
  const struct {
    const char* input;
    const char* channel;
    size_t points;
    int32_t count;
  } channels[] = {{"float1", "red", 6, 3}, {"float2", "green", 6, 3}, {"float3", "blue", 6, 2}};
  // Each channel is a chain: the colour operation picks one channel of the input colour, the curve
  // maps it, and the join puts it back. Green's expected count of 3 is red's as well, so the whole
  // curve is taken over and not just the points.
  for (const auto& c : channels) {
    SCOPED_TRACE(c.input);
    const ShadingNode& curve = source(*join, c.input);
    ASSERT_STREQ(curve.type->name, "TexBezierCurve");
    EXPECT_EQ(curve.findInput("points")->listFloats.size(), c.points);
    EXPECT_EQ(curve.findInput("num_bezier_points")->intValue, c.count);
    const ShadingNode& picked = source(curve, "input_float");
    ASSERT_STREQ(picked.type->name, "TexAColorOp");
    // The three pickers read the same constant colour and differ in the output they use, so the
    // output id is what tells the channels apart.
    EXPECT_EQ(picked.outputId, picked.type->findOutput(c.channel)->outputId);
    EXPECT_EQ(constant(picked, "color_a"), (std::array<float, 4>{0.2f, 0.4f, 0.6f, 1.0f}));
    EXPECT_EQ(constant(picked, "mult_a")[0], 1.0f);
  }
  // The second value tells the curves apart: it is 1 in blue's list and in green's own short list,
  // but 0 in red's. The 0 found for green can therefore only come from red.
  EXPECT_EQ(source(*join, "float3").findInput("points")->listFloats[1], 1.0f);
  EXPECT_EQ(source(*join, "float2").findInput("points")->listFloats[1], 0.0f);
  // Alpha has no curve, so the join reads it straight from a colour operation.
  EXPECT_STREQ(source(*join, "alpha").type->name, "TexAColorOp");
  EXPECT_EQ(join->findInput("invert")->intValue, 0);
}

TEST_F(ShadingConvertedNodes, SmallerMaterialXVectorsUseTheirFourComponentNodes) {
  read(R"({"type": "ND_separate3_vector3", "name": "separate"},
          {"type": "ND_magnitude_vector2", "name": "two"}, {"type": "ND_magnitude_vector3", "name": "three"})");
  ShadingNode* z = add("separate", ShadingOutputType::Float, "outz");
  ASSERT_NE(z, nullptr);
  EXPECT_STREQ(z->type->name, "ND_separate4_color4");
  // `outz` and `outb` are two names for the third component. Asking by either name gives a
  // separate node, yet both carry the same output id, while `outx` gives a different one.
  const ShadingNode* b = add("separate", ShadingOutputType::Float, "outb");
  ASSERT_NE(b, nullptr);
  EXPECT_NE(z, b);
  EXPECT_EQ(z->outputId, b->outputId);
  const ShadingNode* r = add("separate", ShadingOutputType::Float, "outx");
  EXPECT_NE(r->outputId, z->outputId);
  ShadingNode* two = add("two", ShadingOutputType::Float);
  ShadingNode* three = add("three", ShadingOutputType::Float);
  ASSERT_NE(two, nullptr);
  ASSERT_NE(three, nullptr);
  EXPECT_STREQ(two->type->name, "ND_magnitude_vector4");
  // The shared node works on four components, so `num_axis` tells it how many of them count for
  // the smaller vector.
  EXPECT_EQ(two->findInput("num_axis")->intValue, 2);
  EXPECT_EQ(three->findInput("num_axis")->intValue, 3);
}

TEST_F(ShadingConvertedNodes, ATypeWithoutNodeTypePassesOnItsMainInputOrItsValue) {
  read(R"({"type": "TexMix", "name": "mix"},
          {"type": "TexPassOnProbe", "name": "connected", "params": {"input": {"plugin": "mix"}}},
          {"type": "TexPassOnProbe", "name": "plain"},
          {"type": "TexTwoColourProbe", "name": "pair"},
          {"type": "TexListProbe", "name": "listed", "params": {"textures": {"plugins": ["mix", null, "mix"]}}},
          {"type": "TexListProbe", "name": "short", "params": {"textures": {"plugins": ["mix"]},
              "fallback": {"plugin": "mix"}}})");
  ShadingNode* connected = add("connected");
  ASSERT_NE(connected, nullptr);
  // The probe itself leaves no node behind: the consumer gets the node of the plug-in connected to
  // its main input, and asking again returns that same node.
  EXPECT_STREQ(connected->type->name, "TexMix");
  EXPECT_EQ(add("connected"), connected);

  ShadingNode* plain = add("plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_STREQ(plain->type->name, "TexAColor");
  EXPECT_EQ(constant(*plain, "texture"), (std::array<float, 4>{0.3f, 0.2f, 0.1f, 1.0f}));
  // The same unconnected plug-in read as a float needs another kind of constant node, so the node
  // type depends on the reading as well as on the plug-in.
  ShadingNode* plainFloat = add("plain", ShadingOutputType::Float);
  ASSERT_NE(plainFloat, nullptr);
  EXPECT_STREQ(plainFloat->type->name, "TexFloat");

  // Two main inputs: their mean, or the zero vector for a vector reading.
  ShadingNode* pair = add("pair");
  ASSERT_NE(pair, nullptr);
  // Both colours are plain values, so the mean is already worked out during conversion and stored
  // as one constant. It goes through float arithmetic, hence the comparisons with a tolerance.
  const std::array<float, 4> mean = constant(*pair, "texture");
  EXPECT_FLOAT_EQ(mean[0], 0.3f);
  EXPECT_FLOAT_EQ(mean[1], 0.6f);
  EXPECT_FLOAT_EQ(mean[2], 0.4f);
  ShadingNode* pairFloat = add("pair", ShadingOutputType::Float);
  ASSERT_NE(pairFloat, nullptr);
  EXPECT_STREQ(pairFloat->type->name, "TexFloat");
  ShadingNode* vector = add("pair", ShadingOutputType::Vector);
  ASSERT_NE(vector, nullptr);
  EXPECT_STREQ(vector->type->name, "TexVectorOp");
  EXPECT_EQ(constant(*vector, "vector_a"), (std::array<float, 4>{}));
  // Both operands point at the same zero constant, so the graph does not store it twice.
  EXPECT_EQ(vector->findInput("vector_a")->source, vector->findInput("vector_b")->source);
  EXPECT_EQ(constant(*vector, "mult_b")[0], 1.0f);

  // A list main input: its element, else the alternate input.
  EXPECT_STREQ(add("listed")->type->name, "TexMix");
  EXPECT_STREQ(add("short")->type->name, "TexMix");
}

TEST_F(ShadingConvertedNodes, MainInputsThatLeadBackToThemselvesEnd) {
  read(R"({"type": "TexPassOnProbe", "name": "a", "params": {"input": {"plugin": "b"}}},
          {"type": "TexPassOnProbe", "name": "b", "params": {"input": {"plugin": "a"}}})");
  // The reading that comes back gets no node, so neither does the chain:
  // its consumer reads its constant.
  EXPECT_EQ(add("a"), nullptr);
  EXPECT_TRUE(graph->nodes.empty());
  // The plug-ins are not left marked as in progress.
  read(R"({"type": "TexPassOnProbe", "name": "c"})");
  EXPECT_NE(add("c"), nullptr);
}

TEST_F(ShadingConvertedNodes, SubgraphsAreSharedPerPluginOutputAndReading) {
  read(R"({"type": "TexMix", "name": "mix"}, {"type": "TexPassOnProbe", "name": "probe"})");
  ShadingGraph* first = graph->getPluginSubgraph(plugin("mix"), "", ShadingOutputType::Color, context);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->parent(), graph);
  ASSERT_EQ(first->nodes.size(), 1u);
  EXPECT_TRUE(first->nodes[0]->isOutput);
  // The same plug-in, output, reading and bump mode give the same sub-graph, so one network used
  // by several inputs is converted once.
  EXPECT_EQ(graph->getPluginSubgraph(plugin("mix"), "", ShadingOutputType::Color, context), first);
  // A network leading back to the output its enclosing graph reads gets no
  // nested sub-graph (it would nest without end).
  EXPECT_EQ(first->getPluginSubgraph(plugin("mix"), "", ShadingOutputType::Color, context), nullptr);
  EXPECT_TRUE(first->subgraphs.empty());
  // The bump mode is part of what a sub-graph is shared by, so each of the two modes gets its own
  // graph beside the plain one.
  context.bumpMode = 1;
  ShadingGraph* bumpU = graph->getPluginSubgraph(plugin("mix"), "", ShadingOutputType::Color, context);
  context.bumpMode = 2;
  ShadingGraph* bumpV = graph->getPluginSubgraph(plugin("mix"), "", ShadingOutputType::Color, context);
  EXPECT_NE(bumpU, first);
  EXPECT_NE(bumpU, bumpV);
  // The key is made of the plug-in name, the output name, which is empty here, and the reading.
  // Other code or tests that look a sub-graph up by key depend on this form.
  EXPECT_EQ(graph->subgraphs.count("mix::bumpV"), 1u);
  // Set back to 0 so that the parameter sub-graphs below are plain readings.
  context.bumpMode = 0;

  // An unconnected parameter: a constant node, none for a vector.
  const int32_t input = kldx::findParamIndex(plugin("probe"), "input");
  ShadingGraph* colour = graph->getParamSubgraph(plugin("probe"), input, ShadingOutputType::Color, context, 0);
  ASSERT_NE(colour, nullptr);
  ASSERT_EQ(colour->nodes.size(), 1u);
  EXPECT_STREQ(colour->nodes[0]->type->name, "TexAColor");
  EXPECT_TRUE(colour->nodes[0]->isOutput);
  // The last argument is 3 here and 0 above, yet the graph is shared: for this parameter, which
  // holds a single value, it makes no difference.
  EXPECT_EQ(graph->getParamSubgraph(plugin("probe"), input, ShadingOutputType::Color, context, 3), colour);
  graph = manager->createGraph();
  ShadingGraph* vector = graph->getParamSubgraph(plugin("probe"), input, ShadingOutputType::Vector, context, 0);
  ASSERT_NE(vector, nullptr);
  // A vector reading gives a graph without nodes, not null. Callers have to tell the two apart,
  // since null is what a missing plug-in gives.
  EXPECT_TRUE(vector->nodes.empty());
  EXPECT_EQ(graph->getParamSubgraph(nullptr, input, ShadingOutputType::Color, context, 0), nullptr);
}

}  // namespace

// The helper-network operations that node families call, driven directly on
// a node the library made: colour forwarding with inversion, UVW generators
// for texture coordinates and positions, and the raw-pixel bitmap. The test
// compiles the node framework's source, so it calls the same operations on
// the library's node object.

#include <gtest/gtest.h>
#include <kutils/params/def_list_params.h>

#include "mtlx_network_host.h"
#include "mtlx_node.h"
#include "mtlx_type_ids.h"

namespace {

using namespace KUtils;
using mtlx_private::kTexAColorOp;
using mtlx_test::NetworkHost;

// A node of the library with a local manager, ready for helpers.
KeloMtlxPlugin* accessedNode(NetworkHost& host, const char* type) {
  // The name is fixed to "n", which is why every helper made in these tests prints as "n|...".
  KeloPlugin* plugin = host.make(type, "n");
  // Asking for the wrapped plug-in builds the node's network outside a frame, so helpers can be
  // made at once and no frameEnd has to follow. The output name is not needed, hence the null
  // pointer.
  host.access(plugin)->getWrappedPlugin(host.manager.get(), &host.sequence, nullptr);
  // The downcast is unchecked: `type` must name a node of the library, since a renderer type such
  // as TexBitmap would make it undefined behaviour.
  return static_cast<KeloMtlxPlugin*>(plugin);
}

using mtlx_test::block;

TEST(MtlxNetwork, ColourForwardingFallsBackInvertsAndSkips) {
  NetworkHost host;
  KeloMtlxPlugin* node = accessedNode(host, "ND_add_color3");
  KeloPlugin* bitmap = host.make("TexBitmap", "bmp");
  host.link(node, "in1", bitmap);
  host.setColor(node, "in2", 0.25f, 0.5f, 0.75f);

  KeloPlugin* missing = node->createHelperPlugin(kTexAColorOp, "missing");
  // With no such input the default is used, and the inversion is worked into the constant instead
  // of adding a plug-in: (0.25, 0.5, 0.75, 1) becomes (0.75, 0.5, 0.25, 0). Alpha is inverted as
  // well.
  node->forwardColorInput(missing, "nonesuch", "color_a", AColor{{0.25f, 0.5f, 0.75f}, 1}, KeloMtlxPlugin::kInvert);
  // kSkipMissing leaves the target parameter unset instead of writing the default, so color_b does
  // not appear in the expected block.
  node->forwardColorInput(missing, "nonesuch", "color_b", AColor{}, KeloMtlxPlugin::kSkipMissing);
  KeloPlugin* constant = node->createHelperPlugin(kTexAColorOp, "constant");
  node->forwardColorInput(constant, "in2", "color_a", AColor{}, 0);
  // An input that is set may change later, so its inversion cannot be worked out here. A TexInvert
  // reads the alias, and color_b links to that plug-in.
  node->forwardColorInput(constant, "in2", "color_b", AColor{}, KeloMtlxPlugin::kInvert);
  KeloPlugin* linked = node->createHelperPlugin(kTexAColorOp, "linked");
  // The inverter of a linked input takes the source's name into its own, "n|bmp|invert|invert", so
  // it can live beside "n|invert", made for the constant in the same local manager.
  node->forwardColorInput(linked, "in1", "color_a", AColor{}, KeloMtlxPlugin::kInvert);
  // Forwarding the same input again without the flag must link straight to the bitmap, not to the
  // inverter made just before.
  node->forwardColorInput(linked, "in1", "color_b", AColor{}, 0);

  const std::string dump = host.dump(node);
  EXPECT_EQ(block(dump, "n|missing"), "n|missing : TexAColorOp\n  color_a = acolor 0.75 0.5 0.25 0\n");
  EXPECT_EQ(block(dump, "n|constant"),
            "n|constant : TexAColorOp\n  color_a = alias n.in2 acolor 0.25 0.5 0.75 1\n  color_b = -> n|invert\n");
  EXPECT_EQ(block(dump, "n|invert"), "n|invert : TexInvert\n  texture = alias n.in2 acolor 0.25 0.5 0.75 1\n");
  EXPECT_EQ(block(dump, "n|linked"),
            "n|linked : TexAColorOp\n  color_a = -> n|bmp|invert|invert\n  color_b = -> bmp\n");
  EXPECT_EQ(block(dump, "n|bmp|invert|invert"), "n|bmp|invert|invert : TexInvert\n  texture = -> bmp\n");
}

// A generator cannot be seen as a colour directly: each one is held by a TexUVW helper, and the
// colour parameter links to that. The helper's name is the generator's name plus "_tex".
TEST(MtlxNetwork, TexcoordAndPositionGetUVWGenerators) {
  NetworkHost host;
  KeloMtlxPlugin* node = accessedNode(host, "ND_add_color3");
  // A constant texture coordinate is not used: the surface's UVs are.
  host.setColor(node, "texcoord", 0.5f, 0.5f, 0);
  KeloPlugin* helper = node->createHelperPlugin(kTexAColorOp, "h");
  node->forwardInput(helper, "texcoord", "color_a");
  node->forwardInput(helper, "position", "color_b");
  const std::string dump = host.dump(node);
  EXPECT_EQ(block(dump, "n|h"), "n|h : TexAColorOp\n  color_a = -> n|uvwgen2d_tex\n  color_b = -> n|uvwgen3d_tex\n");
  EXPECT_EQ(block(dump, "n|uvwgen2d_tex"), "n|uvwgen2d_tex : TexUVW\n  uvwgen = -> n|uvwgen2d\n");
  EXPECT_EQ(block(dump, "n|uvwgen2d"),
            "n|uvwgen2d : UVWGenMayaPlace2dTexture\n  uvw_channel = int -1\n  uv_set_name = string \"uv\"\n");
  EXPECT_EQ(block(dump, "n|uvwgen3d_tex"), "n|uvwgen3d_tex : TexUVW\n  uvwgen = -> n|uvwgen3d\n");
  // The object-space generator gets no parameters, so its block is just the heading line.
  EXPECT_EQ(block(dump, "n|uvwgen3d"), "n|uvwgen3d : UVWGenObject\n");
}

// A linked position replaces the object-space generator with one that reads the link. The explicit
// generator is named "n|texcoord" although it serves the position input, and "n|uvwgen3d" must not
// be made beside it.
TEST(MtlxNetwork, ConnectedPositionFeedsAnExplicitGenerator) {
  NetworkHost host;
  KeloMtlxPlugin* node = accessedNode(host, "ND_add_color3");
  host.link(node, "position", host.make("TexBitmap", "p"));
  ASSERT_NE(node->makeUVWGen3D(), nullptr);
  const std::string dump = host.dump(node);
  EXPECT_EQ(block(dump, "n|texcoord"),
            "n|texcoord : UVWGenExplicit\n  uvw = -> p\n  user_attribute_scale_enabled = int 1\n");
  EXPECT_EQ(block(dump, "n|uvwgen3d"), "");
}

// A GPU renderer's frame data, without a GPU frame.
class NetworkFrameData final : public PluginBase, public KeloFrameDataInterface {
 public:
  // Answers the frame-data id and null for everything else. The const_cast is needed because the
  // query is const while the returned pointer is not.
  PluginInterface* getInterface(uint64_t id) const override {
    return id == kFrameDataInterfaceId ? const_cast<NetworkFrameData*>(this) : nullptr;
  }
  PluginBase* getOwner() const override { return const_cast<NetworkFrameData*>(this); }
  // Claiming the GPU path while getGpuFrame returns null separates the two conditions: the node
  // must choose its GPU wiring from this answer without relying on a frame object.
  int isGpuPath() const override { return 1; }
  PluginBase* getGpuFrame() const override { return nullptr; }
};

TEST(MtlxNetwork, OnTheGpuPathTheGeneratorReadsSplitChannels) {
  NetworkHost host;
  NetworkFrameData frameData;
  // The frame data has to be in place before frameBegin, which hands this renderer to the node.
  // The gpuPath check below confirms that the node picked it up.
  host.renderer.setFrameData(&frameData);
  KeloPlugin* plugin = host.make("ND_add_color3", "n");
  host.link(plugin, "position", host.make("TexBitmap", "p"));
  auto* node = static_cast<KeloMtlxPlugin*>(plugin);
  host.frameBegin(node);
  ASSERT_TRUE(node->gpuPath());
  // The same linked position as in the previous test, now on the GPU path. Instead of one uvw
  // link, a TexAColorOp splits the source, and its red and green outputs feed u and v. No w is
  // set.
  ASSERT_NE(node->makeUVWGen3D(), nullptr);
  const std::string dump = host.dump(node);
  EXPECT_EQ(block(dump, "n|split_rgb"), "n|split_rgb : TexAColorOp\n  color_a = -> p\n");
  EXPECT_EQ(block(dump, "n|texcoord"),
            "n|texcoord : UVWGenExplicit\n  u = -> n|split_rgb.red\n  v = -> n|split_rgb.green\n"
            "  user_attribute_scale_enabled = int 1\n");
  host.frameEnd(node);
}

TEST(MtlxNetwork, RawPixelsMakeABitmap) {
  NetworkHost host;
  KeloMtlxPlugin* colour = accessedNode(host, "ND_add_color3");
  // Without a raw_pixels input there is nothing to show, and the result is null. The empty list
  // set next must give the same answer, so callers have to handle null in both cases.
  EXPECT_EQ(colour->makeRawBitmapBuffer(1), nullptr);
  host.set(colour, new DefIntListParam("raw_pixels", 1));
  EXPECT_EQ(colour->makeRawBitmapBuffer(1), nullptr);  // an empty list

  // One vector type and one colour type get identical inputs, so the difference in
  // transfer_function can come from the node type alone. A fresh host per type lets both nodes be
  // called "n".
  for (const char* type : {"ND_add_vector3", "ND_add_color4"}) {
    NetworkHost h;
    KeloPlugin* plugin = h.make(type, "n");
    h.access(plugin)->getWrappedPlugin(h.manager.get(), &h.sequence, nullptr);
    auto* node = static_cast<KeloMtlxPlugin*>(plugin);
    auto* pixels = new DefIntListParam("raw_pixels", 1);
    // One pixel value, 7, at index 0 is enough to make the list non-empty. It comes back in the
    // dump as "int 7" through the alias.
    pixels->setInt(7, 0, 0.0);
    h.set(node, pixels);
    h.setInt(node, "raw_width", 1);
    h.set(node, new DefFloatParam("raw_transfer_function", 2, 1));
    // The argument is passed on as the bitmap's filter_type, so 5 is expected there. The assertion
    // stops the test before the dump is searched for a bitmap that was not made.
    ASSERT_NE(node->makeRawBitmapBuffer(5), nullptr) << type;
    const std::string bitmap = block(h.dump(node), "n|raw_bitmap_buffer");
    // The lines are searched for one by one, so the bitmap may carry further parameters without
    // failing this test.
    EXPECT_NE(bitmap.find("  filter_type = int 5\n"), std::string::npos) << bitmap;
    EXPECT_NE(bitmap.find("  allow_negative_colors = int 1\n"), std::string::npos) << bitmap;
    EXPECT_NE(bitmap.find("  pixels = alias n.raw_pixels int 7\n"), std::string::npos) << bitmap;
    EXPECT_NE(bitmap.find("  width = alias n.raw_width int 1\n"), std::string::npos) << bitmap;
    // Vector data is never colour-corrected.
    const bool vector = std::string(type) == "ND_add_vector3";
    // The input holds 2 for both types. The colour node aliases it, while the vector node writes a
    // plain 0 and ignores the input.
    EXPECT_NE(bitmap.find(vector ? "  transfer_function = int 0\n"
                                 : "  transfer_function = alias n.raw_transfer_function float 2\n"),
              std::string::npos)
        << type << "\n"
        << bitmap;
  }
}

// A pattern of the test's own: its UVW as a colour.
class UvwPattern final : public KeloMtlxPattern {
 public:
  using KeloMtlxPattern::KeloMtlxPattern;
  // The fixed alpha of 0.5 makes the output-kind rule visible: an expected alpha of 1 was put
  // there by the rule, and 0.5 was passed through.
  void evalPattern(AColor& out, const ShadeContext&, const float uvw[4]) const override {
    out = {{uvw[0], uvw[1], uvw[2]}, 0.5f};
  }
};

TEST(MtlxNetwork, PatternsEvaluateAtTheirGeneratorsUVW) {
  struct Case {
    KeloMtlxPattern::Uvw uvw;
    int32_t kind;
    const char* expected;
    const char* generator;
  };
  // With UVW (0.25, 0.5, 0.75), a vector2 keeps two channels, zeroes the third and sets alpha to
  // 1, while a color3 passes everything through. With position (3, 4, 5), a float repeats its
  // first channel, giving 3 3 3 1. Without a generator the pattern sees zeros.
  const Case cases[] = {
      {KeloMtlxPattern::Uvw::TexCoord, kMtlxVector2, "0.25 0.5 0 1", "p|uvwgen2d"},
      {KeloMtlxPattern::Uvw::TexCoord, kMtlxColor3, "0.25 0.5 0.75 0.5", "p|uvwgen2d"},
      {KeloMtlxPattern::Uvw::Position, kMtlxFloat, "3 3 3 1", "p|uvwgen3d"},
      {KeloMtlxPattern::Uvw::None, kMtlxColor3, "0 0 0 0.5", nullptr},
  };
  for (const Case& c : cases) {
    NetworkHost host(NetworkHost::Renderer::Reference);
    host.context.point.uvw = {0.25f, 0.5f, 0.75f};
    host.context.point.position = {3, 4, 5};
    // The pattern is constructed directly and not by the manager, so it borrows the description of
    // an existing node type. The kind and UVW source come from the constructor arguments.
    auto* desc = static_cast<KeloPluginDesc*>(host.manager->getPluginDescByName("ND_add_color3"));
    auto pattern = std::make_unique<UvwPattern>(desc, c.kind, c.uvw);
    // The name must be set before the frame begins, because the generator made there takes its
    // prefix from it, as in "p|uvwgen2d".
    pattern->setPluginName("p");
    host.frameBegin(pattern.get());
    EXPECT_EQ(mtlx_test::text(host.color(pattern.get())), c.expected);
    const std::vector<Plugin*> network = host.networkPlugins(pattern.get());
    // A pattern uses its generator directly, so there is one plug-in and no TexUVW around it. The
    // assertion also guards the access to network[0].
    ASSERT_EQ(network.size(), c.generator ? 1u : 0u);
    if (c.generator) {
      EXPECT_STREQ(network[0]->getPluginName(), c.generator);
    }
    // min starts at 5 to show that the pattern overwrites it: a pattern reports the fixed bounds 0
    // and 1, even for the case whose values reach 3.
    AColor min{{5, 5, 5}, 5}, max;
    static_cast<TextureInterface*>(pattern.get())->getTexColorBounds(min, max);
    EXPECT_EQ(mtlx_test::text(min), "0 0 0 0");
    EXPECT_EQ(mtlx_test::text(max), "1 1 1 1");
    host.frameEnd(pattern.get());
  }
}

}  // namespace

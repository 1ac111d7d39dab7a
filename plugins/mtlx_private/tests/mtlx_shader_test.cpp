// Shader nodes: closure add and multiply, the layered surface shader, the
// BSDF and material the node presents for its implementation, shading as a
// texture, and the GPU frame's share of a node's frame.

#include <gtest/gtest.h>
#include <kelo/frame_data.h>

#include <algorithm>

#include "mtlx_network_host.h"

namespace {

using namespace KUtils;
using mtlx_test::NetworkHost;
using mtlx_test::text;

// One network to build and the dump it must give. A type may appear several times, because which
// inputs are connected changes the network and not just its values.
struct Case {
  const char* type;
  // A plain function pointer, so the lambdas in the table cannot capture; everything they need
  // comes through the host and the node.
  void (*setUp)(NetworkHost& host, KeloPlugin* node);
  const char* expected;
};

// The first line of each dump names the implementation and the output read from it: sum for add,
// product for the closure and vdf multiplies, and null where the plug-in itself is the result.
const Case kCases[] = {
    {"ND_add_bsdf",
     [](NetworkHost& h, KeloPlugin* n) {
       h.link(n, "in1", h.make("BRDFDiffuse", "a"));
       h.link(n, "in2", h.make("BRDFDiffuse", "b"));
     },
     "impl n|impl output sum\n"
     "n|impl : TexAColorOp\n"
     "  color_a = -> a\n"
     "  color_b = -> b\n"},
    {"ND_multiply_edfC", [](NetworkHost& h, KeloPlugin* n) { h.link(n, "in1", h.make("BRDFDiffuse", "a")); },
     "impl n|impl output product\n"
     "n|impl : TexAColorOp\n"
     "  color_a = -> a\n"
     "  color_b = acolor 1 1 1 1\n"},
    {"ND_multiply_vdfF", [](NetworkHost& h, KeloPlugin* n) { h.setFloat(n, "in2", 0.5f); },
     "impl n|impl output product\n"
     "n|impl : TexAColorOp\n"
     "  color_a = acolor 0 0 0 0\n"
     "  color_b = alias n.in2 float 0.5\n"},
    {"ND_multiply_surfaceshaderF",
     [](NetworkHost& h, KeloPlugin* n) {
       h.link(n, "in1", h.make("BRDFDiffuse", "a"));
       // A constant weight cannot go into the weights list directly, so it is wrapped in a helper
       // texture, n|weight, that refers to the node's parameter.
       h.setColor(n, "in2", 0.5f, 0.5f, 0.5f);
     },
     "impl n|impl output null\n"
     "n|impl : BRDFLayered\n"
     "  brdfs = list [a]\n"
     "  weights = list [n|weight]\n"
     "n|weight : TexAColor\n"
     "  texture = alias n.in2 acolor 0.5 0.5 0.5 1\n"},
    {"ND_multiply_surfaceshaderF",
     [](NetworkHost& h, KeloPlugin* n) {
       h.link(n, "in1", h.make("BRDFDiffuse", "a"));
       // A linked texture is already a plug-in and enters the list as it is, without the n|weight
       // helper.
       h.link(n, "in2", h.make("TexBitmap", "w"));
     },
     "impl n|impl output null\n"
     "n|impl : BRDFLayered\n"
     "  brdfs = list [a]\n"
     "  weights = list [w]\n"},
    {"ND_mix_surfaceshader",
     [](NetworkHost& h, KeloPlugin* n) {
       // The foreground comes first, weighted by mix, and the background follows with a weight of
       // white. The two lists run in parallel, so entry i of one belongs to entry i of the other.
       h.link(n, "fg", h.make("BRDFDiffuse", "f"));
       h.link(n, "bg", h.make("BRDFDiffuse", "b"));
       h.setFloat(n, "mix", 0.25f);
     },
     "impl n|impl output null\n"
     "n|impl : BRDFLayered\n"
     "  brdfs = list [f, b]\n"
     "  weights = list [n|weight, n|white]\n"
     "n|weight : TexAColor\n"
     "  texture = alias n.mix float 0.25\n"
     "n|white : TexAColor\n"
     "  texture = acolor 1 1 1 1\n"},
    {"ND_mix_surfaceshader",
     [](NetworkHost& h, KeloPlugin* n) {
       h.link(n, "fg", h.make("BRDFDiffuse", "f"));
       // Without a background the layer is left out altogether: no empty entry in brdfs and no
       // n|white helper.
       h.link(n, "mix", h.make("TexBitmap", "m"));
     },
     "impl n|impl output null\n"
     "n|impl : BRDFLayered\n"
     "  brdfs = list [f]\n"
     "  weights = list [m]\n"},
    {"ND_mix_surfaceshader", [](NetworkHost& h, KeloPlugin* n) { h.link(n, "bg", h.make("BRDFDiffuse", "b")); },
     "impl n|impl output null\n"
     "n|impl : BRDFLayered\n"
     "  brdfs = list [b]\n"
     "  weights = list [n|white]\n"
     "n|white : TexAColor\n"
     "  texture = acolor 1 1 1 1\n"},
    {"ND_mix_bsdf",
     [](NetworkHost& h, KeloPlugin* n) {
       // For a bsdf the order is the reverse of the layered case: the background is color1 and the
       // foreground color2.
       h.link(n, "fg", h.make("BRDFDiffuse", "f"));
       h.link(n, "bg", h.make("BRDFDiffuse", "b"));
     },
     "impl n|impl output null\n"
     "n|impl : TexMix\n"
     "  color1 = -> b\n"
     "  color2 = -> f\n"
     "  mix_map = float 0\n"},
    {"ND_surface_unlit", [](NetworkHost&, KeloPlugin*) {},
     "impl n|impl output null\n"
     "n|impl : BRDFLight\n"
     "  color = acolor 1 1 1 1\n"
     "  colorMultiplier = float 1\n"
     "  transparency = float 1\n"
     "  transparency_invert = int 1\n"},
    {"ND_surface_unlit",
     [](NetworkHost& h, KeloPlugin* n) {
       h.setFloat(n, "emission", 0.5f);
       h.setColor(n, "emission_color", 1, 0, 0);
       // The opacity goes unchanged into the transparency input and transparency_invert = 1 turns
       // it round, so an opacity of 0 means fully transparent.
       h.setFloat(n, "opacity", 0);
     },
     "impl n|impl output null\n"
     "n|impl : BRDFLight\n"
     "  color = alias n.emission_color acolor 1 0 0 1\n"
     "  colorMultiplier = alias n.emission float 0.5\n"
     "  transparency = alias n.opacity float 0\n"
     "  transparency_invert = int 1\n"},
    {"ND_multiply_surfaceshaderF", [](NetworkHost&, KeloPlugin*) {},
     "impl n|impl output null\n"
     "n|impl : BRDFLayered\n"
     "  brdfs = list []\n"
     "  weights = list []\n"},
};

TEST(MtlxShaderMath, NetworksFollowTheTypeTables) {
  for (const Case& c : kCases) {
    NetworkHost host;
    KeloPlugin* node = host.make(c.type, "n");
    ASSERT_NE(node, nullptr) << c.type;
    // The inputs must be in place before the dump, since the network's shape depends on them.
    c.setUp(host, node);
    EXPECT_EQ(host.accessDump(node), c.expected) << c.type;
  }
}

// The network is built more than once on the same node. If a later build appended to the lists
// instead of replacing them, brdfs would read [a, a] and the second dump would differ.
TEST(MtlxShaderMath, ABuildAgainReplacesTheLists) {
  NetworkHost host;
  KeloPlugin* node = host.make("ND_multiply_surfaceshaderF", "n");
  host.link(node, "in1", host.make("BRDFDiffuse", "a"));
  const std::string first = host.accessDump(node);
  host.frameBegin(node);
  host.frameEnd(node);
  EXPECT_EQ(host.accessDump(node), first);
}

TEST(MtlxShader, PresentsTheImplementationsBSDFAsItsOwn) {
  NetworkHost host(NetworkHost::Renderer::Reference);
  KeloPlugin* node = host.make("ND_multiply_surfaceshaderF", "n");
  host.link(node, "in1", host.make("ND_add_float", "a"));
  // Before the frame begins there is no implementation to present, so the BSDF id gives null and
  // the colour is all zeros.
  EXPECT_EQ(node->getInterface(kBSDFInterfaceId), nullptr);
  EXPECT_EQ(text(host.color(node)), "0 0 0 0");

  host.frameBegin(node);
  PluginInterface* bsdf = node->getInterface(kBSDFInterfaceId);
  ASSERT_NE(bsdf, nullptr);
  // The interface handed out must name the node as its owner, not the implementation behind it, so
  // that a caller going from the interface to its plug-in arrives at the node in the scene.
  EXPECT_EQ(bsdf->getOwner(), static_cast<PluginBase*>(node));
  EXPECT_EQ(node->getInterface(kMaterialInterfaceId), nullptr);
  // Shaded as a texture: the reflected colour, and the mean of what passes.
  const AColor c = host.color(node);
  // Alpha is replaced by 0 to keep it out of the text comparison; it is checked separately as a
  // float.
  EXPECT_EQ(text(AColor{c.color, 0}), "0.25 0.5 0.75 0");
  // Written with the additions and the factor in this order to round as the expected mean does;
  // the value is about 0.2.
  EXPECT_FLOAT_EQ(c.alpha, ((0.1f + 0.2f) + 0.3f) * 0.33333334f);
  // min starts at 5 so that the zeros below show it was really written.
  AColor min{{5, 5, 5}, 5}, max;
  static_cast<TextureInterface*>(node->getInterface(kTextureInterfaceId))->getTexColorBounds(min, max);
  EXPECT_EQ(text(min), "0 0 0 0");
  EXPECT_EQ(text(max), "1 1 1 1");
  host.frameEnd(node);
  // The wrapper lasts only as long as the frame. Afterwards the id gives null again, so a pointer
  // taken during the frame must not be kept.
  EXPECT_EQ(node->getInterface(kBSDFInterfaceId), nullptr);
}

TEST(MtlxShader, PlaceholderClosuresGiveNoWrapper) {
  NetworkHost host;
  KeloPlugin* layered = host.make("ND_multiply_surfaceshaderF", "l");
  KeloPlugin* add = host.make("ND_add_bsdf", "a");
  host.frameBegin(layered);
  host.frameBegin(add);
  // Both frames are open here, so the nulls do not come from asking too early as in the test
  // above. An implementation without a closure of its own yields no wrapper and a colour of zeros.
  for (KeloPlugin* node : {layered, add}) {
    EXPECT_EQ(node->getInterface(kBSDFInterfaceId), nullptr);
    EXPECT_EQ(node->getInterface(kMaterialInterfaceId), nullptr);
    EXPECT_EQ(text(host.color(node)), "0 0 0 0");
  }
  host.frameEnd(layered);
  host.frameEnd(add);
}

// A GPU renderer's frame data: the frame is on the GPU, and its GPU frame
// records which plug-ins' data it dropped.
class GpuFrameData final : public PluginBase {
 public:
  // By the time the body runs both members exist, so data_ can be registered; the destructor body
  // removes it while it is still alive.
  GpuFrameData() { addInterface(&data_, 0); }
  ~GpuFrameData() override { removeInterface(&data_); }
  // Kept in call order with repeats, so a test can check both the sequence and that nothing is
  // released twice.
  std::vector<PluginBase*> released;

 private:
  struct Frame final : PluginBase, KeloGpuFrameInterface {
    explicit Frame(GpuFrameData& owner) : owner_(owner) {}
    PluginInterface* getInterface(uint64_t id) const override {
      return id == kGpuFrameInterfaceId ? const_cast<Frame*>(this) : nullptr;
    }
    PluginBase* getOwner() const override { return const_cast<Frame*>(this); }
    void releasePluginData(PluginBase* plugin) override { owner_.released.push_back(plugin); }
    GpuFrameData& owner_;
  };
  struct Data final : KeloFrameDataInterface {
    explicit Data(Frame& frame) : frame_(frame) {}
    PluginBase* getOwner() const override { return nullptr; }
    int isGpuPath() const override { return 1; }
    // Frame derives from PluginBase, so the frame is returned as a plug-in and the caller has to
    // ask it for the GPU frame interface by id.
    PluginBase* getGpuFrame() const override { return &frame_; }
    Frame& frame_;
  };
  // Declared before data_, which holds a reference to it: members are built in this order and
  // destroyed in reverse.
  Frame frame_{*this};
  Data data_{frame_};
};

TEST(MtlxNode, GpuFrameTakesBackTheNetworksData) {
  NetworkHost host;
  GpuFrameData frameData;
  // Installed before the frame begins, so the node finds the GPU path when it opens its frame.
  host.renderer.setFrameData(&frameData);
  KeloPlugin* node = host.make("ND_divide_color3", "n");
  host.frameBegin(node);
  // The list is taken while the frame is open. After frameEnd its pointers are only compared with
  // the recorded ones.
  const std::vector<Plugin*> network = host.networkPlugins(node);
  ASSERT_EQ(network.size(), 7u);
  PluginBase* impl = nullptr;
  for (Plugin* p : network) {
    // The implementation is found by name because its place in the list is not assumed.
    if (std::string(p->getPluginName()) == "n|impl") impl = p;
  }
  host.frameEnd(node);
  // The implementation first, then every helper, each once.
  ASSERT_EQ(frameData.released.size(), network.size());
  EXPECT_EQ(frameData.released[0], impl);
  for (Plugin* p : network) {
    // Together with the equal sizes, a count of one for each plug-in means that nothing outside
    // the network was released either.
    EXPECT_EQ(std::count(frameData.released.begin(), frameData.released.end(), static_cast<PluginBase*>(p)), 1);
  }
}

// A GPU renderer's frame data without a GPU frame.
class GpuOnlyFrameData final : public PluginBase, public KeloFrameDataInterface {
 public:
  // Answers the frame data id itself instead of registering a member, as it has no second object
  // to present.
  PluginInterface* getInterface(uint64_t id) const override {
    return id == kFrameDataInterfaceId ? const_cast<GpuOnlyFrameData*>(this) : nullptr;
  }
  PluginBase* getOwner() const override { return const_cast<GpuOnlyFrameData*>(this); }
  int isGpuPath() const override { return 1; }
  // On the GPU path but with no frame to give plug-in data back to, so a node's frameEnd has to
  // cope with null here.
  PluginBase* getGpuFrame() const override { return nullptr; }
};

TEST(MtlxNode, OnTheGpuPathPresentsTheImplementationsGpuSource) {
  NetworkHost host(NetworkHost::Renderer::Reference);
  GpuOnlyFrameData frameData;
  host.renderer.setFrameData(&frameData);
  KeloPlugin* node = host.make("ND_blur_color3", "n");
  host.frameBegin(node);
  PluginInterface* gpu = node->getInterface(kRTTexInterfaceId);
  ASSERT_NE(gpu, nullptr);
  // As with the BSDF, the wrapper belongs to the node although the text it writes comes from the
  // implementation.
  EXPECT_EQ(gpu->getOwner(), static_cast<PluginBase*>(node));
  ShaderSource source;
  EXPECT_EQ(static_cast<RTTexInterface*>(gpu)->writeShaderSource("a", "b", "MaterialDescriptor", source, OCLData{}), 1);
  // The text names n|impl, which shows that the call was passed on to the implementation.
  EXPECT_EQ(source.text(), "reference n|impl\n");
  // Only the texture id is answered here; the material id stays null even on the GPU path.
  EXPECT_EQ(node->getInterface(kRTMtlInterfaceId), nullptr);
  host.frameEnd(node);
  EXPECT_EQ(node->getInterface(kRTTexInterfaceId), nullptr);

  // Without the GPU frame the id is not answered.
  host.renderer.setFrameData(nullptr);
  host.frameBegin(node);
  EXPECT_EQ(node->getInterface(kRTTexInterfaceId), nullptr);
  host.frameEnd(node);
}

}  // namespace

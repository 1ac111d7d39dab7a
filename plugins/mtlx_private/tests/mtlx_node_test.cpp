// The node framework as the renderer and the main program meet it: the
// interfaces a node answers, its per-frame network, the access path, input
// forwarding and the evaluation dispatch with the output-kind rule.

#include <gtest/gtest.h>
#include <kelo/dont_export.h>

#include <thread>

#include "mtlx_network_host.h"

namespace {

using namespace KUtils;
using mtlx_test::NetworkHost;
using mtlx_test::text;

// Gives null both when the interface is not answered and when it has no owner, so a comparison
// with the node fails cleanly instead of calling through a null pointer.
PluginBase* ownerOf(const KeloPlugin* node, uint64_t id) {
  PluginInterface* iface = node->getInterface(id);
  return iface ? iface->getOwner() : nullptr;
}

TEST(MtlxNode, AnswersItsOwnInterfacesFirst) {
  NetworkHost host;
  KeloPlugin* node = host.make("ND_add_color3", "n");
  ASSERT_NE(node, nullptr);
  // The frame is begun first so that an implementation exists, because the point is that the node
  // answers for itself even when it has something to forward to.
  host.frameBegin(node);
  // The texture interfaces are the node's own, never the implementation's.
  for (uint64_t id : {kTextureInterfaceId, kTextureFloatInterfaceId, kTextureVectorInterfaceId, kTextureIntInterfaceId,
                      kLocalPluginManagerInterfaceId, kTirselMtlXAccessInterfaceId}) {
    PluginInterface* iface = node->getInterface(id);
    ASSERT_NE(iface, nullptr) << id;
    // Placeholder plug-ins answer their kind ids with a marker that is not a real interface.
    // Finding one here would mean that the query had been passed on to the implementation.
    EXPECT_FALSE(isKindMarker(iface)) << id;
    EXPECT_EQ(iface->getInterfaceID(), id);
    EXPECT_EQ(ownerOf(node, id), static_cast<PluginBase*>(node)) << id;
  }
  // The cast selects the base subobject that the interface lives in. With several bases its
  // address may differ from the node's own.
  EXPECT_EQ(node->getInterface(kKeloPluginInterfaceId), static_cast<KeloPluginInterface*>(node));
  EXPECT_STREQ(node->getInterface(kLocalPluginManagerInterfaceId)->getInterfaceName(), "EXT_LOCAL_PLUGIN_MANAGER");
  EXPECT_STREQ(node->getInterface(kTirselMtlXAccessInterfaceId)->getInterfaceName(), "EXT_TIRSEL_MTLX_ACCESS");
  // No GPU frame: no GPU wrappers, and the ids are not forwarded.
  EXPECT_EQ(node->getInterface(kRTTexInterfaceId), nullptr);
  EXPECT_EQ(node->getInterface(kRTMtlInterfaceId), nullptr);

  // An id nobody knows, then one the node was given.
  constexpr uint64_t kOther = 1999010101;
  EXPECT_EQ(node->getInterface(kOther), nullptr);
  struct Extra final : PluginInterface {
    uint64_t getInterfaceID() const override { return kOther; }
    PluginBase* getOwner() const override { return nullptr; }
  } extra;
  // An added interface is found by the id it reports itself, so the same query that gave null
  // above now gives this object.
  node->addInterface(&extra, 0);
  EXPECT_EQ(node->getInterface(kOther), &extra);
  // `extra` is a local that dies before the host and its node, so it has to be removed here or the
  // node would keep a dangling pointer.
  node->removeInterface(&extra);
  host.frameEnd(node);
}

TEST(MtlxNode, CollectsItsManagerForMostWalks) {
  NetworkHost host;
  KeloPlugin* node = host.make("ND_add_float", "n");
  auto* local = static_cast<KeloLocalPluginManagerInterface*>(node->getInterface(kLocalPluginManagerInterfaceId));
  std::vector<PluginManager*> managers;
  // For these four values the node adds nothing at all, not even a null entry. The values 0 and 1
  // used below are accepted.
  for (int refused : {3, 6, 9, 11}) local->collectPluginManagers(managers, refused);
  EXPECT_TRUE(managers.empty());
  // Before the first frame the node still adds an entry, and that entry is null, so whoever walks
  // the list must check for it.
  local->collectPluginManagers(managers, 0);
  ASSERT_EQ(managers.size(), 1u);
  EXPECT_EQ(managers[0], nullptr);  // before the first frame
  host.frameBegin(node);
  // Results are appended and the list is not cleared, so the new manager lands at index 1 behind
  // the null from the first call.
  local->collectPluginManagers(managers, 1);
  ASSERT_EQ(managers.size(), 2u);
  EXPECT_NE(managers[1], nullptr);
  host.frameEnd(node);
}

TEST(MtlxNode, OneFrameMakesAndDeletesItsNetwork) {
  NetworkHost host;
  KeloPlugin* node = host.make("ND_add_color3", "n");
  // A frame end without frame begin changes nothing.
  host.frameEnd(node);
  EXPECT_EQ(host.localManager(node), nullptr);

  host.frameBegin(node);
  std::vector<Plugin*> plugins = host.networkPlugins(node);
  // Unset inputs get plain default values and need no helpers, so the implementation is alone in
  // the network.
  ASSERT_EQ(plugins.size(), 1u);
  EXPECT_STREQ(plugins[0]->getPluginName(), "n|impl");
  EXPECT_STREQ(getPluginTypeName(plugins[0]), "TexAColorOp");
  // Helpers are the renderer's business, never the user's.
  EXPECT_EQ(plugins[0]->getInterface(kDontExportInterfaceId), &dontExportInterface);
  host.frameEnd(node);
  // Ending the frame deletes the manager along with its plug-ins, so the pointers in `plugins` are
  // stale from here and the list is fetched again in the next frame.
  EXPECT_EQ(host.localManager(node), nullptr);

  // The next frame builds the same network again.
  host.frameBegin(node);
  plugins = host.networkPlugins(node);
  ASSERT_EQ(plugins.size(), 1u);
  // Getting the plain name again shows that nothing of the first network was left to clash with
  // it.
  EXPECT_STREQ(plugins[0]->getPluginName(), "n|impl");
  host.frameEnd(node);
}

TEST(MtlxNode, AccessBuildsOnceAndReleaseKeepsTheManager) {
  NetworkHost host;
  KeloPlugin* node = host.make("ND_add_color3", "n");
  TirselMtlXAccessInterface* access = host.access(node);
  const char* output = nullptr;
  // No frame has begun here: this call alone builds the network, and it reports which output of
  // the wrapped plug-in carries the result.
  KeloPlugin* impl = access->getWrappedPlugin(host.manager.get(), &host.sequence, &output);
  ASSERT_NE(impl, nullptr);
  EXPECT_STREQ(output, "sum");
  EXPECT_STREQ(impl->getPluginName(), "n|impl");
  // A repeated call returns the same object and adds nothing to the network, so a caller may ask
  // as often as it likes. A null output pointer is accepted.
  EXPECT_EQ(access->getWrappedPlugin(host.manager.get(), &host.sequence, nullptr), impl);
  EXPECT_EQ(host.networkPlugins(node).size(), 1u);

  // A frame on an accessed node leaves the network the main program holds.
  host.frameBegin(node);
  host.frameEnd(node);
  ASSERT_EQ(host.networkPlugins(node).size(), 1u);
  EXPECT_EQ(host.networkPlugins(node)[0], static_cast<Plugin*>(impl));
  EXPECT_STREQ(impl->getPluginName(), "n|impl");

  // prepare empties the network but keeps the manager. The old `impl` must not be used after it,
  // which is why the pointer is fetched again below.
  access->prepare();
  EXPECT_NE(host.localManager(node), nullptr);
  EXPECT_TRUE(host.networkPlugins(node).empty());
  impl = access->getWrappedPlugin(host.manager.get(), &host.sequence, &output);
  ASSERT_NE(impl, nullptr);
  EXPECT_STREQ(impl->getPluginName(), "n|impl");
  // Destroying the accessed node frees its network and manager (LSan).
}

TEST(MtlxNode, ForwardsLinksAndAliasesConstants) {
  NetworkHost host;
  KeloPlugin* bitmap = host.make("TexBitmap", "bmp");
  KeloPlugin* node = host.make("ND_add_color3", "n");
  host.link(node, "in1", bitmap);
  host.setColor(node, "in2", 0.5f, 0.25f, 0.0f);
  // A link is passed on as a link to the same source, with no helper between. A constant becomes
  // an alias that reads the node's own parameter. The alpha of 1 comes from the default argument
  // of setColor.
  EXPECT_EQ(host.accessDump(node),
            "impl n|impl output sum\n"
            "n|impl : TexAColorOp\n"
            "  color_a = -> bmp\n"
            "  color_b = alias n.in2 acolor 0.5 0.25 0 1\n");
}

TEST(MtlxNode, UnsetInputsGetTheirDeclaredDefaults) {
  NetworkHost host;
  KeloPlugin* node = host.make("ND_divide_float", "n");
  // With nothing set on the node there is no parameter to alias, so the defaults are written as
  // plain values. They differ per input: 0 for float_a and 1 for float_b.
  EXPECT_EQ(host.accessDump(node),
            "impl n|impl output ratio\n"
            "n|impl : TexFloatOp\n"
            "  float_a = float 0\n"
            "  float_b = float 1\n");
}

TEST(MtlxNode, AliasFollowsTheNodeInputWithoutRebuild) {
  // The reference types are needed because this test evaluates a colour. The placeholders can be
  // wired up and printed but give no values.
  NetworkHost host(NetworkHost::Renderer::Reference);
  KeloPlugin* node = host.make("ND_add_color3", "n");
  host.setColor(node, "in1", 0.25f, 0.5f, 0.75f);
  KeloPluginParameter* in2 = host.setColor(node, "in2", 0.0f, 0.0f, 0.0f);
  host.frameBegin(node);
  // Within a frame the access path hands out the implementation, whose color_b parameter was made
  // for the node's in2.
  KeloPlugin* impl = host.access(node)->getWrappedPlugin(host.manager.get(), &host.sequence, nullptr);
  ASSERT_NE(impl, nullptr);
  KeloPluginParameter* alias = impl->getParameter("color_b");
  ASSERT_NE(alias, nullptr);
  // The alias goes by the name of the parameter it fills, not by that of the input it reads.
  EXPECT_STREQ(alias->getName(), "color_b");
  EXPECT_EQ(alias->getType(0, 0.0), kParamAColor);
  // The alias reads the node's value but offers none of its interfaces.
  EXPECT_EQ(alias->getInterface(kTextureInterfaceId), nullptr);
  EXPECT_NE(in2->getInterface(kTextureInterfaceId), nullptr);

  // The value is changed inside the existing parameter object, in the middle of the frame. The
  // alias must show it at once, without another frameBegin.
  auto* settable = static_cast<KeloSettableParamInterface*>(in2->getInterface(kSettableParamInterfaceId));
  settable->setAColor(AColor{{0.5f, 0.25f, 0.0f}, 1.0f}, 0, 0.0);
  EXPECT_EQ(alias->getAColor(0, 0.0), (AColor{{0.5f, 0.25f, 0.0f}, 1.0f}));
  // The new sum per colour channel is 0.25 + 0.5, 0.5 + 0.25 and 0.75 + 0, so 0.75 three times.
  EXPECT_EQ(text(host.color(node)), "0.75 0.75 0.75 1");
  host.frameEnd(node);
}

struct KindCase {
  const char* type;
  // The first entry is also the expected float answer of the node. For ND_add_float the other
  // three are not used.
  float in1[4];
  const char* color;
  // The expected integer is the first channel rounded down, not towards zero: 1.5 gives 1, and
  // -0.5 gives -1.
  int integer;
};

TEST(MtlxNode, OutputKindRuleShapesEveryAnswer) {
  // in2 stays unset and adds nothing, so the sum is in1 and any change comes from the output kind.
  // A float repeats its channel and sets alpha to 1. A vector2 turns (1, 2, 3, 0.5) into 1 2 0 1.
  // The color4 and vector3 cases pass all four channels through.
  const KindCase cases[] = {
      {"ND_add_float", {0.2f, 0, 0, 0}, "0.2 0.2 0.2 1", 0},
      {"ND_add_float", {-0.5f, 0, 0, 0}, "-0.5 -0.5 -0.5 1", -1},
      {"ND_add_float", {2.0f, 0, 0, 0}, "2 2 2 1", 2},
      {"ND_add_vector2", {1, 2, 3, 0.5f}, "1 2 0 1", 1},
      {"ND_add_color4", {0.2f, 0.5f, 0.9f, 0.25f}, "0.2 0.5 0.9 0.25", 0},
      {"ND_add_vector3", {1.5f, 2, 3, 0.5f}, "1.5 2 3 0.5", 1},
  };
  for (const KindCase& c : cases) {
    NetworkHost host(NetworkHost::Renderer::Reference);
    KeloPlugin* node = host.make(c.type, "n");
    // The type is a char pointer, so it is wrapped in a string to compare the text and not the
    // address.
    if (std::string(c.type) == "ND_add_float") {
      host.setFloat(node, "in1", c.in1[0]);
    } else {
      host.setColor(node, "in1", c.in1[0], c.in1[1], c.in1[2], c.in1[3]);
    }
    host.frameBegin(node);
    EXPECT_EQ(text(host.color(node)), c.color) << c.type;
    auto* ints = static_cast<TextureIntInterface*>(node->getInterface(kTextureIntInterfaceId));
    EXPECT_EQ(ints->getTexInt(host.context), c.integer) << c.type << " " << c.in1[0];
    auto* floats = static_cast<TextureFloatInterface*>(node->getInterface(kTextureFloatInterfaceId));
    // The float answer is the first channel for every kind in the table, with no averaging: the
    // color4 case gives 0.2.
    EXPECT_FLOAT_EQ(floats->getTexFloat(host.context), c.in1[0]) << c.type;
    host.frameEnd(node);
  }
}

TEST(MtlxNode, WithoutImplementationBoundsStayAsGiven) {
  NetworkHost host;
  KeloPlugin* node = host.make("ND_add_color3", "n");
  auto* tex = static_cast<TextureInterface*>(node->getInterface(kTextureInterfaceId));
  // frameBegin is never called here, so there is no implementation to ask. The odd starting values
  // show that the bounds are left untouched and not reset to some default.
  AColor min{{-3, -3, -3}, -3}, max{{7, 7, 7}, 7};
  tex->getTexColorBounds(min, max);
  EXPECT_EQ(text(min), "-3 -3 -3 -3");
  EXPECT_EQ(text(max), "7 7 7 7");
  EXPECT_EQ(text(tex->getTexColor(host.context)), "0 0 0 0");
}

TEST(MtlxNode, PlaceholderImplementationCountsAsNoOutput) {
  // The placeholder answers its kind ids with a marker; evaluating must never
  // call through it (ASan would catch the wild call).
  NetworkHost host;
  KeloPlugin* colour = host.make("ND_add_color3", "c");
  KeloPlugin* number = host.make("ND_add_float", "f");
  host.frameBegin(colour);
  host.frameBegin(number);
  // Both nodes start from a zero colour, but the kind rule still applies: the color3 node keeps
  // alpha 0, while the float node sets it to 1.
  EXPECT_EQ(text(host.color(colour)), "0 0 0 0");
  EXPECT_EQ(text(host.color(number)), "0 0 0 1");
  AColor min{{5, 5, 5}, 5}, max{{6, 6, 6}, 6};
  static_cast<TextureInterface*>(colour->getInterface(kTextureInterfaceId))->getTexColorBounds(min, max);
  EXPECT_EQ(text(min), "5 5 5 5");
  host.frameEnd(colour);
  host.frameEnd(number);
}

TEST(MtlxNodeConcurrency, OneNodeEvaluatedFromEightThreads) {
  NetworkHost host(NetworkHost::Renderer::Reference);
  KeloPlugin* node = host.make("ND_multiply_color3", "n");
  // The inputs are chosen so that every colour channel multiplies to exactly 1: 0.5 * 2, 0.25 * 4
  // and 2 * 0.5. The threads can then compare for equality without a tolerance.
  host.setColor(node, "in1", 0.5f, 0.25f, 2.0f);
  host.setColor(node, "in2", 2.0f, 4.0f, 0.5f);
  host.frameBegin(node);
  auto* tex = static_cast<TextureInterface*>(node->getInterface(kTextureInterfaceId));
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized. Each thread counts in its own element, so no
  // lock is needed, and the main thread reads the counts after the joins.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own shading context, so the node and its network are the only things
      // they share.
      ShadeContext context;
      for (int i = 0; i < 2000; ++i) {
        if (!(tex->getTexColor(context) == AColor{{1, 1, 1}, 1})) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << t;
  // The frame may end only after the joins, since ending it deletes the network that the threads
  // evaluate.
  host.frameEnd(node);
}

}  // namespace

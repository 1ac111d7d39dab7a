// Animated parameters of a texture network bound to the node inputs they
// feed: each frame's value reaches the input (a constant texture value
// through its graph constant) and marks the node and graph for the upload.
#include <gtest/gtest.h>
#include <kelo/scene.h>

#include <memory>
#include <string>
#include <vector>

#include "kldx/convert/anim_sampling.h"
#include "kldx/shading/plugin_manager_type_params.h"
#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph_anim.h"
#include "kldx/shading/shading_graph_manager.h"
#include "test_plugin_desc.h"

namespace {

using namespace KUtils;
using kldx::ShadingGraph;
using kldx::ShadingNode;

void declareAnimatedMix(KeloParameterListDesc& p) {
  p.addParamTexture("color1", AColor{{1, 0, 0}, 1}, -1, nullptr);
  p.addParamTexture("color2", AColor{{0, 1, 0}, 1}, -1, nullptr);
  p.addParamFloat("mix_amount", 0.5f, -1, nullptr);
}

class ShadingGraphAnim : public ::testing::Test {
 protected:
  ShadingGraphAnim() {
    plugins_->registerPluginDesc(&mixDesc_, nullptr);
    manager = std::make_unique<kldx::ShadingGraphManager>(std::vector<kldx::RenderDevice*>{}, &types_);
    graph = manager->createGraph();
    anim.sequences = &sequences;
    anim.params = &params;
    anim.binding.animated = true;
    anim.binding.timeUnitsPerSecond = 1.0;
    context.anim = &anim;
  }
  ~ShadingGraphAnim() override {
    manager.reset();
    params.releaseAll();
    scene_.freeMem();
    plugins_->unregisterPluginDesc(&mixDesc_, nullptr);
  }

  void read(const std::string& plugins) {
    const std::string text = R"({"format": "klscene", "version": 1, "plugins": [)" + plugins + "]}";
    ASSERT_FALSE(scene_.readText(text.data(), text.size(), "anim", nullptr)) << scene_.getLastError().message;
  }
  ShadingNode* add(const char* name) {
    return graph->addPluginNode(kldx::rendererPluginOf(scene_.findPlugin(name)), "", kldx::ShadingOutputType::Color,
                                true, context);
  }
  std::array<float, 4> constantOf(const ShadingNode& node, const char* input) const {
    const int32_t source = node.findInput(input)->source;
    EXPECT_LT(source, 0);
    return source < 0 ? graph->constants[static_cast<size_t>(~source)] : std::array<float, 4>{};
  }

  std::unique_ptr<PluginManager, void (*)(PluginManager*)> plugins_{newDefaultPluginManager(), &deletePluginManager};
  kldx_test::TestPluginDesc mixDesc_{"TexMix", 2026122001, declareAnimatedMix};
  KeloScene scene_{plugins_.get(), nullptr, 0};
  kldx::PluginManagerTypeParams types_{plugins_.get()};
  kldx::AnimSequenceRegistry sequences;
  kldx::AnimParamRegistry params;
  std::unique_ptr<kldx::ShadingGraphManager> manager;
  ShadingGraph* graph = nullptr;
  kldx::ShadingAnimContext anim;
  kldx::ShadingConversionContext context;
};

constexpr const char* kAnimatedMix = R"({"type": "TexMix", "name": "mix", "params": {
    "color1": {"keys": [[0, {"acolor": [1, 0, 0, 1]}], [1, {"acolor": [0, 0, 1, 0.5]}]]},
    "mix_amount": {"keys": [[0, 0.25], [1, 0.75]]}, "color2": {"keys": [[0, {"acolor": [0, 1, 0, 1]}]]}}})";

TEST_F(ShadingGraphAnim, EachFramesValueReachesTheInputItFed) {
  read(kAnimatedMix);
  ShadingNode* mix = add("mix");
  ASSERT_NE(mix, nullptr);
  EXPECT_TRUE(mix->findInput("color1")->isAnimated);
  EXPECT_TRUE(mix->findInput("mix_amount")->isAnimated);
  // One key is no animation.
  EXPECT_FALSE(mix->findInput("color2")->isAnimated);
  EXPECT_EQ(sequences.sequenceCount(), 2);
  ASSERT_NE(graph->animBindings, nullptr);
  EXPECT_EQ(graph->animRegistry, &sequences);
  EXPECT_FLOAT_EQ(mix->findInput("mix_amount")->floats[0], 0.25f);

  // The load samples the keys into the sequences.
  kldx::sampleAnimation(params, 1.0, {});
  manager->animationDirty = false;
  ASSERT_TRUE(sequences.evaluate(1.0, 0xff | kldx::AnimSequenceRegistry::kExactTime, nullptr));
  // The unconnected colour is the graph constant its source names.
  EXPECT_EQ(constantOf(*mix, "color1"), (std::array<float, 4>{0, 0, 1, 0.5f}));
  EXPECT_FLOAT_EQ(mix->findInput("mix_amount")->floats[0], 0.75f);
  EXPECT_TRUE(mix->dirty);
  EXPECT_TRUE(graph->dirty);
  EXPECT_TRUE(manager->animationDirty);

  // The graph lets its sequences go when it goes.
  manager->destroyGraph(graph);
  graph = nullptr;
  EXPECT_EQ(sequences.sequenceCount(), 0);
}

TEST_F(ShadingGraphAnim, NothingIsBoundUnderAFixedFrameOrWithAnimationOff) {
  read(kAnimatedMix);
  for (const bool fixed : {true, false}) {
    SCOPED_TRACE(fixed);
    anim.fixedFrame = fixed;
    anim.binding.animated = !fixed;
    context.anim = fixed ? &anim : nullptr;
    graph = manager->createGraph();
    ShadingNode* mix = add("mix");
    ASSERT_NE(mix, nullptr);
    EXPECT_FALSE(mix->findInput("color1")->isAnimated);
    EXPECT_EQ(graph->animBindings, nullptr);
    EXPECT_EQ(sequences.sequenceCount(), 0);
  }
}

}  // namespace

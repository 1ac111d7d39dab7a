// Animated parameters of a texture network bound to the node inputs they
// feed: each frame's value reaches the input (a constant texture value
// through its graph constant) and marks the node and graph for the upload.
#include <gtest/gtest.h>
#include <kelo/scene.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kldx/convert/anim/anim_sampling.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/shading/plugin_manager_type_params.h"
#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph_anim.h"
#include "kldx/shading/shading_graph_manager.h"
#include "kutils/threads/thread_manager.h"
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

void declareAnimatedBitmap(KeloParameterListDesc& p) {
  p.addParamPlugin("bitmap", kKeloPluginInterfaceId, -1, nullptr);
  p.addOutputParamTexture("color", nullptr);
}

void declareAnimatedBuffer(KeloParameterListDesc& p) {
  p.addParamString("file", "", -1, nullptr);
  p.addParamFloat("gamma", 1.0f, -1, nullptr);
  p.addParamInt("frame_number", INT_MIN, -1, nullptr);
  p.addParamInt("frame_offset", 0, -1, nullptr);
  p.addParamBool("frame_sequence", false, -1, nullptr);
}

class ShadingGraphAnim : public ::testing::Test {
 protected:
  ShadingGraphAnim() {
    for (kldx_test::TestPluginDesc* desc : {&mixDesc_, &bitmapDesc_, &bufferDesc_}) {
      plugins_->registerPluginDesc(desc, nullptr);
    }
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
    for (kldx_test::TestPluginDesc* desc : {&mixDesc_, &bitmapDesc_, &bufferDesc_}) {
      plugins_->unregisterPluginDesc(desc, nullptr);
    }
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
  kldx_test::TestPluginDesc bitmapDesc_{"TexBitmap", 2026122002, declareAnimatedBitmap};
  kldx_test::TestPluginDesc bufferDesc_{"BitmapBuffer", 2026122003, declareAnimatedBuffer};
  KeloScene scene_{plugins_.get(), nullptr, 0};
  kldx::PluginManagerTypeParams types_{plugins_.get()};
  // Outlives the graphs, which hold its textures.
  KUtils::WinThreadManager pool{nullptr};
  kldx::TextureManager textures{{}, &pool};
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

// An animated file name swaps the bitmap's texture when the graph's
// textures are updated for a new frame.
TEST_F(ShadingGraphAnim, AnAnimatedBitmapFileTakesTheTextureOfEachFrame) {
  context.textures = &textures;
  read(R"({"type": "BitmapBuffer", "name": "frames", "params": {"file": {"keys": [[0, "a.png"], [1, "b.png"]]}}},
          {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "frames"}}})");
  ShadingNode* bitmap = add("bitmap");
  ASSERT_NE(bitmap, nullptr);
  ASSERT_STREQ(bitmap->type->name, "TexBitmap");
  EXPECT_TRUE(bitmap->hasAnimatedBitmap);
  EXPECT_TRUE(graph->hasAnimatedTextures);
  const int32_t first = bitmap->findInput("bitmap_tex_id")->intValue;
  EXPECT_GE(first, 0);
  EXPECT_TRUE(graph->textures.empty());
  ASSERT_EQ(graph->reloadableTextures.size(), 1u);
  EXPECT_EQ(graph->reloadableTextures[0].index, first);

  kldx::sampleAnimation(params, 1.0, {});
  ASSERT_TRUE(sequences.evaluate(1.0, 0xff | kldx::AnimSequenceRegistry::kExactTime, nullptr));
  EXPECT_EQ(bitmap->bitmapFile, "b.png");
  bitmap->dirty = graph->dirty = false;
  EXPECT_TRUE(graph->updateTextures(nullptr, 1));
  const int32_t second = bitmap->findInput("bitmap_tex_id")->intValue;
  EXPECT_GE(second, 0);
  EXPECT_NE(second, first);
  // The node's words on the GPU name the texture: the next serialisation,
  // a partial one too, writes them again.
  EXPECT_TRUE(bitmap->dirty);
  EXPECT_TRUE(graph->dirty);
  ASSERT_EQ(graph->reloadableTextures.size(), 1u);
  EXPECT_EQ(graph->reloadableTextures[0].index, second);
  // The same frame again changes nothing and keeps one reference.
  EXPECT_FALSE(graph->updateTextures(nullptr, 1));
  EXPECT_EQ(graph->reloadableTextures.size(), 1u);
  EXPECT_EQ(bitmap->findInput("bitmap_tex_id")->intValue, second);
}

// A sequence letting its destination go hands it back to the graph's pool,
// where the next binding finds it; the pool grows by blocks of ten.
TEST_F(ShadingGraphAnim, DestinationsComeFromTheGraphsPoolAndGoBackToIt) {
  read(kAnimatedMix);
  ShadingNode* mix = add("mix");
  ASSERT_NE(mix, nullptr);
  EXPECT_EQ(graph->animDsts.liveCount(), 2);
  EXPECT_EQ(graph->animDsts.blockCount(), 1u);
  // Replacing a sequence's destination releases the old one.
  kldx::AnimSequenceBase* sequence = graph->animBindings->sequence;
  kldx::AnimDestinationBase* bound = sequence->destination();
  sequence->setDestination(nullptr);
  EXPECT_EQ(graph->animDsts.liveCount(), 1);
  kldx::ShadingGraphAnimDst* again = graph->animDsts.acquire();
  EXPECT_EQ(static_cast<kldx::AnimDestinationBase*>(again), bound);
  sequence->setDestination(again);
  for (int i = 0; i < 9; ++i) graph->animDsts.acquire();
  EXPECT_EQ(graph->animDsts.liveCount(), 11);
  EXPECT_EQ(graph->animDsts.blockCount(), 2u);
}

// The animated frame settings of a numbered file sequence reach the node's
// sequence settings, and the next frame's file follows them.
TEST_F(ShadingGraphAnim, AnAnimatedFrameOffsetMovesTheSequencesFile) {
  context.textures = &textures;
  read(R"({"type": "BitmapBuffer", "name": "frames", "params": {"file": "shot/tex.0010.png", "frame_sequence": true,
              "frame_offset": {"keys": [[0, 0], [1, 5]]}}},
          {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "frames"}}})");
  anim.time = 3.4;
  ShadingNode* bitmap = add("bitmap");
  ASSERT_NE(bitmap, nullptr);
  EXPECT_TRUE(bitmap->hasAnimatedBitmap);
  EXPECT_EQ(bitmap->sequence.frame, 3);
  const auto shownFile = [&] {
    return std::string(textures.getTextureFilePath(bitmap->findInput("bitmap_tex_id")->intValue).ptr());
  };
  // The number in the name is the frame's, its width kept.
  EXPECT_EQ(shownFile(), "shot/tex.0003.png");

  kldx::sampleAnimation(params, 1.0, {});
  ASSERT_TRUE(sequences.evaluate(1.0, 0xff | kldx::AnimSequenceRegistry::kExactTime, nullptr));
  EXPECT_EQ(bitmap->sequence.frameOffset, 5);
  EXPECT_TRUE(bitmap->dirty);
  EXPECT_TRUE(graph->updateTextures(nullptr, 7));
  EXPECT_EQ(shownFile(), "shot/tex.0012.png");
}

// A tile set becomes one slot per tile, row by row, the missing tile -1;
// the node reads its tiles through the tile list.
TEST_F(ShadingGraphAnim, ATileSetGivesOneSlotPerTileAndMinusOneForAMissingTile) {
  context.textures = &textures;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "shading_graph_anim_tiles";
  std::filesystem::create_directories(folder);
  // Two tiles a row, three rows; tile (1, 2) is missing.
  for (const int udim : {1001, 1002, 1011, 1012, 1021}) {
    std::ofstream(folder / ("wall." + std::to_string(udim) + ".png")) << "x";
  }
  read(R"({"type": "BitmapBuffer", "name": "tiles", "params": {"file": ")" + (folder / "wall.<UDIM>.png").string() +
       R"("}}, {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "tiles"}}})");
  ShadingNode* bitmap = add("bitmap");
  std::filesystem::remove_all(folder);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->findInput("bitmap_tex_id")->intValue, -2);
  EXPECT_EQ(bitmap->findInput("num_tiles_u")->intValue, 2);
  EXPECT_EQ(bitmap->findInput("num_tiles_v")->intValue, 3);
  const kldx::ShadingNodeInput* ids = bitmap->findInput("bitmap_tiled_tex_ids");
  ASSERT_EQ(ids->count, 6);
  ASSERT_EQ(ids->ints.size(), 6u);
  EXPECT_EQ(ids->ints[5], -1);
  for (size_t tile = 0; tile < 5; ++tile) {
    ASSERT_GE(ids->ints[tile], 0) << tile;
    const std::string expected = "wall." + std::to_string(1001 + tile % 2 + 10 * (tile / 2)) + ".png";
    EXPECT_EQ(std::filesystem::path(textures.getTextureFilePath(ids->ints[tile]).ptr()).filename(), expected);
  }
  // Not animated: the graph holds the tiles for its life.
  EXPECT_FALSE(bitmap->hasAnimatedBitmap);
  EXPECT_EQ(graph->textures.size(), 5u);
}

}  // namespace

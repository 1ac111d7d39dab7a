// Animated material values converted from scene text: keyed parameters bind
// to the texture slots, value slots and material words they fed, each
// frame's value rewrites them, and image sequences take each frame's file.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "kldx/convert/anim/anim_sampling.h"
#include "kldx/convert/tests/stub_scene_fixture.h"
#include "kldx/materials/material_animation.h"
#include "kldx/materials/material_manager.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/shading/shading_graph_anim.h"
#include "kldx/shading/shading_graph_manager.h"
#include "kutils/containers/string_pool.h"
#include "kutils/threads/thread_manager.h"
#include "render_log_capture.h"
#include "texture_test_support.h"

namespace {

using kldx::BRDFSlot::SelfIllumination;
using kldx::MaterialManager;

class MaterialAnimationTest : public kldx_test::StubSceneTest {
 protected:
  MaterialAnimationTest() {
    context.owner = 1;
    context.ownerSub = 0;
    anim.sequences = &sequences;
    anim.params = &params;
    anim.binding.animated = true;
    anim.binding.timeUnitsPerSecond = 1.0;
    context.animation = &anim;
  }

  // The BRDF slot the plug-in converts to.
  int32_t convertBRDF(const char* type, const char* name) {
    const int32_t id = manager.addMaterialFromPlugin(named(type, name), context);
    EXPECT_LT(id, 0) << name;
    return id < 0 ? ~id : 0;
  }
  // The load samples the keys, then the scene moves to `seconds`.
  void evaluateAt(double seconds) {
    if (!sampled_) kldx::sampleAnimation(params, 1.0, {});
    sampled_ = true;
    sequences.evaluate(seconds, 0xff | kldx::AnimSequenceRegistry::kExactTime, nullptr);
  }
  static std::array<float, 3> colorOf(const float* c) { return {c[0], c[1], c[2]}; }
  // The file of the texture the slot's self-illumination shows.
  std::string shownFile(int32_t slot) {
    const int32_t index = manager.brdfData(slot).texSlots[SelfIllumination].texture;
    return index < 0 ? std::string() : std::string(textures.getTextureFilePath(index).ptr());
  }

  // First, so it outlives the texture manager's threads, which may still
  // report a failed load while the fixture goes.
  kldx_test::LogCapture log;
  // The sequences outlive the manager, whose records release theirs.
  kldx::AnimSequenceRegistry sequences;
  kldx::AnimParamRegistry params;
  KUtils::WinThreadManager pool{nullptr};
  kldx::TextureManager textures{{}, &pool};
  KUtils::StringPool strings;
  kldx::ShadingGraphManager graphs;
  MaterialManager manager{{}, strings, &textures, &graphs};
  kldx::ShadingAnimContext anim;
  kldx::PluginConversionContext context;

 private:
  bool sampled_ = false;
};

// A light BRDF whose colour is keyed red to blue.
std::string keyedLamp(const std::string& name) {
  return R"({"type": "BRDFLight", "name": ")" + name + R"(", "params": {
    "color": {"keys": [[0, {"acolor": [1, 0, 0, 1]}], [1, {"acolor": [0, 0, 1, 1]}]]}, "colorMultiplier": 2}})";
}

TEST_F(MaterialAnimationTest, AKeyedPlainColourRewritesItsTextureAndValueSlotsEachFrame) {
  read(keyedLamp("lamp"));
  const int32_t slot = convertBRDF("BRDFLight", "lamp");
  const kldx::HLSLBRDFData& data = manager.brdfData(slot);
  // The texture slot's constant and the value slot each have a sequence.
  EXPECT_EQ(sequences.sequenceCount(), 2);
  EXPECT_EQ(manager.animDestinations().liveCount(), 2);

  evaluateAt(0.0);
  EXPECT_EQ(colorOf(data.valueSlots[SelfIllumination].value), (std::array<float, 3>{2, 0, 0}));
  EXPECT_EQ(colorOf(data.texSlots[SelfIllumination].color), (std::array<float, 3>{1, 0, 0}));
  manager.gpuDirty = false;
  evaluateAt(1.0);
  EXPECT_EQ(colorOf(data.valueSlots[SelfIllumination].value), (std::array<float, 3>{0, 0, 2}));
  EXPECT_EQ(colorOf(data.texSlots[SelfIllumination].color), (std::array<float, 3>{0, 0, 1}));
  EXPECT_TRUE(manager.gpuDirty);
  evaluateAt(0.5);
  EXPECT_EQ(colorOf(data.valueSlots[SelfIllumination].value), (std::array<float, 3>{1, 0, 1}));

  // The record lets its sequences go, and their destinations return.
  manager.removeMaterial(~slot, false);
  EXPECT_EQ(sequences.sequenceCount(), 0);
  EXPECT_EQ(manager.animDestinations().liveCount(), 0);
}

TEST_F(MaterialAnimationTest, NothingIsBoundForOneKeyOrWithoutAnAnimationContextThatBinds) {
  read(R"({"type": "BRDFLight", "name": "one_key", "params": {"color": {"keys": [[0, {"acolor": [1, 0, 0, 1]}]]}}})");
  convertBRDF("BRDFLight", "one_key");
  EXPECT_EQ(sequences.sequenceCount(), 0);
  struct UnboundCase {
    const char* name;
    bool withContext;
    bool animated;
    bool fixedFrame;
  };
  for (const UnboundCase& c : {UnboundCase{"no context", false, true, false}, UnboundCase{"animation off", true, false, false},
                               UnboundCase{"fixed frame", true, true, true}}) {
    SCOPED_TRACE(c.name);
    // A name of its own: the conversion cache answers a name it knows.
    read(keyedLamp(c.name));
    context.animation = c.withContext ? &anim : nullptr;
    anim.binding.animated = c.animated;
    anim.fixedFrame = c.fixedFrame;
    convertBRDF("BRDFLight", c.name);
    EXPECT_EQ(sequences.sequenceCount(), 0);
    EXPECT_EQ(manager.animDestinations().liveCount(), 0);
  }
}

TEST_F(MaterialAnimationTest, AnAnimatedVisibilityIsWrittenIntoTheRenderStatsWord) {
  read(R"({"type": "BRDFDiffuse", "name": "paint", "params": {}},
          {"type": "MtlRenderStats", "name": "stats", "params": {"base_mtl": {"plugin": "paint"},
              "visibility": {"keys": [[0, 1.0], [1, 0.25]]}}})");
  const int32_t id = manager.addMaterialFromPlugin(named("MtlRenderStats", "stats"), context);
  ASSERT_GE(id, 0);
  evaluateAt(1.0);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(manager.materialData(id).count), 0.25f);
  evaluateAt(0.0);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(manager.materialData(id).count), 1.0f);
}

// A moving UVW transform places the slot's texture again: a pure scale is
// the diagonal, the offsets the translation (the V offset counted from the
// top).
TEST_F(MaterialAnimationTest, AnAnimatedUVWTransformMovesTheSlotsPlacement) {
  read(R"({"type": "UVWGenChannel", "name": "place", "params": {"uvw_transform": {"keys": [
              [0, {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}],
              [1, {"transform": [2, 0, 0, 0, 3, 0, 0, 0, 1, 0.1, 0.2, 0]}]]}}},
          {"type": "BitmapBuffer", "name": "file", "params": {"file": "wall.png"}},
          {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "file"}, "uvwgen": {"plugin": "place"}}},
          {"type": "BRDFLight", "name": "lamp", "params": {"color": {"plugin": "bitmap"}}})");
  const int32_t slot = convertBRDF("BRDFLight", "lamp");
  const kldx::HLSLTextureSlot& texture = manager.brdfData(slot).texSlots[SelfIllumination];
  EXPECT_FLOAT_EQ(texture.scaleU, 1.0f);
  evaluateAt(1.0);
  EXPECT_FLOAT_EQ(texture.scaleU, 2.0f);
  EXPECT_FLOAT_EQ(texture.scaleV, 3.0f);
  EXPECT_FLOAT_EQ(texture.offsetU, 0.1f);
  EXPECT_FLOAT_EQ(texture.offsetV, 0.2f);
}

TEST(MaterialColorAdjust, ContrastTwoStretchesAroundTheMiddle) {
  kldx::HLSLTextureSlot slot{};
  slot.flags = kldx::HLSLTextureSlot::BrightnessContrast;
  const float base[3] = {0, 0, 0};
  kldx::applyColorAdjust(slot, {0.75f, 0.25f, 0.5f}, base, 1.0f, 2.0f, 0.0f, false);
  EXPECT_FLOAT_EQ(slot.color[0], 1.0f);
  EXPECT_FLOAT_EQ(slot.color[1], 0.0f);
  EXPECT_FLOAT_EQ(slot.color[2], 0.5f);
  // Blended half way from the base.
  kldx::applyColorAdjust(slot, {0.75f, 0.25f, 0.5f}, base, 0.5f, 2.0f, 0.0f, true);
  EXPECT_FLOAT_EQ(slot.color[0], 0.5f);
}

// A numbered bitmap file of a material slot is an image sequence: each
// frame's file becomes the slot's texture.
TEST_F(MaterialAnimationTest, AnImageSequenceSlotTakesTheFileOfEachFrame) {
  anim.time = 2.0;
  read(R"({"type": "BitmapBuffer", "name": "frames", "params": {"file": "shot/glow.<frameNum>.png",
              "frame_offset": 10}},
          {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "frames"}}},
          {"type": "BRDFLight", "name": "lamp", "params": {"color": {"plugin": "bitmap"}}})");
  const int32_t slot = convertBRDF("BRDFLight", "lamp");
  EXPECT_TRUE(manager.hasImageSequences(slot));
  const auto shown = [&] { return shownFile(slot); };
  EXPECT_EQ(shown(), "shot/glow.12.png");
  manager.gpuDirty = false;
  manager.updateImageSequences(5);
  EXPECT_EQ(shown(), "shot/glow.15.png");
  EXPECT_TRUE(manager.gpuDirty);
  // The frame's texture alone is held.
  EXPECT_EQ(manager.getMaterial(~slot)->extraTextures.size(), 1u);
  manager.gpuDirty = false;
  manager.updateImageSequences(5);
  EXPECT_FALSE(manager.gpuDirty);
}

// A bitmap naming an image file list shows the list's file of the frame,
// and the next frame's once the sequences are updated.
TEST_F(MaterialAnimationTest, AnImageFileListSlotTakesTheListsFileOfEachFrame) {
  const kldx_test::TempFolder folder;
  std::ofstream(folder.path() / "walk.ifl") << "walk_a.png\nwalk_b.png\nwalk_c.png\n";
  const kldx_test::ListFolderResolver resolver(folder.path());
  context.pathResolver = &resolver;
  anim.time = 1.0;
  read(R"({"type": "BitmapBuffer", "name": "frames", "params": {"file": "walk.ifl"}},
          {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "frames"}}},
          {"type": "BRDFLight", "name": "lamp", "params": {"color": {"plugin": "bitmap"}}})");
  const int32_t slot = convertBRDF("BRDFLight", "lamp");
  EXPECT_TRUE(manager.hasImageSequences(slot));
  const auto shown = [&] { return std::filesystem::path(shownFile(slot)).filename().string(); };
  EXPECT_EQ(shown(), "walk_b.png");
  manager.updateImageSequences(2);
  EXPECT_EQ(shown(), "walk_c.png");
  manager.updateImageSequences(3);
  EXPECT_EQ(shown(), "walk_a.png");
}

struct SequenceNameCase {
  const char* name;
  const char* file;
  int32_t frameSequence;
  int32_t frameNumber;
  int32_t frameOffset;
  const char* expected;
  bool animated;
};

TEST(ImageSequenceFiles, AFramesNameTakesItsNumber) {
  const SequenceNameCase cases[] = {
      {"plain file", "maps/wall.png", 0, INT_MIN, 0, "maps/wall.png", false},
      {"digits without the switch", "maps/wall.0001.png", 0, INT_MIN, 0, "maps/wall.0001.png", false},
      {"digits with the switch keep their width", "maps/wall.0001.png", 1, INT_MIN, 0, "maps/wall.0007.png", true},
      {"digits of the folder stay", "take2/wall.png", 1, INT_MIN, 0, "take2/wall.png", false},
      {"the tag", "wall.<frameNum>.png", 0, INT_MIN, 0, "wall.7.png", true},
      {"the tag in another case, with an offset", "wall.<FRAMENUM>.png", 0, INT_MIN, -2, "wall.5.png", true},
      {"a fixed frame number", "wall.<frameNum>.png", 0, 3, 1, "wall.4.png", true},
      // A buffer without either parameter reads both as 0: frame 0, not the
      // current frame.
      {"frame number and offset 0", "wall.<frameNum>.png", 0, 0, 0, "wall.0.png", true},
      {"a negative frame", "wall.<frameNum>.png", 0, INT_MIN, -9, "wall.-2.png", true},
  };
  for (const SequenceNameCase& c : cases) {
    SCOPED_TRACE(c.name);
    kldx::ImageSequenceParams params;
    params.frame = 7;
    params.frameSequence = c.frameSequence;
    params.frameNumber = c.frameNumber;
    params.frameOffset = c.frameOffset;
    const kldx::SequenceFileInfo info = kldx::resolveSequenceFilePath(nullptr, c.file, params);
    EXPECT_STREQ(info.path.ptr(), c.expected);
    EXPECT_EQ(info.isAnimated, c.animated);
    EXPECT_FALSE(info.isTiled);
  }
}

// A tile set's members are the files of its folder its pattern matches,
// by the texture names' own rules.
TEST(ImageSequenceFiles, TileSetsFindTheirFilesByTheirPattern) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "image_sequence_tile_sets";
  std::filesystem::create_directories(folder);
  for (const char* file : {"tex_u1_v1.png", "tex_u2_v1.png", "tex_u1_v2.png", "tex.1001.png", "tex.1012.png",
                           "other_u1_v1.png", "paint_01_01.png", "paint_03_02.png", "paint_3_2.png"}) {
    std::ofstream(folder / file) << "x";
  }
  struct TileSetCase {
    const char* pattern;
    std::vector<std::pair<int32_t, int32_t>> tiles;
  };
  const TileSetCase cases[] = {
      {"tex<UVTILE>.png", {{0, 0}, {1, 0}, {0, 1}}},
      {"tex.<UDIM>.png", {{0, 0}, {1, 1}}},
      // Explicit tiles: upper case counts from 1, lower case from 0; a
      // width asks for that many digits.
      {"tex_u$U_v$V.png", {{0, 0}, {1, 0}, {0, 1}}},
      {"tex_u$u_v$v.png", {{1, 1}, {2, 1}, {1, 2}}},
      {"paint_$2U_$2V.png", {{0, 0}, {2, 1}}},
  };
  for (const TileSetCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    const kldx::SequenceFileInfo info =
        kldx::resolveSequenceFilePath(nullptr, (folder / c.pattern).string().c_str(), kldx::ImageSequenceParams{});
    EXPECT_TRUE(info.isTiled);
    std::vector<std::pair<int32_t, int32_t>> found;
    for (const kldx::SequenceTile& tile : info.tiles) found.emplace_back(tile.u, tile.v);
    EXPECT_EQ(found, c.tiles);
  }
  // A folder that is not there gives no tiles, and no exception.
  const kldx::SequenceFileInfo none =
      kldx::resolveSequenceFilePath(nullptr, (folder / "gone" / "tex.<UDIM>.png").string().c_str(), {});
  EXPECT_TRUE(none.tiles.empty());
  EXPECT_FALSE(none.isTiled);
  EXPECT_EQ(none.path.length(), 0);
  std::filesystem::remove_all(folder);
}

}  // namespace

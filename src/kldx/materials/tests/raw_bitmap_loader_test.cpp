// RawBitmapBuffer plug-ins as level 0: pixel types, storage order, floats
// kept or stored as bytes, and every refusal.

#include <gtest/gtest.h>
#include <kelo/scene.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "kldx/textures/texture_load_thread.h"
#include "kldx/params/param_readers.h"
#include "kutils/threads/thread_manager.h"
#include "test_plugin_desc.h"
#include "texture_test_support.h"

namespace {

using namespace KUtils;
using kldx::TextureData;
using kldx::TextureManager;
using kldx::TextureManagerLoadThread;

// "RawBitmapBuffer" declares "pixels" a list; any other name a single
// integer (a scene's one-value form).
kldx_test::TestPluginDesc::Declare rawBitmapParams(const std::string& name) {
  // The flag is captured by value because the returned function outlives the reference to the
  // name. An argument of 0 makes "pixels" a list and -1 a single value, so both descriptions share
  // one set of parameters.
  return [list = name == "RawBitmapBuffer"](KeloParameterListDesc& params) {
    params.addParamInt("pixels_type", 0, -1, nullptr);
    params.addParamInt("width", 0, -1, nullptr);
    params.addParamInt("height", 0, -1, nullptr);
    params.addParamInt("pixels", 0, list ? 0 : -1, nullptr);
  };
}

// Carries a float's exact bit pattern through the integer list, so 1.0f travels as 0x3F800000 and
// a NaN stays a NaN.
int32_t bits(float f) { return std::bit_cast<int32_t>(f); }

// Each load puts one plug-in into the fixture's scene, finds it again by name and hands it
// straight to the loader, with no TextureManager involved. The outcome is split: the error text is
// returned, and the texture stays in data until the next load.
class RawBitmapTest : public ::testing::Test {
 protected:
  RawBitmapTest() {
    manager_->registerPluginDesc(&desc_, nullptr);
    manager_->registerPluginDesc(&scalarDesc_, nullptr);
  }
  // The plug-ins in the scene were made from the two descriptions, so the scene is emptied while
  // both are still registered.
  ~RawBitmapTest() override {
    scene_.freeMem();
    manager_->unregisterPluginDesc(&desc_, nullptr);
    manager_->unregisterPluginDesc(&scalarDesc_, nullptr);
  }

  // Loads a bitmap with the given parameters (a JSON object's members).
  std::string load(const std::string& params, const char* type = "RawBitmapBuffer") {
    // count_ gives each load a name of its own, b0, b1 and so on, because one scene serves all
    // loads of a test and the lookup goes by name.
    const std::string text = R"({"format": "klscene", "version": 1, "plugins": [{"type": ")" + std::string(type) +
                             R"(", "name": "b)" +
                             std::to_string(count_) + R"(", "params": {)" + params + "}}]}";
    EXPECT_FALSE(scene_.readText(text.data(), text.size(), "raw", nullptr)) << scene_.getLastError().message;
    TextureManager::LoadRequest request;
    request.bitmapPlugin = kldx::rendererPluginOf(scene_.findPlugin(("b" + std::to_string(count_++)).c_str()));
    EXPECT_NE(request.bitmapPlugin, nullptr);
    data = TextureData(1);
    const CharString error = TextureManagerLoadThread::loadRawBitmapBuffer(data, request);
    // A null pointer is how the loader reports success. It has to become "" here because a
    // std::string may not be built from null.
    return error.ptr() ? error.ptr() : "";
  }
  // Each value is followed by a comma and the last comma is then turned into the closing bracket,
  // so {1, 2} gives "pixels": {"ints": [1,2]}. At least one value is required, as there is
  // otherwise no comma to replace.
  static std::string ints(std::initializer_list<int32_t> values) {
    std::string s = R"("pixels": {"ints": [)";
    for (int32_t v : values) s += std::to_string(v) + ",";
    s.back() = ']';
    return s + "}";
  }

  // Adds a bitmap plug-in of the given parameters to the scene.
  KeloPlugin* add(const std::string& name, const std::string& params) {
    const std::string text = R"({"format": "klscene", "version": 1, "plugins": [{"type": "RawBitmapBuffer", "name": ")" +
                             name + R"(", "params": {)" + params + "}}]}";
    EXPECT_FALSE(scene_.readText(text.data(), text.size(), "raw", nullptr)) << scene_.getLastError().message;
    return kldx::rendererPluginOf(scene_.findPlugin(name.c_str()));
  }

  TextureData data;

 private:
  // Declared first so that it is destroyed last: the scene is given a pointer to this manager, and
  // the descriptions are registered with it.
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager_{newDefaultPluginManager(), &deletePluginManager};
  kldx_test::TestPluginDesc desc_{"RawBitmapBuffer", 2026121801, rawBitmapParams("RawBitmapBuffer")};
  kldx_test::TestPluginDesc scalarDesc_{"RawBitmapBufferOneValue", 2026121802,
                                       rawBitmapParams("RawBitmapBufferOneValue")};
  KeloScene scene_{manager_.get(), nullptr, 0};
  int count_ = 0;
};

// Each integer is one texel whose bytes lie in memory as blue, green, red, alpha. 0xFF0000FF is
// stored as FF 00 00 FF, which is blue 255 and alpha 255, and comes out as RGBA 0, 0, 255, 255.
TEST_F(RawBitmapTest, BgraBytesBecomeRgbaWithTheFirstRowLast) {
  // Row 0: blue 255 | red 255; row 1: green 255 | alpha only.
  ASSERT_EQ(load(R"("pixels_type": 0, "width": 2, "height": 2, )" +
                 ints({int32_t(0xFF0000FFu), int32_t(0xFFFF0000u), int32_t(0xFF00FF00u), int32_t(0x80000000u)})),
            "");
  // Two texels of 4 bytes fill only 8 bytes, but the row is padded to 256, so the two rows take
  // 512. Input row 0 therefore starts at byte 256 and row 1 at byte 0.
  EXPECT_EQ(data.rowPitches[0], 256u);
  EXPECT_EQ(data.format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(data.flags, 3u | kldx::kTexSrgbEncoded);
  EXPECT_EQ(data.channels, 4u);
  EXPECT_EQ(data.bitsPerChannel, 8u);
  ASSERT_EQ(data.pixels8.count(), 512);
  const uint8_t* last = data.pixels8.data() + 256;
  EXPECT_EQ((std::vector<uint8_t>(last, last + 8)), (std::vector<uint8_t>{0, 0, 255, 255, 255, 0, 0, 255}));
  const uint8_t* first = data.pixels8.data();
  EXPECT_EQ((std::vector<uint8_t>(first, first + 8)), (std::vector<uint8_t>{0, 255, 0, 255, 0, 0, 0, 128}));
}

// Input rows follow each other without padding, 9 bytes each. The first integer lies in memory as
// 01 02 03 00, so blue 1, green 2, red 3 becomes 3, 2, 1 with an alpha of 255 added. The channel
// code is 2, not 3, although four channels are stored.
TEST_F(RawBitmapTest, PackedBgrWidensToOpaqueRgba) {
  // 3 x 3 texels of 3 bytes: 27 bytes, 7 integers suffice.
  ASSERT_EQ(load(R"("pixels_type": 4, "width": 3, "height": 3, )" +
                 ints({0x00030201, 0, 0, 0, 0, 0, 0x00000000})),
            "");
  EXPECT_EQ(data.flags, 2u | kldx::kTexSrgbEncoded);
  EXPECT_EQ(data.channels, 4u);
  const uint8_t* lastRow = data.pixels8.data() + 2 * 256;
  EXPECT_EQ((std::vector<uint8_t>(lastRow, lastRow + 8)), (std::vector<uint8_t>{3, 2, 1, 255, 0, 0, 0, 255}));
}

TEST_F(RawBitmapTest, FloatsInRangeAreStoredAsBytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ASSERT_EQ(load(R"("pixels_type": 1, "width": 1, "height": 1, )" +
                 ints({bits(1.0f), bits(0.999f), bits(0.5f), bits(nan)})),
            "");
  EXPECT_EQ(data.format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(data.flags, 3u);
  EXPECT_EQ((std::vector<uint8_t>(data.pixels8.data(), data.pixels8.data() + 4)),
            (std::vector<uint8_t>{255, 255, 128, 0}));

  ASSERT_EQ(load(R"("pixels_type": 1, "width": 1, "height": 1, )" +
                 ints({bits(1.5f), bits(0.25f), bits(0.5f), bits(1.0f)})),
            "");
  // One component above 1 is enough to keep all four as floats, although the other three would
  // have fitted into bytes.
  EXPECT_EQ(data.format, DXGI_FORMAT_R32G32B32A32_FLOAT);
  EXPECT_EQ(data.bitsPerChannel, 32u);
  EXPECT_EQ(data.rowPitches[0], 256u);
  float stored[4];
  std::memcpy(stored, data.pixels8.data(), sizeof stored);
  EXPECT_EQ(stored[0], 1.5f);
  EXPECT_EQ(stored[3], 1.0f);

  // This type has one float per texel. A value below 0 rules out bytes just as one above 1 does,
  // so -0.5 keeps both texels as floats.
  ASSERT_EQ(load(R"("pixels_type": 6, "width": 2, "height": 1, )" + ints({bits(0.0f), bits(-0.5f)})), "");
  EXPECT_EQ(data.format, DXGI_FORMAT_R32_FLOAT);
  EXPECT_EQ(data.flags, 0u);
}

TEST_F(RawBitmapTest, SingleIntegerServesOneTexel) {
  ASSERT_EQ(load(R"("pixels_type": 7, "width": 1, "height": 1, "pixels": 200)", "RawBitmapBufferOneValue"), "");
  EXPECT_EQ(data.format, DXGI_FORMAT_R8_UNORM);
  EXPECT_EQ(data.pixels8[0], 200);
  // -16776961 is 0xFF0000FF read as a signed integer, the same blue texel as in the byte-order
  // test.
  ASSERT_EQ(load(R"("pixels_type": 0, "width": 1, "height": 1, "pixels": -16776961)", "RawBitmapBufferOneValue"), "");
  EXPECT_EQ((std::vector<uint8_t>(data.pixels8.data(), data.pixels8.data() + 4)),
            (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST_F(RawBitmapTest, Refusals) {
  struct Case {
    std::string params;
    std::string error;
  };
  // The short lists miss by little: 3 x 3 one-byte texels need 9 bytes and two integers give 8,
  // while one texel of four floats needs 16 and three integers give 12. The 16385 case has too few
  // pixels as well, so its message shows that the size is checked before the data.
  const Case cases[] = {
      {R"("pixels_type": 2, "width": 1, "height": 1, "pixels": {"ints": [1]})", "Unsupported value for RawBitmapBuffer::pixels_type"},
      {R"("pixels_type": 5, "width": 1, "height": 1, "pixels": {"ints": [1]})", "Unsupported value for RawBitmapBuffer::pixels_type"},
      {R"("pixels_type": 7, "width": 0, "height": 1, "pixels": {"ints": [1]})", "Invalid bitmap size in RawBitmapBuffer"},
      {R"("pixels_type": 7, "width": 1, "height": -3, "pixels": {"ints": [1]})", "Invalid bitmap size in RawBitmapBuffer"},
      {R"("pixels_type": 7, "width": 16385, "height": 1, "pixels": {"ints": [1]})",
       "One or both image dimensions (16385 x 1) exceed the maximum allowed (16384)"},
      {R"("pixels_type": 7, "width": 3, "height": 3)", "Invalid pixel data in RawBitmapBuffer"},
      {R"("pixels_type": 7, "width": 3, "height": 3, "pixels": {"ints": [1, 2]})", "Invalid pixel data in RawBitmapBuffer"},
      {R"("pixels_type": 1, "width": 1, "height": 1, "pixels": {"ints": [1, 2, 3]})", "Invalid pixel data in RawBitmapBuffer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load(c.params), c.error) << c.params;
    EXPECT_EQ(data.pixels8.count(), 0);
    EXPECT_EQ(data.widths[0], 0u);
  }
}

// The live-link record as a map from slot to plug-in name.
class RecordedNodes final : public kldx::PluginNodeRecording {
 public:
  void recordTextureNode(const KeloPlugin& plugin, int32_t slot) override { nodes[slot] = plugin.getPluginName(); }
  void forgetTextureNode(int32_t slot) override { nodes.erase(slot); }
  std::map<int32_t, std::string> nodes;
};

TEST_F(RawBitmapTest, PluginTexturesShareByNameAndContext) {
  kldx_test::LockedLogCapture log;
  KUtils::WinThreadManager pool(nullptr);
  TextureManager manager({}, &pool);
  RecordedNodes nodes;
  kldx::PluginConversionContext context;
  context.owner = 1;
  context.ownerSub = 2;
  context.liveLinkNodes = &nodes;
  KeloPlugin* bytes = add("bytes", R"("pixels_type": 7, "width": 1, "height": 1, )" + ints({9}));
  // 1.5 lies above the byte range and the -2.0 of the next plug-in below it, so both stay 32-bit
  // floats and are counted together in the log.
  KeloPlugin* wide = add("wide", R"("pixels_type": 6, "width": 1, "height": 1, )" + ints({bits(1.5f)}));
  KeloPlugin* low = add("low", R"("pixels_type": 6, "width": 1, "height": 1, )" + ints({bits(-2.0f)}));
  const kldx::TextureHandle a = manager.addTextureFromBitmapPlugin(bytes, context, {});
  const kldx::TextureHandle b = manager.addTextureFromBitmapPlugin(wide, context, {});
  const kldx::TextureHandle c = manager.addTextureFromBitmapPlugin(low, context, {});
  manager.waitForPluginLoads();
  manager.loadPendingTextures(true, nullptr, nullptr);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].first, "Loaded 1 8-bit texture from disk using 0.00 GBs of additional CPU memory.");
  EXPECT_EQ(lines[1].first, "Loaded 2 32-bit textures from disk using 0.00 GBs of additional CPU memory.");
  EXPECT_EQ(lines[2].first.rfind("Texture loading wait : ", 0), 0u) << lines[2].first;
  EXPECT_EQ(lines[2].second, kldx::LogInfo);
  EXPECT_EQ((std::map<int32_t, std::string>{{a.index, "bytes"}, {b.index, "wide"}, {c.index, "low"}}), nodes.nodes);

  // The same plug-in in the same context shares; another asset key does not.
  const kldx::TextureHandle again = manager.addTextureFromBitmapPlugin(bytes, context, {});
  EXPECT_EQ(again.index, a.index);
  kldx::PluginConversionContext otherAsset = context;
  otherAsset.ownerSub = 3;
  otherAsset.liveLinkNodes = nullptr;
  const kldx::TextureHandle other = manager.addTextureFromBitmapPlugin(bytes, otherAsset, {});
  EXPECT_NE(other.index, a.index);
  // A reload is not counted again; the new slot is.
  manager.updateTextureFromPlugin(a.index, bytes, context);
  manager.loadPendingTextures(true, nullptr, nullptr);
  EXPECT_EQ(manager.withSlot(a.index, [](const TextureManager::TextureSlot* s) { return s->data.pixels8[0]; }), 9);
  const auto more = log.lines();
  // Three earlier lines and two new ones. The first new line counts 1 texture, the slot made for
  // otherAsset, although the reload of a ran in the same pass.
  ASSERT_EQ(more.size(), 5u);
  EXPECT_EQ(more[3].first, "Loaded 1 8-bit texture from disk using 0.00 GBs of additional CPU memory.");

  // a and again are two references to one slot, so both are released before the map is checked.
  // other was added without a recording and never had an entry.
  for (const kldx::TextureHandle& h : {a, b, c, again, other}) h.release();
  EXPECT_TRUE(nodes.nodes.empty());
}

// A recording that goes away before its textures is told of no release.
TEST_F(RawBitmapTest, AForgottenRecordingHearsOfNoLaterRelease) {
  KUtils::WinThreadManager pool(nullptr);
  TextureManager manager({}, &pool);
  RecordedNodes nodes;
  kldx::PluginConversionContext context;
  context.liveLinkNodes = &nodes;
  KeloPlugin* bytes = add("bytes", R"("pixels_type": 7, "width": 1, "height": 1, )" + ints({9}));
  const kldx::TextureHandle texture = manager.addTextureFromBitmapPlugin(bytes, context, {});
  manager.waitForPluginLoads();
  ASSERT_EQ(nodes.nodes.size(), 1u);
  // This has to come before the release. The entry that stays in the map afterwards shows that
  // forgetTextureNode was not called for the slot.
  manager.forgetNodeRecording(&nodes);
  texture.release();
  EXPECT_EQ(nodes.nodes.size(), 1u);
}

}  // namespace

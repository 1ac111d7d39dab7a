// The UV channel of texture and UVW generator plug-ins, by type, collected
// into a slot's channel set.

#include <gtest/gtest.h>
#include <kelo/scene.h>

#include <memory>
#include <string>
#include <vector>

#include "kldx/material_records/channel_name_registry.h"
#include "kldx/material_records/uv_channel_set.h"
#include "kldx/params/param_readers.h"
#include "test_plugin_desc.h"

namespace {

using KUtils::KeloParameterListDesc;
using kldx::resolveUVChannel;

// Each test reads plug-ins from scene text and passes them to resolveUVChannel, which files their
// channels in one set. The registered types declare just the channel parameters needed here, and
// the registry turns channel names into numbers.
class UVChannelPluginsTest : public ::testing::Test {
 protected:
  UVChannelPluginsTest() {
    const struct {
      const char* type;
      kldx_test::TestPluginDesc::Declare declare;
    } types[] = {
        {"UVWGenChannel", [](KeloParameterListDesc& p) { p.addParamInt("uvw_channel", 1, -1, nullptr); }},
        {"UVWGenBercon", [](KeloParameterListDesc& p) { p.addParamInt("channel", 1, -1, nullptr); }},
        {"UVWGenMayaPlace2dTexture",
         [](KeloParameterListDesc& p) {
           // The name is empty by default, and that lets a plug-in without one fall back to its
           // uvw_channel number.
           p.addParamString("uv_set_name", "", -1, nullptr);
           p.addParamInt("uvw_channel", 1, -1, nullptr);
         }},
        {"TexMeshVertexColorChannel",
         [](KeloParameterListDesc& p) {
           p.addParamString("channel_name", "", -1, nullptr);
           p.addParamInt("channelIndex", 0, -1, nullptr);
         }},
        {"TexUserColor", [](KeloParameterListDesc& p) { p.addParamString("user_attribute", "", -1, nullptr); }},
        {"TexBerconTile",
         [](KeloParameterListDesc& p) {
           p.addParamInt("uv_channel", 0, -1, nullptr);
           p.addParamInt("center_channel", 0, -1, nullptr);
         }},
        {"TexMultiX", [](KeloParameterListDesc&) {}},
        {"TexChecker", [](KeloParameterListDesc& p) { p.addParamInt("uvw_channel", 1, -1, nullptr); }},
    };
    uint64_t id = 2026121800;
    for (const auto& t : types) {
      // descs_ owns the description while the plug-in manager is handed a bare pointer, so each
      // description has to stay alive until the destructor unregisters it.
      descs_.push_back(std::make_unique<kldx_test::TestPluginDesc>(t.type, id++, t.declare));
      manager_->registerPluginDesc(descs_.back().get(), nullptr);
    }
    set.setRegistry(&registry);
    // With "map1" taking the first number, 0, the names met later get 1 for "uvA" and 2 for
    // "attr", the values expected in the table below.
    registry.getIndex("map1");  // names are numbered from 1 here
  }
  // The scene's plug-ins are released while their descriptions are still registered, and only then
  // are the descriptions withdrawn. The members go afterwards in reverse order, with the plug-in
  // manager last.
  ~UVChannelPluginsTest() override {
    scene_.freeMem();
    for (auto& desc : descs_) manager_->unregisterPluginDesc(desc.get(), nullptr);
  }

  // Wraps a comma-separated list of plug-ins in a scene document. readText returns true on
  // failure, and the assertion then prints the scene's error but leaves only this helper, not the
  // calling test.
  void read(const std::string& plugins) {
    const std::string text = R"({"format": "klscene", "version": 1, "plugins": [)" + plugins + "]}";
    ASSERT_FALSE(scene_.readText(text.data(), text.size(), "channels", nullptr)) << scene_.getLastError().message;
  }
  KUtils::KeloPlugin* plugin(const char* name) { return kldx::rendererPluginOf(scene_.findPlugin(name)); }

  std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager_{KUtils::newDefaultPluginManager(),
                                                                   &KUtils::deletePluginManager};
  std::vector<std::unique_ptr<kldx_test::TestPluginDesc>> descs_;
  KUtils::KeloScene scene_{manager_.get(), nullptr, 0};
  kldx::ChannelNameRegistry registry;
  kldx::UVChannelSet set;
};

// The default channel is 2 throughout and one set collects all the cases. The table's order
// therefore decides the indices: a new channel gets the next one, a known channel its earlier one.
TEST_F(UVChannelPluginsTest, EachTypeReadsItsOwnChannel) {
  read(R"({"type": "UVWGenChannel", "name": "gen3", "params": {"uvw_channel": 3}},
          {"type": "UVWGenChannel", "name": "genDefault", "params": {"uvw_channel": 2}},
          {"type": "UVWGenChannel", "name": "genFar", "params": {"uvw_channel": 40000}},
          {"type": "UVWGenBercon", "name": "bercon", "params": {"channel": 5}},
          {"type": "UVWGenMayaPlace2dTexture", "name": "mayaNamed", "params": {"uv_set_name": "uvA", "uvw_channel": 6}},
          {"type": "UVWGenMayaPlace2dTexture", "name": "mayaNumber", "params": {"uvw_channel": 6}},
          {"type": "TexMeshVertexColorChannel", "name": "vertexNamed", "params": {"channel_name": "uvA"}},
          {"type": "TexMeshVertexColorChannel", "name": "vertexNumber", "params": {"channelIndex": 7}},
          {"type": "TexUserColor", "name": "user", "params": {"user_attribute": "attr"}},
          {"type": "TexUserColor", "name": "userEmpty"},
          {"type": "TexBerconTile", "name": "tile", "params": {"uv_channel": 8, "center_channel": 9}},
          {"type": "TexMultiX", "name": "multi"},
          {"type": "TexChecker", "name": "other", "params": {"uvw_channel": 4}})");
  const struct {
    const char* plugin;
    // Asks for the entry's second mark. If the channel is the default one there is no entry, and
    // the set records the use in usesDefaultForSecond.
    bool mark;
    // Makes the tile texture read center_channel, so it yields 9 where the plain call yields 8.
    bool center;
    // Passes over the tile's own uv_channel in favour of the fixed channel 99.
    bool skip;
    // Expected position in the set, or -1 when the call adds or finds no entry.
    int32_t index;
    // 1 for a channel given by name, 0 for one given by number.
    uint8_t kind;
    // For a named channel this is its number in the registry, otherwise the plug-in's own number.
    // A 0 beside the index -1 is not compared.
    int32_t channel;
    uint8_t first;
  } cases[] = {
      {"gen3", false, false, false, 0, 0, 3, 0},
      {"genDefault", true, false, false, -1, 0, 0, 0},
      {"genFar", false, false, false, -1, 0, 0, 0},
      {"bercon", false, false, false, 1, 0, 5, 0},
      {"mayaNamed", true, false, false, 2, 1, 1, 0},
      {"mayaNumber", false, false, false, 3, 0, 6, 0},
      {"vertexNamed", false, false, false, 2, 1, 1, 0},
      {"vertexNumber", false, false, false, 4, 0, 7, 0},
      {"user", false, false, false, 5, 1, 2, 0},
      {"userEmpty", false, false, false, -1, 0, 0, 0},
      {"tile", false, false, false, 6, 0, 8, 1},
      {"tile", false, true, false, 7, 0, 9, 1},
      {"tile", false, false, true, -1, 0, 0, 0},  // channel 99 would be a ninth
      {"multi", false, false, false, -1, 0, 0, 0},
      {"other", false, false, false, -1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const int32_t index = resolveUVChannel(&set, plugin(c.plugin), 2, c.mark, c.center, c.skip);
    EXPECT_EQ(index, c.index) << c.plugin;
    // -1 is no position in the set, so the entry checks below apply only to cases that gave one.
    if (index < 0) continue;
    EXPECT_EQ(set.entry(index).kind, c.kind) << c.plugin;
    EXPECT_EQ(set.entry(index).channel, c.channel) << c.plugin;
    EXPECT_EQ(set.entry(index).first, c.first) << c.plugin;
  }
  // mayaNamed set the mark, and vertexNamed found the same entry for "uvA" without asking for it.
  // The later call must not clear it.
  EXPECT_EQ(set.entry(2).second, 1);  // marked by the first named use
  // Comes from genDefault, whose channel 2 equals the default and which asked for the mark.
  EXPECT_TRUE(set.usesDefaultForSecond());
  EXPECT_TRUE(set.outOfRange());
  // genFar's channel is kept for reporting although it never became an entry.
  EXPECT_EQ(set.outOfRangeChannel(), 40000);
  // The eight entries run from 0 to 7, so the tile's request for channel 99 finds no room, returns
  // -1 and sets this flag.
  EXPECT_TRUE(set.overflow());
  EXPECT_EQ(resolveUVChannel(nullptr, plugin("gen3"), 2, false, false, false), -1);
  EXPECT_EQ(resolveUVChannel(&set, nullptr, 2, false, false, false), -1);
}

// TexMultiX has no channel parameter and the tile is told to skip its own, so both end at 99 and
// share one entry.
TEST_F(UVChannelPluginsTest, TileTexturesShareOneFixedChannel) {
  read(R"({"type": "TexMultiX", "name": "multi"}, {"type": "TexBerconTile", "name": "tile"})");
  EXPECT_EQ(resolveUVChannel(&set, plugin("multi"), 0, false, false, false), 0);
  // The second call finds the entry made by the first and adds its mark, leaving the count at 1
  // and the first mark in place.
  EXPECT_EQ(resolveUVChannel(&set, plugin("tile"), 0, true, false, true), 0);
  EXPECT_EQ(set.count(), 1);
  EXPECT_EQ(set.entry(0).channel, 99);
  EXPECT_EQ(set.entry(0).first, 1);
  EXPECT_EQ(set.entry(0).second, 1);
  // With 99 as the default channel it is no entry.
  kldx::UVChannelSet other;
  // This set has no registry, which is enough for a numbered channel.
  EXPECT_EQ(resolveUVChannel(&other, plugin("multi"), 99, true, false, false), -1);
  EXPECT_TRUE(other.usesDefaultForSecond());
}

}  // namespace

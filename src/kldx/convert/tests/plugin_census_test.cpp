/*
 * Feeds small JSON scenes through a real plug-in manager into a KeloPluginMap and checks the
 * counts a PluginCensus collects from it. One test compares the logged table line by line,
 * including how a file's counts are merged into the running totals. The other checks the
 * additional entries that describe simple forms of texture and UVW plug-ins. The parameter
 * defaults declared in the fixture matter to both, because a plug-in that sets nothing is
 * classified by them.
 */
#include "kldx/convert/plugin_census.h"

#include <gtest/gtest.h>
#include <kelo/scene.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kldx/params/kelo_plugin_map.h"
#include "render_log_capture.h"
#include "test_plugin_desc.h"

namespace {

using namespace KUtils;
using kldx::PluginCensus;

using CensusDesc = kldx_test::TestPluginDesc;

const Transform kIdentity{Matrix::identity(), {0, 0, 0}};

// Walks the raw slots of the table and skips the unused ones. Copying into an ordered map makes
// the comparison independent of where the entries happen to lie.
std::map<std::string, int32_t> contents(const PluginCensus& census) {
  std::map<std::string, int32_t> out;
  for (uint32_t slot = 0; slot < census.bucketCount(); ++slot) {
    if (census.isUsed(slot)) out[PluginCensus::ConstIterator(&census, slot).key()] =
        PluginCensus::ConstIterator(&census, slot).value();
  }
  return out;
}

class PluginCensusTest : public testing::Test {
 protected:
  // The manager gets plain pointers to the descriptions, which are members of the fixture. They
  // are declared before the manager and so outlive it on destruction.
  PluginCensusTest() {
    for (CensusDesc* desc : {&node_, &settingsOutput_, &channel_, &object_, &output_, &curve_}) {
      manager_->registerPluginDesc(desc, nullptr);
    }
  }

  // The plug-ins of `plugins` (a JSON list's contents) in a fresh map.
  kldx::KeloPluginMap& read(const std::string& plugins) {
    const std::string text = R"({"format": "klscene", "version": 1, "plugins": [)" + plugins + "]}";
    // The map is filled from the scene's plug-ins, so it is emptied before that scene goes. The
    // explicit reset then destroys the old scene before the new one is constructed on the same
    // manager; a plain assignment would have both alive for a moment.
    map_.clear();
    scene_.reset();
    scene_ = std::make_unique<KeloScene>(manager_.get(), nullptr, 0);
    // A false result means that the text was read without an error.
    EXPECT_FALSE(scene_->readText(text.data(), text.size(), "census", nullptr));
    map_.fillFromPlugman(scene_->getPluginManager());
    return map_;
  }

  CensusDesc node_{"Node", 2026121821, [](KeloParameterListDesc&) {}};
  CensusDesc settingsOutput_{"SettingsOutput", 2026121822, [](KeloParameterListDesc&) {}};
  // A channel that sets nothing has wrap 1, crop 0, mode 0 and an identity transform, which is why
  // cases below expect entries such as UVWGenChannel_crop_0 without giving the parameter.
  CensusDesc channel_{"UVWGenChannel", 2026121823, [](KeloParameterListDesc& p) {
                        for (const char* name : {"wrap_u", "wrap_v", "wrap_w"}) p.addParamInt(name, 1, -1, nullptr);
                        for (const char* name : {"crop_u", "crop_v", "crop_w"}) p.addParamInt(name, 0, -1, nullptr);
                        p.addParamInt("wrap_mode", 0, -1, nullptr);
                        p.addParamVector("coverage", Vector{1, 1, 1}, -1, nullptr);
                        p.addParamTransform("tex_transform", 1, kIdentity, -1, nullptr);
                        p.addParamTransform("uvw_transform", 1, kIdentity, -1, nullptr);
                      }};
  CensusDesc object_{"UVWGenObject", 2026121824, [](KeloParameterListDesc& p) {
                       p.addParamTransform("uvw_transform", 1, kIdentity, -1, nullptr);
                     }};
  // These defaults are themselves the identity form: a TexOutput without parameters is counted as
  // TexOutput_Identity, even with the alpha of 0.5 in two of the colours.
  CensusDesc output_{"TexOutput", 2026121825, [](KeloParameterListDesc& p) {
                       p.addParamAColor("color_mult", AColor{{1, 1, 1}, 0.5f}, -1, nullptr);
                       p.addParamAColor("color_offset", AColor{{0, 0, 0}, 0.5f}, -1, nullptr);
                       p.addParamAColor("output_mult", AColor{{1, 1, 1}, 1}, -1, nullptr);
                       for (const char* name : {"invert", "output_clamp", "alpha_from_intensity"}) {
                         p.addParamInt(name, 0, -1, nullptr);
                       }
                     }};
  // The cases give six floats to a point, its position first, so twelve floats are the two points
  // (0,0) and (1,1). With both types 0 the remaining numbers, all 9, do not matter and the curve
  // counts as identity. A missing type or a third point takes that away.
  CensusDesc curve_{"TexBezierCurve", 2026121826, [](KeloParameterListDesc& p) {
                      p.addParamFloat("points", 0.0f, 0, nullptr);
                      p.addParamInt("types", 0, 0, nullptr);
                      p.addParamInt("use_end_tangents", 1, -1, nullptr);
                      p.addParamInt("out_of_range_type", 0, -1, nullptr);
                    }};
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager_{newDefaultPluginManager(), &deletePluginManager};
  std::unique_ptr<KeloScene> scene_;
  kldx::KeloPluginMap map_;
};

TEST_F(PluginCensusTest, LogsAllScenesAndThisFilesCountsMostFrequentFirst) {
  PluginCensus allScenes;
  // The totals start with one type that this scene has too and one that it lacks, so the merge is
  // seen for both: Node becomes 5 + 3 = 8, and OldType stays at 6 with 0 in brackets.
  allScenes.insert("Node", 5);
  allScenes.insert("OldType", 6);
  kldx_test::LogCapture log;
  kldx::logPluginCensus(read(R"({"type": "Node", "name": "a"}, {"type": "Node", "name": "b"},
                                {"type": "Node", "name": "c"}, {"type": "SettingsOutput", "name": "out"},
                                {"type": "UVWGenObject", "name": "uvw"})"),
                        allScenes);
  // Each line is delivered with its line feed.
  const std::string rule = std::string(104, '-') + "\n";
  // Rows are sorted by total, and each number is padded to five places. The UVWGenObject gets a
  // second row because its default transform is the identity. SettingsOutput is in the scene but
  // has no row.
  EXPECT_EQ(log.texts(), (std::vector<std::string>{rule, "Found plug-ins - all scenes (last scene): \n",
                                                   "    8 (    3) x Node\n", "    6 (    0) x OldType\n",
                                                   "    1 (    1) x UVWGenObject\n",
                                                   "    1 (    1) x UVWGenObject_uvw_tm_is_id\n", rule}));
  for (const auto& line : log.lines()) EXPECT_EQ(line.level, kldx::LogDev);
  // The call updates the totals in place, and the type left out of the table is not added to them
  // either.
  EXPECT_EQ(allScenes.find("SettingsOutput"), allScenes.end());
}

TEST_F(PluginCensusTest, TrivialFormsOfTextureAndUVWPluginsAreCounted) {
  struct Case {
    const char* what;
    const char* plugin;
    std::map<std::string, int32_t> counts;
  };
  // The first channel changes only wrap_w, so its wraps differ from each other, while the default
  // transform counts both as fast and as identity. The second scales by 2 and 3 and shifts by 0.5:
  // still a fast transform, but no identity. Its crop 7 and mode 3 fall under the unknown entries.
  // The third swaps the axes, and those off-diagonal terms make the transform slow. For the object
  // a shift of 1 in z is enough to lose the identity entry.
  const Case cases[] = {
      {"fast channel",
       R"({"type": "UVWGenChannel", "name": "c", "params": {"wrap_w": 0, "wrap_mode": 1}})",
       {{"UVWGenChannel", 1}, {"UVWGenChannel_wrap_different", 1}, {"UVWGenChannel_crop_0", 1},
        {"UVWGenChannel_mode_1", 1}, {"UVWGenChannel_fast", 1}, {"UVWGenChannel_fast_uvw_tm", 1},
        {"UVWGenChannel_uvw_tm_is_id", 1}}},
      {"slow channel",
       R"({"type": "UVWGenChannel", "name": "c", "params": {"wrap_u": 2, "wrap_v": 2, "wrap_w": 2, "crop_u": 7,
           "crop_v": 7, "crop_w": 7, "wrap_mode": 3,
           "uvw_transform": {"transform": [2, 0, 0, 0, 3, 0, 0, 0, 1, 0.5, 0.5, 0]}}})",
       {{"UVWGenChannel", 1}, {"UVWGenChannel_wrap_2", 1}, {"UVWGenChannel_crop_unknown", 1},
        {"UVWGenChannel_mode_unknown", 1}, {"UVWGenChannel_slow", 1}, {"UVWGenChannel_fast_uvw_tm", 1}}},
      {"rotated uvw",
       R"({"type": "UVWGenChannel", "name": "c", "params": {"crop_v": 1,
           "uvw_transform": {"transform": [0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0]}}})",
       {{"UVWGenChannel", 1}, {"UVWGenChannel_wrap_1", 1}, {"UVWGenChannel_crop_different", 1},
        {"UVWGenChannel_mode_0", 1}, {"UVWGenChannel_slow", 1}, {"UVWGenChannel_slow_uvw_tm", 1}}},
      {"moved object", R"({"type": "UVWGenObject", "name": "o", "params": {
           "uvw_transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1]}}})",
       {{"UVWGenObject", 1}}},
      {"identity output", R"({"type": "TexOutput", "name": "t"})", {{"TexOutput", 1}, {"TexOutput_Identity", 1}}},
      {"inverting output", R"({"type": "TexOutput", "name": "t", "params": {"invert": 1}})", {{"TexOutput", 1}}},
      {"straight curve",
       R"({"type": "TexBezierCurve", "name": "b", "params": {"points": {"floats": [0, 0, 9, 9, 9, 9, 1, 1, 9, 9, 9, 9]},
           "types": {"ints": [0, 0]}}})",
       {{"TexBezierCurve", 1}, {"TexBezierCurve_Identity", 1}}},
      {"curve with one type",
       R"({"type": "TexBezierCurve", "name": "b", "params": {"points": {"floats": [0, 0, 9, 9, 9, 9, 1, 1, 9, 9, 9, 9]},
           "types": {"ints": [0]}}})",
       {{"TexBezierCurve", 1}}},
      {"curve of three points",
       R"({"type": "TexBezierCurve", "name": "b", "params": {
           "points": {"floats": [0, 0, 9, 9, 9, 9, 1, 1, 9, 9, 9, 9, 2, 2, 9, 9, 9, 9]}, "types": {"ints": [0, 0]}}})",
       {{"TexBezierCurve", 1}}},
  };
  for (const Case& c : cases) {
    PluginCensus census;
    read(c.plugin).addCensus(census);
    // Compares the complete contents, so an entry too many fails the case just as a missing one
    // does.
    EXPECT_EQ(contents(census), c.counts) << c.what;
  }
}

}  // namespace

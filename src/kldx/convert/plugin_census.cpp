/*
 * Counts plug-ins by type into a string-keyed table and adds further keys for chosen forms of four
 * types. logPluginCensus drives it: it has the map add its counts to a fresh local census and
 * again to the running one passed in, then logs the running one beside the local figures. The
 * plug-ins are only read, and the running census is the sole state that outlasts a call.
 */
#include "kldx/convert/plugin_census.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kldx/params/kelo_plugin_map.h"
#include "kldx/objects/transforms/transform_entry.h"
#include "kldx/params/param_readers.h"
#include "kldx/render_log.h"

namespace kldx {

namespace {

using KUtils::KeloPlugin;

void addCount(PluginCensus& census, const char* key, int32_t amount) { census.insert(key, 0).value() += amount; }

int readInt(const KeloPlugin* plugin, const char* name) {
  return readIntParam(plugin, findParamIndex(plugin, name), 0, 0.0);
}
KUtils::Transform readTransform(const KeloPlugin* plugin, const char* name) {
  return readTransformParam(plugin, findParamIndex(plugin, name), nullptr, 0, 0.0);
}

// The key for three settings that agree on 0, 1 or 2, on another value, or differ.
const char* agreementKey(const std::array<int, 3>& values, const std::array<const char*, 5>& keys) {
  // {1, 1, 0} gives keys[4], {2, 2, 2} keys[2] and {5, 5, 5} keys[3]. Differing values are ruled
  // out first, so the range test on one value speaks for all three and keeps the index inside 0 to
  // 2.
  if (values[0] != values[1] || values[1] != values[2]) return keys[4];
  return values[0] >= 0 && values[0] <= 2 ? keys[static_cast<size_t>(values[0])] : keys[3];
}

// Each plug-in adds one wrap, one crop and one mode key, one of fast or slow and one of the two
// uvw keys, so each of these groups sums to the number of plug-ins counted. Only the identity key
// at the end may be absent.
void countUVWGenChannel(const KeloPlugin* plugin, PluginCensus& census) {
  const std::array<int, 3> wrap{readInt(plugin, "wrap_u"), readInt(plugin, "wrap_v"), readInt(plugin, "wrap_w")};
  const std::array<int, 3> crop{readInt(plugin, "crop_u"), readInt(plugin, "crop_v"), readInt(plugin, "crop_w")};
  const int mode = readInt(plugin, "wrap_mode");
  const KUtils::Vector coverage = readVectorParam(plugin, findParamIndex(plugin, "coverage"), 0, 0.0);
  addCount(census,
           agreementKey(wrap, {"UVWGenChannel_wrap_0", "UVWGenChannel_wrap_1", "UVWGenChannel_wrap_2",
                               "UVWGenChannel_wrap_unknown", "UVWGenChannel_wrap_different"}),
           1);
  addCount(census,
           agreementKey(crop, {"UVWGenChannel_crop_0", "UVWGenChannel_crop_1", "UVWGenChannel_crop_2",
                               "UVWGenChannel_crop_unknown", "UVWGenChannel_crop_different"}),
           1);
  const char* modeKey = mode == 0   ? "UVWGenChannel_mode_0"
                        : mode == 1 ? "UVWGenChannel_mode_1"
                                    : "UVWGenChannel_mode_unknown";
  addCount(census, modeKey, 1);
  // One departure from these values makes it slow. The wrap must be 1 in u and v but 0 in w, so a
  // fast plug-in is also counted under "wrap_different".
  const bool fast = wrap == std::array<int, 3>{1, 1, 0} && crop == std::array<int, 3>{0, 0, 0} && mode == 1 &&
                    coverage == KUtils::Vector{1, 1, 1} && isIdentity(readTransform(plugin, "tex_transform"));
  addCount(census, fast ? "UVWGenChannel_fast" : "UVWGenChannel_slow", 1);

  // A scale and offset in u and v only.
  const KUtils::Transform uvw = readTransform(plugin, "uvw_transform");
  // Left free are c0.x, c1.y, offset.x and offset.y. Doubling u and shifting it by 0.5 stays fast;
  // doubling w makes c2.z 2 and is slow.
  const bool fastUvw = uvw.m.c0.y == 0 && uvw.m.c0.z == 0 && uvw.m.c1.x == 0 && uvw.m.c1.z == 0 && uvw.m.c2.x == 0 &&
                       uvw.m.c2.y == 0 && uvw.m.c2.z == 1 && uvw.offset.z == 0;
  addCount(census, fastUvw ? "UVWGenChannel_fast_uvw_tm" : "UVWGenChannel_slow_uvw_tm", 1);
  if (isIdentity(uvw)) addCount(census, "UVWGenChannel_uvw_tm_is_id", 1);
}

void countTexOutput(const KeloPlugin* plugin, PluginCensus& census) {
  const KUtils::AColor mult = readAColorParam(plugin, findParamIndex(plugin, "color_mult"), 0, 0.0);
  const KUtils::AColor offset = readAColorParam(plugin, findParamIndex(plugin, "color_offset"), 0, 0.0);
  const KUtils::AColor output = readAColorParam(plugin, findParamIndex(plugin, "output_mult"), 0, 0.0);
  // Alpha is compared for output_mult only; the other two are judged by colour alone.
  if (mult.color == KUtils::Color{1, 1, 1} && offset.color == KUtils::Color{0, 0, 0} &&
      output == KUtils::AColor{{1, 1, 1}, 1} && readInt(plugin, "invert") == 0 &&
      readInt(plugin, "output_clamp") == 0 && readInt(plugin, "alpha_from_intensity") == 0) {
    addCount(census, "TexOutput_Identity", 1);
  }
}

// A list parameter's values: its shared view, or element by element.
template <class T, class View, class Element>
std::vector<T> readList(KeloPlugin* plugin, const char* name, View view, Element element) {
  KUtils::KeloPluginParameter* param = plugin->getParameter(name);
  if (!param) return {};
  // When the shared view is empty the values are fetched one at a time. A count of -1 stands for a
  // single value, and 0 gives an empty vector.
  const KUtils::SharedArray<T> shared = (param->*view)(0.0);
  if (shared.count() > 0) return std::vector<T>(shared.data(), shared.data() + shared.count());
  const int count = param->getCount(0.0) == -1 ? 1 : param->getCount(0.0);
  std::vector<T> values;
  for (int i = 0; i < count; ++i) values.push_back((param->*element)(i, 0.0));
  return values;
}

void countTexBezierCurve(KeloPlugin* plugin, PluginCensus& census) {
  using Param = KUtils::KeloPluginParameter;
  // Six floats make one point, x and y first, so the second point starts at index 6. The size test
  // below holds for 12 to 17 floats and comes first in the condition, which keeps the reads up to
  // points[7] in bounds.
  const std::vector<float> points = readList<float>(plugin, "points", &Param::getFloatList, &Param::getFloat);
  const std::vector<int> types = readList<int>(plugin, "types", &Param::getIntList, &Param::getInt);
  // A straight curve from (0, 0) to (1, 1); too few types is no such curve.
  if (points.size() / 6 == 2 && types.size() >= 2 && readInt(plugin, "use_end_tangents") != 0 &&
      readInt(plugin, "out_of_range_type") == 0 && points[0] == 0 && points[1] == 0 && points[6] == 1 &&
      points[7] == 1 && types[0] == 0 && types[1] == 0) {
    addCount(census, "TexBezierCurve_Identity", 1);
  }
}

void countFeatures(std::string_view type, KeloPlugin* plugin, PluginCensus& census) {
  if (type == "UVWGenChannel") {
    countUVWGenChannel(plugin, census);
  } else if (type == "UVWGenObject") {
    if (isIdentity(readTransform(plugin, "uvw_transform"))) addCount(census, "UVWGenObject_uvw_tm_is_id", 1);
  } else if (type == "TexOutput") {
    countTexOutput(plugin, census);
  } else if (type == "TexBezierCurve") {
    countTexBezierCurve(plugin, census);
  }
}

struct CensusLine {
  std::string key;
  int32_t allScenes;
  int32_t local;
};

}  // namespace

void KeloPluginMap::addCensus(PluginCensus& census) const {
  for (uint32_t slot = 0; slot < types_.bucketCount(); ++slot) {
    if (!types_.isUsed(slot)) continue;
    const auto entry = decltype(types_)::ConstIterator(&types_, slot);
    const std::string_view type = entry.key();
    // A prefix test: it leaves out each type whose name begins so.
    if (type.starts_with("Settings")) continue;
    const PluginTable& plugins = entry.value();
    // The table's length, null entries included; the loop below passes those over.
    addCount(census, entry.key(), plugins.count());
    for (int32_t i = 0; i < plugins.count(); ++i) {
      if (plugins[i]) countFeatures(type, plugins[i], census);
    }
  }
}

void logPluginCensus(const KeloPluginMap& plugins, PluginCensus& allScenes) {
  PluginCensus local(10, 0.8f, 0.25f);
  plugins.addCensus(local);
  // The plug-ins are walked a second time rather than merged from `local`. Both calls must stay,
  // as the listing goes by the keys of `allScenes` and takes this file's figures from `local`.
  plugins.addCensus(allScenes);

  std::vector<CensusLine> lines;
  for (uint32_t slot = 0; slot < allScenes.bucketCount(); ++slot) {
    if (!allScenes.isUsed(slot)) continue;
    const auto entry = PluginCensus::ConstIterator(&allScenes, slot);
    // A key met only in earlier files has no local entry and is shown as 0.
    const auto found = local.find(entry.key());
    lines.push_back({entry.key(), entry.value(), found == local.end() ? 0 : found.value()});
  }
  // Most frequent first; equal counts by key so that the log reads the same every time.
  std::sort(lines.begin(), lines.end(), [](const CensusLine& a, const CensusLine& b) {
    // Keys are unique in the table, so no two lines compare equal and std::sort, which is not
    // stable, has just one possible result.
    return a.allScenes != b.allScenes ? a.allScenes > b.allScenes : a.key < b.key;
  });

  const std::string rule(104, '-');
  logDev("%s", rule.c_str());
  logDev("Found plug-ins - all scenes (last scene): ");
  for (const CensusLine& line : lines) logDev("%5d (%5d) x %s", line.allScenes, line.local, line.key.c_str());
  logDev("%s", rule.c_str());
}

}  // namespace kldx

// Preparation of ramps, curves and layered or multi-texture lists: lists cut
// to a common length, keys sorted, gaps filled and tables precomputed, so
// that the kernels walk clean lists.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kldx/shading/shading_callback_support.h"

namespace kldx {

namespace {

// Requirement bits of the multi-texture nodes: what of the shading context
// their random choice reads.
constexpr int32_t kNeedsRandomA = 0x01000000;
constexpr int32_t kNeedsRandomB = 0x02000000;
constexpr int32_t kNeedsRandomC = 0x04000000;
constexpr int32_t kNeedsForestA = 0x08000000;
constexpr int32_t kNeedsForestB = 0x10000000;

float& listFloat(ShadingNode& node, const char* name) { return inputOf(node, name).floats[0]; }
int32_t& listInt(ShadingNode& node, const char* name) { return inputOf(node, name).intValue; }

template <class T>
void setListValues(ShadingNodeInput& input, std::vector<T> values) {
  input.count = static_cast<int32_t>(values.size());
  if constexpr (std::is_same_v<T, int32_t>) {
    input.ints = std::move(values);
  } else if constexpr (std::is_same_v<T, float>) {
    input.listFloats = std::move(values);
  } else {
    input.items = std::move(values);
  }
}

// Ascending by key, a key counting as smaller only when it is smaller by
// more than 1e-6; the first of equal minima is taken first.
template <class Record>
void sortByKey(std::vector<Record>& records) {
  for (size_t i = 0; i < records.size(); ++i) {
    size_t smallest = i;
    for (size_t j = i + 1; j < records.size(); ++j) {
      if (records[j].key < records[smallest].key - 1e-6f) smallest = j;
    }
    if (smallest != i) std::swap(records[i], records[smallest]);
  }
}

// The constant a texture item reads; none when a node feeds it.
std::optional<float> itemConstant(const ShadingGraph& graph, const ShadingTextureItem& item) {
  if (item.source >= 0 && item.source != kNoSource) return std::nullopt;
  if (item.source == kNoSource) return 0.0f;
  const auto index = static_cast<size_t>(~item.source);
  return index < graph.constants.size() ? graph.constants[index][0] : 0.0f;
}

// One constant shared by the items of one call that lack a texture.
class SharedConstant {
 public:
  SharedConstant(ShadingGraph& graph, std::array<float, 4> value) : graph_(graph), value_(value) {}
  int32_t reference() {
    if (!made_) {
      reference_ = graph_.addConstantAColor(value_);
      made_ = true;
    }
    return reference_;
  }

 private:
  ShadingGraph& graph_;
  std::array<float, 4> value_;
  // A flag and a value rather than an optional: g++ 12 reports the
  // optional's payload as maybe uninitialised in some batches.
  int32_t reference_ = 0;
  bool made_ = false;
};

// The most samples a curve's table holds: more would not fit a node's block
// in the node data stream.
constexpr double kMaxCurveSamples = 1 << 24;

struct BezierPoint {
  double x, y, inX, inY, outX, outY;
};

BezierPoint bezierPoint(const std::vector<float>& p, size_t i) {
  const float* f = p.data() + 6 * i;
  return {f[0], f[1], f[2], f[3], f[4], f[5]};
}

// A point without a type entry has tangents that do not count.
bool bezierTyped(const std::vector<int32_t>& types, size_t i) { return i < types.size() && types[i] != 0; }

// `k` is the segment search's start, kept between calls of rising `x` so
// that a table costs one pass over the points.
double bezierValue(const std::vector<float>& points, const std::vector<int32_t>& types, size_t n, double xmin,
                   double xmax, double x, size_t& k) {
  if (x < xmin + 1e-6) return bezierPoint(points, 0).y;
  if (x > xmax - 1e-6) return bezierPoint(points, n - 1).y;
  while (k < n && bezierPoint(points, k).x < x) ++k;
  if (k == n) return bezierPoint(points, n - 1).y;
  const BezierPoint p0 = bezierPoint(points, k - 1);
  const BezierPoint p1 = bezierPoint(points, k);
  const double c1x = bezierTyped(types, k - 1) ? p0.x + p0.outX : p0.x;
  const double c1y = bezierTyped(types, k - 1) ? p0.y + p0.outY : p0.y;
  const double c2x = bezierTyped(types, k) ? p1.x + p1.inX : p1.x;
  const double c2y = bezierTyped(types, k) ? p1.y + p1.inY : p1.y;
  const auto cubic = [](double start, double c1, double c2, double end, double t) {
    const double c = 3 * (c1 - start);
    const double b = 3 * (c2 - c1) - c;
    const double a = end - start - c - b;
    return ((a * t + b) * t + c) * t + start;
  };
  double lo = 0;
  double hi = 1;
  double mid = 0.5;
  do {
    mid = 0.5 * (lo + hi);
    if (x > cubic(p0.x, c1x, c2x, p1.x, mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  } while (0.5 * (hi - lo) >= 1e-6);
  return cubic(p0.y, c1y, c2y, p1.y, mid);
}

void bezierCurvePrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                        ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  const std::vector<float>& points = inputOf(node, "points").listFloats;
  const std::vector<int32_t>& types = inputOf(node, "types").ints;
  const size_t n = points.size() / 6;
  double xmin = 0;
  double xmax = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = points[6 * i];
    xmin = i == 0 ? x : std::min(xmin, x);
    xmax = i == 0 ? x : std::max(xmax, x);
  }
  const double range = xmax - xmin;
  double samples = 0;
  if (range >= 1e-9) {
    samples = 3.0 * listInt(node, "num_bezier_points");
    if (range > 1) samples = std::trunc(static_cast<float>(samples) * std::min(range, 50.0));
  }
  if (samples > kMaxCurveSamples) {
    setListValues(inputOf(node, "precomputed"), std::vector<float>{});
    warnTableNotMade(node, "precomputed");
  } else if (samples > 0) {
    const auto m = static_cast<int32_t>(samples);
    std::vector<float> table(static_cast<size_t>(m));
    size_t segment = 1;
    for (int32_t i = 0; i < m; ++i) {
      const double t = m > 1 ? static_cast<double>(i) / (m - 1) : 0.0;
      table[static_cast<size_t>(i)] =
          static_cast<float>(bezierValue(points, types, n, xmin, xmax, t * range + xmin, segment));
    }
    setListValues(inputOf(node, "precomputed"), std::move(table));
  }
  listFloat(node, "minx") = static_cast<float>(xmin);
  listFloat(node, "maxx") = static_cast<float>(xmax);
  listInt(node, "numPoints") = static_cast<int32_t>(n);
}

// The noise band of a gradient: its ends in order, the frequency and the
// width of its soft edge.
void orderNoiseBand(ShadingNode& node, const char* lowName, const char* highName) {
  float& low = listFloat(node, lowName);
  float& high = listFloat(node, highName);
  if (low > high) std::swap(low, high);
  const float size = listFloat(node, "noise_size");
  listFloat(node, "noise_size_final") = size != 0 ? 20.0f / size : 0.0f;
  listFloat(node, "noise_smooth_final") = (high - low) * 0.5f * listFloat(node, "noise_smooth");
}

void gradientPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                     ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  orderNoiseBand(node, "noise_low", "noise_high");
}

void gradRampPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                     ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  orderNoiseBand(node, "noise_treshold_low", "noise_treshold_high");
  ShadingNodeInput& positions = inputOf(node, "positions");
  ShadingNodeInput& colors = inputOf(node, "colors");
  ShadingNodeInput& interpolation = inputOf(node, "interpolation");
  const size_t m = std::min(positions.listFloats.size(), colors.items.size());
  struct Key {
    float key;
    ShadingTextureItem color;
    int32_t interpolation;
  };
  std::vector<Key> keys;
  const std::vector<int32_t>& modes = interpolation.ints;
  for (size_t i = 0; i < m; ++i) {
    const int32_t mode = modes.empty() ? 1 : modes.size() < m ? modes[0] : modes[i];
    keys.push_back({positions.listFloats[i], colors.items[i], mode});
  }
  sortByKey(keys);
  std::vector<float> sortedPositions;
  std::vector<ShadingTextureItem> sortedColors;
  std::vector<int32_t> sortedModes;
  for (const Key& k : keys) {
    sortedPositions.push_back(k.key);
    sortedColors.push_back(k.color);
    sortedModes.push_back(k.interpolation);
  }
  setListValues(positions, std::move(sortedPositions));
  setListValues(colors, std::move(sortedColors));
  setListValues(interpolation, std::move(sortedModes));
}

// A sorted or kept copy of a curve of texture keys; true when a node feeds
// one of its positions.
struct TextureKey {
  float key;
  ShadingTextureItem position;
  ShadingTextureItem value;
  int32_t type = 0;
};

bool readTextureKeys(const ShadingGraph& graph, const ShadingNodeInput& positions, const ShadingNodeInput& values,
                     size_t m, std::vector<TextureKey>& keys) {
  bool textured = false;
  for (size_t i = 0; i < m; ++i) {
    const std::optional<float> key = itemConstant(graph, positions.items[i]);
    textured = textured || !key;
    keys.push_back({key.value_or(0.0f), positions.items[i], values.items[i], 0});
  }
  return textured;
}

// The curve's lists rewritten from its records, the types too when given.
void writeTextureKeys(const std::vector<TextureKey>& keys, ShadingNodeInput& positions, ShadingNodeInput& values,
                      ShadingNodeInput* types) {
  std::vector<ShadingTextureItem> sortedPositions;
  std::vector<ShadingTextureItem> sortedValues;
  std::vector<int32_t> sortedTypes;
  for (const TextureKey& k : keys) {
    sortedPositions.push_back(k.position);
    sortedValues.push_back(k.value);
    sortedTypes.push_back(k.type);
  }
  setListValues(positions, std::move(sortedPositions));
  setListValues(values, std::move(sortedValues));
  if (types) setListValues(*types, std::move(sortedTypes));
}

void rampPrepare(ShadingGraph& graph, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                 ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  ShadingNodeInput& positions = inputOf(node, "positions");
  ShadingNodeInput& colors = inputOf(node, "colors");
  const size_t m = std::min(positions.items.size(), colors.items.size());
  std::vector<TextureKey> keys;
  const bool textured = readTextureKeys(graph, positions, colors, m, keys);
  if (listInt(node, "type") != 7 && !textured) sortByKey(keys);
  writeTextureKeys(keys, positions, colors, nullptr);
  listInt(node, "has_textured_positions") = textured;

  static constexpr std::pair<const char*, float> kModulations[] = {
      {"noise_amount", 2.0f},           {"noise_frequency", 15.0f},           {"hue_noise_amount", 720.0f},
      {"hue_noise_frequency", 15.0f},   {"saturation_noise_amount", 2.0f},    {"saturation_noise_frequency", 15.0f},
      {"value_noise_amount", 2.0f},     {"value_noise_frequency", 15.0f}};
  for (const auto& [name, factor] : kModulations) {
    listFloat(node, (std::string(name) + "_mod").c_str()) = listFloat(node, name) * factor;
  }
  listInt(node, "do_hsv_noise") = listFloat(node, "hue_noise_amount_mod") != 0 ||
                                  listFloat(node, "saturation_noise_amount_mod") != 0 ||
                                  listFloat(node, "value_noise_amount_mod") != 0;
}

// Eight curves of positions, values and types; a curve is sorted only while
// no position so far, in it or an earlier curve, is fed by a node.
void remapPrepare(ShadingGraph& graph, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                  ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  static constexpr std::array<std::array<const char*, 3>, 8> kCurves = {{
      {"float_positions", "float_values", "float_types"},
      {"color_positions", "color_colors", "color_types"},
      {"red_positions", "red_values", "red_types"},
      {"green_positions", "green_values", "green_types"},
      {"blue_positions", "blue_values", "blue_types"},
      {"hue_positions", "hue_values", "hue_types"},
      {"saturation_positions", "saturation_values", "saturation_types"},
      {"value_positions", "value_values", "value_types"},
  }};
  bool textured = false;
  for (const auto& [positionsName, valuesName, typesName] : kCurves) {
    ShadingNodeInput& positions = inputOf(node, positionsName);
    ShadingNodeInput& values = inputOf(node, valuesName);
    ShadingNodeInput& types = inputOf(node, typesName);
    const size_t m = std::min({positions.items.size(), values.items.size(), types.ints.size()});
    std::vector<TextureKey> keys;
    textured = readTextureKeys(graph, positions, values, m, keys) || textured;
    for (size_t i = 0; i < m; ++i) keys[i].type = types.ints[i];
    if (!textured) sortByKey(keys);
    writeTextureKeys(keys, positions, values, &types);
  }
  listInt(node, "has_textured_positions") = textured;
}

void layeredMaxPrepare(ShadingGraph& graph, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                       ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  ShadingNodeInput& textures = inputOf(node, "textures");
  ShadingNodeInput& masks = inputOf(node, "masks");
  ShadingNodeInput& modes = inputOf(node, "blend_modes");
  ShadingNodeInput& opacities = inputOf(node, "opacities");
  const auto isSet = [](const ShadingTextureItem& item) { return item.isSet; };
  const size_t setTextures = static_cast<size_t>(std::count_if(textures.items.begin(), textures.items.end(), isSet));
  const bool clean =
      setTextures == textures.items.size() && std::all_of(masks.items.begin(), masks.items.end(), isSet) &&
      masks.items.size() <= setTextures && modes.ints.size() >= textures.items.size() &&
      opacities.listFloats.size() >= textures.items.size() &&
      std::all_of(opacities.listFloats.begin(), opacities.listFloats.end(), [](float o) { return o >= 0 && o <= 1; });
  if (clean) return;
  SharedConstant white(graph, {1, 1, 1, 1});
  std::vector<ShadingTextureItem> keptTextures;
  std::vector<ShadingTextureItem> keptMasks;
  std::vector<int32_t> keptModes;
  std::vector<float> keptOpacities;
  for (size_t k = 0; k < textures.items.size(); ++k) {
    if (!textures.items[k].isSet) continue;
    keptTextures.push_back(textures.items[k]);
    if (k < masks.items.size()) {
      ShadingTextureItem mask = masks.items[k];
      if (!mask.isSet) mask.source = white.reference();
      keptMasks.push_back(mask);
    }
    keptModes.push_back(k < modes.ints.size() ? modes.ints[k] : 1);
    // NaN clamps to 1: it is no opacity.
    const float opacity = k < opacities.listFloats.size() ? opacities.listFloats[k] : 1.0f;
    keptOpacities.push_back(std::isnan(opacity) ? 1.0f : std::clamp(opacity, 0.0f, 1.0f));
  }
  setListValues(textures, std::move(keptTextures));
  setListValues(masks, std::move(keptMasks));
  setListValues(modes, std::move(keptModes));
  setListValues(opacities, std::move(keptOpacities));
}

void layeredPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                    ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  ShadingNodeInput& textures = inputOf(node, "textures");
  ShadingNodeInput& modes = inputOf(node, "blend_modes");
  const bool unset = std::any_of(textures.items.begin(), textures.items.end(),
                                 [](const ShadingTextureItem& item) { return !item.isSet; });
  if (!unset && (textures.items.empty() || modes.ints.size() >= textures.items.size())) return;
  std::vector<ShadingTextureItem> keptTextures;
  std::vector<int32_t> keptModes;
  for (size_t k = 0; k < textures.items.size(); ++k) {
    if (!textures.items[k].isSet) continue;
    keptTextures.push_back(textures.items[k]);
    keptModes.push_back(k < modes.ints.size() ? modes.ints[k] : 1);
  }
  setListValues(textures, std::move(keptTextures));
  setListValues(modes, std::move(keptModes));
}

void multiPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& flagsOut,
                  ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  ShadingNodeInput& ids = inputOf(node, "ids_list");
  ShadingNodeInput& textures = inputOf(node, "textures_list");
  const size_t m = std::min(ids.ints.size(), textures.items.size());
  struct Key {
    float key;
    int32_t id;
    ShadingTextureItem texture;
  };
  std::vector<Key> keys;
  for (size_t i = 0; i < m; ++i) keys.push_back({static_cast<float>(ids.ints[i]), ids.ints[i], textures.items[i]});
  sortByKey(keys);
  std::vector<int32_t> sortedIds;
  std::vector<ShadingTextureItem> sortedTextures;
  for (const Key& k : keys) {
    sortedIds.push_back(k.id);
    sortedTextures.push_back(k.texture);
  }
  setListValues(ids, std::move(sortedIds));
  setListValues(textures, std::move(sortedTextures));

  int32_t& mode = listInt(node, "mode");
  int32_t& randomMode = listInt(node, "random_mode");
  if (mode >= 2 && mode <= 11) {
    randomMode = 1 << (mode - 2);
    mode = 12;
  }
  const int32_t f = randomMode;
  if (mode == 0 || (f & 0x20) != 0) flagsOut |= kNeedsRandomA;
  if (mode == 1 || (f & 0x25D) != 0) flagsOut |= kNeedsRandomB;
  if ((f & 0x80) != 0) flagsOut |= kNeedsRandomC;
}

// The most weighted choices a multi-texture's table holds.
constexpr int64_t kMaxChoices = 1 << 24;

void multiXPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& flagsOut,
                   ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  const ShadingNodeInput& textures = inputOf(node, "textures_list");
  const std::vector<int32_t>& probabilities = inputOf(node, "probs_list").ints;
  const size_t n = std::min(textures.items.size(), probabilities.size());
  int64_t total = 0;
  for (size_t j = 0; j < n; ++j) total += std::max(probabilities[j], 0);
  std::vector<int32_t> choices;
  if (total > kMaxChoices) {
    warnTableNotMade(node, "texProbList");
  } else {
    for (size_t j = 0; j < n; ++j) {
      if (probabilities[j] > 0) {
        choices.insert(choices.end(), static_cast<size_t>(probabilities[j]), static_cast<int32_t>(j));
      }
    }
  }
  setListValues(inputOf(node, "texProbList"), std::move(choices));
  const int32_t by = listInt(node, "rnd_by");
  if (by == 0) flagsOut |= kNeedsRandomA;
  if (by == 1) flagsOut |= kNeedsRandomB;
  listFloat(node, "occ_gamma_mod") = 1.0f - listFloat(node, "occ_gamma") / 100.0f;
  listFloat(node, "occ_hue_mod") = listFloat(node, "occ_hue") / 100.0f;
  listFloat(node, "occ_sat_mod") = listFloat(node, "occ_sat") / 100.0f;
}

void forestColorPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t& flagsOut,
                        ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  const size_t n = inputOf(node, "maps_list").items.size();
  const std::vector<float>& probabilities = inputOf(node, "probabilities_list").listFloats;
  if (n > 0 && probabilities.size() == n) {
    std::vector<float> cdf;
    double running = 0;
    for (float p : probabilities) {
      running += p;
      cdf.push_back(static_cast<float>(running));
    }
    const auto total = static_cast<float>(running);
    for (size_t i = 0; i < n; ++i) {
      cdf[i] = total == 0 ? static_cast<float>(i + 1) / static_cast<float>(n) : cdf[i] / total;
    }
    // The inverse: the map of each of n equal steps of probability.
    std::vector<int32_t> inverse;
    for (size_t i = 0; i < n; ++i) {
      const float step = static_cast<float>(i) / static_cast<float>(n);
      // The last entry is 1, above every step.
      const auto found = std::find_if(cdf.begin(), cdf.end(), [step](float c) { return !(c < step); });
      inverse.push_back(static_cast<int32_t>(found - cdf.begin()));
    }
    setListValues(inputOf(node, "cdf"), std::move(cdf));
    setListValues(inputOf(node, "g"), std::move(inverse));
  }
  float& tintMin = listFloat(node, "tint_min");
  float& tintMax = listFloat(node, "tint_max");
  if (tintMin > tintMax) std::swap(tintMin, tintMax);
  flagsOut |= kNeedsForestA;
  if (listInt(node, "map_id_mode") == 1) flagsOut |= kNeedsForestB;
  if (listInt(node, "tint_override") != 0 && listFloat(node, "tint_variation") > 0) flagsOut |= kNeedsForestB;
}

void plusMinusAveragePrepare(ShadingGraph& graph, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                             ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  SharedConstant zero(graph, {0, 0, 0, 0});
  for (const char* name : {"input2D", "input3D"}) {
    for (ShadingTextureItem& item : inputOf(node, name).items) {
      if (!item.isSet) item.source = zero.reference();
    }
  }
}

const NamedCallbacks kListCallbacks[] = {
    {"TexBezierCurve", {nullptr, bezierCurvePrepare, nullptr}},
    {"TexGradient", {nullptr, gradientPrepare, nullptr}},
    {"TexGradRamp", {nullptr, gradRampPrepare, nullptr}},
    {"TexRamp", {nullptr, rampPrepare, nullptr}},
    {"TexRemap", {nullptr, remapPrepare, nullptr}},
    {"TexLayeredMax", {nullptr, layeredMaxPrepare, nullptr}},
    {"TexLayered", {nullptr, layeredPrepare, nullptr}},
    {"TexMulti", {nullptr, multiPrepare, nullptr}},
    {"TexMultiX", {nullptr, multiXPrepare, nullptr}},
    {"TexForestColor", {nullptr, forestColorPrepare, nullptr}},
    {"TexPlusMinusAverage", {nullptr, plusMinusAveragePrepare, nullptr}},
};

}  // namespace

std::span<const NamedCallbacks> listPrepareCallbacks() { return kListCallbacks; }

}  // namespace kldx

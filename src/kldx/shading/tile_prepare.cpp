// Preparation of tile, cell, smoke and jittered placement textures: the
// random tables they need, drawn from seeds so that they come out the same
// from frame to frame and on every device.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kldx/shading/shading_callback_support.h"
#include "kldx/shading/texture_random.h"
#include "kldx/shading/tile_pattern.h"

namespace kldx {

namespace {

// Bounds the tables: 700 by 700 tiles mean 701 × 701 = 491401 cells, or 15357 words of hole bits.
constexpr int32_t kMaxTileCount = 700;

float tileFloat(ShadingNode& node, const char* name) { return inputOf(node, name).floats[0]; }
float& tileFloatRef(ShadingNode& node, const char* name) { return inputOf(node, name).floats[0]; }
int32_t& tileInt(ShadingNode& node, const char* name) { return inputOf(node, name).intValue; }

// Replaces the whole list. The count is taken before the move, which may leave the vector empty,
// and it counts single floats, not pairs or vectors.
void setTileFloats(ShadingNode& node, const char* name, std::vector<float> values) {
  ShadingNodeInput& input = inputOf(node, name);
  input.count = static_cast<int32_t>(values.size());
  input.listFloats = std::move(values);
}

void setTileInts(ShadingNode& node, const char* name, std::vector<int32_t> values) {
  ShadingNodeInput& input = inputOf(node, name);
  input.count = static_cast<int32_t>(values.size());
  input.ints = std::move(values);
}

// A tile count from a float: truncated toward zero, at most 700; a negative
// or NaN count is 0, so no table is sized from it.
int32_t tileCount(float value) {
  // Written as a negated comparison because a comparison with NaN is false, which sends NaN to 0
  // along with the negative values.
  if (!(value > 0.0f)) return 0;
  // The limit applies before the cast, since converting a float beyond the int range is undefined.
  // 4.9 gives 4, 900 gives 700.
  return static_cast<int32_t>(std::min(value, static_cast<float>(kMaxTileCount)));
}

// Zero, tiny, negative and NaN divisors become 1, which leaves the dividend unchanged.
float tileDivisor(float value) { return value > 1e-6f ? value : 1.0f; }

// One row of overrides for a pattern type. The floats need NaN as their "keep" mark because 0 is a
// real setting; the integers use -1.
struct TilesPreset {
  int32_t patternType;
  float lineShift;  // NaN: left as it is
  int32_t rowModify;
  int32_t perRow;  // -1: left as it is
  float rowChange;
  int32_t columnModify;
  int32_t perColumn;
  float columnChange;
};

constexpr float kKeep = std::numeric_limits<float>::quiet_NaN();
constexpr TilesPreset kTilesPresets[] = {
    {1, 0.0f, 0, -1, kKeep, 0, -1, kKeep},     {2, kKeep, 1, 2, 0.5f, 1, 2, 1.0f},
    {3, 0.0f, 1, 2, 0.5f, 1, 1, 1.0f},         {4, 0.25f, 0, -1, kKeep, 0, -1, kKeep},
    {5, 0.5f, 0, -1, kKeep, 0, -1, kKeep},     {6, 0.0f, 1, 2, 0.5f, 1, 1, 0.5f},
    {7, 0.5f, 1, 2, 0.5f, 1, 1, 0.5f},
};

// Overwrites the node's own inputs with those of its pattern type. A type outside 1 to 7 matches
// no row and keeps what the node had.
void applyTilesPreset(ShadingNode& node) {
  const int32_t type = tileInt(node, "pattern_type");
  for (const TilesPreset& preset : kTilesPresets) {
    if (preset.patternType != type) continue;
    const auto setFloat = [&](const char* name, float value) {
      // NaN compares unequal even to itself, so a test against kKeep with == would never match.
      if (!std::isnan(value)) tileFloatRef(node, name) = value;
    };
    const auto setInt = [&](const char* name, int32_t value) {
      if (value >= 0) tileInt(node, name) = value;
    };
    setFloat("line_shift", preset.lineShift);
    setInt("row_modify", preset.rowModify);
    setInt("per_row", preset.perRow);
    setFloat("row_change", preset.rowChange);
    setInt("column_modify", preset.columnModify);
    setInt("per_column", preset.perColumn);
    setFloat("column_change", preset.columnChange);
  }
}

void texTilesPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                     ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  // For example, a count of 4 with a row change of 0.5 and a line shift of 0.5 gives 4 / 0.5 + 0.5
  // = 8.5, hence 8 columns.
  const int32_t cols = tileCount(tileFloat(node, "horizontal_count") / tileDivisor(tileFloat(node, "row_change")) +
                                 tileFloat(node, "line_shift"));
  const int32_t rows = tileCount(tileFloat(node, "vertical_count") / tileDivisor(tileFloat(node, "column_change")));
  const int32_t holes = tileInt(node, "holes");
  const float shift = tileFloat(node, "random_shift");
  std::vector<int32_t> holeBits;
  std::vector<float> shifts;
  // With neither holes nor a shift both lists stay empty and nothing is drawn.
  if (holes > 0 || std::fabs(shift) > 1e-6f) {
    TextureRandom random(tileInt(node, "random_seed"));
    const auto cells = static_cast<size_t>(rows + 1) * static_cast<size_t>(cols + 1);
    // Rounded up to whole 32-bit words: 33 cells take two.
    if (holes > 0) holeBits.assign((cells + 31) / 32, 0);
    if (std::fabs(shift) > 1e-6f) shifts.assign(static_cast<size_t>(rows + 1), 0.0f);
    for (int32_t j = 0; j <= rows; ++j) {
      for (int32_t k = 0; k <= cols; ++k) {
        // Drawn for each cell even when holes are off, so that the row shifts further on come from
        // the same place in the sequence either way.
        const float value = random.draw();
        // The last cell of a row shares its bit with the first cell of the next, so column 0 is
        // tested in row 0 only. holes acts as a percentage: 25 marks the draws below 0.25.
        if (holes > 0 && (k != 0 || j == 0) && value * 100.0f < static_cast<float>(holes)) {
          // The stride is cols, not cols + 1. With 4 columns, row 0 covers bits 0 to 4 and row 1
          // adds bits 5 to 8.
          const auto bit = static_cast<size_t>(j) * static_cast<size_t>(cols) + static_cast<size_t>(k);
          // The bit is set in unsigned arithmetic so that bit 31 does not run into the sign.
          holeBits[bit / 32] = static_cast<int32_t>(static_cast<uint32_t>(holeBits[bit / 32]) | (1u << (bit % 32)));
        }
      }
      // One more draw closes each row, used or not, so switching the shift on or off leaves the
      // holes where they are.
      const float value = random.draw();
      if (!shifts.empty()) shifts[static_cast<size_t>(j)] = value * shift;
    }
  }
  // These are the highest indices, inclusive, as the loops above run to cols and rows themselves.
  tileInt(node, "max_uindex") = cols;
  tileInt(node, "max_vindex") = rows;
  setTileInts(node, "holesBitmap", std::move(holeBits));
  setTileFloats(node, "randomLineShifts", std::move(shifts));
  applyTilesPreset(node);
  const float horizontalGap = tileFloat(node, "horizontal_gap") * 0.01f;
  tileFloatRef(node, "horizontal_gap_final") = horizontalGap;
  tileFloatRef(node, "vertical_gap_final") = tileFloat(node, "vertical_gap") * 0.01f;
  tileFloatRef(node, "edge_roughness_final") = tileFloat(node, "edge_roughness") * 0.001f;
  tileFloatRef(node, "numwide") = 1.0f / (1.0f / (horizontalGap + tileFloat(node, "horizontal_count")));
}

// The tiles of a herringbone: the direction bits, corner positions and ids
// of its 16 cells.
constexpr int32_t kHerringDirections = 37740;
// 32 numbers, two for each of the 16 cells.
constexpr float kHerringXY[] = {1,   0.5f, 1,   0.5f, 2.5f, 1,   3.5f, 0,    0,    1.5f, 1.5f,
                                2,   2.5f, 1,   4,    1.5f, 0.5f, 3,   1.5f, 2,    3,    2.5f,
                                3,   2.5f, 0.5f, 3,   2,    3.5f, 2,   3.5f, 3.5f, 4};
// One id per cell, from 0 to 4; cells with the same id belong to the same tile.
constexpr int32_t kHerringIds[] = {1, 1, 1, 0, 0, 2, 1, 4, 3, 2, 3, 3, 3, 2, 2, 4};

void berconTilePrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                       ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  // Dividing by 200 turns a percentage into a variation to either side: 40 gives 0.2, and anything
  // from 100 up gives 0.5.
  const float heightVar = std::min(0.5f, tileFloat(node, "tile_height2") / 200.0f);
  const float widthVar = std::min(0.5f, tileFloat(node, "tile_width2") / 200.0f);
  tileFloatRef(node, "tileHeightVar") = heightVar;
  tileFloatRef(node, "tileWidthVar") = widthVar;
  tileFloatRef(node, "edgeHeightVar") = std::min(1.0f, tileFloat(node, "edge_height2") / 100.0f);
  tileFloatRef(node, "edgeWidthVar") = std::min(1.0f, tileFloat(node, "edge_width2") / 100.0f);
  tileFloatRef(node, "randRotRad") = tileFloat(node, "rand_rot") * kRadiansPerDegree;

  const int32_t style = tileInt(node, "tile_style");
  const float width = tileFloat(node, "tile_width");
  if (style == 1) {
    tileFloatRef(node, "tileMaxHeight") = width * 0.5f;
    tileFloatRef(node, "tileMaxWidth") = width;
  } else {
    // The largest tile is the base size plus twice the variation: 0.2 gives 1.4 times the width,
    // and the cap of 0.5 limits it to double.
    tileFloatRef(node, "tileMaxWidth") = (2.0f * widthVar + 1.0f) * width;
    tileFloatRef(node, "tileMaxHeight") = (2.0f * heightVar + 1.0f) * tileFloat(node, "tile_height");
  }

  // Stays empty for style 1 and for styles above 11 or below 0; the lists below then hold only
  // their leading entry.
  TilePattern pattern;
  if (style == 0) {
    pattern.parseText(node.pattern);
  } else if (style >= 2 && style <= 11) {
    // Styles 2 to 11 map to presets 0 to 9.
    pattern.setPreset(style - 2);
  }
  const auto rowCount = static_cast<int32_t>(pattern.rows.size());
  // Entry 0 of each list describes the stack of rows as if it were a row itself: no offset, the
  // total height as width and the row heights as tiles. Row r follows at entry r + 1.
  std::vector<float> offsets{0.0f};
  std::vector<float> widths{pattern.totalHeight};
  std::vector<float> tiles = pattern.rowHeights;
  // Inclusive index pairs into the tile list. The preset "0, 1, 1 / 0.5, 1, 1" gives 0,1 for the
  // two heights, then 2,2 and 3,3; an empty pattern gives 0,-1.
  std::vector<int32_t> firstAndLast{0, rowCount - 1};
  for (const TilePattern::Row& row : pattern.rows) {
    offsets.push_back(row.shift);
    widths.push_back(row.width);
    // Taken before the insert, so it is the index of the row's first tile.
    const auto first = static_cast<int32_t>(tiles.size());
    tiles.insert(tiles.end(), row.tileWidths.begin(), row.tileWidths.end());
    firstAndLast.insert(firstAndLast.end(), {first, static_cast<int32_t>(tiles.size()) - 1});
  }
  setTileFloats(node, "rows_offset", std::move(offsets));
  setTileFloats(node, "rows_totalWidth", std::move(widths));
  setTileFloats(node, "rows_tiles", std::move(tiles));
  setTileInts(node, "rows_firstAndLastTileIdx", std::move(firstAndLast));
  tileInt(node, "pat_herring_dir") = kHerringDirections;
  setTileFloats(node, "pat_herring_xy", {std::begin(kHerringXY), std::end(kHerringXY)});
  setTileInts(node, "pat_herring_id", {std::begin(kHerringIds), std::end(kHerringIds)});
}

void cellularPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                     ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  tileFloatRef(node, "scale_step") = 2.0f - tileFloat(node, "fractal_roughness");
  // The cumulative Poisson distribution of the feature points per cell.
  const double lambda = std::max(static_cast<double>(tileFloat(node, "density")), 0.05);
  std::vector<float> probabilities;
  double sum = 0;
  double factorial = 1;
  for (int32_t k = 0; k < 10; ++k) {
    if (k > 0) factorial *= k;
    // Each term equals lambda^k · e^-lambda / k!. With density 1 the running sums begin 0.368,
    // 0.736, 0.920.
    sum += 1.0 / ((1.0 / std::pow(lambda, k)) * std::exp(lambda) * factorial);
    probabilities.push_back(static_cast<float>(sum));
  }
  // An eleventh entry of exactly 1 closes the table, because ten terms sum to less than the full
  // distribution.
  probabilities.push_back(1.0f);
  setTileFloats(node, "probabilities", std::move(probabilities));
  const float size = tileFloat(node, "size");
  const float spread = tileFloat(node, "spread");
  // Sizes down to 1e-9 are inverted as they are; smaller ones, zero and negatives all take 1e9,
  // the value reached at that limit.
  tileFloatRef(node, "size_rcp") = size > 1e-9f ? 1.0f / size : 1e9f;
  tileFloatRef(node, "spread_rcp") = spread > 0.0f ? 1.0f / spread : 10.0f;
}

constexpr int32_t kMaxSmokeIterations = 19;

void smokePrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                  ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  int32_t& iterations = tileInt(node, "iterations");
  // iterations is a reference, so the cap is written back to the node and matches the length of
  // the table.
  iterations = std::min(iterations, kMaxSmokeIterations);
  float& size = tileFloatRef(node, "size");
  if (size == 0.0f) size = 1.0f;
  // Without iterations the one vector stays zero.
  std::vector<float> vectors(static_cast<size_t>(3 * std::max(iterations, 1)), 0.0f);
  // The fixed seed makes the vectors the same for each smoke texture; more iterations only append
  // to them.
  TextureRandom random(1);
  for (int32_t i = 0; i < iterations; ++i) {
    const float a = random.draw();
    const float b = random.draw();
    const float c = random.draw();
    const auto v = static_cast<size_t>(3 * i);
    // The three draws are stored in reverse, the last one first, each mapped from [0, 1) to [-1,
    // 1). Reordering the draws or the stores would change the table.
    vectors[v] = 2.0f * c - 1.0f;
    vectors[v + 1] = 2.0f * b - 1.0f;
    vectors[v + 2] = 2.0f * a - 1.0f;
  }
  ShadingNodeInput& vel = inputOf(node, "vel");
  // Counts vectors of three floats, unlike setTileFloats, which would store three times as much.
  vel.count = static_cast<int32_t>(vectors.size() / 3);
  vel.listFloats = std::move(vectors);
}

void mappedTextureInit(ShadingGraph&, ShadingNode& node) {
  tileInt(node, "tile") = 0;
  tileInt(node, "wrap") = 1;
  tileInt(node, "placement_type") = 0;
  tileInt(node, "uv_noise_on") = 0;
}

// Where the jitter moves each of 8 × 8 neighbouring bitmap tiles.
void mappedTexturePrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                          ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  const float jitter = tileFloat(node, "jitter");
  std::vector<float> cache;
  // Any other placement, or no jitter, stores an empty list and so clears one left from an earlier
  // preparation.
  if (tileInt(node, "placement_type") == 2 && jitter != 0.0f) {
    const float theta = -0.40142572f;
    // theta is a float, so the cosine is computed in single precision and then widened. Making it
    // a double would shift the seeds below.
    const double cosTheta = std::cos(theta);
    const double sinTheta = std::sin(theta);
    // The room left beside a bitmap of width w in a unit tile: w = 0.75 leaves 0.25, so a jitter
    // of 0.5 moves it by less than 0.125.
    const float freeU = 1.0f - tileFloat(node, "w");
    const float freeV = 1.0f - tileFloat(node, "h");
    for (int32_t t = -4; t < 4; ++t) {
      for (int32_t i = -4; i < 4; ++i) {
        const double along = t * cosTheta - i * sinTheta;
        // Subtracting the floor gives a fraction from 0 up also for negative positions: -0.3
        // becomes 0.7.
        const double x = along - std::floor(along);
        const auto scaled = static_cast<int64_t>(std::floor(std::sin(x * 227.0 * 3.1415927410125732) * 16777215.0));
        // Each cell gets its own generator, seeded from its position alone. The mask keeps the low
        // 24 bits, which also makes a negative value a positive seed: -1 becomes 16777215.
        TextureRandom random(scaled & 0xFFFFFF);
        const float first = random.draw();
        const float second = random.draw();
        // Two floats per cell, u then v, so cell (t, i) starts at 2 · ((t + 4) · 8 + i + 4) and
        // the list holds 128.
        cache.push_back(first * freeU * jitter);
        cache.push_back(second * freeV * jitter);
      }
    }
  }
  setTileFloats(node, "jitter_cache", std::move(cache));
}

// The first slot is the init callback, used by MappedTexture only, and the second prepares the
// node.
const NamedCallbacks kTileCallbacks[] = {
    {"TexTiles", {nullptr, texTilesPrepare, nullptr}},
    {"TexBerconTile", {nullptr, berconTilePrepare, nullptr}},
    {"TexCellular", {nullptr, cellularPrepare, nullptr}},
    {"TexSmoke", {nullptr, smokePrepare, nullptr}},
    {"MappedTexture", {mappedTextureInit, mappedTexturePrepare, nullptr}},
};

}  // namespace

// The span refers to a static array, so it stays valid for the whole run.
std::span<const NamedCallbacks> tilePrepareCallbacks() { return kTileCallbacks; }

}  // namespace kldx

/*
 * Checks the values and tables that nodes work out from their inputs before evaluation, along with
 * the random sequence and the tile pattern parser they build on. A test sets raw inputs by name,
 * calls prepare(), and reads derived inputs back from the same node. Some derived values are
 * written over the inputs they came from, so a test that prepares a node twice may have to set
 * them again. Random tables must come out identical on each prepare() with the same inputs.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "graph_builder.h"
#include "kldx/shading/texture_random.h"
#include "kldx/shading/tile_pattern.h"

namespace {

using kldx::ShadingNode;

// Two generators of one seed run in step, and a third with another seed must part from them at
// some point.
TEST(TextureRandom, SeededSequencesRepeatAndStayBelowOne) {
  kldx::TextureRandom a(1);
  kldx::TextureRandom b(1);
  kldx::TextureRandom other(2);
  double sum = 0;
  bool differs = false;
  const int32_t draws = 10000;
  for (int32_t i = 0; i < draws; ++i) {
    const float value = a.draw();
    ASSERT_EQ(value, b.draw());
    // Once a difference is found, the short circuit stops drawing from the third generator.
    differs = differs || value != other.draw();
    ASSERT_GE(value, 0.0f);
    ASSERT_LT(value, 1.0f);
    // The state has to stay within 48 bits after each draw.
    ASSERT_LT(a.state(), uint64_t{1} << 48);
    sum += value;
  }
  EXPECT_TRUE(differs);
  // The mean of 10000 even draws strays by about 0.003, so 0.02 leaves ample room.
  EXPECT_NEAR(sum / draws, 0.5, 0.02);
}

// Rows are separated by slashes and hold a shift, a height and then tile widths. The first row
// here has shift 0, height 2 and widths 1 and 2, so it is 3 wide; with the second row's height of
// 1 the total height is 3.
TEST(TilePattern, RowsOfShiftHeightAndWidths) {
  kldx::TilePattern pattern;
  ASSERT_TRUE(pattern.parseText("0, 2, 1, 2 /  0.5,1,3 //"));
  ASSERT_EQ(pattern.rows.size(), 2u);
  EXPECT_EQ(pattern.rowHeights, (std::vector<float>{2, 1}));
  EXPECT_EQ(pattern.rows[1].shift, 0.5f);
  EXPECT_EQ(pattern.rows[0].tileWidths, (std::vector<float>{1, 2}));
  EXPECT_EQ(pattern.rows[0].width, 3.0f);
  EXPECT_EQ(pattern.totalHeight, 3.0f);

  // A short row ends the pattern; a field without a number reads as 0.
  ASSERT_TRUE(pattern.parseText("x, 1, 4 / 1, 1 / 0, 1, 5"));
  // The second row has no tile width, so it ends the pattern and the complete third row is
  // dropped.
  ASSERT_EQ(pattern.rows.size(), 1u);
  EXPECT_EQ(pattern.rows[0].shift, 0.0f);
  EXPECT_EQ(pattern.rows[0].width, 4.0f);

  // The pattern still holds a row from the parse before, so this also shows that a failed parse
  // clears the old result.
  for (const char* empty : {"", " / ,, /", "1, 2"}) {
    EXPECT_FALSE(pattern.parseText(empty)) << empty;
    EXPECT_TRUE(pattern.rows.empty());
    EXPECT_EQ(pattern.totalHeight, 0.0f);
  }
  pattern.setPreset(2);
  EXPECT_EQ(pattern.rows.size(), 5u);
  EXPECT_EQ(pattern.rows[0].tileWidths, (std::vector<float>{1, 0.5f}));
  EXPECT_EQ(pattern.rows[4].shift, -0.5f);
  // A number without a preset clears the pattern in the same way.
  pattern.setPreset(10);
  EXPECT_TRUE(pattern.rows.empty());
}

// The accessors take inputs by name from the node: floats[0] for a single value, listFloats and
// ints for tables. The list accessors return references into the node, so copy a table before
// calling prepare() again. The members are built in order, each from the one before.
class TilePrepare : public ::testing::Test {
 protected:
  kldx::ShadingNodeInput& in(ShadingNode& node, const char* name) { return make.input(node, name); }
  float f(ShadingNode& node, const char* name) { return in(node, name).floats[0]; }
  int32_t n(ShadingNode& node, const char* name) { return in(node, name).intValue; }
  const std::vector<float>& floats(ShadingNode& node, const char* name) { return in(node, name).listFloats; }
  const std::vector<int32_t>& ints(ShadingNode& node, const char* name) { return in(node, name).ints; }

  kldx::ShadingGraphManager manager;
  kldx::ShadingGraph* graph = manager.createGraph();
  kldx_test::GraphBuilder make{*graph};
};

TEST_F(TilePrepare, PatternedTileRowTables) {
  // Each table starts with an entry for the pattern as a whole, followed by one per row. For the
  // second case totals are height 3, then widths 3 and 3; tiles are the heights 2, 1, then widths
  // 1, 2 and 3; the index pairs 0-1, 2-3 and 4-4 mark those stretches. Without rows the pair is 0
  // and -1, an empty range.
  struct Case {
    int32_t style;
    const char* text;
    std::vector<float> offsets, totals, tiles;
    std::vector<int32_t> firstAndLast;
  };
  const Case cases[] = {
      {3, "", {0, 0, 0.5f}, {2, 1, 1}, {1, 1, 1, 1}, {0, 1, 2, 2, 3, 3}},
      {0, "0, 2, 1, 2 / 0.5, 1, 3", {0, 0, 0.5f}, {3, 3, 3}, {2, 1, 1, 2, 3}, {0, 1, 2, 3, 4, 4}},
      {0, "nonsense", {0}, {0}, {}, {0, -1}},
      {1, "0, 1, 1", {0}, {0}, {}, {0, -1}},
      {12, "", {0}, {0}, {}, {0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    ShadingNode& node = make.node("TexBerconTile", true);
    in(node, "tile_style").intValue = c.style;
    node.pattern = c.text;
    node.prepare(0.0f);
    EXPECT_EQ(floats(node, "rows_offset"), c.offsets);
    EXPECT_EQ(floats(node, "rows_totalWidth"), c.totals);
    EXPECT_EQ(floats(node, "rows_tiles"), c.tiles);
    EXPECT_EQ(ints(node, "rows_firstAndLastTileIdx"), c.firstAndLast);
    EXPECT_EQ(in(node, "rows_tiles").count, static_cast<int32_t>(c.tiles.size()));
    // These tables do not depend on the style and are filled even when the pattern has no rows.
    EXPECT_EQ(n(node, "pat_herring_dir"), 37740);
    EXPECT_EQ(floats(node, "pat_herring_xy").size(), 32u);
    EXPECT_EQ(ints(node, "pat_herring_id").size(), 16u);
    EXPECT_EQ(ints(node, "pat_herring_id")[7], 4);
  }
}

// Percentages are limited to 100, and the size variations are halved: 50 gives 0.25, 300 gives
// 0.5. The edge variation is not halved, so 250 gives 1.
TEST_F(TilePrepare, PatternedTileVariationsAndSizes) {
  ShadingNode& node = make.node("TexBerconTile", true);
  in(node, "tile_style").intValue = 2;
  in(node, "tile_width").floats[0] = 2;
  in(node, "tile_height").floats[0] = 1;
  in(node, "tile_width2").floats[0] = 50;
  in(node, "tile_height2").floats[0] = 300;
  in(node, "edge_width2").floats[0] = 250;
  in(node, "rand_rot").floats[0] = 90;
  node.prepare(0.0f);
  EXPECT_EQ(f(node, "tileWidthVar"), 0.25f);
  EXPECT_EQ(f(node, "tileHeightVar"), 0.5f);
  EXPECT_EQ(f(node, "edgeWidthVar"), 1.0f);
  EXPECT_FLOAT_EQ(f(node, "randRotRad"), static_cast<float>(M_PI / 2));
  // The largest tile is the size times one plus twice its variation: 2 * 1.5 = 3 wide and 1 * 2 =
  // 2 high.
  EXPECT_EQ(f(node, "tileMaxWidth"), 3.0f);
  EXPECT_EQ(f(node, "tileMaxHeight"), 2.0f);
  // This style takes no size variation, so the largest tile is the plain size.
  in(node, "tile_style").intValue = 1;
  node.prepare(0.0f);
  EXPECT_EQ(f(node, "tileMaxWidth"), 2.0f);
  EXPECT_EQ(f(node, "tileMaxHeight"), 1.0f);
}

TEST_F(TilePrepare, TileCountsHolesAndShifts) {
  struct Case {
    float horizontal, vertical, rowChange, lineShift;
    int32_t cols, rows;
  };
  // Columns are the horizontal count divided by the row change: 4 / 0.5 = 8. Counts stop at 700,
  // and a negative or NaN count becomes 0.
  for (const Case& c : {Case{4, 3, 1, 0.5f, 4, 3}, Case{4, 3, 0.5f, 0, 8, 3}, Case{1000, 2000, 0, 0, 700, 700},
                        Case{-5, NAN, 1, 0, 0, 0}}) {
    ShadingNode& node = make.node("TexTiles", true);
    in(node, "horizontal_count").floats[0] = c.horizontal;
    in(node, "vertical_count").floats[0] = c.vertical;
    in(node, "row_change").floats[0] = c.rowChange;
    in(node, "line_shift").floats[0] = c.lineShift;
    node.prepare(0.0f);
    EXPECT_EQ(n(node, "max_uindex"), c.cols) << c.horizontal;
    EXPECT_EQ(n(node, "max_vindex"), c.rows) << c.vertical;
    // No holes and no shift: no tables.
    EXPECT_TRUE(ints(node, "holesBitmap").empty());
    // The first case has a line_shift of 0.5 and still gets no table; that takes a random_shift.
    EXPECT_TRUE(floats(node, "randomLineShifts").empty());
  }

  // Every hole chance at 100: all bits but the first column of later rows,
  // which alias the end of the row before.
  ShadingNode& full = make.node("TexTiles", true);
  in(full, "horizontal_count").floats[0] = 3;
  in(full, "vertical_count").floats[0] = 2;
  in(full, "holes").intValue = 100;
  full.prepare(0.0f);
  // Rows 0 to 2 and columns 0 to 3 are stored at row * 3 + column, so the highest bit is 2 * 3 + 3
  // = 9 and ten bits are set.
  EXPECT_EQ(ints(full, "holesBitmap"), std::vector<int32_t>{0x3FF});

  ShadingNode& some = make.node("TexTiles", true);
  in(some, "horizontal_count").floats[0] = 40;
  in(some, "vertical_count").floats[0] = 40;
  in(some, "holes").intValue = 30;
  in(some, "random_shift").floats[0] = 2;
  in(some, "random_seed").intValue = 9;
  some.prepare(0.0f);
  // Copies, because the second prepare() below writes to the node's own tables.
  const std::vector<int32_t> bits = ints(some, "holesBitmap");
  const std::vector<float> shifts = floats(some, "randomLineShifts");
  // One bit for each of 41 by 41 places, rounded up to whole words: 53.
  ASSERT_EQ(bits.size(), (41u * 41u + 31) / 32);
  ASSERT_EQ(shifts.size(), 41u);
  int32_t set = 0;
  for (int32_t word : bits) set += std::popcount(static_cast<uint32_t>(word));
  // The share of set bits must come near the chance of 30 in 100.
  EXPECT_NEAR(set / (40.0 * 41.0), 0.3, 0.05);
  for (float shift : shifts) {
    EXPECT_GE(shift, 0.0f);
    EXPECT_LT(shift, 2.0f);
  }
  some.prepare(0.0f);
  EXPECT_EQ(ints(some, "holesBitmap"), bits);
  EXPECT_EQ(floats(some, "randomLineShifts"), shifts);
}

// A preset replaces the row and column settings, per_row 5 becoming 2, but leaves the line shift
// alone.
TEST_F(TilePrepare, TilePresetsAndGaps) {
  ShadingNode& node = make.node("TexTiles", true);
  in(node, "pattern_type").intValue = 2;
  in(node, "line_shift").floats[0] = 0.3f;
  in(node, "per_row").intValue = 5;
  in(node, "horizontal_count").floats[0] = 4;
  in(node, "row_change").floats[0] = 2;
  in(node, "horizontal_gap").floats[0] = 5;
  in(node, "edge_roughness").floats[0] = 2;
  node.prepare(0.0f);
  // The count uses the inputs as they came.
  EXPECT_EQ(n(node, "max_uindex"), 2);
  EXPECT_EQ(f(node, "line_shift"), 0.3f);
  EXPECT_EQ(n(node, "row_modify"), 1);
  EXPECT_EQ(n(node, "per_row"), 2);
  EXPECT_EQ(f(node, "row_change"), 0.5f);
  EXPECT_EQ(n(node, "per_column"), 2);
  EXPECT_EQ(f(node, "column_change"), 1.0f);
  // The gap is divided by 100 and the roughness by 1000; numwide is then the 4 tiles plus the gap
  // of 0.05.
  EXPECT_FLOAT_EQ(f(node, "horizontal_gap_final"), 0.05f);
  EXPECT_FLOAT_EQ(f(node, "edge_roughness_final"), 0.002f);
  EXPECT_FLOAT_EQ(f(node, "numwide"), 4.05f);

  in(node, "pattern_type").intValue = 9;
  // The preset wrote 2 here, so the 5 is set again before checking that this type leaves it alone.
  in(node, "per_row").intValue = 5;
  node.prepare(0.0f);
  EXPECT_EQ(n(node, "per_row"), 5);
}

// Entry k is the Poisson probability of at most k points, with the density as mean. Density 0 is
// raised to 0.05, so the first entry is then e^-0.05, about 0.951.
TEST_F(TilePrepare, CellularPointCountDistribution) {
  for (const float density : {0.0f, 2.0f}) {
    ShadingNode& node = make.node("TexCellular", true);
    in(node, "density").floats[0] = density;
    node.prepare(0.0f);
    const std::vector<float>& p = floats(node, "probabilities");
    ASSERT_EQ(p.size(), 11u);
    const double lambda = std::max(static_cast<double>(density), 0.05);
    double term = std::exp(-lambda);
    double sum = 0;
    for (int32_t k = 0; k < 10; ++k) {
      // Each term follows from the one before, which avoids powers and factorials.
      if (k > 0) term *= lambda / k;
      sum += term;
      EXPECT_NEAR(p[static_cast<size_t>(k)], sum, 1e-6) << density << " " << k;
    }
    // The last entry is exactly 1, not the sum, so a draw below 1 finds a count at the latest
    // here.
    EXPECT_EQ(p[10], 1.0f);
  }
  ShadingNode& node = make.node("TexCellular", true);
  in(node, "fractal_roughness").floats[0] = 0.25f;
  in(node, "size").floats[0] = 4;
  in(node, "spread").floats[0] = -1;
  node.prepare(0.0f);
  EXPECT_NEAR(floats(node, "probabilities")[0], 0.951229f, 1e-6f);
  EXPECT_EQ(f(node, "scale_step"), 1.75f);
  EXPECT_EQ(f(node, "size_rcp"), 0.25f);
  // A negative spread counts as 0.1, which keeps the reciprocal at 10.
  EXPECT_EQ(f(node, "spread_rcp"), 10.0f);
  in(node, "size").floats[0] = 0;
  node.prepare(0.0f);
  // A size of 0 gives a large finite number instead of infinity.
  EXPECT_EQ(f(node, "size_rcp"), 1e9f);
}

// Iterations are limited to 19 and written back; each has a vector of three components, 57 floats
// in all.
TEST_F(TilePrepare, SmokeVelocities) {
  ShadingNode& node = make.node("TexSmoke", true);
  in(node, "iterations").intValue = 25;
  node.prepare(0.0f);
  EXPECT_EQ(n(node, "iterations"), 19);
  EXPECT_EQ(f(node, "size"), 1.0f);
  const std::vector<float> vectors = floats(node, "vel");
  ASSERT_EQ(in(node, "vel").count, 19);
  ASSERT_EQ(vectors.size(), 57u);
  for (float v : vectors) {
    EXPECT_GE(v, -1.0f);
    EXPECT_LT(v, 1.0f);
  }
  // Components in reverse draw order.
  kldx::TextureRandom random(1);
  const float a = random.draw();
  // The middle component's draw is thrown away but must be made, or the next would not be the
  // third.
  random.draw();
  const float c = random.draw();
  EXPECT_EQ(vectors[0], 2 * c - 1);
  EXPECT_EQ(vectors[2], 2 * a - 1);
  node.prepare(0.0f);
  EXPECT_EQ(floats(node, "vel"), vectors);

  ShadingNode& still = make.node("TexSmoke", true);
  in(still, "size").floats[0] = 3;
  still.prepare(0.0f);
  EXPECT_EQ(f(still, "size"), 3.0f);
  // Without iterations the list holds one zero vector rather than nothing.
  EXPECT_EQ(floats(still, "vel"), (std::vector<float>{0, 0, 0}));
}

// The cache exists for placement 2 with some jitter. Its even entries stay below (1 - w) * jitter
// and its odd ones below (1 - h) * jitter: for the second case 0.25 and 0.125.
TEST_F(TilePrepare, JitteredPlacementCache) {
  struct Case {
    int32_t placement;
    float jitter, w, h;
    size_t floats;
    float largest;
  };
  for (const Case& c : {Case{2, 1, 1, 1, 128, 0}, Case{2, 0.5f, 0.5f, 0.75f, 128, 0.25f}, Case{2, 0, 0.5f, 0.5f, 0, 0},
                        Case{1, 1, 0.5f, 0.5f, 0, 0}}) {
    ShadingNode& node = make.node("MappedTexture", true);
    in(node, "placement_type").intValue = c.placement;
    in(node, "jitter").floats[0] = c.jitter;
    in(node, "w").floats[0] = c.w;
    in(node, "h").floats[0] = c.h;
    node.prepare(0.0f);
    const std::vector<float> cache = floats(node, "jitter_cache");
    ASSERT_EQ(cache.size(), c.floats) << c.jitter;
    float largest = 0;
    for (size_t i = 0; i < cache.size(); ++i) {
      EXPECT_GE(cache[i], 0.0f);
      // The small margin lets a 0 pass when w or h is 1 and the bound itself is 0.
      EXPECT_LT(cache[i], i % 2 == 0 ? (1 - c.w) * c.jitter + 1e-7f : (1 - c.h) * c.jitter + 1e-7f);
      largest = std::max(largest, cache[i]);
    }
    if (c.largest > 0) {
      // Guards against a cache of zeros, which would meet the bounds above.
      EXPECT_GT(largest, 0.5f * c.largest);
    }
    node.prepare(0.0f);
    EXPECT_EQ(floats(node, "jitter_cache"), cache);
  }
}

}  // namespace

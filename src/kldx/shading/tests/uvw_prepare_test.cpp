// Preparation of the UVW generators, the tri-planar projection and edge
// detection: derived inputs and the requirement bits finalisation gathers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "graph_builder.h"

namespace {

using kldx::ShadingNode;

// Holds one graph in which the tests build nodes, set raw inputs, prepare the node and read the
// derived inputs back from the same node.
class UVWPrepare : public ::testing::Test {
 protected:
  // The requirement bits of the node's preparation.
  static int32_t prepared(ShadingNode& node) { return node.prepare(0.0f); }

  // Members are initialised in the order they are declared: the graph comes from the manager and
  // the builder refers to the graph, so these three lines cannot be swapped.
  kldx::ShadingGraphManager manager;
  kldx::ShadingGraph* graph = manager.createGraph();
  kldx_test::GraphBuilder make{*graph};
};

TEST_F(UVWPrepare, AnObjectGeneratorsMinimumScaleIsItsShortestColumn) {
  ShadingNode& uvw = make.node("UVWGenObject", true);
  // The pointer writes straight into the node's stored input. The twelve floats are three columns
  // of three followed by the offset, so index 3 starts column 1 and index 9 starts the offset.
  float* m = make.input(uvw, "uvw_transform").floats.data();
  m[0] = 3;            // column 0: length 3
  m[3] = 0.6f;         // column 1: (0.6, 0.8, 0), length 1
  m[4] = 0.8f;
  m[8] = 2;            // column 2: length 2
  m[9] = 100;          // the offset is no column
  EXPECT_EQ(prepared(uvw), 0);
  // The column lengths are 3, sqrt(0.36 + 0.64) = 1 and 2, and the smallest is kept. The offset of
  // 100 has no part in it.
  EXPECT_FLOAT_EQ(make.input(uvw, "minUVScale").floats[0], 1.0f);
  EXPECT_EQ(make.input(uvw, "apply_uvw_tm").intValue, 1);
  // A transform left at its default is the identity, and preparation then clears the flag that
  // asks for it to be applied.
  ShadingNode& plain = make.node("UVWGenObject", true);
  prepared(plain);
  EXPECT_EQ(make.input(plain, "apply_uvw_tm").intValue, 0);
  // An offset alone is applied too.
  make.input(plain, "uvw_transform").floats[11] = 0.5f;
  // Preparing again derives the flag afresh from the current inputs, so a node may be edited and
  // prepared once more.
  prepared(plain);
  EXPECT_EQ(make.input(plain, "apply_uvw_tm").intValue, 1);

  ShadingNode& select = make.node("UVWGenSelect", true);
  float* s = make.input(select, "uvw_transform").floats.data();
  // Lengths are now 4, 0.5 and, for the untouched third column, 1.
  s[0] = 4;
  s[4] = 0.5f;
  prepared(select);
  EXPECT_FLOAT_EQ(make.input(select, "minUVScale").floats[0], 0.5f);
}

TEST_F(UVWPrepare, RandomizerStepsSplitTheirRanges) {
  ShadingNode& node = make.node("UVWGenRandomizer", true);
  // Returns a reference, so the same helper both sets an input before preparation and reads a
  // derived one after it.
  const auto value = [&](const char* name) -> float& { return make.input(node, name).floats[0]; };
  value("variance_u_steps") = 4;
  value("variance_v_steps") = 0;
  // A marker that no step count here would produce; finding it unchanged afterwards shows that the
  // reciprocal was not written.
  value("variance_v_step_size_inv") = 7;
  value("variance_rot_steps") = 4;
  value("variance_uscale_steps") = 5;
  // A negative count is treated like 0: the step size becomes 0.
  value("variance_vscale_steps") = -1;
  value("tile_blend") = 0.25f;
  prepared(node);
  // The step is the range divided by the count: 1 / 4 = 0.25 here, 360 / 4 = 90 degrees for the
  // rotation and 100 / 5 = 20 for the u scale.
  EXPECT_FLOAT_EQ(value("variance_u_step_size"), 0.25f);
  EXPECT_FLOAT_EQ(value("variance_u_step_size_inv"), 4.0f);
  // Without steps the step is 0 and its reciprocal stays.
  EXPECT_EQ(value("variance_v_step_size"), 0.0f);
  EXPECT_EQ(value("variance_v_step_size_inv"), 7.0f);
  EXPECT_FLOAT_EQ(value("variance_rot_step_size"), 90.0f);
  EXPECT_FLOAT_EQ(value("variance_rot_step_size_inv"), 1.0f / 90.0f);
  EXPECT_FLOAT_EQ(value("variance_uscale_step_size"), 20.0f);
  EXPECT_FLOAT_EQ(value("variance_uscale_step_size_inv"), 0.05f);
  EXPECT_EQ(value("variance_vscale_step_size"), 0.0f);
  EXPECT_FLOAT_EQ(value("tile_blend_inv"), 4.0f);
  // A blend of 0 has no reciprocal, so the 4 from the earlier blend of 0.25 must survive the
  // second preparation.
  value("tile_blend") = 0;
  prepared(node);
  EXPECT_FLOAT_EQ(value("tile_blend_inv"), 4.0f);
}

// Rows as a matrix input stores them, one after the other.
std::vector<float> rowsOf(const kldx::ShadingNodeInput& matrix) {
  // The input's array has room for twelve floats; a matrix of three rows fills the first nine.
  return {matrix.floats.begin(), matrix.floats.begin() + 9};
}

TEST_F(UVWPrepare, ABerconPlacementTurnsAndScalesOnce) {
  ShadingNode& node = make.node("UVWGenBercon", true);
  const auto value = [&](const char* name) -> float& { return make.input(node, name).floats[0]; };
  value("size_x") = 2;
  value("size_y") = 4;
  value("size_z") = 8;
  prepared(node);
  // The reciprocals of 2, 4 and 8 are exact in binary, which is why plain equality is enough here.
  EXPECT_EQ(rowsOf(make.input(node, "novariance_m")), (std::vector<float>{0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f}));
  // The inverse matrix carries the rotation without the sizes, so with no angle set it stays the
  // identity.
  EXPECT_EQ(rowsOf(make.input(node, "invMatrix")), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  // Taken from u and v, 1/2 and 1/4; the smaller 1/8 of the third axis does not count.
  EXPECT_FLOAT_EQ(value("minUVScale"), 0.25f);
  EXPECT_EQ(make.input(node, "variance").intValue, 0);

  // A quarter turn about z takes x to y: the offset along x turns with it.
  value("angle_z") = 90;
  // Expected to arrive as (0, 3, 0): the offset is turned by the same rotation as the coordinates.
  value("offset_x") = 3;
  value("size_x") = value("size_y") = value("size_z") = 1;
  // A non-zero constant on a variation input is enough to set the variance flag, while the matrix
  // and offset checked below are still the ones without variation.
  make.input(node, "size_y2").source = graph->addConstantFloat(0.5f);
  prepared(node);
  EXPECT_FLOAT_EQ(value("angle_z_rad"), 1.5707963f);
  const std::array<float, 12>& offset = make.input(node, "novariance_offs").floats;
  EXPECT_NEAR(offset[0], 0.0f, 1e-6f);
  EXPECT_NEAR(offset[1], 3.0f, 1e-6f);
  EXPECT_NEAR(offset[2], 0.0f, 1e-6f);
  // Read by rows, this maps (1, 0, 0) to (0, 1, 0).
  const std::vector<float> expected{0, -1, 0, 1, 0, 0, 0, 0, 1};
  const std::vector<float> m = rowsOf(make.input(node, "novariance_m"));
  // A tolerance is needed because the cosine of a quarter turn does not come out as exactly 0 in
  // floating point.
  for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6f) << i;
  EXPECT_EQ(make.input(node, "variance").intValue, 1);
}

TEST_F(UVWPrepare, AMayaPlacementTurnsByFrameAndUVAndMirrorsNegativeRepeats) {
  // Angles are in radians. The matrix depends on the sign of a repeat and not on its size: a
  // repeat_v of -2 gives -1 on the diagonal, just as a repeat_u of -1 does.
  struct PlaceCase {
    float frame, uv, repeatU, repeatV;
    std::vector<float> invMatrix;
  };
  const float quarter = 1.5707963f;
  // The last two rows expect the same matrix, because a quarter turn of the frame and one of the
  // UVs contribute alike.
  for (const PlaceCase& c : {PlaceCase{0, 0, 1, 1, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
                             PlaceCase{0, 0, -1, 1, {-1, 0, 0, 0, 1, 0, 0, 0, 1}},
                             PlaceCase{0, 0, 1, -2, {1, 0, 0, 0, -1, 0, 0, 0, 1}},
                             PlaceCase{quarter, 0, 1, 1, {0, -1, 0, 1, 0, 0, 0, 0, 1}},
                             PlaceCase{0, quarter, 1, 1, {0, -1, 0, 1, 0, 0, 0, 0, 1}}}) {
    // A fresh node for each row keeps the angles and repeats of one row out of the next.
    ShadingNode& node = make.node("UVWGenMayaPlace2dTexture", true);
    make.input(node, "rotate_frame").floats[0] = c.frame;
    make.input(node, "rotate_uv").floats[0] = c.uv;
    make.input(node, "repeat_u").floats[0] = c.repeatU;
    make.input(node, "repeat_v").floats[0] = c.repeatV;
    prepared(node);
    const std::vector<float> m = rowsOf(make.input(node, "invMatrix"));
    for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(m[i], c.invMatrix[i], 1e-6f) << c.frame << " " << c.uv << " " << i;
    // Sines and cosines are stored beside the matrix, separately for the frame angle and the UV
    // angle.
    EXPECT_NEAR(make.input(node, "sin_rotate_frame").floats[0], std::sin(c.frame), 1e-7f);
    EXPECT_NEAR(make.input(node, "cos_rotate_uv").floats[0], std::cos(c.uv), 1e-7f);
    EXPECT_EQ(make.input(node, "no_textures").intValue, 1);
  }
  ShadingNode& textured = make.node("UVWGenMayaPlace2dTexture", true);
  // Marking one texture input as set clears the flag, even though no source is connected to it.
  make.input(textured, "noise_v_tex").isSet = true;
  prepared(textured);
  EXPECT_EQ(make.input(textured, "no_textures").intValue, 0);
}

TEST_F(UVWPrepare, TriPlanarAndFalloffDeriveTheirOrientations) {
  ShadingNode& planar = make.node("TexTriPlanar", true);
  float* rotation = make.input(planar, "texture_rotation").floats.data();
  // Degrees go in and radians come out, axis by axis and with the sign kept: 180 becomes pi and
  // -90 becomes -pi / 2.
  rotation[0] = 180;
  rotation[2] = -90;
  prepared(planar);
  EXPECT_FLOAT_EQ(make.input(planar, "texture_rotation_rad").floats[0], 3.1415927f);
  EXPECT_FLOAT_EQ(make.input(planar, "texture_rotation_rad").floats[2], -1.5707963f);
  EXPECT_EQ(make.input(planar, "hasRandomElements").intValue, 0);
  // An unset reference transform inverts to the identity.
  const std::array<float, 12> identity{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(make.input(planar, "node_ref_transform_inv").floats, identity);
  EXPECT_FLOAT_EQ(make.input(planar, "nodeRefTmInv_minUVScale").floats[0], 1.0f);

  // A set reference scaled by (2, 4, 4) and moved by (2, 0, 0).
  kldx::ShadingNodeInput& reference = make.input(planar, "node_ref_transform");
  // The transform takes part only once the input is marked as set; before that the inverse is the
  // identity.
  reference.isSet = true;
  reference.floats = {2, 0, 0, 0, 4, 0, 0, 0, 4, 2, 0, 0};
  // Turning on the random axis is what raises hasRandomElements at the next preparation.
  make.input(planar, "random_axis").intValue = 1;
  prepared(planar);
  // The scales invert to 1/2, 1/4 and 1/4, and the move becomes -2 × 1/2 = -1, since the inverse
  // must undo the move in scaled space.
  const std::array<float, 12> inverse{0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.25f, -1, 0, 0};
  EXPECT_EQ(make.input(planar, "node_ref_transform_inv").floats, inverse);
  // The shortest column of the inverse, not of the reference itself, whose shortest is 2.
  EXPECT_FLOAT_EQ(make.input(planar, "nodeRefTmInv_minUVScale").floats[0], 0.25f);
  EXPECT_EQ(make.input(planar, "hasRandomElements").intValue, 1);

  ShadingNode& falloff = make.node("TexFalloff", true);
  float* direction = make.input(falloff, "explicit_dir").floats.data();
  // (0, 3, 4) has length 5, so the normalised direction is (0, 0.6, 0.8).
  direction[1] = 3;
  direction[2] = 4;
  prepared(falloff);
  const float* normal = make.input(falloff, "explicit_dir_norm").floats.data();
  EXPECT_FLOAT_EQ(normal[0], 0.0f);
  EXPECT_FLOAT_EQ(normal[1], 0.6f);
  EXPECT_FLOAT_EQ(normal[2], 0.8f);
}

TEST_F(UVWPrepare, RandomVariationsAskForTheirRandomSources) {
  struct RandomizerModeCase {
    int32_t mode;
    int32_t flags;
  };
  // The mode is a bit mask. 0x04 and 0x40 share one requirement bit, and 0xFF yields the union of
  // the three, which shows that the remaining mode bits add no further requirement.
  for (const RandomizerModeCase& c : {RandomizerModeCase{0, 0}, RandomizerModeCase{0x01, 0x01000000},
                                      RandomizerModeCase{0x04, 0x02000000}, RandomizerModeCase{0x40, 0x02000000},
                                      RandomizerModeCase{0x80, 0x04000000}, RandomizerModeCase{0xFF, 0x07000000}}) {
    ShadingNode& node = make.node("UVWGenRandomizer", true);
    make.input(node, "mode").intValue = c.mode;
    EXPECT_EQ(prepared(node), c.flags) << c.mode;
  }
  struct TriPlanarModeCase {
    int32_t randomMode;
    int32_t flags;
  };
  // Here the mode is a plain choice and not a mask: 3 and 7 ask for the same single source, and 8
  // asks for none. The bits follow from random_mode alone, as none of the rows turns on a random
  // element.
  for (const TriPlanarModeCase& c : {TriPlanarModeCase{0, 0x01000000}, TriPlanarModeCase{3, 0x02000000},
                                     TriPlanarModeCase{7, 0x02000000}, TriPlanarModeCase{6, 0x04000000},
                                     TriPlanarModeCase{8, 0}}) {
    ShadingNode& node = make.node("TexTriPlanar", true);
    make.input(node, "random_mode").intValue = c.randomMode;
    EXPECT_EQ(prepared(node), c.flags) << c.randomMode;
  }
}

// A placement without variation draws nothing, whatever it is randomised
// by; a fed or non-zero variation input draws by material, object or
// particle.
TEST_F(UVWPrepare, ABerconPlacementDrawsOnlyWhenItVaries) {
  struct BerconVarianceCase {
    const char* name;
    float sizeVariation;
    bool fed;
    int32_t flags;
  };
  // Both randomising switches are on in these rows, so a result of 0 comes from the missing
  // variation. A constant of 5e-5 still counts as none, while a connected input counts whatever
  // value it would deliver.
  for (const BerconVarianceCase& c :
       {BerconVarianceCase{"no variation", 0.0f, false, 0}, BerconVarianceCase{"below the threshold", 5e-5f, false, 0},
        BerconVarianceCase{"a constant variation", 0.5f, false, 0x03000000},
        BerconVarianceCase{"a fed variation", 0.0f, true, 0x03000000}}) {
    SCOPED_TRACE(c.name);
    ShadingNode& node = make.node("UVWGenBercon", true);
    make.input(node, "rand_mat").intValue = 1;
    make.input(node, "rand_par").intValue = 1;
    make.input(node, "size_y2").source = graph->addConstantFloat(c.sizeVariation);
    // The reference to the Bercon node is used after another node is created, so this relies on
    // the graph keeping its nodes in place as it grows.
    if (c.fed) make.connect(node, "angle_z2", make.node("TexFloatConstant"));
    EXPECT_EQ(prepared(node), c.flags);
  }
  ShadingNode& byObject = make.node("UVWGenBercon", true);
  make.input(byObject, "rand_obj").intValue = 1;
  make.input(byObject, "offset_x2").source = graph->addConstantFloat(1.0f);
  // Randomising by object asks for one source, where the two switches in the rows above together
  // ask for two.
  EXPECT_EQ(prepared(byObject), 0x02000000);
}

TEST_F(UVWPrepare, TriPlanarAxesWithoutATextureTakeTheXTexture) {
  // These graphs stay empty; the test compares their addresses to see which one an axis ends up
  // with.
  kldx::ShadingGraph x(&manager, graph), y(&manager, graph), z(&manager, graph);
  struct TriPlanarAxesCase {
    int32_t textureMode;
    kldx::ShadingGraph* y;
    kldx::ShadingGraph* z;
    const kldx::ShadingGraph* expectedY;
    const kldx::ShadingGraph* expectedZ;
  };
  // Mode 0 puts the x texture on the other axes even when they have their own. In mode 1 an axis
  // keeps its texture and falls back to x only where it has none, independently of the other axis.
  for (const TriPlanarAxesCase& c : {TriPlanarAxesCase{0, &y, &z, &x, &x}, TriPlanarAxesCase{1, &y, &z, &y, &z},
                                     TriPlanarAxesCase{1, nullptr, &z, &x, &z},
                                     TriPlanarAxesCase{1, nullptr, nullptr, &x, &x}}) {
    ShadingNode& node = make.node("TexTriPlanar", true);
    make.input(node, "texture_mode").intValue = c.textureMode;
    make.input(node, "texture_x").subgraph = &x;
    make.input(node, "texture_y").subgraph = c.y;
    // The flag is kept in step with the pointer, so a null row looks like an input that was not
    // given.
    make.input(node, "texture_y").isSet = c.y != nullptr;
    make.input(node, "texture_z").subgraph = c.z;
    make.input(node, "texture_z").isSet = c.z != nullptr;
    prepared(node);
    EXPECT_EQ(make.input(node, "texture_y").subgraph, c.expectedY);
    EXPECT_EQ(make.input(node, "texture_z").subgraph, c.expectedZ);
    // Holds for the null rows too: an axis that borrows the x texture is marked as set by the
    // preparation.
    EXPECT_TRUE(make.input(node, "texture_z").isSet);
  }
  // Without an x texture nothing is shown on the other axes either.
  ShadingNode& empty = make.node("TexTriPlanar", true);
  make.input(empty, "texture_y").subgraph = &y;
  prepared(empty);
  EXPECT_EQ(make.input(empty, "texture_y").subgraph, nullptr);
  EXPECT_FALSE(make.input(empty, "texture_y").isSet);
}

// Finalisation gathers every prepared node's bits into the graph's.
TEST_F(UVWPrepare, EdgeDetectionsBitsReachTheGraph) {
  // Leaving hidden edges out adds 0x40000000 to the bit that edge detection asks for in both
  // cases.
  for (const auto& [hidden, flags] : {std::pair{1, 0x20000000u}, std::pair{0, 0x60000000u}}) {
    // Each case needs its own graph, since bits gathered from a second node in a shared graph
    // would mix with the first.
    kldx::ShadingGraph& own = *manager.createGraph();
    ShadingNode& edges = kldx_test::GraphBuilder(own).node("TexEdges", true);
    edges.findInput("show_hidden_edges")->intValue = hidden;
    own.finalize("edges", false);
    EXPECT_EQ(own.prepareFlags, flags) << hidden;
  }
}

}  // namespace

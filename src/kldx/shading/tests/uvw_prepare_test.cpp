// Preparation of the UVW generators, the tri-planar projection and edge
// detection: derived inputs and the requirement bits finalisation gathers.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "graph_builder.h"

namespace {

using kldx::ShadingNode;

class UVWPrepare : public ::testing::Test {
 protected:
  // The requirement bits of the node's preparation.
  static int32_t prepared(ShadingNode& node) { return node.prepare(0.0f); }

  kldx::ShadingGraphManager manager;
  kldx::ShadingGraph* graph = manager.createGraph();
  kldx_test::GraphBuilder make{*graph};
};

TEST_F(UVWPrepare, AnObjectGeneratorsMinimumScaleIsItsShortestColumn) {
  ShadingNode& uvw = make.node("UVWGenObject", true);
  float* m = make.input(uvw, "uvw_transform").floats.data();
  m[0] = 3;            // column 0: length 3
  m[3] = 0.6f;         // column 1: (0.6, 0.8, 0), length 1
  m[4] = 0.8f;
  m[8] = 2;            // column 2: length 2
  m[9] = 100;          // the offset is no column
  EXPECT_EQ(prepared(uvw), 0);
  EXPECT_FLOAT_EQ(make.input(uvw, "minUVScale").floats[0], 1.0f);
}

TEST_F(UVWPrepare, RandomVariationsAskForTheirRandomSources) {
  struct RandomizerModeCase {
    int32_t mode;
    int32_t flags;
  };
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
  for (const BerconVarianceCase& c :
       {BerconVarianceCase{"no variation", 0.0f, false, 0}, BerconVarianceCase{"below the threshold", 5e-5f, false, 0},
        BerconVarianceCase{"a constant variation", 0.5f, false, 0x03000000},
        BerconVarianceCase{"a fed variation", 0.0f, true, 0x03000000}}) {
    SCOPED_TRACE(c.name);
    ShadingNode& node = make.node("UVWGenBercon", true);
    make.input(node, "rand_mat").intValue = 1;
    make.input(node, "rand_par").intValue = 1;
    make.input(node, "size_y2").source = graph->addConstantFloat(c.sizeVariation);
    if (c.fed) make.connect(node, "angle_z2", make.node("TexFloatConstant"));
    EXPECT_EQ(prepared(node), c.flags);
  }
  ShadingNode& byObject = make.node("UVWGenBercon", true);
  make.input(byObject, "rand_obj").intValue = 1;
  make.input(byObject, "offset_x2").source = graph->addConstantFloat(1.0f);
  EXPECT_EQ(prepared(byObject), 0x02000000);
}

TEST_F(UVWPrepare, TriPlanarAxesWithoutATextureTakeTheXTexture) {
  kldx::ShadingGraph x(&manager, graph), y(&manager, graph), z(&manager, graph);
  struct TriPlanarAxesCase {
    int32_t textureMode;
    kldx::ShadingGraph* y;
    kldx::ShadingGraph* z;
    const kldx::ShadingGraph* expectedY;
    const kldx::ShadingGraph* expectedZ;
  };
  for (const TriPlanarAxesCase& c : {TriPlanarAxesCase{0, &y, &z, &x, &x}, TriPlanarAxesCase{1, &y, &z, &y, &z},
                                     TriPlanarAxesCase{1, nullptr, &z, &x, &z},
                                     TriPlanarAxesCase{1, nullptr, nullptr, &x, &x}}) {
    ShadingNode& node = make.node("TexTriPlanar", true);
    make.input(node, "texture_mode").intValue = c.textureMode;
    make.input(node, "texture_x").subgraph = &x;
    make.input(node, "texture_y").subgraph = c.y;
    make.input(node, "texture_y").isSet = c.y != nullptr;
    make.input(node, "texture_z").subgraph = c.z;
    make.input(node, "texture_z").isSet = c.z != nullptr;
    prepared(node);
    EXPECT_EQ(make.input(node, "texture_y").subgraph, c.expectedY);
    EXPECT_EQ(make.input(node, "texture_z").subgraph, c.expectedZ);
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
  for (const auto& [hidden, flags] : {std::pair{1, 0x20000000u}, std::pair{0, 0x60000000u}}) {
    kldx::ShadingGraph& own = *manager.createGraph();
    ShadingNode& edges = kldx_test::GraphBuilder(own).node("TexEdges", true);
    edges.findInput("show_hidden_edges")->intValue = hidden;
    own.finalize("edges", false);
    EXPECT_EQ(own.prepareFlags, flags) << hidden;
  }
}

}  // namespace

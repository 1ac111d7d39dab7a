// Noise nodes: the lattice kernels against computed values, the nodes'
// channels at a shading point, the random and unified noise networks, and
// one node evaluated from several threads.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "mtlx_network_host.h"
#include "mtlx_noise.h"

namespace {

using namespace KUtils;
using namespace mtlx_private;
using mtlx_test::NetworkHost;
using mtlx_test::text;

TEST(MtlxNoiseKernel, HashesMatchLookup3) {
  // The hashes are compared bit for bit, because every noise value is built on them. The number of
  // coordinates is part of the hash: two, three and four zeros give three different results.
  EXPECT_EQ(noiseHash(0, 0), 0xdc3d74f9u);
  EXPECT_EQ(noiseHash(1, 2), 0x1037cb9du);
  EXPECT_EQ(noiseHash(0, 0, 0), 0x9c6eedfbu);
  EXPECT_EQ(noiseHash(1, 2, 3), 0xb8d17a0au);
  EXPECT_EQ(noiseHash(0, 0, 0, 0), 0x1c900bccu);
}

TEST(MtlxNoiseKernel, GradientAndFractalValues) {
  struct Case {
    const char* what;
    float value;
    float expected;
  };
  // The first channel of the vector noise is the scalar noise at the same point, so "perlin2" and
  // "vec2 x" below expect the same -0.26104.
  const std::array<float, 3> vec = perlinNoiseVec2(1.25f, 2.75f);
  // Some values can be derived. Cell (0, 0) gives noiseHash(0, 0) / 2^32 = 0.86031, and "cell3 x"
  // is noiseHash(0, 0, 0, 0) / 2^32 = 0.11157. With diminish 0 the first octave alone counts,
  // which is "perlin3". A corner with jitter 0 is half a cell from the centre on each axis, so its
  // distance is sqrt(3 * 0.25).
  const Case cases[] = {
      {"perlin2", perlinNoise2(1.25f, 2.75f), -0.26104f},
      {"vec2 x", vec[0], -0.26104f},
      {"vec2 y", vec[1], 0.21992f},
      {"vec2 z", vec[2], 0.35334f},
      {"perlin3 centre", perlinNoise3(0.5f, 0.5f, 0.5f), 0.12275f},
      {"perlin3", perlinNoise3(1.25f, 2.75f, 0.4f), 0.33719f},
      {"fractal 3 octaves", fractalNoise3(1.25f, 2.75f, 0.4f, 3, 2.0f, 0.5f), 0.42788f},
      {"fractal no octaves", fractalNoise3(1.25f, 2.75f, 0.4f, 0, 2.0f, 0.5f), 0.0f},
      {"fractal diminish 0", fractalNoise3(1.25f, 2.75f, 0.4f, 4, 2.0f, 0.0f), 0.33719f},
      {"integer lattice", perlinNoise2(3.0f, -2.0f), 0.0f},
      {"cell", cellNoise2(0.1f, 0.9f), 0.86031f},
      {"same cell", cellNoise2(0.5f, 0.5f), 0.86031f},
      {"cell (-1, 0)", cellNoise2(-0.5f, 0.5f), 0.11411f},
      {"cell (-2, 0)", cellNoise2(-1.5f, 0.5f), 0.04162f},
      {"cell3 x", cellNoiseVec3(0.5f, 0.5f, 0.5f)[0], 0.11157f},
      {"cell3 y", cellNoiseVec3(0.5f, 0.5f, 0.5f)[1], 0.32510f},
      {"cell3 z", cellNoiseVec3(0.5f, 0.5f, 0.5f)[2], 0.33995f},
      {"worley centre", worleyDistances(0.5f, 0.5f, 0.5f, 0.0f)[0], 0.0f},
      {"worley corner", worleyDistances(0.0f, 0.0f, 0.0f, 0.0f)[0], std::sqrt(0.75f)},
  };
  // The expected values are given to five decimals, so the tolerance is of that size and not exact
  // equality.
  for (const Case& c : cases) EXPECT_NEAR(c.value, c.expected, 1e-5) << c.what;
}

TEST(MtlxNoiseKernel, HugeCoordinatesSaturateTheCell) {
  // Cells are found by rounding down. Truncation would put -0.25 into cell 0 and make the cells on
  // both sides of zero one.
  EXPECT_EQ(noiseCell(-0.25f), -1);
  // Converting a float outside the integer range is undefined in C++, so the cell has to be
  // limited before the conversion. NaN has no nearest cell and gets 0.
  EXPECT_EQ(noiseCell(1e30f), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(noiseCell(-1e30f), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(noiseCell(std::numeric_limits<float>::quiet_NaN()), 0);
  // Neighbours of the outermost cell wrap like the hash input.
  EXPECT_EQ(cellNoise2(1e30f, 0.5f), static_cast<float>(noiseHash(std::numeric_limits<int32_t>::max(), 0)) *
                                         2.3283064e-10f);
}

TEST(MtlxNoiseKernel, WorleyDistancesAreOrdered) {
  // x runs from -2 to about 6.6, while y and z cycle with periods 7 and 5, so the points cover
  // cells on both sides of zero and many places inside a cell.
  for (int i = 0; i < 64; ++i) {
    const float x = -2.0f + 0.137f * static_cast<float>(i);
    const float y = 0.31f * static_cast<float>(i % 7);
    const float z = -0.59f * static_cast<float>(i % 5);
    const std::array<float, 3> f = worleyDistances(x, y, z, 1.0f);
    EXPECT_LE(f[0], f[1]);
    EXPECT_LE(f[1], f[2]);
  }
  // F1 is continuous across a cell border.
  EXPECT_NEAR(worleyDistances(0.9999f, 0.3f, 0.6f, 1.0f)[0], worleyDistances(1.0001f, 0.3f, 0.6f, 1.0f)[0], 1e-3);
}

// The node at a shading point whose UVW and position are (u, v, w).
AColor evaluate(NetworkHost& host, KeloPlugin* node, float u, float v, float w) {
  // Both are set to the same triple, so nodes that read texture coordinates and nodes that read
  // the position can be compared with kernels called on the same numbers.
  host.context.point.uvw = {u, v, w};
  host.context.point.position = {u, v, w};
  // A whole frame surrounds each evaluation, so the helper can be called for several nodes of one
  // host. The colour is returned by value and outlives the network.
  host.frameBegin(node);
  const AColor c = host.color(node);
  host.frameEnd(node);
  return c;
}

TEST(MtlxNoise, NodesComputeTheirChannels) {
  const std::array<float, 3> n2 = perlinNoiseVec2(1.25f, 2.75f);
  const std::array<float, 3> n3 = perlinNoiseVec3(1.25f, 2.75f, 0.4f);
  // The nodes below leave their octave settings unset, so 3, 2 and 0.5 here also pin down the
  // nodes' defaults.
  const float g = fractalNoise3(1.25f, 2.75f, 0.4f, 3, 2.0f, 0.5f);
  // The alpha of the four-channel fractal is the same noise at a shifted position: (1.25, 2.75,
  // 0.4) plus (19, 193, 17).
  const float gw = fractalNoise3(20.25f, 195.75f, 17.4f, 3, 2.0f, 0.5f);
  const std::array<float, 3> cell3 = cellNoiseVec3(1.25f, 2.75f, 0.4f);
  const std::array<float, 3> worley = worleyDistances(1.25f, 2.75f, 0.4f, 1.0f);
  struct Case {
    const char* type;
    float amplitude;  // < 0: left unset
    float pivot;
    AColor expected;
  };
  // Where a noise has no fourth channel, the FA types treat it as 1 before scaling: amplitude 2
  // and pivot 0.5 give alpha 2 * 1 + 0.5 = 2.5, and amplitude 3 with pivot 0 gives 3. The float
  // and vector2 types set alpha to 1 whatever the amplitude.
  const Case cases[] = {
      {"ND_noise2d_float", 2, 0.5f, {{2 * n2[0] + 0.5f, 2 * n2[0] + 0.5f, 2 * n2[0] + 0.5f}, 1}},
      {"ND_noise2d_color4FA", 2, 0.5f, {{2 * n2[0] + 0.5f, 2 * n2[1] + 0.5f, 2 * n2[2] + 0.5f}, 2.5f}},
      {"ND_noise2d_vector2", -1, 0, {{n2[0], n2[1], 0}, 1}},
      {"ND_noise3d_float", 1, 0.25f, {{n3[0] + 0.25f, n3[0] + 0.25f, n3[0] + 0.25f}, 1}},
      {"ND_noise3d_vector4FA", 3, 0, {{3 * n3[0], 3 * n3[1], 3 * n3[2]}, 3}},
      {"ND_fractal3d_color4FA", 2, 0, {{2 * g, 2 * g, 2 * g}, 2 * gw}},
      {"ND_fractal3d_float", -1, 0, {{g, g, g}, 1}},
      {"ND_cellnoise2d_float", -1, 0, {{cellNoise2(1.25f, 2.75f), cellNoise2(1.25f, 2.75f), cellNoise2(1.25f, 2.75f)}, 1}},
      {"ND_cellnoise3d_float", -1, 0, {{cell3[0], cell3[0], cell3[0]}, 1}},
      {"ND_worleynoise2d_vector2", -1, 0, {{worley[0], worley[0], 0}, 1}},
      {"ND_worleynoise3d_vector3", -1, 0, {{worley[0], worley[1], worley[2]}, 1}},
  };
  for (const Case& c : cases) {
    NetworkHost host(NetworkHost::Renderer::Reference);
    KeloPlugin* node = host.make(c.type, "n");
    // Rows with a negative amplitude leave the input alone and so test the default, which must act
    // as 1. A pivot of 0 is likewise not set.
    if (c.amplitude >= 0) host.setFloat(node, "amplitude", c.amplitude);
    if (c.pivot != 0) host.setFloat(node, "pivot", c.pivot);
    const AColor got = evaluate(host, node, 1.25f, 2.75f, 0.4f);
    // Both colours go through the same formatting, so they are compared as precisely as dumps
    // print them.
    EXPECT_EQ(text(got), text(c.expected)) << c.type;
  }
}

TEST(MtlxNoise, EdgeValues) {
  NetworkHost host(NetworkHost::Renderer::Reference);
  // At integer texture coordinates the noise is 0: the pivot remains.
  KeloPlugin* flat = host.make("ND_noise2d_float", "flat");
  host.setFloat(flat, "pivot", 0.75f);
  // The third coordinate plays no part for a 2D node. Negative integers are lattice points too,
  // hence the -2.
  EXPECT_EQ(text(evaluate(host, flat, 3, -2, 0)), "0.75 0.75 0.75 1");
  // No octaves, no fractal.
  KeloPlugin* fractal = host.make("ND_fractal3d_color4", "fractal");
  host.setInt(fractal, "octaves", 0);
  // Alpha is 0 as well, because in the four-channel fractal it is a noise sum of its own and not a
  // constant 1.
  EXPECT_EQ(text(evaluate(host, fractal, 1.25f, 2.75f, 0.4f)), "0 0 0 0");
  // Jitter 0 puts every feature point at its cell centre.
  KeloPlugin* worley = host.make("ND_worleynoise3d_float", "worley");
  host.setFloat(worley, "jitter", 0);
  // The point (0.5, 0.5, 0.5) is itself a cell centre, so the nearest distance is 0. The alpha of
  // 1 comes from the float output kind.
  EXPECT_EQ(text(evaluate(host, worley, 0.5f, 0.5f, 0.5f)), "0 0 0 1");
}

TEST(MtlxNoise, RandomNodesWireCellNoiseIntoARange) {
  NetworkHost host;
  KeloPlugin* node = host.make("ND_randomfloat_float", "r");
  host.setInt(node, "seed", 7);
  host.setFloat(node, "in", 0.5f);
  host.setFloat(node, "max", 3);
  // The input is scaled by 4096 and the seed becomes the second coordinate, so 0.5 with seed 7
  // looks up cell (2048, 7). The result is then spread over 0 to 3 and clamped. Blocks are sorted
  // by name, and capitals come first, so "r|impl" stands last although it is the end of the chain.
  EXPECT_EQ(host.accessDump(node),
            "impl r|impl output null\n"
            "r|N_cellnoise1 : ND_cellnoise2d_float\n"
            "  texcoord = -> r|N_combine2\n"
            "r|N_combine2 : ND_combine2_vector2\n"
            "  in1 = -> r|N_scaleInput\n"
            "  in2 = -> r|N_convertSeed1\n"
            "r|N_convertSeed1 : ND_convert_integer_float\n"
            "  in = alias r.seed int 7\n"
            "r|N_scaleInput : ND_multiply_float\n"
            "  in1 = alias r.in float 0.5\n"
            "  in2 = float 4096\n"
            "r|impl : ND_range_float\n"
            "  in = -> r|N_cellnoise1\n"
            "  outlow = float 0\n"
            "  outhigh = alias r.max float 3\n"
            "  doclamp = int 1\n");
  // The colour node seeds three random floats, each through its ceiling.
  KeloPlugin* color = host.make("ND_randomcolor_integer", "c");
  // The integer variant adds one conversion and leaves the rest to the float node, which is itself
  // a library node used as the implementation.
  host.setInt(color, "in", 4);
  const std::string dump = host.accessDump(color);
  for (const char* line : {"c|impl : ND_randomcolor_float\n  in = -> c|N_convert1\n  huelow = float 0\n",
                           "c|N_convert1 : ND_convert_integer_float\n  in = alias c.in int 4\n"}) {
    // The whole dump is printed on failure, since a search that finds nothing would not show what
    // was wired instead.
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  }
}

TEST(MtlxNoise, UnifiedNoiseSwitchesBetweenTheFourNoises) {
  NetworkHost host;
  KeloPlugin* node = host.make("ND_unifiednoise2d_float", "u");
  // The dump is taken without evaluating, so the placeholder types are enough and every branch of
  // the switch can be seen in it, whichever type is selected.
  const std::string dump = host.accessDump(node);
  // Selected pieces of the network are checked and not the whole text: the first and last branch
  // of the switch, the x and y taken separately into the jittered vector, and the final range,
  // which clamps to 0 to 1 by default.
  for (const char* line :
       {"u|N_switch_type : ND_switch_floatI\n", "  in1 = -> u|N_perlin_noise2d\n", "  in4 = -> u|N_fractal3d\n",
        "u|N_combine_with_jitter : ND_combine3_vector3\n  in1 = -> u|N_separate.outx\n  in2 = -> u|N_separate.outy\n",
        "u|N_cell_jitter_mult : ND_multiply_float\n  in1 = -> u|N_jitter_minus_1\n  in2 = float 90000\n",
        "u|impl : ND_range_float\n  in = -> u|N_switch_type\n  inlow = float 0\n  inhigh = float 1\n"
        "  outlow = float 0\n  outhigh = float 1\n  doclamp = int 1\n"}) {
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  }
  KeloPlugin* node3 = host.make("ND_unifiednoise3d_float", "v");
  const std::string dump3 = host.accessDump(node3);
  // In 3D the jitter is the amount of a rotation about the fixed axis (0.1, 1, 0), applied to the
  // offset position as a whole. The printed fourth number is the alpha of the colour that carries
  // the axis.
  EXPECT_NE(dump3.find("v|N_apply_cell_jitter : ND_rotate3d_vector3\n  in = -> v|N_apply_offset\n"
                       "  amount = -> v|N_cell_jitter_mult\n"
                       "  axis = acolor 0.1 1 0 1\n"),
            std::string::npos)
      << dump3;
  // Since the 3D position is rotated as one vector, nothing has to split it, unlike in the 2D
  // network above.
  EXPECT_EQ(dump3.find("N_separate"), std::string::npos);
}

TEST(MtlxNoiseConcurrency, OneNodeFromEightThreads) {
  NetworkHost host(NetworkHost::Renderer::Reference);
  KeloPlugin* node = host.make("ND_fractal3d_color3", "n");
  // The position must be set before the reference value is computed, and the threads later use the
  // same three numbers.
  host.context.point.position = {0.3f, 0.7f, 1.1f};
  host.frameBegin(node);
  auto* texture = static_cast<TextureInterface*>(node->getInterface(kTextureInterfaceId));
  // The reference comes from the same node on one thread, so the test checks that results agree
  // under concurrency, not that the noise is correct. The kernel tests do that.
  const std::string expected = text(texture->getTexColor(host.context));
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread copies the context before moving the point. The host's own context is only
      // read while the threads run.
      ShadeContext context = host.context;
      for (int i = 0; i < 200; ++i) {
        context.point.position = {0.3f, 0.7f, 1.1f};
        results[t] = text(texture->getTexColor(context));
        // Between evaluations at the common point, each thread goes to a place of its own: z is
        // the thread number and x moves up to 19.9. If the node kept the last point or result in
        // shared state, another thread's value would show up.
        context.point.position = {0.1f * static_cast<float>(i), 0.2f, static_cast<float>(t)};
        texture->getTexColor(context);
      }
      context.point.position = {0.3f, 0.7f, 1.1f};
      // This last evaluation follows all the moving about and is the one compared with the
      // reference after the joins.
      results[t] = text(texture->getTexColor(context));
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, expected);
  host.frameEnd(node);
}

}  // namespace

// Combine and extract nodes: their networks and the values they give.

#include <gtest/gtest.h>

#include "mtlx_network_host.h"

namespace {

using namespace KUtils;
using mtlx_test::NetworkHost;
using mtlx_test::text;

// Each type is built in its default state and its whole dump is compared as one string, so a
// changed default, an extra helper or another order of plug-ins or parameters fails the test. The
// second test sets inputs and checks only the colour that comes out.
TEST(MtlxChannel, NetworksFollowTheTypeTables) {
  // Unset inputs show up as literals. A two-input vector2 gets a fixed alpha of 1, while vector4
  // has a fourth input and so ends in 0. The VV form puts a TexAColorOp in front of each vector,
  // because its channels have to be read one by one as red and green.
  const std::pair<const char*, const char*> cases[] = {
      {"ND_combine2_vector2",
       "impl n|impl output null\n"
       "n|impl : Float3ToAColor\n"
       "  float1 = float 0\n"
       "  float2 = float 0\n"
       "  float3 = float 0\n"
       "  alpha = float 1\n"},
      {"ND_combine4_vector4",
       "impl n|impl output null\n"
       "n|impl : Float3ToAColor\n"
       "  float1 = float 0\n"
       "  float2 = float 0\n"
       "  float3 = float 0\n"
       "  alpha = float 0\n"},
      {"ND_combine2_vector4VV",
       "impl n|impl output null\n"
       "n|impl : Float3ToAColor\n"
       "  float1 = -> n|in1.red\n"
       "  float2 = -> n|in1.green\n"
       "  float3 = -> n|in2.red\n"
       "  alpha = -> n|in2.green\n"
       "n|in1 : TexAColorOp\n"
       "  color_a = acolor 0 0 0 1\n"
       "n|in2 : TexAColorOp\n"
       "  color_a = acolor 0 0 0 1\n"},
      {"ND_extract_color4",
       "impl n|impl output null\n"
       "n|impl : TexAColorChannel\n"
       "  color_a = acolor 0 0 0 0\n"
       "  mult_a = float 1\n"
       "  mode = int 0\n"},
  };
  for (const auto& [type, expected] : cases) {
    NetworkHost host;
    KeloPlugin* node = host.make(type, "n");
    // Fatal, because the dump below needs a node.
    ASSERT_NE(node, nullptr) << type;
    EXPECT_EQ(host.accessDump(node), expected) << type;
  }
}

TEST(MtlxChannel, CombinesAndExtracts) {
  struct Case {
    const char* type;
    // Lambdas without captures convert to plain function pointers, which keeps the table a simple
    // array. The setters can therefore use only the host and node passed in.
    void (*setUp)(NetworkHost& h, KeloPlugin* n);
    const char* expected;
  };
  // Combines fill channels in input order: the VV row takes red and green of each input, so 0.3
  // and 0.6 are dropped. Extracts count channels from 0 and repeat the chosen one over red, green
  // and blue with alpha 1: index 3 of (0.1, 0.2, 0.3, 0.4) gives 0.4 0.4 0.4 1.
  const Case cases[] = {
      {"ND_combine2_vector2",
       [](NetworkHost& h, KeloPlugin* n) {
         h.setFloat(n, "in1", 0.25f);
         h.setFloat(n, "in2", 0.75f);
       },
       "0.25 0.75 0 1"},
      {"ND_combine3_color3",
       [](NetworkHost& h, KeloPlugin* n) {
         h.setFloat(n, "in1", 0.1f);
         h.setFloat(n, "in2", 0.2f);
         h.setFloat(n, "in3", 0.3f);
       },
       "0.1 0.2 0.3 1"},
      {"ND_combine4_vector4", [](NetworkHost& h, KeloPlugin* n) { h.setFloat(n, "in1", 0.5f); }, "0.5 0 0 0"},
      {"ND_combine2_color4CF",
       [](NetworkHost& h, KeloPlugin* n) {
         h.setColor(n, "in1", 0.1f, 0.2f, 0.3f);
         h.setFloat(n, "in2", 0.5f);
       },
       "0.1 0.2 0.3 0.5"},
      {"ND_combine2_vector4VV",
       [](NetworkHost& h, KeloPlugin* n) {
         h.setColor(n, "in1", 0.1f, 0.2f, 0.3f);
         h.setColor(n, "in2", 0.4f, 0.5f, 0.6f);
       },
       "0.1 0.2 0.4 0.5"},
      {"ND_extract_color4",
       [](NetworkHost& h, KeloPlugin* n) {
         h.setColor(n, "in", 0.1f, 0.2f, 0.3f, 0.4f);
         h.setInt(n, "index", 3);
       },
       "0.4 0.4 0.4 1"},
      {"ND_extract_vector3",
       [](NetworkHost& h, KeloPlugin* n) {
         h.setColor(n, "in", 0.1f, 0.2f, 0.3f, 0.4f);
         h.setInt(n, "index", 1);
       },
       "0.2 0.2 0.2 1"},
      {"ND_extract_float",
       [](NetworkHost& h, KeloPlugin* n) {
         h.setColor(n, "in", 0.1f, 0.2f, 0.3f, 0.4f);
         h.setInt(n, "index", 2);
       },
       "0.3 0.3 0.3 1"},
  };
  for (const Case& c : cases) {
    NetworkHost host(NetworkHost::Renderer::Reference);
    KeloPlugin* node = host.make(c.type, "n");
    c.setUp(host, node);
    // The inputs are in place before the frame begins, and the colour is read before it ends.
    host.frameBegin(node);
    EXPECT_EQ(text(host.color(node)), c.expected) << c.type;
    host.frameEnd(node);
  }
}

}  // namespace

// Conversion, constant, pass-through and geometry-input nodes.

#include <gtest/gtest.h>

#include "mtlx_network_host.h"

namespace {

using namespace KUtils;
using mtlx_test::NetworkHost;
using mtlx_test::text;

// One row per node type. The whole accessDump text is compared, so a row has to give the
// parameters in list order and the blocks in sorted order, "n|impl" ahead of "n|sig".
struct InputDumpCase {
  const char* type;
  // A plain function pointer takes only lambdas without captures, so a row reaches the host and
  // the node through the two arguments.
  void (*setUp)(NetworkHost& host, KeloPlugin* node);
  const char* expected;
};

// For rows that leave the node untouched; their expected text shows the values used for unset
// inputs, such as "acolor 0 0 0 1".
void noInputs(NetworkHost&, KeloPlugin*) {}

// "alias n.in float 0.5" means the network reads the parameter set on the node itself, while a
// bare "int 11" is a value the network holds on its own. "-> b" is a link to a plugin called b.
// The first line shows what getWrappedPlugin returned and the output name it wrote.
const InputDumpCase kInputDumpCases[] = {
    {"ND_convert_float_surfaceshader", [](NetworkHost& h, KeloPlugin* n) { h.setFloat(n, "in", 0.5f); },
     "impl n|impl output null\n"
     "n|impl : BRDFDiffuse\n"
     "  color_tex = -> n|sig\n"
     "n|sig : TexMtlxSignature\n"
     "  input = alias n.in float 0.5\n"
     "  signature = int 11\n"},
    {"ND_convert_vector2_surfaceshader",
     [](NetworkHost& h, KeloPlugin* n) { h.link(n, "in", h.make("TexBitmap", "b")); },
     "impl n|impl output null\n"
     "n|impl : BRDFDiffuse\n"
     "  color_tex = -> n|sig\n"
     "n|sig : TexMtlxSignature\n"
     "  input = -> b\n"
     "  signature = int 20\n"},
    {"ND_convert_vector3_vector2", noInputs,
     "impl n|impl output null\n"
     "n|impl : TexAColor\n"
     "  texture = acolor 0 0 0 1\n"},
    {"ND_constant_float", [](NetworkHost& h, KeloPlugin* n) { h.setFloat(n, "value", 2); },
     "impl n|impl output null\n"
     "n|impl : FloatToTex\n"
     "  input = alias n.value float 2\n"},
    {"ND_constant_integer", noInputs,
     "impl n|impl output null\n"
     "n|impl : TexInt\n"
     "  input = int 0\n"},
    {"ND_dot_surfaceshader", [](NetworkHost& h, KeloPlugin* n) { h.link(n, "in", h.make("BRDFDiffuse", "s")); },
     "impl n|impl output null\n"
     "n|impl : TexAColor\n"
     "  texture = -> s\n"},
    {"ND_geomcolor_color3", [](NetworkHost& h, KeloPlugin* n) { h.setInt(n, "index", 2); },
     "impl n|impl output null\n"
     "n|impl : TexMeshVertexColorChannel\n"
     "  channelIndex = alias n.index int 2\n"
     "  channel_name = string \"Cd\"\n"},
    {"ND_texcoord_vector2", noInputs,
     "impl n|impl output uvCoord\n"
     "n|impl : TexSampler\n"
     "  uv_index = int 0\n"},
    {"ND_time_float", [](NetworkHost& h, KeloPlugin* n) { h.setFloat(n, "fps", 30); },
     "impl n|impl output frame_time\n"
     "n|impl : TexSampler\n"},
};

TEST(MtlxInput, NetworksFollowTheTypeTables) {
  for (const InputDumpCase& c : kInputDumpCases) {
    NetworkHost host;
    KeloPlugin* node = host.make(c.type, "n");
    // ASSERT ends the whole test here, because setUp would go on to use the null node. A differing
    // dump only fails its own row and the loop continues.
    ASSERT_NE(node, nullptr) << c.type;
    c.setUp(host, node);
    EXPECT_EQ(host.accessDump(node), c.expected) << c.type;
  }
}

// Checks single lines and not the whole dump. The two leading spaces and the closing newline in
// the patterns make each one match a complete parameter line.
TEST(MtlxInput, AttributeReadersFallBackToTheDeclaredDefault) {
  NetworkHost host;
  KeloPlugin* node = host.make("ND_geompropvalue_color3", "n");
  host.setString(node, "geomprop", "dirt");
  const std::string dump = host.accessDump(node);
  EXPECT_NE(dump.find("  user_attribute = alias n.geomprop string \"dirt\"\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("  default_color = acolor 0 0 0 1\n"), std::string::npos) << dump;
  // The second node can share the host because a dump lists only the plugins of that node's own
  // local manager, so nothing of "n" shows up in the text for "p".
  KeloPlugin* primvar = host.make("ND_UsdPrimvarReader_float", "p");
  host.setFloat(primvar, "fallback", 0.5f);
  const std::string primvarDump = host.accessDump(primvar);
  EXPECT_NE(primvarDump.find("p|impl : TexUserScalar\n"), std::string::npos) << primvarDump;
  EXPECT_NE(primvarDump.find("  default_value = alias p.fallback float 0.5\n"), std::string::npos) << primvarDump;
}

// Compares evaluated colours where the table above compares structure. Going from vector3 to
// vector2 drops the third number, so 0.2 0.4 0.6 becomes 0.2 0.4 0 with alpha 1, whereas color4 to
// color3 still carries its alpha of 0.4.
TEST(MtlxInput, ConversionsShapeByTheTargetKind) {
  struct Case {
    const char* type;
    void (*setUp)(NetworkHost& h, KeloPlugin* n);
    const char* expected;
  };
  const Case cases[] = {
      {"ND_convert_vector3_vector2", [](NetworkHost& h, KeloPlugin* n) { h.setColor(n, "in", 0.2f, 0.4f, 0.6f); },
       "0.2 0.4 0 1"},
      {"ND_convert_color4_color3", [](NetworkHost& h, KeloPlugin* n) { h.setColor(n, "in", 0.1f, 0.2f, 0.3f, 0.4f); },
       "0.1 0.2 0.3 0.4"},
      {"ND_convert_float_vector3", [](NetworkHost& h, KeloPlugin* n) { h.setFloat(n, "in", 0.5f); }, "0.5 0.5 0.5 1"},
      {"ND_dot_float", [](NetworkHost& h, KeloPlugin* n) { h.setFloat(n, "in", 0.5f); }, "0.5 0.5 0.5 1"},
      {"ND_constant_color3", [](NetworkHost& h, KeloPlugin* n) { h.setColor(n, "value", 0.5f, 0.25f, 1); },
       "0.5 0.25 1 1"},
  };
  for (const Case& c : cases) {
    // The Reference renderer supplies types that can be evaluated here, which reading a colour
    // depends on.
    NetworkHost host(NetworkHost::Renderer::Reference);
    KeloPlugin* node = host.make(c.type, "n");
    c.setUp(host, node);
    host.frameBegin(node);
    EXPECT_EQ(text(host.color(node)), c.expected) << c.type;
    host.frameEnd(node);
  }
}

// Keeps one node through four frames, so a result held over from an earlier frame would show up as
// the wrong axis.
TEST(MtlxInput, NormalFollowsTheSpaceFromFrameToFrame) {
  NetworkHost host(NetworkHost::Renderer::Reference);
  KeloPlugin* node = host.make("ND_normal_vector3", "n");
  // Unset, the space is "object".
  host.frameBegin(node);
  EXPECT_EQ(text(host.color(node)), "1 0 0 1");
  host.frameEnd(node);
  KeloPluginParameter* space = host.setString(node, "space", "model");
  host.frameBegin(node);
  EXPECT_EQ(text(host.color(node)), "0 1 0 1");
  host.frameEnd(node);
  // Writes into the parameter the node already has, without a second setParameter call. The node
  // therefore has to read the string again for the new frame.
  static_cast<KeloSettableParamInterface*>(space->getInterface(kSettableParamInterfaceId))->setString("world", 0, 0);
  host.frameBegin(node);
  EXPECT_EQ(text(host.color(node)), "0 0 1 1");
  host.frameEnd(node);
  // Names are exact: "Object" keeps the sampler's own output, which is no
  // texture.
  static_cast<KeloSettableParamInterface*>(space->getInterface(kSettableParamInterfaceId))->setString("Object", 0, 0);
  host.frameBegin(node);
  EXPECT_EQ(text(host.color(node)), "0 0 0 0");
  host.frameEnd(node);
}

// A single number fills all three channels and alpha is 1. Setting fps to 30 leaves the result at
// 2.5.
TEST(MtlxInput, FrameAndTimeReadTheFrameTime) {
  NetworkHost host(NetworkHost::Renderer::Reference);
  host.context.point.frameTime = 2.5;
  for (const char* type : {"ND_frame_float", "ND_time_float"}) {
    KeloPlugin* node = host.make(type, type);
    if (std::string(type) == "ND_time_float") host.setFloat(node, "fps", 30);
    host.frameBegin(node);
    EXPECT_EQ(text(host.color(node)), "2.5 2.5 2.5 1") << type;
    host.frameEnd(node);
  }
  KeloPlugin* uv = host.make("ND_texcoord_vector2", "uv");
  host.frameBegin(uv);
  // The test sets no coordinates, so 0.25 0.5 comes from the host fixture. The third channel is
  // filled with 0 and alpha with 1.
  EXPECT_EQ(text(host.color(uv)), "0.25 0.5 0 1");
  host.frameEnd(uv);
}

}  // namespace

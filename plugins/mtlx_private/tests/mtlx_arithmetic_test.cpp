// Arithmetic nodes: the networks they hand to the renderer, the adaptation
// of linked sources to the kind of the input they feed, and the values the
// networks compute with the reference operation types.

#include <gtest/gtest.h>

#include "mtlx_network_host.h"

namespace {

using namespace KUtils;
using mtlx_test::NetworkHost;
using mtlx_test::text;

// One network to compare as text. The setUp function runs after the node is made and before the
// dump, so its values and links are part of the expected text.
struct DumpCase {
  const char* type;
  void (*setUp)(NetworkHost& host, KeloPlugin* node);
  const char* expected;
};

// Stands in for cases without inputs, since the test calls setUp without testing it for null.
void nothing(NetworkHost&, KeloPlugin*) {}

// An input that was set prints as an alias of the node's parameter with its value, such as "alias
// n.in2 float 0.5", while an untouched one prints its plain default. The matrix case lists no
// operands at all, only the type of the implementation.
const DumpCase kDumpCases[] = {
    {"ND_max_color3", nothing,
     "impl n|impl output maximum\n"
     "n|impl : TexAColorOp\n"
     "  color_a = acolor 0 0 0 1\n"
     "  color_b = acolor 0 0 0 1\n"
     "  mode = int 8\n"},
    {"ND_min_float", [](NetworkHost& h, KeloPlugin* n) { h.setFloat(n, "in2", 0.5f); },
     "impl n|impl output min\n"
     "n|impl : TexFloatOp\n"
     "  float_a = float 0\n"
     "  float_b = alias n.in2 float 0.5\n"
     "  mode = int 7\n"},
    {"ND_multiply_vector3FA", [](NetworkHost& h, KeloPlugin* n) { h.setFloat(n, "in2", 2.0f); },
     "impl n|impl output product\n"
     "n|impl : TexAColorOp\n"
     "  color_a = acolor 0 0 0 1\n"
     "  color_b = alias n.in2 float 2\n"},
    {"ND_subtract_matrix33", nothing,
     "impl n|impl output difference\n"
     "n|impl : TexAColorOp\n"},
    {"ND_modulo_color4", nothing,
     "impl n|impl output fmod\n"
     "n|impl : TexAColorOp\n"
     "  color_a = acolor 0 0 0 0\n"
     "  color_b = acolor 1 1 1 1\n"},
    {"ND_power_float", nothing,
     "impl n|impl output power\n"
     "n|impl : TexFloatOp\n"
     "  float_a = float 0\n"
     "  float_b = float 1\n"},
    {"ND_divide_color3",
     [](NetworkHost& h, KeloPlugin* n) {
       // Division is built per channel. Both inputs pass through a TexAColorOp, whose red, green,
       // blue and alpha outputs feed four TexFloatOp nodes, and Float3ToAColor joins the
       // quotients. The linked bitmap itself is not listed, since it is no helper of n.
       h.link(n, "in1", h.make("TexBitmap", "bmp"));
       h.setColor(n, "in2", 2, 2, 2, 2);
     },
     "impl n|impl output null\n"
     "n|impl : Float3ToAColor\n"
     "  float1 = -> n|in1R_in2R\n"
     "  float2 = -> n|in1G_in2G\n"
     "  float3 = -> n|in1B_in2B\n"
     "  alpha = -> n|in1A_in2A\n"
     "n|in1 : TexAColorOp\n"
     "  color_a = -> bmp\n"
     "n|in1A_in2A : TexFloatOp\n"
     "  float_a = -> n|in1.alpha\n"
     "  float_b = -> n|in2.alpha\n"
     "  mode = int 1\n"
     "n|in1B_in2B : TexFloatOp\n"
     "  float_a = -> n|in1.blue\n"
     "  float_b = -> n|in2.blue\n"
     "  mode = int 1\n"
     "n|in1G_in2G : TexFloatOp\n"
     "  float_a = -> n|in1.green\n"
     "  float_b = -> n|in2.green\n"
     "  mode = int 1\n"
     "n|in1R_in2R : TexFloatOp\n"
     "  float_a = -> n|in1.red\n"
     "  float_b = -> n|in2.red\n"
     "  mode = int 1\n"
     "n|in2 : TexAColorOp\n"
     "  color_a = alias n.in2 acolor 2 2 2 2\n"},
};

TEST(MtlxArithmetic, NetworksFollowTheTypeTables) {
  for (const DumpCase& c : kDumpCases) {
    NetworkHost host;
    KeloPlugin* node = host.make(c.type, "n");
    ASSERT_NE(node, nullptr) << c.type;
    c.setUp(host, node);
    EXPECT_EQ(host.accessDump(node), c.expected) << c.type;
  }
}

// Crosses 7 families with 11 variants, 77 types in all, and then tries a few that lie outside that
// grid: power and the matrix types.
TEST(MtlxArithmetic, EveryMemberIsANode) {
  NetworkHost host;
  const char* families[] = {"add", "subtract", "multiply", "divide", "modulo", "max", "min"};
  const char* variants[] = {"float",     "color3",  "color3FA",  "color4",  "color4FA", "vector2",
                            "vector2FA", "vector3", "vector3FA", "vector4", "vector4FA"};
  for (const char* f : families) {
    for (const char* v : variants) {
      const std::string type = std::string("ND_") + f + "_" + v;
      // All nodes share one host, so each takes its type as its name to stay distinct.
      KeloPlugin* node = host.make(type.c_str(), type.c_str());
      ASSERT_NE(node, nullptr) << type;
      EXPECT_NE(node->getInterface(kTirselMtlXAccessInterfaceId), nullptr) << type;
    }
  }
  for (const char* type : {"ND_power_float", "ND_add_matrix44FA", "ND_multiply_matrix44", "ND_subtract_matrix33FA"}) {
    EXPECT_NE(host.make(type, type)->getInterface(kTirselMtlXAccessInterfaceId), nullptr) << type;
  }
}

// Helper names start with the name of their node, so two divide nodes in one host must each get a
// set of their own, and building a node again must not add to its set.
TEST(MtlxArithmetic, HelpersAreMadeOncePerNodeAndName) {
  NetworkHost host;
  KeloPlugin* a = host.make("ND_divide_vector3", "a");
  KeloPlugin* b = host.make("ND_divide_vector3", "b");
  // Asking for the wrapped plug-in builds the network. Both nodes are built before anything is
  // counted, so helpers of b would show up if they were mixed into those of a.
  host.access(a)->getWrappedPlugin(host.manager.get(), &host.sequence, nullptr);
  host.access(b)->getWrappedPlugin(host.manager.get(), &host.sequence, nullptr);
  const std::vector<Plugin*> first = host.networkPlugins(a);
  // The implementation, the two input copies and the four channel quotients.
  EXPECT_EQ(first.size(), 7u);
  // A frame on the accessed node builds again and finds every helper.
  host.frameBegin(a);
  // Compares pointers, so the very same objects must come back in the same order, not merely
  // equally many.
  EXPECT_EQ(host.networkPlugins(a), first);
  host.frameEnd(a);
  EXPECT_EQ(host.networkPlugins(a), first);
  bool found = false;
  for (Plugin* p : host.networkPlugins(b)) found = found || std::string(p->getPluginName()) == "b|in1";
  EXPECT_TRUE(found);
}

// One link into in1 and the operand text it must lead to. A null output links the source without
// naming an output.
struct AdaptCase {
  const char* sourceType;
  const char* sourceName;
  const char* output;
  const char* nodeType;
  const char* expectedLink;  // the implementation's first operand
};

// An adapter is named node|source|operand|conversion. When two are chained, the whole name of the
// first becomes the source part of the second: TexInt gives n|src|color_a|int_to_float, and the
// next one puts n| before that and |color_a|float_to_color after it.
TEST(MtlxArithmetic, LinkedSourcesAreAdaptedToTheInputKind) {
  const AdaptCase cases[] = {
      // Float into colour, integer through float into colour.
      {"TexFloatOp", "src", nullptr, "ND_add_color3", "-> n|src|color_a|float_to_color"},
      {"TexInt", "src", nullptr, "ND_add_color3", "-> n|n|src|color_a|int_to_float|color_a|float_to_color"},
      {"TexVectorOp", "src", nullptr, "ND_add_color3", "-> n|src|color_a|vector_to_color"},
      // A colour source that declares an intensity output feeds floats by it.
      {"TexBitmap", "src", nullptr, "ND_add_float", "-> src.out_intensity"},
      // The remap type always goes through an adapter.
      {"TexRemap", "src", nullptr, "ND_add_float", "-> n|src|float_a|color_to_float"},
      {"TexVectorOp", "src", nullptr, "ND_add_float", "-> n|n|src|float_a|vector_to_color|float_a|color_to_float"},
      {"TexAColorOp", "src", nullptr, "ND_add_float", "-> n|src|float_a|color_to_float"},
      // Named outputs of the right kind, or undeclared, pass as they are.
      {"TexAColorOp", "src", "red", "ND_add_float", "-> src.red"},
      {"TexAColorOp", "src", "nonesuch", "ND_add_color3", "-> src.nonesuch"},
      {"TexAColorOp", "src", "red", "ND_add_color3", "-> n|src|color_a|float_to_color"},
      // Scene names are taken literally, never as formats.
      {"TexFloatOp", "x%sy%n", nullptr, "ND_add_color3", "-> n|x%sy%n|color_a|float_to_color"},
  };
  for (const AdaptCase& c : cases) {
    NetworkHost host;
    KeloPlugin* source = host.make(c.sourceType, c.sourceName);
    KeloPlugin* node = host.make(c.nodeType, "n");
    host.link(node, "in1", source, c.output);
    // Built first because the type name of the implementation is needed to find its block in the
    // dump.
    KeloPlugin* impl = host.access(node)->getWrappedPlugin(host.manager.get(), &host.sequence, nullptr);
    ASSERT_NE(impl, nullptr);
    const std::string dump = host.dump(node);
    const std::string operand = std::string(c.nodeType) == "ND_add_float" ? "float_a" : "color_a";
    // Matches the header line together with the operand directly below it, so the search cannot
    // stop at the same operand of an adapter.
    const std::string line = "n|impl : " + std::string(getPluginTypeName(impl)) + "\n  " + operand + " = ";
    const size_t at = dump.find(line);
    // The position is used in the arithmetic below, so a missing block must end the test here,
    // with the dump as the message.
    ASSERT_NE(at, std::string::npos) << dump;
    // Cuts from behind the equals sign to the end of that line, which leaves just the link.
    EXPECT_EQ(dump.substr(at + line.size(), dump.find('\n', at + line.size()) - at - line.size()), c.expectedLink)
        << c.sourceType << " " << (c.output ? c.output : "") << "\n"
        << dump;
  }
}

// One computed value. Operands are always stored as four floats, and the type name decides how
// many of them are used.
struct ValueCase {
  const char* type;
  float in1[4];
  float in2[4];  // in2[0] only for float operands; NaN leaves in2 unset
  const char* expected;
};

TEST(MtlxArithmetic, ComputesWithTheReferenceOperations) {
  // NaN marks an operand as unset because 0 is a real operand value. It equals nothing, itself
  // included, so it has to be tested with isnan.
  const float unset = std::nanf("");
  // Alpha depends on the family: ND_add_color4 keeps 0.25 from in1 although in2 has 0.5, whereas
  // ND_divide_color4 divides it, 1 / 0.5 = 2. Vector2 results end in 0 and 1 whatever was put in.
  // Modulo keeps the sign of the dividend, so -1.25 by 1 gives -0.25.
  const ValueCase cases[] = {
      {"ND_add_float", {0, 0, 0, 0}, {unset}, "0 0 0 1"},
      {"ND_divide_float", {3, 0, 0, 0}, {unset}, "3 3 3 1"},
      {"ND_modulo_float", {-1.25f, 0, 0, 0}, {1}, "-0.25 -0.25 -0.25 1"},
      {"ND_power_float", {2, 0, 0, 0}, {3}, "8 8 8 1"},
      {"ND_max_float", {2, 0, 0, 0}, {3}, "3 3 3 1"},
      {"ND_min_float", {2, 0, 0, 0}, {3}, "2 2 2 1"},
      {"ND_divide_color3", {1, 2, 3, 1}, {unset}, "1 2 3 1"},
      {"ND_divide_color4", {1, 2, 3, 1}, {2, 4, 6, 0.5f}, "0.5 0.5 0.5 2"},
      {"ND_divide_vector2", {1, 2, 3, 1}, {2, 4, 6, 0.5f}, "0.5 0.5 0 1"},
      {"ND_divide_color3FA", {1, 2, 3, 1}, {2}, "0.5 1 1.5 1"},
      {"ND_max_vector2", {1, 5, 3, 0.5f}, {2, 4, 9, 0.25f}, "2 5 0 1"},
      {"ND_min_color3", {1, 5, 3, 0.5f}, {2, 4, 9, 0.25f}, "1 4 3 0.5"},
      {"ND_add_color4", {1, 2, 3, 0.25f}, {1, 1, 1, 0.5f}, "2 3 4 0.25"},
      {"ND_subtract_vector3", {1, 2, 3, 1}, {1, 1, 1, 1}, "0 1 2 1"},
      {"ND_multiply_vector3FA", {1, 2, 3, 1}, {2}, "2 4 6 1"},
      {"ND_modulo_color3", {-1.25f, 2.5f, 3, 1}, {1, 1, 2, 1}, "-0.25 0.5 1 1"},
  };
  for (const ValueCase& c : cases) {
    NetworkHost host(NetworkHost::Renderer::Reference);
    KeloPlugin* node = host.make(c.type, "n");
    const std::string type = c.type;
    const bool floatIn1 = type.find("_float") != std::string::npos;
    // An FA type takes a colour first and a float second, so the two operands are classified
    // separately.
    const bool floatIn2 = floatIn1 || type.ends_with("FA");
    if (floatIn1) {
      host.setFloat(node, "in1", c.in1[0]);
    } else {
      host.setColor(node, "in1", c.in1[0], c.in1[1], c.in1[2], c.in1[3]);
    }
    // Skipping the call leaves the declared default in force: dividing 1 2 3 by an unset in2 gives
    // 1 2 3 again.
    if (!std::isnan(c.in2[0])) {
      if (floatIn2) {
        host.setFloat(node, "in2", c.in2[0]);
      } else {
        host.setColor(node, "in2", c.in2[0], c.in2[1], c.in2[2], c.in2[3]);
      }
    }
    host.frameBegin(node);
    EXPECT_EQ(text(host.color(node)), c.expected) << c.type;
    host.frameEnd(node);
  }
}

}  // namespace

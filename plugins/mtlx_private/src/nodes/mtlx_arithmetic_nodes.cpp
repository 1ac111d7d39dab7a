// Two-operand arithmetic: add, subtract, multiply, divide, modulo, max, min
// and power. Each delegates to the renderer's float or colour operation; the
// colour and vector variants of divide divide channel by channel in a helper
// network joined by a three-float colour.

#include "mtlx_node_types.h"
#include "mtlx_type_ids.h"

namespace mtlx_private {

using namespace KUtils;

// Registers one plug-in spec per arithmetic node name, joining a family, such as "ND_add_", to a
// type suffix. Most specs need no network: they name a renderer operation, the output that yields
// the wanted result and a table sending in1 and in2 to its two operands. Colour and vector divide
// instead carry buildDivide, which wires its helpers into the node's implementation.
const MtlxInputPair kFloatOperands[] = {{"in1", "float_a"}, {"in2", "float_b"}, {nullptr, nullptr}};
const MtlxInputPair kColorOperands[] = {{"in1", "color_a"}, {"in2", "color_b"}, {nullptr, nullptr}};

namespace {

constexpr const char* kColorVariants[] = {"color3",    "color3FA", "color4",    "color4FA", "vector2",
                                          "vector2FA", "vector3",  "vector3FA", "vector4",  "vector4FA"};
constexpr const char* kMatrixVariants[] = {"matrix33", "matrix33FA", "matrix44", "matrix44FA"};

// The per-channel division helpers and the channel each divides.
struct Channel {
  const char* helper;
  const char* output;
  const char* implParam;
};
constexpr Channel kChannels[] = {{"in1R_in2R", "red", "float1"},
                                 {"in1G_in2G", "green", "float2"},
                                 {"in1B_in2B", "blue", "float3"},
                                 {"in1A_in2A", "alpha", "alpha"}};

// Each operand passes through a colour operation so that its channels can be read one at a time. A
// red of 0.6 in in1 over 0.3 in in2 makes the first ratio 2, which goes to float1.
void buildDivide(KeloMtlxPlugin& node, KeloSequenceData*) {
  KeloPlugin* in1 = node.createHelperPlugin(kTexAColorOp, "in1");
  node.forwardInput(in1, "in1", "color_a");
  KeloPlugin* in2 = node.createHelperPlugin(kTexAColorOp, "in2");
  node.forwardInput(in2, "in2", "color_a");
  KeloPlugin* ratios[4] = {};
  for (int c = 0; c < 4; ++c) {
    ratios[c] = node.createFloatOpHelper(kChannels[c].helper, kFloatOpRatio, {in1, kChannels[c].output},
                                         {in2, kChannels[c].output});
  }
  for (int c = 0; c < 4; ++c) node.connectHelperInput(node.implementation(), kChannels[c].implParam, {ratios[c]});
}

// The output name selects the operation, and it can differ between the two textures: max reads
// "max" from the float operation but "maximum" from the colour one.
struct Family {
  const char* name;
  const char* floatOutput;
  const char* colorOutput;  // null: divide's network, or no such variants
  bool matrices;
};
constexpr Family kFamilies[] = {
    {"add", "sum", "sum", true},
    {"subtract", "difference", "difference", true},
    {"multiply", "product", "product", true},
    {"divide", "ratio", nullptr, false},
    {"modulo", "fmod", "fmod", false},
    {"max", "max", "maximum", false},
    {"min", "min", "minimum", false},
    {"power", "power", nullptr, false},
};

}  // namespace

void addArithmeticNodes(MtlxNodeRegistry& registry) {
  for (const Family& f : kFamilies) {
    const std::string prefix = std::string("ND_") + f.name + "_";
    registry.add(prefix + "float", {kTexFloatOp, f.floatOutput, kFloatOperands, MtlxNodeBase::TextureFloat});
    // Divide must be handled before the null colorOutput test below, which would otherwise skip
    // its colour variants. Power does stop at that test and gets its float variant alone.
    if (std::string(f.name) == "divide") {
      for (const char* v : kColorVariants) {
        registry.add(prefix + v, {kFloat3ToAColor, nullptr, nullptr, MtlxNodeBase::Texture, buildDivide});
      }
      continue;
    }
    if (!f.colorOutput) continue;
    for (const char* v : kColorVariants) {
      registry.add(prefix + v, {kTexAColorOp, f.colorOutput, kColorOperands, MtlxNodeBase::Texture});
    }
    // Add, subtract and multiply get past this test, and their matrix variants reuse the colour
    // spec unchanged.
    if (!f.matrices) continue;
    for (const char* v : kMatrixVariants) {
      registry.add(prefix + v, {kTexAColorOp, f.colorOutput, kColorOperands, MtlxNodeBase::Texture});
    }
  }
}

}  // namespace mtlx_private

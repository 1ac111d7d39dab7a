// One-input math (absval, ceil, floor, sqrt, exp, ln, the trigonometric
// functions), atan2, and trianglewave, a network of this library's own float
// nodes.

#include "mtlx_node_types.h"
#include "mtlx_type_ids.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

constexpr uint64_t kAbsvalFloat = 4262352019;
constexpr uint64_t kModuloFloat = 2934674904;
constexpr uint64_t kSubtractFloat = 621327529;

constexpr MtlxInputPair kFloatIn[] = {{"in", "float_a"}, {nullptr, nullptr}};
constexpr MtlxInputPair kColorIn[] = {{"in", "color_a"}, {nullptr, nullptr}};

// The operation plug-ins declare the second operand without a default: the
// absolute difference is taken from zero, and the trigonometric functions,
// which take the product of both operands, are given a factor of one.
MtlxParamDefault kAbsvalColorFixed[] = {
    {"color_a", 3, TaggedValue::acolor(AColor{})},
    {"color_b", 3, TaggedValue::acolor(AColor{})},
    {"mode", 0, TaggedValue::number(9)},
    {nullptr, 0, TaggedValue()},
};
MtlxParamDefault kUnitFloatFixed[] = {
    {"float_b", 1, TaggedValue::number(1)},
    {nullptr, 0, TaggedValue()},
};
MtlxParamDefault kUnitColorFixed[] = {
    {"color_b", 3, TaggedValue::acolor(AColor{{1, 1, 1}, 1})},
    {nullptr, 0, TaggedValue()},
};

void buildTrianglewave(KeloMtlxPlugin& node, KeloSequenceData*) {
  KeloPlugin* absval1 = node.createHelperPlugin(kAbsvalFloat, "absval1");
  node.setHelperFloat(absval1, "in", 0.0f);
  KeloPlugin* modulo1 = node.createHelperPlugin(kModuloFloat, "modulo1");
  node.setHelperFloat(modulo1, "in1", 0.0f);
  KeloPlugin* subtract1 = node.createHelperPlugin(kSubtractFloat, "subtract1");
  node.setHelperFloat(subtract1, "in1", 0.0f);
  node.setHelperFloat(subtract1, "in2", 0.5f);
  KeloPlugin* absval2 = node.createHelperPlugin(kAbsvalFloat, "absval2");
  node.setHelperFloat(absval2, "in", 0.0f);
  KeloPlugin* impl = node.implementation();
  node.setHelperFloat(impl, "in1", 0.5f);
  node.setHelperFloat(impl, "in2", 0.0f);
  node.forwardInput(absval1, "in", "in");
  node.connectHelperInput(modulo1, "in1", {absval1});
  node.connectHelperInput(subtract1, "in1", {modulo1});
  node.connectHelperInput(absval2, "in", {subtract1});
  node.connectHelperInput(impl, "in2", {absval2});
}

struct UnaryFamily {
  const char* name;
  const char* output;  // of both operation types; null: absval's colour variants read the default output
  bool integer;        // has integer variants
  bool colors;         // has color3 and color4 variants
};

constexpr UnaryFamily kUnaryFamilies[] = {
    {"ceil", "ceil", true, true},   {"floor", "floor", true, true},   {"sqrt", "sqrt", false, false},
    {"exp", "exp", false, false},   {"ln", "log", false, false},      {"sin", "sin", false, false},
    {"cos", "cos", false, false},   {"tan", "tan", false, false},     {"asin", "asin", false, false},
    {"acos", "acos", false, false}, {"atan2", "atan2", false, false},
};

bool takesUnitFactor(const std::string& name) {
  return name == "sin" || name == "cos" || name == "asin" || name == "acos";
}

}  // namespace

void addUnaryMathNodes(MtlxNodeRegistry& registry) {
  const char* vectors[] = {"vector2", "vector3", "vector4"};
  const char* colors[] = {"color3", "color4"};

  registry.add("ND_absval_float", {kTexFloatOp, "abs", kFloatIn, MtlxNodeBase::TextureFloat});
  const MtlxNodeSpec absval{kTexAColorOp, nullptr, kColorIn, MtlxNodeBase::Texture, nullptr, kAbsvalColorFixed};
  for (const char* v : colors) registry.add(std::string("ND_absval_") + v, absval);
  for (const char* v : vectors) registry.add(std::string("ND_absval_") + v, absval);

  for (const UnaryFamily& f : kUnaryFamilies) {
    const std::string prefix = std::string("ND_") + f.name + "_";
    const bool atan2 = std::string(f.name) == "atan2";
    const bool unit = takesUnitFactor(f.name);
    // The natural logarithm is the operations' "log" output, a float one in
    // the float variant, so that variant reads it as a float too.
    registry.add(prefix + "float", {kTexFloatOp, f.output, atan2 ? kFloatOperands : kFloatIn,
                                    MtlxNodeBase::TextureFloat, nullptr, unit ? kUnitFloatFixed : nullptr});
    const MtlxNodeSpec color{kTexAColorOp,          f.output, atan2 ? kColorOperands : kColorIn,
                             MtlxNodeBase::Texture, nullptr,  unit ? kUnitColorFixed : nullptr};
    for (const char* v : vectors) registry.add(prefix + v, color);
    if (f.colors) {
      for (const char* v : colors) registry.add(prefix + v, color);
    }
    if (f.integer) registry.add(prefix + "integer", color);
  }

  registry.add("ND_trianglewave_float", {kSubtractFloat, nullptr, nullptr, MtlxNodeBase::Texture, buildTrianglewave});
}

}  // namespace mtlx_private

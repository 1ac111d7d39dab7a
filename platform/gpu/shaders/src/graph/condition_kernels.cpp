/*
 * Evaluates the logic, selection and compositing nodes for the preview. The kernels read their
 * operands through a Block and hand the choice of operation to a shared helper: logicOf for truth
 * values, compare for the comparison and composite for arithmetic. The float and colour forms of a
 * node thus follow the same operation numbers. Unknown numbers do not fail; each helper has its
 * own fallback.
 */
#include "condition_kernels.h"

#include <cmath>
#include <iterator>

#include "node_block.h"
#include "node_ops.h"

namespace gpu::shaders::node_kernels {

// Compares exactly, without a tolerance. With a NaN operand only operation 1 holds. An unknown
// operation is false, so condition2 then takes its second colour.
bool compare(int32_t operation, float x, float y) {
  switch (operation) {
    case 0:
      return x == y;
    case 1:
      return x != y;
    case 2:
      return x > y;
    case 3:
      return x >= y;
    case 4:
      return x < y;
    case 5:
      return x <= y;
    default:
      return false;
  }
}

namespace {

float logicOf(int32_t operation, float a, float b) {
  const bool x = a != 0.0f, y = b != 0.0f;
  // Starting from x is what makes an unknown operation return the truth of a.
  bool holds = x;
  switch (operation) {
    case 0:
      holds = x && y;
      break;
    case 1:
      holds = x || y;
      break;
    case 2:
      // Compares truth, not value: 2 and 3 both count as true, so the result is 0.
      holds = x != y;
      break;
    case 3:
      holds = !(x && y);
      break;
    default:
      break;
  }
  return holds ? 1.0f : 0.0f;
}

void floatLogic(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write({logicOf(b.integer(6), b.scalar(4, 3, 1), b.scalar(5, 3, 2))}, 1);
}

void colorLogic(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 x = b.texture(4, 3, 1, 4), y = b.texture(8, 3, 2, 4);
  const int32_t operation = b.integer(12);
  b.write({logicOf(operation, x[0], y[0]), logicOf(operation, x[1], y[1]), logicOf(operation, x[2], y[2]), 1.0f}, 4);
}

void floatCondition(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  // Any value but 0 selects the first input, negative ones included, and only the chosen input is
  // read.
  b.write({b.scalar(6, 3, 4) != 0.0f ? b.scalar(4, 3, 1) : b.scalar(5, 3, 2)}, 1);
}

// A colour texture at `offset` with the float texture after it as alpha.
Color4 colorWithAlpha(const Block& b, uint32_t offset, uint32_t colorBit, uint32_t alphaBit) {
  // Spans five words, four for the colour and one for the alpha, which replaces the texture's own.
  // Two such groups therefore start at words 4 and 9, and the next input at 14.
  Color4 c = b.texture(offset, 3, colorBit, 4);
  c[3] = b.scalar(offset + 4, 3, alphaBit);
  return c;
}

void colorCondition(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write(b.scalar(14, 3, 16) != 0.0f ? colorWithAlpha(b, 4, 1, 2) : colorWithAlpha(b, 9, 4, 8), 4);
}

void condition2(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const bool holds = compare(b.integer(4), b.scalar(5, 3, 1), b.scalar(6, 3, 2));
  // The alpha comes with the chosen texture, as this node has no separate alpha inputs.
  b.write(holds ? b.texture(7, 3, 4, 4) : b.texture(11, 3, 8, 4), 4);
}

// The arithmetic of the composite operations below the mix (7).
constexpr Op kCompositeOps[] = {Op::Sum,     Op::Difference, Op::Product,           Op::Division,
                                Op::Minimum, Op::Maximum,    Op::AbsoluteDifference};
constexpr int32_t kCompositeMix = 7;

Color4 composite(int32_t operation, const Color4& a, const Color4& b, float factor, int size) {
  // Starting from a covers unknown operations and the channels from `size` on, which keep a's
  // values.
  Color4 out = a;
  for (size_t i = 0; i < static_cast<size_t>(size); ++i) {
    if (operation == kCompositeMix) {
      // The factor is not limited to [0, 1]: 1.5 between 0 and 1 gives 1.5.
      out[i] = a[i] * (1.0f - factor) + b[i] * factor;
    } else if (operation >= 0 && operation < static_cast<int32_t>(std::size(kCompositeOps))) {
      out[i] = apply(kCompositeOps[operation], a[i], b[i]);
    }
  }
  return out;
}

void floatComposite(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  // Only the first channel carries a value, hence size 1 for both the computation and the write.
  b.write(composite(b.integer(6), {b.scalar(4, 3, 1)}, {b.scalar(5, 3, 2)}, b.scalar(7, 3, 4), 1), 1);
}

void colorComposite(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write(composite(b.integer(14), colorWithAlpha(b, 4, 1, 2), colorWithAlpha(b, 9, 4, 8), b.scalar(15, 3, 16), 4),
          4);
}

void compMax(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  // Alpha comes from the two textures themselves, and the mix amount is a plain number, not a
  // texture input.
  b.write(composite(b.integer(16), b.texture(8, 3, 2, 4), b.texture(12, 3, 4, 4), b.number(17), 4), 4);
}

void colorMask(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(4, 3, 1, 4);
  const Color4 mask = b.texture(10, 3, 8, 4);
  // The weights add up to 1, so a white mask gives m = 1, and a pure green one gives 0.7152.
  const float m =
      b.number(15) != 0.0f ? 0.2126f * mask[0] + 0.7152f * mask[1] + 0.0722f * mask[2] : b.scalar(14, 3, 16);
  // Preserving the colour skips only this scaling; the alpha below is multiplied by m either way.
  if (b.scalar(9, 3, 4) == 0.0f) {
    for (size_t i = 0; i < 3; ++i) c[i] *= m;
  }
  c[3] = b.scalar(8, 3, 2) * m;
  b.write(c, 4);
}

void maskMax(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(4, 3, 1, 4);
  const Color4 mask = b.texture(8, 3, 2, 4);
  // The mask's own alpha does not count. (0.9, 0.6, 0.3) gives 0.6, or 0.4 when inverted.
  float m = (mask[0] + mask[1] + mask[2]) / 3.0f;
  if (b.word(12)) m = 1.0f - m;
  for (float& x : c) x *= m;
  b.write(c, 4);
}

}  // namespace

void addConditionKernels(std::map<std::string, NodeKernel>& kernels) {
  // Names already in the map keep their present kernel, because insert does not overwrite.
  kernels.insert({{"call_kelo_TexFloatLogic", floatLogic},
                  {"call_kelo_TexColorLogic", colorLogic},
                  {"call_kelo_TexFloatCondition", floatCondition},
                  {"call_kelo_TexColorCondition", colorCondition},
                  {"call_kelo_TexCondition2", condition2},
                  {"call_kelo_TexFloatComposite", floatComposite},
                  {"call_kelo_TexComposite", colorComposite},
                  {"call_kelo_TexCompMax", compMax},
                  {"call_kelo_TexColorMask", colorMask},
                  {"call_kelo_TexMaskMax", maskMax}});
}

}  // namespace gpu::shaders::node_kernels

/*
 * Evaluates the material graph's simple value nodes: constants, conversions between colour and
 * float, inversion, clamping and luminance. Each kernel opens a Block on its node, reads inputs by
 * word offset together with the flag word and bit that mark them connected, and writes one or four
 * components back through the same Block. The kernels keep no state of their own; addValueKernels
 * enters them in the map under the names that graphs call them by.
 */
#include "value_kernels.h"

#include <algorithm>

#include "node_block.h"

namespace gpu::shaders::node_kernels {

namespace {

float valueMean(const Color4& c) { return (c[0] + c[1] + c[2]) / 3.0f; }

// A colour texture at word 4 (connected bit 1 of word 3), passed on.
void firstColor(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write(b.texture(4, 3, 1, 4), 4);
}

// A float texture at word 4, passed on.
void firstFloat(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write({b.scalar(4, 3, 1)}, 1);
}

void floatToTex(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const float v = b.scalar(4, 3, 1);
  b.write({v, v, v, 1.0f}, 4);
}

// The colour's own fourth component is replaced by the separate scalar at word 8, connected bit 2.
void colorConstant(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(4, 3, 1, 4);
  c[3] = b.scalar(8, 3, 2);
  b.write(c, 4);
}

// Gives the plain mean of the colour input at word 8, whose connected bit is 2.
void edges(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write({valueMean(b.texture(8, 3, 2, 4))}, 1);
}

// The result is not clamped: an input of 1.5 gives -0.5.
void invertFloat(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write({1.0f - b.scalar(4, 3, 1)}, 1);
}

// Works per component, alpha included. The upper bound is applied last and so wins when the bounds
// cross: 0.5 with low 0.8 and high 0.2 gives 0.2.
void clampColor(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 c = b.texture(4, 3, 1, 4);
  const Color4 low = b.texture(8, 3, 2, 4);
  const Color4 high = b.texture(12, 3, 4, 4);
  Color4 out;
  for (size_t i = 0; i < 4; ++i) out[i] = std::min(std::max(c[i], low[i]), high[i]);
  b.write(out, 4);
}

// The Rec. 709 weights sum to 1, so a grey keeps its value. This block's flags are in word 4 and
// its colour starts at word 5, one word later than in the kernels above.
void luminance(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 c = b.texture(5, 4, 1, 4);
  b.write({0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]}, 1);
}

// Weighs the channels equally, unlike luminance: (0.9, 0.3, 0) gives 0.4. Alpha is ignored.
void colorToFloat(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write({valueMean(b.texture(4, 3, 1, 4))}, 1);
}

void colorAndAlpha(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(4, 3, 1, 4);
  c[3] = b.scalar(8, 3, 2);
  b.write(c, 4);
}

}  // namespace

// Names may share a kernel when their blocks are read alike. insert keeps an entry already present
// under the same name.
void addValueKernels(std::map<std::string, NodeKernel>& kernels) {
  kernels.insert({{"call_kelo_TexAColor", firstColor},
                  {"call_kelo_TexDirt", firstColor},
                  {"call_kelo_FloatToTex", floatToTex},
                  {"call_kelo_TexFloat", firstFloat},
                  {"call_kelo_TexFloatConstant", firstFloat},
                  {"call_kelo_TexColorConstant", colorConstant},
                  {"call_kelo_TexEdges", edges},
                  {"call_kelo_TexInvertFloat", invertFloat},
                  {"call_kelo_TexClamp", clampColor},
                  {"call_kelo_TexLuminance", luminance},
                  {"call_kelo_TexColorToFloat", colorToFloat},
                  {"call_kelo_TexColorAndAlpha", colorAndAlpha}});
}

}  // namespace gpu::shaders::node_kernels

/*
 * Computes the value, conversion and arithmetic nodes of a shading graph. Each kernel wraps its
 * node's words in a Block, reads its inputs through it and writes a result of one, three or four
 * words. An input read names its word offset, then the flag word and the bit in it that marks the
 * input connected, so these numbers must match the layout the block was filled with. The kernels
 * keep no state and do not call each other. addValueKernels is the way in: it ties them to the
 * callable names by which they are looked up.
 */
#include "value_kernels.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "node_block.h"
#include "node_ops.h"

namespace gpu::shaders::node_kernels {

namespace {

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

// The colour is read with all four channels, then its alpha is replaced by the separate scalar at
// word 8, so an alpha carried by the colour input is lost.
void colorConstant(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(4, 3, 1, 4);
  c[3] = b.scalar(8, 3, 2);
  b.write(c, 4);
}

void edges(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  // Only the input behind bit 2 is read, since without extra rays no point counts as lying on an
  // edge.
  b.write({mean3(b.texture(8, 3, 2, 4))}, 1);
}

void invertFloat(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write({1.0f - b.scalar(4, 3, 1)}, 1);
}

void clampColor(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 c = b.texture(4, 3, 1, 4);
  const Color4 low = b.texture(8, 3, 2, 4);
  const Color4 high = b.texture(12, 3, 4, 4);
  Color4 out;
  // The lower bound is applied first and the upper one last, so the upper wins where the two
  // cross: 0.5 with low 0.8 and high 0.3 gives 0.3. Alpha is limited too.
  for (size_t i = 0; i < 4; ++i) out[i] = std::min(std::max(c[i], low[i]), high[i]);
  b.write(out, 4);
}

void luminance(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 c = b.texture(5, 4, 1, 4);
  // The Rec. 709 weights add up to 1, so a grey keeps its value. Alpha plays no part.
  b.write({0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]}, 1);
}

void colorToFloat(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write({mean3(b.texture(4, 3, 1, 4))}, 1);
}

void colorAndAlpha(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(4, 3, 1, 4);
  c[3] = b.scalar(8, 3, 2);
  b.write(c, 4);
}

void aColorChannel(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 c = b.texture(4, 3, 1, 4);
  const int32_t mode = b.integer(9);
  // The range test comes before the index is used: 3 picks alpha, while -1 or 4 falls back to the
  // mean instead of reading outside the colour.
  const float channel = mode >= 0 && mode < 4 ? c[static_cast<size_t>(mode)] : mean3(c);
  const float v = channel * b.scalar(8, 3, 2);
  b.write({v, v, v, 1.0f}, 4);
}

void condition(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  // The operation is itself a scalar input and is cut to a whole number towards zero, so 2.9
  // compares as operation 2.
  const bool holds = compare(static_cast<int32_t>(b.scalar(5, 4, 1)), b.scalar(6, 4, 2), b.scalar(7, 4, 4));
  // Only the chosen side is evaluated; the other input's texture is not read at all.
  b.write(holds ? b.texture(8, 4, 8, 4) : b.texture(12, 4, 16, 4), 4);
}

void vectorProduct(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const int32_t operation = b.integer(6);
  // The right operand comes first in the block. Swapping the two reads would leave the dot product
  // alone but turn the cross product's sign.
  const Color4 right = b.texture(7, 5, 1, 4);
  const Color4 left = b.texture(11, 5, 2, 4);
  // Operation 0, like any value not handled below, keeps this copy of the right operand.
  Color4 out{right[0], right[1], right[2], 1.0f};
  if (operation == 1) {
    const float d = left[0] * right[0] + left[1] * right[1] + left[2] * right[2];
    out = {d, d, d, 1.0f};
  } else if (operation == 2) {
    out = {left[1] * right[2] - left[2] * right[1], left[2] * right[0] - left[0] * right[2],
           left[0] * right[1] - left[1] * right[0], 1.0f};
  } else if (operation == 3 || operation == 4) {
    // The transform's matrix is stored row after row, then its offset.
    for (uint32_t r = 0; r < 3; ++r) {
      // The matrix fills words 15 to 23 and the offset words 24 to 26; row 1, for instance, reads
      // words 18, 19 and 20, then word 25.
      out[r] = b.number(15 + 3 * r) * right[0] + b.number(16 + 3 * r) * right[1] + b.number(17 + 3 * r) * right[2];
      if (operation == 4) out[r] += b.number(24 + r);
    }
  }
  // Operation 4 gives a moved point rather than a direction, so it keeps its length even when word
  // 27 asks for normalising.
  if (operation != 4 && b.word(27) != 0) {
    const float len = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    // A zero vector stays zero instead of being divided by its length.
    if (len > 0) {
      for (size_t i = 0; i < 3; ++i) out[i] /= len;
    }
  }
  // Output 1 takes four words, with the alpha of 1 set above; the other outputs take the three
  // components alone.
  b.write(out, b.outputId() == 1 ? 4 : 3);
}

void rgbMultiply(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 x = b.texture(4, 3, 1, 4);
  const Color4 y = b.texture(8, 3, 2, 4);
  const int32_t mode = b.integer(12);
  // Any mode other than 0 and 1 multiplies the two alphas, not just mode 2.
  const float alpha = mode == 0 ? x[3] : mode == 1 ? y[3] : x[3] * y[3];
  b.write({x[0] * y[0], x[1] * y[1], x[2] * y[2], alpha}, 4);
}

// The plug-ins' common texture modifications over the wrapped texture,
// unless preparation found them to change nothing for the output asked.
void commonTexture(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(6, 5, 1, 4);
  // A nonzero word 27 skips the modifications only; the choice of output below still applies, to
  // the texture as it was read.
  if (b.word(27) == 0) {
    const int32_t fromIntensity = b.integer(14);
    // The intensity is taken before the inversion, so inverting alpha acts on it as well: a mean
    // of 0.4 becomes alpha 0.4, then 0.6 when word 16 is set.
    if (fromIntensity == 1) c[3] = mean3(c);
    if (fromIntensity == 2) c[3] = 1.0f;
    if (b.word(15) != 0) {
      for (size_t i = 0; i < 3; ++i) c[i] = 1.0f - c[i];
      // Alpha is inverted only together with the colour; word 16 has no effect while word 15 is 0.
      if (b.word(16) != 0) c[3] = 1.0f - c[3];
    }
    const Color4 mult = b.texture(17, 5, 4, 4);
    const Color4 offset = b.texture(21, 5, 8, 4);
    // Scale and offset follow the inversion and nothing is clamped: 0.25 inverted is 0.75, and
    // with a factor of 2 and an offset of 0.1 it ends at 1.6.
    for (size_t i = 0; i < 3; ++i) c[i] = c[i] * mult[i] + offset[i];
    c[3] = c[3] * b.scalar(25, 5, 16) + b.scalar(26, 5, 32);
  }
  // The derived outputs start from the modified colour and alpha, so transparency and intensity
  // include the inversion, scale and offset above.
  switch (b.outputId()) {
    case 2:
      b.write({1.0f - c[3], 1.0f - c[3], 1.0f - c[3], 1.0f}, 4);
      return;
    case 3:
      b.write({c[3]}, 1);
      return;
    case 4:
      b.write({mean3(c)}, 1);
      return;
    default:
      b.write(c, 4);
  }
}

void normalMapFlip(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(8, 3, 2, 4);
  if (b.word(12) != 0) c[0] = 1.0f - c[0];
  if (b.word(13) != 0) c[1] = 1.0f - c[1];
  // The swap must follow the flips, which name the channels as they came in. Red 0.2 and green 0.7
  // with red flipped give 0.8 and 0.7, then 0.7 and 0.8; swapping first would give 0.3 and 0.2.
  if (b.word(14) != 0) std::swap(c[0], c[1]);
  b.write(c, 4);
}

void blend(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 x = b.texture(4, 3, 1, 4);
  const Color4 y = b.texture(8, 3, 2, 4);
  const float t = b.scalar(12, 3, 4);
  Color4 out;
  // Alpha is blended like the colour, and t is not limited to [0, 1]: between 0 and 1 a t of 1.5
  // gives 1.5.
  for (size_t i = 0; i < 4; ++i) out[i] = x[i] * (1 - t) + y[i] * t;
  b.write(out, 4);
}

void combineColor(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c{b.number(4), b.number(5), b.number(6), 1.0f};
  if ((b.word(3) & 1) != 0) {
    const Color4 t = b.texture(7, 3, 1, 4);
    const float m = b.number(11);
    for (size_t i = 0; i < 3; ++i) c[i] = c[i] * (1 - m) + t[i] * m;
    // The connected texture's alpha replaces the 1 outright and is not weighted by m, so it counts
    // even where m is 0.
    c[3] = t[3];
  }
  for (size_t i = 0; i < 3; ++i) {
    // The multiplier comes before the inversion: 0.4 times 2 is 0.8, inverted 0.2. The other order
    // would give 1.2. Alpha takes part in neither.
    c[i] *= b.number(13);
    if (b.word(12) != 0) c[i] = 1.0f - c[i];
  }
  b.write(c, 4);
}

void combineFloat(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  float v = b.number(4);
  if ((b.word(3) & 1) != 0) {
    const float m = b.number(9);
    v = v * (1 - m) + mean3(b.texture(5, 3, 1, 4)) * m;
  }
  // The clamp works on the mixed value, before the multiplier, so the result can still exceed 1:
  // 1.4 is cut to 1, and a multiplier of 3 gives 3. It also applies when no texture is connected.
  if (b.word(10) != 0) v = std::clamp(v, 0.0f, 1.0f);
  b.write({v * b.number(11)}, 1);
}

void colorTextureToMono(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write({(b.word(3) & 1) != 0 ? mean3(b.texture(5, 3, 1, 4)) : b.number(4)}, 1);
}

// Both vectors are scaled before the output is chosen, so each output, the single components
// included, sees the scaled values. Scalar outputs write one word and return early; vector outputs
// share the three-word write at the end.
void vectorOp(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 x = b.texture(6, 5, 1, 3);
  Color4 y = b.texture(9, 5, 2, 3);
  const float multA = b.scalar(12, 5, 4), multB = b.scalar(13, 5, 8);
  for (size_t i = 0; i < 3; ++i) {
    x[i] *= multA;
    y[i] *= multB;
  }
  Color4 out{x[0] * y[0], x[1] * y[1], x[2] * y[2], 0};
  switch (b.outputId()) {
    case 1:
      b.write({x[0] * y[0] + x[1] * y[1] + x[2] * y[2]}, 1);
      return;
    case 2:
      out = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0], 0};
      break;
    case 3:
      out = {x[0] + y[0], x[1] + y[1], x[2] + y[2], 0};
      break;
    case 4:
      out = {x[0] - y[0], x[1] - y[1], x[2] - y[2], 0};
      break;
    case 5:
      out = x;
      break;
    case 6:
      out = y;
      break;
    case 7:
    case 8:
    case 9:
      // Outputs 7, 8 and 9 map to components 0, 1 and 2 of the scaled first vector.
      b.write({x[b.outputId() - 7]}, 1);
      return;
    default:
      break;
  }
  b.write(out, 3);
}

void multiplyDivide(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 x = b.texture(5, 4, 1, 4);
  const Color4 y = b.texture(9, 4, 2, 4);
  const int32_t operation = b.integer(13);
  for (size_t i = 0; i < 3; ++i) {
    if (operation == 1) x[i] *= y[i];
    // A zero divisor gives 0 for that channel, which keeps infinities and NaN from a division by
    // zero out of the graph.
    if (operation == 2) x[i] = y[i] == 0 ? 0.0f : x[i] / y[i];
    if (operation == 3) x[i] = std::pow(x[i], y[i]);
  }
  b.write(x, 4);
}

void mayaGamma(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(5, 4, 1, 4);
  const Color4 gamma = b.texture(9, 4, 2, 4);
  for (size_t i = 0; i < 3; ++i) {
    // Negative input is raised to 0 first, because a negative base with a fractional exponent
    // gives NaN. A gamma of 0 or below leaves its channel as read; 0.25 with gamma 2 gives 0.5.
    if (gamma[i] > 0) c[i] = std::pow(std::max(c[i], 0.0f), 1.0f / gamma[i]);
  }
  b.write(c, 4);
}

// Schlick's and Perlin's bias and gain of t with parameter p.
float schlickBias(float t, float p) { return t / ((1.0f / p - 2.0f) * (1.0f - t) + 1.0f); }
// The exponent is chosen so that t = 0.5 gives p: for p = 0.25 it is 2, and 0.5 squared is 0.25.
// With p = 0.5 the exponent is 1 and t is unchanged.
float perlinBias(float t, float p) { return std::pow(t, std::log(p) / std::log(0.5f)); }
template <float (*Bias)(float, float)>
float gainOf(float t, float p) {
  // Two half-size bias curves, the second turned about the middle, meet at 0.5 because either bias
  // gives 1 at t = 1. Schlick's with p = 0.25 gives 0.125 at t = 0.25 and 0.875 at t = 0.75.
  return t < 0.5f ? Bias(2.0f * t, p) * 0.5f : 1.0f - Bias(2.0f - 2.0f * t, p) * 0.5f;
}

// Plain hands the operation to the shared apply; the other kinds are computed by the bias and gain
// functions above.
enum class FloatOp { Plain, BiasSchlick, GainSchlick, BiasPerlin, GainPerlin };

// `op` is read only for the Plain kind; in the bias and gain entries it is a filler.
struct FloatOpEntry {
  FloatOp kind;
  Op op;
};

// By `mode` (its order is the plug-in's), and by output id from 1 on.
constexpr FloatOpEntry kFloatOpsByMode[] = {
    {FloatOp::Plain, Op::Product},     {FloatOp::Plain, Op::Division},    {FloatOp::Plain, Op::Sum},
    {FloatOp::Plain, Op::Difference},  {FloatOp::Plain, Op::Power},       {FloatOp::Plain, Op::Sin},
    {FloatOp::Plain, Op::Cos},         {FloatOp::Plain, Op::Minimum},     {FloatOp::Plain, Op::Maximum},
    {FloatOp::Plain, Op::Abs},         {FloatOp::Plain, Op::Ceil},        {FloatOp::Plain, Op::Exp},
    {FloatOp::Plain, Op::Floor},       {FloatOp::Plain, Op::Log},         {FloatOp::Plain, Op::Log10},
    {FloatOp::Plain, Op::Sqrt},        {FloatOp::Plain, Op::Fmod},        {FloatOp::Plain, Op::Average},
    {FloatOp::Plain, Op::Tan},         {FloatOp::Plain, Op::Asin},        {FloatOp::Plain, Op::Acos},
    {FloatOp::Plain, Op::Atan},        {FloatOp::Plain, Op::Atan2},       {FloatOp::BiasSchlick, Op::ResultA},
    {FloatOp::GainSchlick, Op::ResultA}, {FloatOp::BiasPerlin, Op::ResultA}, {FloatOp::GainPerlin, Op::ResultA}};
// The order differs from the table by mode, so the two cannot share indices: Minimum is mode 7 but
// output 12, at index 11 here.
constexpr FloatOpEntry kFloatOpsByOutput[] = {
    {FloatOp::Plain, Op::Product},     {FloatOp::Plain, Op::Division},    {FloatOp::Plain, Op::Sum},
    {FloatOp::Plain, Op::Difference},  {FloatOp::Plain, Op::Power},       {FloatOp::Plain, Op::Sin},
    {FloatOp::Plain, Op::Cos},         {FloatOp::Plain, Op::Asin},        {FloatOp::Plain, Op::Acos},
    {FloatOp::Plain, Op::Atan},        {FloatOp::Plain, Op::Atan2},       {FloatOp::Plain, Op::Minimum},
    {FloatOp::Plain, Op::Maximum},     {FloatOp::Plain, Op::Abs},         {FloatOp::Plain, Op::Ceil},
    {FloatOp::Plain, Op::Exp},         {FloatOp::Plain, Op::Floor},       {FloatOp::Plain, Op::Log},
    {FloatOp::Plain, Op::Log10},       {FloatOp::Plain, Op::Sqrt},        {FloatOp::Plain, Op::Fmod},
    {FloatOp::Plain, Op::Average},     {FloatOp::Plain, Op::Tan},         {FloatOp::BiasSchlick, Op::ResultA},
    {FloatOp::GainSchlick, Op::ResultA}, {FloatOp::BiasPerlin, Op::ResultA}, {FloatOp::GainPerlin, Op::ResultA}};

// Output 0 takes its operation from the mode word; any other output has a fixed operation and
// ignores the mode.
void floatOp(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const float x = b.scalar(5, 4, 1);
  const float y = b.scalar(6, 4, 2);
  const uint32_t id = b.outputId();
  // The unsigned cast turns a negative mode into a huge number, so one comparison rejects bad
  // modes on both sides.
  const auto mode = static_cast<uint32_t>(b.integer(7));
  // This entry stands when neither table covers the mode or output id.
  FloatOpEntry entry{FloatOp::Plain, Op::ResultA};
  if (id == 0 && mode < std::size(kFloatOpsByMode)) entry = kFloatOpsByMode[mode];
  if (id > 0 && id - 1 < std::size(kFloatOpsByOutput)) entry = kFloatOpsByOutput[id - 1];
  float v = 0;
  switch (entry.kind) {
    case FloatOp::Plain:
      v = apply(entry.op, x, y);
      break;
    case FloatOp::BiasSchlick:
      v = schlickBias(x, y);
      break;
    case FloatOp::GainSchlick:
      v = gainOf<schlickBias>(x, y);
      break;
    case FloatOp::BiasPerlin:
      v = perlinBias(x, y);
      break;
    case FloatOp::GainPerlin:
      // The parameter is reversed for Perlin's gain only. With x and y both 0.25 it uses a bias of
      // 0.75 and gives 0.375, where Schlick's gain gives 0.125.
      v = gainOf<perlinBias>(x, 1.0f - y);
      break;
  }
  b.write({v}, 1);
}

}  // namespace

void addValueKernels(std::map<std::string, NodeKernel>& kernels) {
  // Several names may share one kernel. A map's insert keeps an entry that is already there, so a
  // name registered earlier is not replaced.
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
                  {"call_kelo_TexColorAndAlpha", colorAndAlpha},
                  {"call_kelo_TexFloatOp", floatOp},
                  {"call_kelo_TexAColorChannel", aColorChannel},
                  {"call_kelo_TexCondition", condition},
                  {"call_kelo_TexVectorProduct", vectorProduct},
                  {"call_kelo_TexRGBMultiplyMax", rgbMultiply},
                  {"call_internal_CommonTexture", commonTexture},
                  {"call_internal_mtlx_signature", firstColor},
                  {"call_kelo_TexNormalMapFlip", normalMapFlip},
                  {"call_kelo_TexBlend", blend},
                  {"call_kelo_TexCombineColor", combineColor},
                  {"call_kelo_TexCombineFloat", combineFloat},
                  {"call_kelo_ColorTextureToMono", colorTextureToMono},
                  {"call_kelo_TexVectorOp", vectorOp},
                  {"call_kelo_MayaMultiplyDivide", multiplyDivide},
                  {"call_kelo_MayaGamma", mayaGamma}});
}

}  // namespace gpu::shaders::node_kernels

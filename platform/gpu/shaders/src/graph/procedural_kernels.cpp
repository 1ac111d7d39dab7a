/*
 * Evaluates utility and procedural texture nodes: sampled water and wave sums, curves and ramps,
 * checker and tile patterns, colour corrections and layer compositing. Each kernel opens a Block
 * on its node's words, reads inputs and lists through it, and writes one colour or float back.
 * Paired lists may differ in length, so kernels take the shorter count or fall back to a default
 * for missing entries. The ramp kernels share rampAt, and the two layered kernels share
 * compositeLayer with a mode table each. Nothing is kept between calls.
 */
#include "procedural_kernels.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <numbers>

#include "node_block.h"
#include "uvw_support.h"

namespace gpu::shaders::node_kernels {

namespace {

Color4 procGrey(float v) { return {v, v, v, 1.0f}; }

void texWater(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const int32_t nx = b.integer(17);
  const int32_t ny = b.integer(18);
  const uint32_t cells = b.listCount(19, 3);
  // This must pass before the grid is used: the sizes are divisors in wrap, and the list needs nx
  // × ny cells. The product is formed in 64 bits so large sizes cannot overflow it.
  if (nx <= 0 || ny <= 0 || cells < static_cast<uint64_t>(nx) * static_cast<uint64_t>(ny)) {
    b.write({0, 0, 0, 1}, 4);
    return;
  }
  const std::array<float, 3> uv = uvwInput(b, 4, 3, 1);
  const float x = uv[0] * static_cast<float>(nx);
  const float y = uv[1] * static_cast<float>(ny);
  const float fx = std::floor(x);
  const float fy = std::floor(y);
  const float tx = x - fx;
  const float ty = y - fy;
  const auto wrap = [](float v, int32_t n) {
    // The remainder keeps the sign of v, so negative cells are moved up by n: -1 with n 4 becomes
    // 3. This makes the grid repeat in both directions.
    const int64_t i = static_cast<int64_t>(v) % n;
    return static_cast<uint32_t>(i < 0 ? i + n : i);
  };
  const uint32_t j0 = wrap(fx, nx), j1 = wrap(fx + 1, nx), i0 = wrap(fy, ny), i1 = wrap(fy + 1, ny);
  const auto at = [&](uint32_t i, uint32_t j, uint32_t c) {
    // Cells are stored row by row with three floats each: row 2, column 1 in a grid 4 wide starts
    // at 3 × (1 + 2 × 4) = 27.
    return b.listFloat(19, 3 * (j + i * static_cast<uint32_t>(nx)) + c);
  };
  Color4 out{0, 0, 0, 1};
  for (uint32_t c = 0; c < 3; ++c) {
    // Blends the four surrounding cells, first along x and then along y. The wrapped neighbours
    // make the last cell blend into the first, so the repeat has no seam.
    const float top = at(i0, j0, c) * (1 - tx) + at(i0, j1, c) * tx;
    const float bottom = at(i1, j0, c) * (1 - tx) + at(i1, j1, c) * tx;
    out[c] = top * (1 - ty) + bottom * ty;
  }
  const float choppy = b.number(12);
  out[0] *= choppy;
  out[1] *= choppy;
  out[2] *= b.number(8);
  b.write(out, 4);
}

void oceanTex(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uv = textureUvw(b);
  if (!uv) return;
  const float metersPerUnit = b.number(47);
  // The waves travel along one direction only: the point is projected onto the vector in words 38
  // and 39, so height is constant across it.
  const float along = (*uv)[0] * b.number(38) + (*uv)[1] * b.number(39);
  const float s = metersPerUnit != 0 ? along / metersPerUnit : 0.0f;
  // Animation mode 0 follows the scene's time.
  const float time = b.integer(48) == 0 ? b.point().time : b.number(51);
  // Each wave needs three floats from list 33 and one phase word from list 35; a wave lacking
  // either is left out.
  const uint32_t components = std::min(b.listCount(33, 1) / 3, b.listCount(35, 1));
  double height = 0;
  for (uint32_t i = 0; i < components; ++i) {
    const float angularSpeed = b.listFloat(33, 3 * i);
    const float amplitude = b.listFloat(33, 3 * i + 1);
    const float k = b.listFloat(33, 3 * i + 2);
    // The whole 32-bit range maps to one turn, so a word of 2147483648 is a phase of π.
    const double phase = b.listWords(35)[i] * (2.0 * std::numbers::pi / 4294967296.0);
    height += amplitude * std::cos(k * s - angularSpeed * time + phase);
  }
  b.write(procGrey(b.number(42) * b.number(40) * static_cast<float>(height) + b.number(43)), 4);
}

void bezierCurve(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const float x = b.scalar(4, 3, 1);
  const uint32_t samples = b.listCount(16, 1);
  const float minX = b.number(18);
  const float maxX = b.number(19);
  // With no samples the input passes through unchanged, apart from the optional clamp.
  float v = x;
  // A single sample, or a range with no width, has nothing to interpolate and would divide by zero
  // below, so the first sample is used.
  if (samples == 1 || (samples > 1 && !(maxX > minX))) {
    v = b.listFloat(16, 0);
  } else if (samples > 1) {
    const float at = std::clamp((x - minX) / (maxX - minX), 0.0f, 1.0f) * static_cast<float>(samples - 1);
    // Five samples over 0 to 1 at x 0.6 give at 2.4, so samples 2 and 3 mix by 0.4. The cap
    // matters at the top end: at 4 becomes i 3 with t 1, which keeps i + 1 inside the list.
    const auto i = std::min(static_cast<uint32_t>(at), samples - 2);
    const float t = at - static_cast<float>(i);
    v = b.listFloat(16, i) * (1 - t) + b.listFloat(16, i + 1) * t;
  }
  // std::clamp requires its low bound not to exceed its high one, so an upper limit below the
  // lower is raised to it.
  if (b.word(13)) v = std::clamp(v, b.number(14), std::max(b.number(14), b.number(15)));
  b.write(procGrey(v), 4);
}

void checker(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uv = textureUvw(b);
  if (!uv) return;
  // Doubling puts two cells in each unit: uv (0.3, 0.7) sums to 0 + 1, which is odd and takes the
  // second colour. Negative odd sums leave remainder -1, so comparing with 0 still works.
  const auto cell = static_cast<int64_t>(std::floor(2 * (*uv)[0]) + std::floor(2 * (*uv)[1]));
  b.write(cell % 2 == 0 ? b.texture(12, 3, 4, 4) : b.texture(16, 3, 8, 4), 4);
}

void floatCorrect(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  // The steps run in order: factor, offset, gamma, then clamp. Moving the clamp before the gamma
  // would change what the limits mean.
  float v = b.scalar(4, 3, 1) * b.scalar(5, 3, 2) + b.scalar(6, 3, 4);
  const float gamma = b.scalar(7, 3, 8);
  if (gamma != 0 && gamma != 1) v = std::pow(std::max(v, 0.0f), 1.0f / gamma);
  if (b.integer(8) != 0) v = std::clamp(v, b.number(9), std::max(b.number(9), b.number(10)));
  b.write({v}, 1);
}

void floatMask(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  // The mask works inverted: 0 keeps the input, 0.25 keeps three quarters and 1 gives zero.
  b.write({b.scalar(4, 3, 1) * (1.0f - std::clamp(b.scalar(5, 3, 2), 0.0f, 1.0f))}, 1);
}

void rgbTintMax(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 c = b.texture(4, 3, 1, 4);
  Color4 out{0, 0, 0, c[3]};
  for (uint32_t channel = 0; channel < 3; ++channel) {
    // Words 8 to 16 are three colours, one for each input channel. Green's share of blue, for
    // example, is word 8 + 3 + 2 = 13.
    for (uint32_t tint = 0; tint < 3; ++tint) out[channel] += c[tint] * b.number(8 + 3 * tint + channel);
  }
  b.write(out, 4);
}

void texOutput(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(8, 3, 2, 4);
  const Color4 mult = b.texture(19, 3, 8, 4);
  const Color4 offset = b.texture(23, 3, 16, 4);
  const Color4 outputMult = b.texture(13, 3, 4, 4);
  for (size_t i = 0; i < 3; ++i) {
    c[i] = c[i] * mult[i] + offset[i];
    // Inversion follows the multiplier and offset and spares alpha: 0.3 × 2 + 0.1 = 0.7 becomes
    // 0.3.
    if (b.word(27)) c[i] = 1.0f - c[i];
  }
  for (size_t i = 0; i < 4; ++i) {
    // From here alpha takes part too, and the clamp sees the value after the output multiplier.
    c[i] *= outputMult[i];
    if (b.word(17)) c[i] = std::clamp(c[i], 0.0f, 1.0f);
  }
  // Alpha is taken from the colour after scaling and clamping; the grey step below then carries it
  // through.
  if (b.integer(28) == 1) c[3] = mean3(c);
  if (b.word(18)) {
    const float m = mean3(c);
    c = {m, m, m, c[3]};
  }
  b.write(c, 4);
}

// Eases in and out with zero slope at both ends: 0.25 gives 0.15625 and 0.5 stays 0.5.
float procSmooth(float t) { return t * t * (3 - 2 * t); }

// A ramp's colour at p over keys in ascending order: the first below the
// first key, the last above the last; between keys i and i + 1 by
// interpolation mode(i) (0 the colour of key i, 4 smooth, any other
// linear).
template <class Position, class KeyColor, class Mode>
Color4 rampAt(uint32_t keys, float p, Position position, KeyColor color, Mode mode) {
  if (keys == 0) return {0, 0, 0, 1};
  if (p <= position(0)) return color(0);
  // The scan stops at the last key not beyond p. Where two keys share a position the later one
  // wins, which gives a hard step. It relies on ascending positions.
  uint32_t i = 0;
  while (i + 1 < keys && position(i + 1) <= p) ++i;
  if (i + 1 == keys) return color(i);
  const Color4 from = color(i);
  const Color4 to = color(i + 1);
  const float span = position(i + 1) - position(i);
  float t = span > 0 ? (p - position(i)) / span : 0.0f;
  const int32_t m = mode(i);
  if (m == 0) t = 0;
  if (m == 4) t = procSmooth(t);
  Color4 out;
  for (size_t c = 0; c < 4; ++c) out[c] = from[c] * (1 - t) + to[c] * t;
  return out;
}

void gradRamp(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  // A connected position stands for the uvw's u.
  std::optional<std::array<float, 3>> uv = std::array<float, 3>{b.scalar(32, 3, 8), 0, 0};
  // With bit 8 set the connected position is used and textureUvw is not called, so a missing uvw
  // cannot stop the kernel.
  if ((b.word(3) & 8) == 0) uv = textureUvw(b);
  if (!uv) return;
  const float p = (*uv)[0];
  const uint32_t keys = std::min(b.listCount(12, 1), b.listCount(14, 4));
  // Keys past the end of the mode list use mode 1, which is linear.
  const uint32_t modes = b.listCount(22, 1);
  b.write(rampAt(
              keys, p, [&](uint32_t i) { return b.listFloat(12, i); },
              [&](uint32_t i) { return b.listTexture(14, i, 4, 4); },
              [&](uint32_t i) { return i < modes ? static_cast<int32_t>(b.listWords(22)[i]) : 1; }),
          4);
}

// The position along the ramp by `type`: 0 v, 1 u, 2 their mean; the
// other types read v here.
void texRamp(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uv = textureUvw(b);
  if (!uv) return;
  const int32_t type = b.integer(18);
  const float p = type == 1 ? (*uv)[0] : type == 2 ? 0.5f * ((*uv)[0] + (*uv)[1]) : (*uv)[1];
  const uint32_t keys = std::min(b.listCount(12, 1), b.listCount(15, 4));
  // One mode serves the whole ramp here, whereas gradRamp can set one for each key.
  const int32_t mode = b.integer(19);
  b.write(rampAt(
              keys, p, [&](uint32_t i) { return b.listTexture(12, i, 1, 1)[0]; },
              [&](uint32_t i) { return b.listTexture(15, i, 4, 4); }, [mode](uint32_t) { return mode; }),
          4);
}

void tiles(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uv = textureUvw(b);
  if (!uv) return;
  const float y = (*uv)[1] * b.number(22);
  const float row = std::floor(y);
  const auto j = static_cast<int64_t>(row);
  const uint32_t shifts = b.listCount(42, 1);
  // The extra 1 keeps both periods at least 1, so wrapIndex never takes a remainder by zero.
  const int64_t rows = std::max(b.integer(39), 0) + int64_t{1};
  const int64_t cols = std::max(b.integer(38), 0) + int64_t{1};
  const auto wrapIndex = [](int64_t v, int64_t n) { return ((v % n) + n) % n; };
  // The shift grows with the row number: 0.5 moves row 3 by 1.5 columns. It must be added before
  // the column is found, or the joints would not follow the rows.
  float x = (*uv)[0] * b.number(21) + row * b.number(30);
  if (shifts > 0) x += b.listFloat(42, static_cast<uint32_t>(wrapIndex(j, shifts)));
  const float column = std::floor(x);
  // Joints lie only along the low u and low v side of each tile, so the neighbour's joint closes
  // the other two sides.
  bool mortar = x - column < b.number(44) || y - row < b.number(45);
  const uint32_t words = b.listCount(40, 1);
  if (!mortar && words > 0) {
    const auto bit = static_cast<uint64_t>(wrapIndex(j, rows) * (cols - 1) +
                                           wrapIndex(static_cast<int64_t>(column), cols));
    // Flags are packed 32 to a word, lowest bit first: bit 37 is bit 5 of word 1. A bit past the
    // list leaves the tile colour.
    mortar = bit / 32 < words && (b.listWords(40)[bit / 32] >> (bit % 32) & 1u) != 0;
  }
  b.write(mortar ? b.texture(13, 3, 4, 4) : b.texture(17, 3, 8, 4), 4);
}

// The blend operations of the layered textures.
enum class Blend { Skip, Over, Average, Add, Subtract, Multiply, Difference, Lighten, Darken, Screen };

float blendChannel(Blend op, float under, float layer) {
  switch (op) {
    case Blend::Average:
      return 0.5f * (under + layer);
    case Blend::Add:
      return under + layer;
    case Blend::Subtract:
      return under - layer;
    case Blend::Multiply:
      return under * layer;
    case Blend::Difference:
      return std::fabs(under - layer);
    case Blend::Lighten:
      return std::max(under, layer);
    case Blend::Darken:
      return std::min(under, layer);
    case Blend::Screen:
      return 1 - (1 - under) * (1 - layer);
    // Over lands here: the layer replaces what is under it, and compositeLayer's amount does the
    // mixing.
    default:
      return layer;
  }
}

// Puts layer l over c by `op` with `amount`; alpha as over.
void compositeLayer(Color4& c, const Color4& l, float amount, Blend op) {
  // A skipped layer must leave alpha alone too, so this comes before both updates.
  if (op == Blend::Skip) return;
  // Add with 0.2 under, layer 0.4 and amount 0.5 gives 0.1 + 0.3 = 0.4. For alpha, an amount of
  // 0.5 over 0.5 gives 0.75.
  for (size_t i = 0; i < 3; ++i) c[i] = c[i] * (1 - amount) + blendChannel(op, c[i], l[i]) * amount;
  c[3] = amount + c[3] * (1 - amount);
}

// The operation of a blend mode in a table; modes past it blend over.
template <size_t N>
Blend blendOf(const Blend (&table)[N], int32_t mode) {
  // The sign is tested before the cast, since a negative mode would become a huge index.
  return mode >= 0 && static_cast<size_t>(mode) < N ? table[mode] : Blend::Over;
}

// The position in the array is the node's mode number, so entries must not be reordered: 0 hides
// the layer and 4 adds it.
constexpr Blend kLayeredBlends[] = {Blend::Skip,     Blend::Over,       Blend::Over,    Blend::Over,
                                    Blend::Add,      Blend::Subtract,   Blend::Multiply, Blend::Difference,
                                    Blend::Lighten,  Blend::Darken};
// Mode numbers differ from the table above: here 0 blends over and 2 adds. Several entries, such
// as 6 and 7, simply blend over.
constexpr Blend kCompositeBlends[] = {Blend::Over,    Blend::Average,  Blend::Add,  Blend::Subtract, Blend::Darken,
                                      Blend::Multiply, Blend::Over,    Blend::Over, Blend::Lighten,  Blend::Screen,
                                      Blend::Over,    Blend::Over,     Blend::Over, Blend::Over,     Blend::Over,
                                      Blend::Over,    Blend::Over,     Blend::Over, Blend::Over,     Blend::Difference};

void layered(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const uint32_t layers = b.listCount(8, 4);
  const uint32_t modes = b.listCount(11, 1);
  Color4 c{0, 0, 0, 0};
  // Runs from the last layer to the first, so layer 0 ends on top. Testing before the decrement
  // lets the unsigned counter stop at zero, and an empty list writes transparent black.
  for (uint32_t n = layers; n-- > 0;) {
    const Color4 l = b.listTexture(8, n, 4, 4);
    const int32_t mode = n < modes ? static_cast<int32_t>(b.listWords(11)[n]) : 1;
    compositeLayer(c, l, l[3], blendOf(kLayeredBlends, mode));
  }
  b.write(c, 4);
}

// The layers from the first (bottom) up, each by its blend mode with its
// opacity times its mask's mean times its alpha as amount.
void layeredMax(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const uint32_t layers = b.listCount(8, 4);
  const uint32_t masks = b.listCount(11, 4);
  const uint32_t modes = b.listCount(14, 1);
  const uint32_t opacities = b.listCount(16, 1);
  Color4 c{0, 0, 0, 0};
  for (uint32_t n = 0; n < layers; ++n) {
    const Color4 l = b.listTexture(8, n, 4, 4);
    const float mask = n < masks ? mean3(b.listTexture(11, n, 4, 4)) : 1.0f;
    // Alpha 0.8, mask 0.5 and opacity 0.5 give an amount of 0.2. Missing masks and opacities count
    // as 1, so short lists leave their layers at full strength.
    const float amount = l[3] * mask * (n < opacities ? b.listFloat(16, n) : 1.0f);
    const int32_t mode = n < modes ? static_cast<int32_t>(b.listWords(14)[n]) : 0;
    compositeLayer(c, l, amount, blendOf(kCompositeBlends, mode));
  }
  b.write(c, 4);
}

// Over the items of input1D (output1D, their first channel), input2D
// (output2D) or input3D (the default output and output3D): 0 the first,
// 1 the sum, 2 the first minus the others, 3 the mean; alpha 1.
void plusMinusAverage(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const uint32_t id = b.outputId();
  const uint32_t list = id == 1 ? 6 : id == 2 ? 9 : 12;
  const uint32_t items = b.listCount(list, 4);
  const int32_t operation = b.integer(5);
  Color4 out{0, 0, 0, 1};
  for (uint32_t n = 0; n < items; ++n) {
    const Color4 item = b.listTexture(list, n, 4, 4);
    for (size_t i = 0; i < 3; ++i) {
      // The first item is added to zero whatever the operation, so subtraction starts from it.
      // Items 5, 2 and 1 give 8 for operation 1 and 2 for operation 2.
      if (n == 0 || operation == 1 || operation == 3) {
        out[i] += item[i];
      } else if (operation == 2) {
        out[i] -= item[i];
      }
    }
  }
  // The count is tested because an empty list would otherwise divide by zero; it yields zero
  // colour instead.
  if (operation == 3 && items > 0) {
    for (size_t i = 0; i < 3; ++i) out[i] /= static_cast<float>(items);
  }
  if (id == 1) {
    b.write({out[0]}, 1);
  } else {
    b.write(out, 4);
  }
}

}  // namespace

void addProceduralKernels(std::map<std::string, NodeKernel>& kernels) {
  // A name already in the map keeps its existing kernel, because insert does not overwrite.
  kernels.insert({{"call_kelo_TexWater", texWater},
                  {"call_kelo_SklShaderOceanTex", oceanTex},
                  {"call_kelo_TexBezierCurve", bezierCurve},
                  {"call_kelo_TexChecker", checker},
                  {"call_kelo_TexFloatCorrect", floatCorrect},
                  {"call_kelo_TexFloatMask", floatMask},
                  {"call_kelo_TexRGBTintMax", rgbTintMax},
                  {"call_kelo_TexOutput", texOutput},
                  {"call_kelo_TexGradRamp", gradRamp},
                  {"call_kelo_TexTiles", tiles},
                  {"call_kelo_TexLayered", layered},
                  {"call_kelo_TexRamp", texRamp},
                  {"call_kelo_TexLayeredMax", layeredMax},
                  {"call_kelo_TexPlusMinusAverage", plusMinusAverage}});
}

}  // namespace gpu::shaders::node_kernels

#include "uvw_gen_kernels.h"

#include <cmath>
#include <numbers>

#include "node_block.h"
#include "uvw_support.h"

namespace gpu::shaders::node_kernels {

namespace {

// Writes the coordinates as the output asked for (the header carries its
// size), the fourth word whether they are valid.
void writeUVW(const Block& b, const std::array<float, 3>& p, bool valid = true) {
  b.write({p[0], p[1], p[2], valid ? 1.0f : 0.0f}, b.word(4) == 3 ? 3 : 4);
}

void explicitUVW(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  if (b.integer(13) != 0) {
    writeUVW(b, {b.scalar(6, 5, 1), b.scalar(7, 5, 2), b.scalar(8, 5, 4)});
    return;
  }
  const Color4 c = b.texture(9, 5, 8, 4);
  writeUVW(b, {c[0], c[1], c[2]});
}

void selectUVW(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  writeUVW(b, uvwTransform(b, 6, b.point().uvw));
}

void objectUVW(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  writeUVW(b, uvwTransform(b, 5, b.point().uvw));
}

// (u, v) turned by `angle` radians about (0.5, 0.5).
void placeTurn(float& u, float& v, float angle) {
  if (angle == 0.0f) return;
  const float c = std::cos(angle), s = std::sin(angle);
  const float du = u - 0.5f, dv = v - 0.5f;
  u = 0.5f + c * du - s * dv;
  v = 0.5f + s * du + c * dv;
}

// t running back in odd tiles.
float placeMirror(float t) {
  const float tile = std::floor(t);
  return std::fmod(std::fabs(tile), 2.0f) == 1.0f ? 2.0f * tile + 1.0f - t : t;
}

void place2d(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  // A value and its texture, the texture when connected.
  const auto value = [&b](uint32_t offset, uint32_t bit) {
    return (b.word(5) & bit) ? b.scalar(offset + 1, 5, bit) : b.number(offset);
  };
  std::array<float, 3> p = (b.word(5) & 2) != 0 ? uvwInput(b, 8, 5, 2) : channelUVW(b, 44);
  float u = p[0] - value(16, 16), v = p[1] - value(18, 32);
  placeTurn(u, v, value(20, 64));
  const float coverageU = value(12, 4), coverageV = value(14, 8);
  if (coverageU != 0.0f) u /= coverageU;
  if (coverageV != 0.0f) v /= coverageV;
  placeTurn(u, v, value(37, 2048));
  u = u * value(29, 128) + value(33, 512);
  v = v * value(31, 256) + value(35, 1024);
  if (b.word(26) && std::fmod(std::fabs(std::floor(v)), 2.0f) == 1.0f) u += 0.5f;
  if (b.word(22)) u = placeMirror(u);
  if (b.word(23)) v = placeMirror(v);
  writeUVW(b, {u, v, p[2]});
}

void bercon(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  std::array<float, 3> p = channelUVW(b, 39);
  for (uint32_t a = 0; a < 3; ++a) {
    p[a] -= b.number(6 + a);
    if (b.number(9 + a) != 0.0f) p[a] /= b.number(9 + a);
  }
  // About x, then y, then z: each turn moves the other two axes.
  for (uint32_t a = 0; a < 3; ++a) {
    // The plug-in gives its angles in degrees.
    const float angle = b.number(12 + a) * 0.017453292f;
    if (angle == 0.0f) continue;
    const size_t i = (a + 1) % 3, j = (a + 2) % 3;
    const float c = std::cos(angle), s = std::sin(angle), x = p[i], y = p[j];
    p[i] = c * x - s * y;
    p[j] = s * x + c * y;
  }
  for (uint32_t a = 0; a < 3; ++a) {
    if (b.integer(15 + a) == 1) p[a] -= std::floor(p[a]);
  }
  writeUVW(b, p);
}

// One coordinate of the randomiser wrapped by `wrap`: 1 tiles, 2 tiles
// and mirrors every other tile, anything else leaves it. The tiles run
// from `boundary` to `boundary` + 1 and on by whole tiles.
float randomizerWrapped(float c, int32_t wrap, float boundary) {
  if (wrap != 1 && wrap != 2) return c;
  const float t = c - boundary;
  const float tile = std::floor(t);
  float f = t - tile;
  if (wrap == 2 && std::fmod(tile, 2.0f) != 0.0f) f = 1.0f - f;
  return boundary + f;
}

// The randomiser's uvw written with its crop and wrap. crop_u and crop_v
// (words 30 and 31, 1 on) crop the texture to its square, as the channel
// generator's crop does: a cropped coordinate is tested before it wraps.
// wrap_u and wrap_v (words 28 and 29) wrap u and v; with wrap_mode (word
// 32) 1 the tiles meet on whole numbers, with 0 halfway between them.
void writeRandomizerUVW(const Block& b, std::array<float, 3> q) {
  bool valid = true;
  for (uint32_t i = 0; i < 2; ++i) {
    if (b.integer(30 + i) == 1 && !(q[i] >= 0.0f && q[i] <= 1.0f)) valid = false;
  }
  const float boundary = b.integer(32) == 1 ? 0.0f : 0.5f;
  for (uint32_t i = 0; i < 2; ++i) q[i] = randomizerWrapped(q[i], b.integer(28 + i), boundary);
  writeUVW(b, q, valid);
}

void randomizer(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  std::array<float, 3> p = uvwInput(b, 42, 5, 2);
  if (b.integer(6) == 0) {
    writeRandomizerUVW(b, p);
    return;
  }
  placeTurn(p[0], p[1], b.number(15) * std::numbers::pi_v<float> / 180.0f);
  const float uScale = b.number(18) / 100.0f;
  p[0] = p[0] * uScale + b.number(9);
  p[1] = p[1] * (b.integer(24) != 0 ? b.number(21) / 100.0f : uScale) + b.number(12);
  writeRandomizerUVW(b, p);
}

}  // namespace

void addUVWGenKernels(std::map<std::string, NodeKernel>& kernels) {
  kernels.insert({{"call_kelo_UVWGenExplicit", explicitUVW},
                  {"call_kelo_UVWGenSelect", selectUVW},
                  {"call_kelo_UVWGenObject", objectUVW},
                  {"call_kelo_UVWGenMayaPlace2dTexture", place2d},
                  {"call_kelo_UVWGenBercon", bercon},
                  {"call_kelo_UVWGenRandomizer", randomizer}});
}

}  // namespace gpu::shaders::node_kernels

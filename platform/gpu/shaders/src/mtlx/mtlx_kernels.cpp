/*
 * Computes the results of a family of shading nodes: shape masks and tilings, checker and grid
 * patterns, colour arithmetic, ramps, and transforms of vectors and texture coordinates. Each
 * kernel opens a Block on its node's words, reads its inputs through it, works in local variables
 * and ends in a write that gives the component count. An input is read by its word offset, the
 * word that holds the connection bits, and its own bit there, so these numbers must match the
 * node's layout. The kernels keep no state between calls and share only small pure helpers;
 * addMtlxKernels is the one way in and enters them by name in the caller's map.
 */
#include "mtlx_kernels.h"

#include <algorithm>
#include <cmath>

#include "node_block.h"

namespace gpu::shaders::node_kernels {

namespace {

// Has no zero result: 0 and NaN both give -1.
float mtlxSign(float v) { return v > 0.0f ? 1.0f : -1.0f; }

void signFloat(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write({mtlxSign(b.scalar(4, 3, 1))}, 1);
}

void signColor(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(4, 3, 1, 4);
  for (float& v : c) v = mtlxSign(v);
  b.write(c, 4);
}

template <bool Divide>
void premultiply(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  Color4 c = b.texture(4, 3, 1, 4);
  float f = c[3];
  if (Divide) {
    // An alpha within 1e-6 of zero passes the colour through unchanged instead of dividing by it;
    // the negated test sends NaN the same way.
    if (!(std::fabs(c[3]) >= 1e-6f)) {
      b.write(c, 4);
      return;
    }
    f = 1.0f / c[3];
  }
  for (size_t i = 0; i < 3; ++i) c[i] *= f;
  b.write(c, 4);
}


// The texture coordinate at `offset` when connected, else the point's uv.
Color4 mtlxTexcoord(const Block& b, uint32_t offset, uint32_t bit) {
  const auto& uvw = b.point().uvw;
  return (b.word(3) & bit) != 0 ? b.texture(offset, 3, bit, 3) : Color4{uvw[0], uvw[1], uvw[2], 0};
}

// Compares squares, which saves the root and makes the border count as inside. The sign of r has
// no effect.
bool mtlxInDisc(float x, float y, float cx, float cy, float r) {
  const float dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= r * r;
}

// A regular hexagon of inradius r, flat sides facing ±x, border inside.
bool mtlxInHexagon(float px, float py, float r) {
  // The absolute values fold the point into one quadrant; the two steps below then mirror it
  // across the hexagon's slanted axes, after which only the side facing +x has to be tested.
  px = std::fabs(px);
  py = std::fabs(py);
  // Negative when the point lies beyond the mirror line with normal (0.5, -0.866). Subtracting
  // twice that distance along the normal is the reflection, which is why px changes by m1 and py
  // by 1.732 * m1.
  const float m1 = std::min(0.5f * px - 0.866025f * py, 0.0f);
  px -= m1;
  py += 1.73205f * m1;
  const float m2 = std::min(0.5f * px + 0.866025f * py, 0.0f);
  px -= m2;
  py -= 1.73205f * m2;
  // 0.57735 * r is half a side's length. For r = 1 the point (1.1, 0) isn't moved by the folds and
  // gives qx = 0.1, qy = 0: outside.
  const float qx = px - r;
  const float qy = py - std::clamp(py, -0.57735f * r, 0.57735f * r);
  return !(qx + qy > 0.0f);
}

enum class MtlxMask { Circle, Cloverleaf, Hexagon };

template <MtlxMask Mask>
void mask(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 at = mtlxTexcoord(b, 4, 1);
  const Color4 center = b.texture(7, 3, 2, 4);
  const float r = b.scalar(11, 3, 4);
  const float u = at[0], v = at[1], cx = center[0], cy = center[1];
  bool inside = false;
  if (Mask == MtlxMask::Circle) inside = mtlxInDisc(u, v, cx, cy, r);
  if (Mask == MtlxMask::Cloverleaf) {
    inside = mtlxInDisc(2 * u, 2 * v, cx + r, cy, r) || mtlxInDisc(2 * u, 2 * v, cx - r, cy, r) ||
             mtlxInDisc(2 * u, 2 * v, cx, cy + r, r) || mtlxInDisc(2 * u, 2 * v, cx, cy - r, r);
  }
  if (Mask == MtlxMask::Hexagon) inside = mtlxInHexagon(u - cx, v - cy, r);
  b.write({inside ? 1.0f : 0.0f}, 1);
}

void checkerboard(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 at = mtlxTexcoord(b, 20, 16);
  const Color4 tiling = b.texture(12, 3, 4, 4);
  const Color4 offset = b.texture(16, 3, 8, 4);
  const float x = at[0] * tiling[0] - offset[0];
  const float y = at[1] * tiling[1] - offset[1];
  const float s = std::floor(y) + std::floor(x);
  // The cell sum modulo 2, through floor so that it is 0 or 1 for negative cells too: a sum of -1
  // gives -1 + 2 = 1. Odd cells take the first colour, even ones the second.
  const float p = s - 2.0f * std::floor(s * 0.5f);
  const Color4 c1 = b.texture(4, 3, 1, 4);
  const Color4 c2 = b.texture(8, 3, 2, 4);
  b.write({p * c1[0] + (1 - p) * c2[0], p * c1[1] + (1 - p) * c2[1], p * c1[2] + (1 - p) * c2[2], 1.0f}, 4);
}

void mtlxGrid(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 at = mtlxTexcoord(b, 4, 1);
  const Color4 tiling = b.texture(7, 3, 2, 4);
  const Color4 offset = b.texture(11, 3, 4, 4);
  const float thickness = b.scalar(15, 3, 8);
  float x = at[0] * tiling[0] - offset[0];
  const float y = at[1] * tiling[1] - offset[1];
  // Only a value of exactly 1 turns the stagger on. It shifts every second row by half a cell: y =
  // 1.5 is shifted, y = 0.5 is not.
  if (b.scalar(16, 3, 16) == 1.0f && y - 2.0f * std::floor(y * 0.5f) > 1.0f) x += 0.5f;
  // Gives 0 on a line and 1 between lines. The distance measure is 1 at the cell border and 0 at
  // its middle, so thickness 0.2 marks fractions below 0.1 and above 0.9.
  const auto line = [&](float t) { return std::fabs(2.0f * (t - std::floor(t)) - 1.0f) > 1.0f - thickness ? 0.0f : 1.0f; };
  // The minimum is 0 when either direction is on a line, so after the inversion lines are white on
  // black.
  const float m = 1.0f - std::min(line(x), line(y));
  b.write({m, m, m, 1.0f}, 4);
}

// Stays at 0 or above for negative input too: -0.25 gives 0.75, so patterns repeat without a
// mirror at the origin.
float mtlxFract(float x) { return x - std::floor(x); }

float tiledDisc(float x, float y, float cx, float cy, float s) { return mtlxInDisc(x, y, cx, cy, s) ? 1.0f : 0.0f; }

float tiledLeaf(float px, float py, float r) {
  // Doubling the point halves the leaves: each has radius r / 2, is centred r / 2 from the origin
  // and reaches out to r, so the shape spans the same width as the disc of radius r.
  const float x = 2.0f * px, y = 2.0f * py;
  return std::max({tiledDisc(x, y, 0.0f, -r, r), tiledDisc(x, y, -r, 0.0f, r), tiledDisc(x, y, r, 0.0f, r),
                   tiledDisc(x, y, 0.0f, r, r)});
}

// The same folding as in mtlxInHexagon, centred on the origin, but with 1 or 0 as result so that
// overlapping copies can be joined with max.
float tiledHexagon(float px, float py, float size) {
  const float a = std::fabs(px), b = std::fabs(py);
  const float t1 = std::min(0.5f * a - 0.866025f * b, 0.0f);
  const float a1 = a - t1;
  const float b1 = b - 2.0f * -0.866025f * t1;
  const float t2 = std::min(0.5f * a1 + 0.866025f * b1, 0.0f);
  const float a2 = a1 - t2;
  const float b2 = b1 - 1.73205f * t2;
  const float q = std::min(std::max(b2, -0.57735f * size), 0.57735f * size);
  return (b2 - q) + (a2 - size) > 0.0f ? 0.0f : 1.0f;
}

template <MtlxMask Shape>
float tiledShape(float px, float py, float s) {
  if (Shape == MtlxMask::Circle) return tiledDisc(px, py, 0, 0, s);
  if (Shape == MtlxMask::Cloverleaf) return tiledLeaf(px, py, s);
  return tiledHexagon(px, py, s);
}

template <MtlxMask Shape>
float staggeredShape(float X, float Y, float s) {
  // Halved because cells are one unit wide here, while the unstaggered path stretches them to the
  // range -1 to 1; a given size thus covers the same share of a cell in both layouts.
  const float r = s * 0.5f;
  if (Shape == MtlxMask::Cloverleaf) {
    // Cloverleaf rows are half a unit high, and the second row of each unit is shifted by half a
    // cell. Y = 0.75 gives hy = 0.25 and a shift.
    const float hy = Y - 0.5f * std::floor(2.0f * Y);
    const float hx = mtlxFract(X + (mtlxFract(Y) > 0.5f ? 0.5f : 0.0f));
    // A point can be covered by a shape of its own row, at either end of the cell, or by the one
    // at (0.5, 0.5) in the next row, so all three are tested.
    return std::max({tiledLeaf(1.0f - hx, hy, r), tiledLeaf(hx, hy, r), tiledLeaf(hx - 0.5f, 0.5f - hy, r)});
  }
  // Discs and hexagons use rows 0.866 high, the height of an equilateral triangle of side 1, which
  // puts neighbouring centres at equal distances.
  const float hy = Y - 0.866025f * std::floor(Y * 1.1547011f);
  // The position within a pair of rows; its upper half is the shifted row. Y = 1 gives hy = 0.134
  // and parity 1, so it is shifted.
  const float parity = Y - 1.73205f * std::floor(Y * 0.57735056f);
  // The comparison is done in double against the decimal constant. A float constant would be
  // rounded first and could place points right at the row border in the other row.
  const float hx = mtlxFract(X + (static_cast<double>(parity) > 0.866025 ? 0.5f : 0.0f));
  if (Shape == MtlxMask::Circle) {
    // The three centres are the corners of one triangle of the lattice: two in this row and one in
    // the next.
    return std::max({tiledDisc(hx, hy, 0.5f, 0.866025f, r), tiledDisc(hx, hy, 0, 0, r), tiledDisc(hx, hy, 1, 0, r)});
  }
  return std::max(
      {tiledHexagon(1.0f - hx, hy, r), tiledHexagon(hx, hy, r), tiledHexagon(hx - 0.5f, 0.866025f - hy, r)});
}

template <MtlxMask Shape>
void tiled(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 at = mtlxTexcoord(b, 4, 1);
  const Color4 tiling = b.texture(7, 3, 2, 4);
  const Color4 offset = b.texture(11, 3, 4, 4);
  const float s = b.scalar(15, 3, 8);
  // fma rounds once, a separate product and subtraction twice. Swapping one for the other can
  // change the last bit, and with it the side of a shape's edge a point falls on.
  const float X = std::fma(at[0], tiling[0], -offset[0]);
  const float Y = std::fma(at[1], tiling[1], -offset[1]);
  // Without stagger each cell is mapped to -1 to 1 with its middle at the origin: X = 3.5 gives 0.
  // A disc of size 1 then just touches the cell's borders.
  const float m = b.scalar(16, 3, 16) == 1.0f ? staggeredShape<Shape>(X, Y, s)
                                               : tiledShape<Shape>(2.0f * mtlxFract(X) - 1.0f, 2.0f * mtlxFract(Y) - 1.0f, s);
  b.write({m, m, m, 1.0f}, 4);
}

// Bilinear over the corners at the clamped coordinate; alpha 1.
void ramp4Color(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 at = mtlxTexcoord(b, 20, 16);
  const float s = std::clamp(at[0], 0.0f, 1.0f), t = std::clamp(at[1], 0.0f, 1.0f);
  const Color4 tl = b.texture(4, 3, 1, 4), tr = b.texture(8, 3, 2, 4);
  const Color4 bl = b.texture(12, 3, 4, 4), br = b.texture(16, 3, 8, 4);
  Color4 out{0, 0, 0, 1};
  for (size_t i = 0; i < 3; ++i) {
    const float bottom = (1 - s) * bl[i] + s * br[i];
    const float top = (1 - s) * tl[i] + s * tr[i];
    // t = 0 is the bottom edge and t = 1 the top. With a top left of 1, the other corners 0, s =
    // 0.25 and t = 0.5, bottom is 0, top is 0.75 and the result 0.375.
    out[i] = bottom + t * (top - bottom);
  }
  b.write(out, 4);
}

void ramp4Float(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  // The four corners take one word each here, so the coordinate sits at word 8 instead of 20; its
  // connection bit is the same as in the colour form.
  const Color4 at = mtlxTexcoord(b, 8, 16);
  const float s = std::clamp(at[0], 0.0f, 1.0f), t = std::clamp(at[1], 0.0f, 1.0f);
  const float tl = b.scalar(4, 3, 1), tr = b.scalar(5, 3, 2), bl = b.scalar(6, 3, 4), br = b.scalar(7, 3, 8);
  const float bottom = std::fma(s, br - bl, bl);
  const float top = std::fma(s, tr - tl, tl);
  b.write({std::fma(t, top - bottom, bottom)}, 1);
}

// Doesn't clamp: 15 mapped from 0..10 to 0..1 gives 1.5. Swapped output bounds invert the value.
float mtlxRemap(float in, float inLow, float inHigh, float outLow, float outHigh) {
  return std::fma(outHigh - outLow, (in - inLow) / (inHigh - inLow), outLow);
}

// Per channel, alpha included; the bounds are colours, or floats for the FA
// form.
template <bool FloatBounds>
void remapColor(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 in = b.texture(4, 3, 1, 4);
  Color4 bounds[4];
  for (uint32_t k = 0; k < 4; ++k) {
    if (FloatBounds) {
      // The bounds come as input low, input high, output low, output high. As floats they fill
      // words 8 to 11; as colours they start at words 8, 12, 16 and 20. The bits 2, 4, 8 and 16
      // are the same in both forms.
      const float v = b.scalar(8 + k, 3, 2u << k);
      bounds[k] = {v, v, v, v};
    } else {
      bounds[k] = b.texture(8 + 4 * k, 3, 2u << k, 4);
    }
  }
  Color4 out;
  for (size_t i = 0; i < 4; ++i) out[i] = mtlxRemap(in[i], bounds[0][i], bounds[1][i], bounds[2][i], bounds[3][i]);
  b.write(out, 4);
}

// The input for the default output; one channel for outr to outa.
void separate(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 in = b.texture(6, 5, 1, 4);
  // Ids are one-based, so 2 writes the second channel alone; 0 or anything above 4 writes the
  // whole input.
  const uint32_t id = b.outputId();
  if (id >= 1 && id <= 4) {
    b.write({in[id - 1]}, 1);
  } else {
    b.write(in, 4);
  }
}

void remapFloat(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  b.write({mtlxRemap(b.scalar(4, 3, 1), b.scalar(5, 3, 2), b.scalar(6, 3, 4), b.scalar(7, 3, 8), b.scalar(8, 3, 16))},
          1);
}

// Cubic and Linear look up a value at a position; InverseLinear goes the other way and finds the
// position at which the keys reach a value.
enum class MtlxRamp { Cubic, Linear, InverseLinear };

// One channel of a uniform ramp of n keys at r; `key(k)` reads key k.
template <class Key>
float uniformRamp(MtlxRamp kind, int32_t n, float r, Key key) {
  // Covers the count of 0 that rampKeyCount returns for unusable input, and applies to all three
  // kinds, the inverse one too.
  if (n <= 1) return key(0);
  if (kind == MtlxRamp::Cubic) {
    const float t = std::clamp(r, 0.0f, 1.0f);
    n = std::min(n, 10);
    if (n == 2) return key(0) * (1 - t) + key(1) * t;
    // Too few keys for the cubic, so two straight segments are used: r = 0.75 gives l = 1.5 and
    // the middle between keys 1 and 2.
    if (n == 3) {
      const float l = 2 * t;
      const int32_t k = l < 1 ? 0 : 1;
      const float f = l - static_cast<float>(k);
      return key(k) * (1 - f) + key(k + 1) * f;
    }
    // A Catmull-Rom spline needs a neighbour on each side, so the curve runs from key 1 to key n -
    // 2, and the outermost keys only shape its slopes.
    const float m = t * static_cast<float>(n - 3) + 1;
    // The cap keeps key k + 2 within the ramp at t = 1. With five keys m is 3, k stays at 2 and f
    // becomes 1, which lands on key 3.
    const int32_t k = std::min(static_cast<int32_t>(std::floor(m)), n - 3);
    const float f = m - static_cast<float>(k);
    const float p0 = key(k - 1), p1 = key(k), p2 = key(k + 1), p3 = key(k + 2);
    return p1 + 0.5f * f * ((p2 - p0) + f * ((2 * p0 - 5 * p1 + 4 * p2 - p3) + f * (-p0 + 3 * p1 - 3 * p2 + p3)));
  }
  const int32_t c = std::clamp(n, 2, 10);
  const int32_t segments = c - 1;
  const float w = 1.0f / static_cast<float>(segments);
  if (kind == MtlxRamp::Linear) {
    if (r <= 0) return key(0);
    if (r >= static_cast<float>(c - 1) * w) return key(c - 1);
    int32_t k = 0;
    // Finds the last inner key at or before r. Three keys and r = 0.75 give k = 1, then halfway
    // from key 1 to key 2.
    for (int32_t i = 1; i <= c - 2; ++i) {
      if (static_cast<float>(i) * w <= r) k = i;
    }
    return key(k) + (key(k + 1) - key(k)) * ((r - static_cast<float>(k) * w) * static_cast<float>(segments));
  }
  // Here r is a value rather than a position. The first segment that rises across it is used,
  // which also guarantees b > a for the division; flat and falling ones never match, and without a
  // match the result is 1. Keys 0, 0.2, 1 and the value 0.6 give (1 + 0.5) * 0.5 = 0.75.
  const float h = std::clamp(r, 0.0f, 1.0f);
  for (int32_t k = 0; k <= c - 2; ++k) {
    const float a = key(k), b = key(k + 1);
    if (a <= h && h < b) return (static_cast<float>(k) + (h - a) / (b - a)) * w;
  }
  return 1.0f;
}

// The key count from `num`: 0 below 1 (NaN too), 11 from 11 on.
int32_t rampKeyCount(float num) {
  if (!(num >= 1.0f)) return 0;
  // The limit comes before the cast because converting a float beyond the integer range is
  // undefined. Fractions are dropped: 3.9 gives 3 keys.
  return num >= 11.0f ? 11 : static_cast<int32_t>(num);
}

template <MtlxRamp Kind>
void floatRamp(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const int32_t n = rampKeyCount(b.scalar(4, 3, 1));
  // Reads a key only when the ramp asks for it. The range check also bounds the shift that forms
  // the connection bit.
  const auto key = [&](int32_t k) {
    return k >= 0 && k < 10 ? b.scalar(6 + static_cast<uint32_t>(k), 3, 4u << k) : 0.0f;
  };
  b.write({uniformRamp(Kind, n, b.scalar(5, 3, 2), key)}, 1);
}

template <MtlxRamp Kind>
void colorRamp(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const int32_t n = rampKeyCount(b.scalar(4, 3, 1));
  const float r = b.scalar(5, 3, 2);
  Color4 values[10];
  // All ten keys are read once up front, because the ramp below runs separately for each of the
  // four channels.
  for (uint32_t k = 0; k < 10; ++k) values[k] = b.texture(6 + 4 * k, 3, 4u << k, 4);
  Color4 out;
  for (size_t c = 0; c < 4; ++c) {
    out[c] = uniformRamp(Kind, n, r, [&](int32_t k) { return k >= 0 && k < 10 ? values[k][c] : 0.0f; });
  }
  b.write(out, 4);
}

// The uv moved by pivot, scale, rotation and offset, in that fixed order.
void place2d(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 at = mtlxTexcoord(b, 4, 1);
  const Color4 pivot = b.texture(8, 3, 2, 4);
  const Color4 scale = b.texture(12, 3, 4, 4);
  const float theta = b.scalar(16, 3, 8) * 0.017453292f;
  const Color4 offset = b.texture(17, 3, 16, 4);
  const float s = std::sin(theta), c = std::cos(theta);
  // Keeps a divisor at least 1e-6 away from zero without changing its sign; zero itself becomes
  // -1e-6.
  const auto guarded = [](float v) {
    const float m = std::max(std::fabs(v), 1e-6f);
    return v > 0.0f ? m : -m;
  };
  const float U = (at[0] - pivot[0]) / guarded(scale[0]);
  const float V = (at[1] - pivot[1]) / guarded(scale[1]);
  // The pivot is added back after the turn, and the offset is subtracted. With pivot 0.5, scale 2,
  // no rotation and no offset, a coordinate of 1 becomes 0.25 + 0.5 = 0.75. A positive angle takes
  // (1, 0) towards (0, -1).
  b.write({U * c + V * s + (pivot[0] - offset[0]), V * c - U * s + (pivot[1] - offset[1]), 0.0f}, 3);
}

// |in| over its first num_axis components.
void magnitude(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 v = b.texture(4, 3, 1, 4);
  const int32_t axes = b.integer(8);
  // The first two components enter whatever the axis count is; the third and fourth are added from
  // 3 and 4 on.
  float s = std::fma(v[1], v[1], v[0] * v[0]);
  if (axes >= 3) s = std::fma(v[2], v[2], s);
  if (axes >= 4) s = std::fma(v[3], v[3], s);
  b.write({std::sqrt(s)}, 1);
}

// `in` turned by `amount` degrees about `axis` (z for the 2D form).
template <bool Is3d>
void rotate(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const Color4 in = b.texture(4, 3, 1, 4);
  const float radians = b.scalar(8, 3, 2) * 0.017453292f;
  Color4 axis{0, 0, 1, 0};
  if (Is3d) axis = b.texture(9, 3, 4, 4);
  const float len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  // The formula below needs a unit axis; normalising it here means that the axis input's length
  // doesn't change the result.
  const float n[3] = {axis[0] / len, axis[1] / len, axis[2] / len};
  const float v[3] = {in[0], in[1], Is3d ? in[2] : 0.0f};
  const float c = std::cos(radians), s = std::sin(radians);
  // Rodrigues' rotation formula.
  const float dot = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
  const float cross[3] = {n[1] * v[2] - n[2] * v[1], n[2] * v[0] - n[0] * v[2], n[0] * v[1] - n[1] * v[0]};
  Color4 out{0, 0, 0, 1};
  // A turn of 90 degrees about z takes (1, 0, 0) to (0, 1, 0), the opposite sense to place2d.
  for (size_t i = 0; i < 3; ++i) out[i] = v[i] * c + cross[i] * s + n[i] * dot * (1 - c);
  if (!Is3d) out[2] = 0;
  b.write(out, 3);
}

}  // namespace

// insert leaves existing entries alone, so a kernel already in the map under one of these names
// stays in place. The template argument picks the variant behind each name.
void addMtlxKernels(std::map<std::string, NodeKernel>& kernels) {
  kernels.insert({{"call_kelo_ND_sign_float", signFloat},
                  {"call_kelo_ND_sign_color4", signColor},
                  {"call_kelo_ND_premult_color4", premultiply<false>},
                  {"call_kelo_ND_unpremult_color4", premultiply<true>},
                  {"call_kelo_ND_remap_float", remapFloat},
                  {"call_kelo_ND_circle_float", mask<MtlxMask::Circle>},
                  {"call_kelo_ND_cloverleaf_float", mask<MtlxMask::Cloverleaf>},
                  {"call_kelo_ND_hexagon_float", mask<MtlxMask::Hexagon>},
                  {"call_kelo_ND_checkerboard_color3", checkerboard},
                  {"call_kelo_ND_grid_color3", mtlxGrid},
                  {"call_kelo_ND_rotate2d_vector2", rotate<false>},
                  {"call_kelo_ND_rotate3d_vector3", rotate<true>},
                  {"call_kelo_ND_tiledcircles_color3", tiled<MtlxMask::Circle>},
                  {"call_kelo_ND_tiledcloverleafs_color3", tiled<MtlxMask::Cloverleaf>},
                  {"call_kelo_ND_tiledhexagons_color3", tiled<MtlxMask::Hexagon>},
                  {"call_kelo_ND_ramp4_color4", ramp4Color},
                  {"call_kelo_ND_ramp4_float", ramp4Float},
                  {"call_kelo_ND_remap_color4", remapColor<false>},
                  {"call_kelo_ND_remap_color4FA", remapColor<true>},
                  {"call_kelo_ND_separate4_color4", separate},
                  {"call_kelo_ND_huniformcubic_float", floatRamp<MtlxRamp::Cubic>},
                  {"call_kelo_ND_huniformramp_float", floatRamp<MtlxRamp::Linear>},
                  {"call_kelo_ND_hinvlinear_float", floatRamp<MtlxRamp::InverseLinear>},
                  {"call_kelo_ND_huniformcubic_color3", colorRamp<MtlxRamp::Cubic>},
                  {"call_kelo_ND_huniformramp_color3", colorRamp<MtlxRamp::Linear>},
                  {"call_kelo_ND_place2d_vector2", place2d},
                  {"call_kelo_ND_magnitude_vector4", magnitude}});
}

}  // namespace gpu::shaders::node_kernels

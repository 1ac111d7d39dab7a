// Pattern nodes that evaluate themselves from the texture coordinate:
// checkerboard, grid, the circle, cloverleaf and hexagon masks, their tiled
// forms and the four-corner ramp. Floors are towards minus infinity.

#include <algorithm>
#include <cmath>

#include "mtlx_desc.h"
#include "mtlx_inputs.h"
#include "mtlx_node_types.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

const AColor kWhite{{1, 1, 1}, 1};
const AColor kBlack{{0, 0, 0}, 1};

// Subtracting the floor keeps negative input periodic: -0.25 gives 0.75, where truncation would
// give -0.25. A tiny negative x can round up to exactly 1.
float fract(float x) { return x - std::floor(x); }

AColor grey(float m) { return {{m, m, m}, 1.0f}; }

// A 2D pattern with its inputs registered by name on construction.
class ShapeNode : public KeloMtlxPattern {
 public:
  ShapeNode(MtlxNodeDesc* desc, int32_t kind) : KeloMtlxPattern(desc, kind, Uvw::TexCoord) {}

 protected:
  // The parameter list is given the address of the field, so the field must be a member that lives
  // as long as the node. Without a list the field keeps its null initializer. The overload is
  // picked by the field's interface type.
  void cache(const char* name, TextureInterface** field) {
    if (KeloParameterList* list = getParameterList()) list->setParamCache(name, field);
  }
  void cache(const char* name, TextureFloatInterface** field) {
    if (KeloParameterList* list = getParameterList()) list->setParamCache(name, field);
  }
  void cache(const char* name, TextureIntInterface** field) {
    if (KeloParameterList* list = getParameterList()) list->setParamCache(name, field);
  }
};

class CheckerboardNode final : public ShapeNode {
 public:
  CheckerboardNode(MtlxNodeDesc* desc, int32_t kind) : ShapeNode(desc, kind) {
    cache("color1", &color1_);
    cache("color2", &color2_);
    cache("uvtiling", &tiling_);
    cache("uvoffset", &offset_);
  }
  void evalPattern(AColor& out, const ShadeContext& context, const float uvw[4]) const override {
    const AColor tiling = readColor(tiling_, context, AColor{{8, 8, 0}, 1});
    const AColor offset = readColor(offset_, context, kBlack);
    // The offset is subtracted after scaling, so it counts in tiles and not in texture
    // coordinates.
    const float x = uvw[0] * tiling.color.r - offset.color.r;
    const float y = uvw[1] * tiling.color.g - offset.color.g;
    const float s = std::floor(y) + std::floor(x);
    // Remainder of s by 2 with a floored quotient, so p is 0 or 1 for negative tiles too. Tile (1,
    // 2) has s = 3 and p = 3 - 2 = 1, which selects color1; s = -1 gives -1 + 2 = 1 as well. An
    // even sum selects color2.
    const float p = s - 2.0f * std::floor(s * 0.5f);
    const AColor a = readColor(color1_, context, kWhite);
    const AColor b = readColor(color2_, context, kBlack);
    out = {{p * a.color.r + (1 - p) * b.color.r, p * a.color.g + (1 - p) * b.color.g,
            p * a.color.b + (1 - p) * b.color.b},
           1.0f};
  }
  // The per-channel hull of the two colours' ranges.
  void evalColorBounds(AColor& min, AColor& max) const override {
    // A colour input that is null keeps this starting range, which therefore has to cover the
    // white and black that evalPattern passes as defaults.
    AColor min1{}, max1 = kWhite, min2{}, max2 = kWhite;
    if (color1_) color1_->getTexColorBounds(min1, max1);
    if (color2_) color2_->getTexColorBounds(min2, max2);
    min = {{std::min(min1.color.r, min2.color.r), std::min(min1.color.g, min2.color.g),
            std::min(min1.color.b, min2.color.b)},
           std::min(min1.alpha, min2.alpha)};
    max = {{std::max(max1.color.r, max2.color.r), std::max(max1.color.g, max2.color.g),
            std::max(max1.color.b, max2.color.b)},
           std::max(max1.alpha, max2.alpha)};
  }

 private:
  TextureInterface* color1_ = nullptr;
  TextureInterface* color2_ = nullptr;
  TextureInterface* tiling_ = nullptr;
  TextureInterface* offset_ = nullptr;
};

class GridNode final : public ShapeNode {
 public:
  GridNode(MtlxNodeDesc* desc, int32_t kind) : ShapeNode(desc, kind) {
    cache("uvtiling", &tiling_);
    cache("uvoffset", &offset_);
    cache("thickness", &thickness_);
    cache("staggered", &staggered_);
  }
  void evalPattern(AColor& out, const ShadeContext& context, const float uvw[4]) const override {
    const AColor tiling = readColor(tiling_, context, AColor{{1, 1, 0}, 1});
    const AColor offset = readColor(offset_, context, kBlack);
    const float thickness = readFloat(thickness_, context, 0.05f);
    float x = uvw[0] * tiling.color.r - offset.color.r;
    const float y = uvw[1] * tiling.color.g - offset.color.g;
    // Shifts every second row by half a tile. The remainder of y by 2 lies above 1 in the odd
    // rows: y = 1.4 is shifted, and so is y = -0.5, whose remainder is 1.5. A y of exactly 1 is
    // not.
    if (readInt(staggered_, context, 0) == 1 && y - 2.0f * std::floor(y * 0.5f) > 1.0f) x += 0.5f;
    // The distance term is 1 at a tile's edges and 0 in its middle, and line() returns 0 on a grid
    // line. A thickness of 0.05 marks fractions below 0.025 and above 0.975, so the line is 0.05
    // of a tile wide in total. Thickness 0 draws nothing, as the term never exceeds 1.
    auto line = [&](float t) { return std::fabs(2.0f * (t - std::floor(t)) - 1.0f) > 1.0f - thickness ? 0.0f : 1.0f; };
    // The minimum is 0 as soon as either axis is on a line, and the inversion makes lines white on
    // black.
    out = grey(1.0f - std::min(line(x), line(y)));
  }

 private:
  TextureInterface* tiling_ = nullptr;
  TextureInterface* offset_ = nullptr;
  TextureFloatInterface* thickness_ = nullptr;
  TextureIntInterface* staggered_ = nullptr;
};

// The centred masks: circle, cloverleaf and hexagon around `center`.
enum class Mask { Circle, Cloverleaf, Hexagon };

bool inDisc(float x, float y, float cx, float cy, float r) {
  // Squared lengths are compared, which saves the root; a point exactly on the circle is inside.
  const float dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= r * r;
}

// Regular hexagon of inradius r, flat sides facing +-x; the border is inside.
bool inHexagon(float px, float py, float r) {
  // The absolute values use the hexagon's symmetry to reduce the test to one quadrant, and the
  // reflections below fold that quadrant onto the sector around +x, where one flat side is left to
  // test.
  px = std::fabs(px);
  py = std::fabs(py);
  // The dot product with a mirror line's unit normal is negative only for points on the far side,
  // and min leaves the others alone. Taking off twice that product along the normal reflects the
  // point: (0, 1) gives m1 = -0.866025 and moves to about (0.866, -0.5).
  const float m1 = std::min(0.5f * px - 0.866025f * py, 0.0f);
  px -= m1;
  py += 1.73205f * m1;
  const float m2 = std::min(0.5f * px + 0.866025f * py, 0.0f);
  px -= m2;
  py -= 1.73205f * m2;
  const float qx = px - r;
  // 0.57735 is tan 30°, so 0.57735 * r is half a side. Beside the flat side qy is 0 and qx alone
  // decides; past a corner qy is the overshoot along the side.
  const float qy = py - std::clamp(py, -0.57735f * r, 0.57735f * r);
  return !(qx + qy > 0.0f);
}

class MaskNode final : public ShapeNode {
 public:
  MaskNode(MtlxNodeDesc* desc, int32_t kind, Mask mask) : ShapeNode(desc, kind), mask_(mask) {
    cache("center", &center_);
    cache("radius", &radius_);
  }
  void evalPattern(AColor& out, const ShadeContext& context, const float uvw[4]) const override {
    const AColor c = readColor(center_, context, kBlack);
    const float r = readFloat(radius_, context, 0.5f);
    const float u = uvw[0], v = uvw[1], cx = c.color.r, cy = c.color.g;
    bool inside = false;
    switch (mask_) {
      case Mask::Circle:
        inside = inDisc(u, v, cx, cy, r);
        break;
      case Mask::Cloverleaf:
        // Four discs of radius r sit at distance r from the centre along the axes, tested in
        // doubled coordinates. With the centre at 0 and r = 0.5, they have radius 0.25 in texture
        // coordinates, meet at the origin and reach out to 0.5.
        inside = inDisc(2 * u, 2 * v, cx + r, cy, r) || inDisc(2 * u, 2 * v, cx - r, cy, r) ||
                 inDisc(2 * u, 2 * v, cx, cy + r, r) || inDisc(2 * u, 2 * v, cx, cy - r, r);
        break;
      case Mask::Hexagon:
        // inHexagon tests around the origin, so the centre is subtracted first.
        inside = inHexagon(u - cx, v - cy, r);
        break;
    }
    out = grey(inside ? 1.0f : 0.0f);
  }

 private:
  Mask mask_;
  TextureInterface* center_ = nullptr;
  TextureFloatInterface* radius_ = nullptr;
};

// The tiled shapes' tests around a centre, as the tiled nodes define them.
float tiledCircle(float x, float y, float cx, float cy, float s) {
  // The test of inDisc, returned as 0 or 1 so that callers can unite several shapes with max.
  const float dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= s * s ? 1.0f : 0.0f;
}

float tiledLeaf(float px, float py, float r) {
  // Doubling the point halves the leaves, so the whole cloverleaf reaches r from its centre, the
  // same extent as a circle of radius r.
  const float x = 2.0f * px, y = 2.0f * py;
  float m = 0.0f;
  for (const auto& [cx, cy] : {std::pair{0.0f, -r}, {-r, 0.0f}, {r, 0.0f}, {0.0f, r}}) {
    m = std::max(m, tiledCircle(x, y, cx, cy, r));
  }
  return m;
}

float tiledHexagon(float px, float py, float size) {
  const float a = std::fabs(px), b = std::fabs(py);
  // The same two folds as in inHexagon, with each stage in its own variables. The second fold must
  // start from a1 and b1, the result of the first.
  const float t1 = std::min(0.5f * a - 0.866025f * b, 0.0f);
  const float a1 = a - t1;
  const float b1 = b - 2.0f * -0.866025f * t1;
  const float t2 = std::min(0.5f * a1 + 0.866025f * b1, 0.0f);
  const float a2 = a1 - t2;
  const float b2 = b1 - 1.73205f * t2;
  const float q = std::min(std::max(b2, -0.57735f * size), 0.57735f * size);
  const float e = (b2 - q) + (a2 - size);
  return e > 0.0f ? 0.0f : 1.0f;
}

// Selects the branch in plainShape and staggeredShape. The latter treats whatever is neither
// Cloverleafs nor Circles as hexagons, so a new value needs a branch there too.
enum class Tiled { Circles, Cloverleafs, Hexagons };

class TiledShapeNode final : public ShapeNode {
 public:
  TiledShapeNode(MtlxNodeDesc* desc, int32_t kind, Tiled shape) : ShapeNode(desc, kind), shape_(shape) {
    cache("uvtiling", &tiling_);
    cache("uvoffset", &offset_);
    cache("size", &size_);
    cache("staggered", &staggered_);
  }
  void evalPattern(AColor& out, const ShadeContext& context, const float uvw[4]) const override {
    const AColor tiling = readColor(tiling_, context, AColor{{1, 1, 0}, 1});
    const AColor offset = readColor(offset_, context, kBlack);
    const float s = readFloat(size_, context, 0.5f);
    const bool staggered = readInt(staggered_, context, 0) == 1;
    // fma rounds once, after the subtraction, so replacing it with a separate multiply and
    // subtract can move points that lie right on a shape's border.
    const float X = std::fma(uvw[0], tiling.color.r, -offset.color.r);
    const float Y = std::fma(uvw[1], tiling.color.g, -offset.color.g);
    // The plain form maps each tile to -1..1 with the shape at 0, so a size of 1 touches the
    // tile's edges. The staggered form gets the unwrapped X and Y, because its rows repeat with a
    // height of their own.
    out = grey(staggered ? staggeredShape(X, Y, s) : plainShape(2.0f * fract(X) - 1.0f, 2.0f * fract(Y) - 1.0f, s));
  }

 private:
  float plainShape(float px, float py, float s) const {
    switch (shape_) {
      case Tiled::Circles:
        return tiledCircle(px, py, 0, 0, s);
      case Tiled::Cloverleafs:
        return tiledLeaf(px, py, s);
      case Tiled::Hexagons:
        return tiledHexagon(px, py, s);
    }
    return 0.0f;
  }

  float staggeredShape(float X, float Y, float s) const {
    if (shape_ == Tiled::Cloverleafs) {
      // Rows are half a tile high, and those in the upper half of a tile move by half a tile. Y =
      // 0.7 gives hy = 0.7 - 0.5 = 0.2 and a shifted hx.
      const float hy = Y - 0.5f * std::floor(2.0f * Y);
      const float hx = fract(X + (fract(Y) > 0.5f ? 0.5f : 0.0f));
      const float r = s * 0.5f;
      // Leaves stand at both lower corners of the cell and at the middle of its top, where the
      // next, shifted row has its own corner. Measuring from the right or from above mirrors the
      // point, which the symmetric shape allows.
      return std::max({tiledLeaf(1.0f - hx, hy, r), tiledLeaf(hx, hy, r), tiledLeaf(hx - 0.5f, 0.5f - hy, r)});
    }
    // Rows are 0.866025 high, half the root of 3, which puts neighbouring centres at distance 1 in
    // a triangular lattice. The factor 1.1547011 is the reciprocal of that height.
    const float hy = Y - 0.866025f * std::floor(Y * 1.1547011f);
    // Position within a pair of rows; above one row height the point is in the second, shifted
    // row. Y = 1 gives hy = 0.133975 and parity 1, so hx moves by 0.5.
    const float parity = Y - 1.73205f * std::floor(Y * 0.57735056f);
    // The comparison is done in double, so parity is not held against 0.866025 rounded to float.
    const float hx = fract(X + (static_cast<double>(parity) > 0.866025 ? 0.5f : 0.0f));
    if (shape_ == Tiled::Circles) {
      // The cell here is 1 wide, not 2 as in the plain form, so size is halved to give the radius.
      // At size 1 the circles just touch.
      const float r = s * 0.5f;
      return std::max({tiledCircle(hx, hy, 0.5f, 0.866025f, r), tiledCircle(hx, hy, 0, 0, r),
                       tiledCircle(hx, hy, 1, 0, r)});
    }
    const float r = s * 0.5f;
    return std::max(
        {tiledHexagon(1.0f - hx, hy, r), tiledHexagon(hx, hy, r), tiledHexagon(hx - 0.5f, 0.866025f - hy, r)});
  }

  Tiled shape_;
  TextureInterface* tiling_ = nullptr;
  TextureInterface* offset_ = nullptr;
  TextureFloatInterface* size_ = nullptr;
  TextureIntInterface* staggered_ = nullptr;
};

// Bilinear blend of four corner values over the clamped coordinate; the
// fourth channel is always 1.
class Ramp4Node final : public ShapeNode {
 public:
  // The node's kind decides which of the two arrays is registered; the other stays null, and
  // evalPattern branches on the same flag. The names' order, top left, top right, bottom left,
  // bottom right, is the index order used there.
  Ramp4Node(MtlxNodeDesc* desc, int32_t kind) : ShapeNode(desc, kind), scalar_(kind == kMtlxFloat) {
    const char* names[4] = {"valuetl", "valuetr", "valuebl", "valuebr"};
    for (int i = 0; i < 4; ++i) {
      if (scalar_) {
        cache(names[i], &floats_[i]);
      } else {
        cache(names[i], &colors_[i]);
      }
    }
  }
  void evalPattern(AColor& out, const ShadeContext& context, const float uvw[4]) const override {
    // Clamping extends the edge values beyond the unit square. t = 1 is the top row. Corners bl 0,
    // br 1, tl 2, tr 3 at s = 0.25, t = 0.5 give bottom 0.25, top 2.25 and the result 1.25.
    const float s = std::clamp(uvw[0], 0.0f, 1.0f), t = std::clamp(uvw[1], 0.0f, 1.0f);
    if (scalar_) {
      const float tl = readFloat(floats_[0], context, 0), tr = readFloat(floats_[1], context, 0);
      const float bl = readFloat(floats_[2], context, 0), br = readFloat(floats_[3], context, 0);
      const float bottom = std::fma(s, br - bl, bl);
      const float top = std::fma(s, tr - tl, tl);
      out = grey(std::fma(t, top - bottom, bottom));
      return;
    }
    AColor c[4];
    for (int i = 0; i < 4; ++i) c[i] = readColor(colors_[i], context, AColor{});
    auto blend = [&](float tl, float tr, float bl, float br) {
      // This weighted form returns a corner value exactly at s = 0 and s = 1. The scalar branch
      // uses a difference and fma, so the two can differ in the last bits and are not
      // interchangeable where results must match.
      const float bottom = (1 - s) * bl + s * br;
      const float top = (1 - s) * tl + s * tr;
      return bottom + t * (top - bottom);
    };
    out = {{blend(c[0].color.r, c[1].color.r, c[2].color.r, c[3].color.r),
            blend(c[0].color.g, c[1].color.g, c[2].color.g, c[3].color.g),
            blend(c[0].color.b, c[1].color.b, c[2].color.b, c[3].color.b)},
           1.0f};
  }

 private:
  bool scalar_;
  TextureFloatInterface* floats_[4] = {};
  TextureInterface* colors_[4] = {};
};

}  // namespace

void addShapeNodes(MtlxNodeRegistry& registry) {
  registry.add("ND_checkerboard_color3", classSpec(makeNode<CheckerboardNode>));
  registry.add("ND_grid_color3", classSpec(makeNode<GridNode>));
  // One class serves several node types: the template argument of makeNode fixes the shape that
  // the constructor receives.
  registry.add("ND_circle_float", classSpec(makeNode<MaskNode, Mask::Circle>));
  registry.add("ND_cloverleaf_float", classSpec(makeNode<MaskNode, Mask::Cloverleaf>));
  registry.add("ND_hexagon_float", classSpec(makeNode<MaskNode, Mask::Hexagon>));
  registry.add("ND_tiledcircles_color3", classSpec(makeNode<TiledShapeNode, Tiled::Circles>));
  registry.add("ND_tiledcloverleafs_color3", classSpec(makeNode<TiledShapeNode, Tiled::Cloverleafs>));
  registry.add("ND_tiledhexagons_color3", classSpec(makeNode<TiledShapeNode, Tiled::Hexagons>));
  for (const char* type : {"float", "color3", "color4", "vector2", "vector3", "vector4"}) {
    // A single factory covers all six types, since Ramp4Node chooses between scalar and colour
    // inputs from its kind.
    registry.add(std::string("ND_ramp4_") + type, classSpec(makeNode<Ramp4Node>));
  }
}

}  // namespace mtlx_private

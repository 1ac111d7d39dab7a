#pragma once
// The footprint of the elliptical filter: the mip level for two derivative
// vectors, and the scaled ellipse with its texel box at one level. Both
// write only the caller's context, one per lookup.

#include <cstdint>

#include "kutils/mipmap/ellipse_weights.h"
#include "kutils/maths/vector2.h"

namespace KUtils {

class MipMapBmpFloatBuf;

struct EllipseFilterContext {
  // Copies of the buffer's four filter words.
  float blur = 1.0f;
  float sharpness = 2.0f;
  float maxAnisotropy = 16.0f;
  int32_t singleLevel = 0;
  const MipMapBmpFloatBuf* buffer = nullptr;
  // A texel at column offset dx and row offset dy from the centre counts when
  // coefA dx² + coefB dx dy + coefC dy² < radius² × coefF (= 3000); the
  // quadratic form indexes the weight table.
  float coefA = 0.0f;
  float coefB = 0.0f;
  float coefC = 0.0f;
  float coefF = 0.0f;
  float lod = 0.0f;
  float radius = 1.0f;
  int32_t level = 0;
  int32_t levelWidth = 0;
  int32_t levelHeight = 0;
  float centerX = 0.0f;
  float centerY = 0.0f;
  int32_t x0 = 0;
  int32_t x1 = 0;
  int32_t y0 = 0;
  int32_t y1 = 0;
  int32_t x0Wrapped = 0;
  int32_t y0Wrapped = 0;
  const EllipseWeights* weights = nullptr;
};

// The implicit ellipse a x² + b x y + c y² = f that two pixel-space
// vectors (au, av), (bu, bv) span, in the rounding order both the level
// choice and the footprint filters use.
struct EllipseTerms {
  float a = 0.0f;
  float b = 0.0f;
  float c = 0.0f;
  float f = 0.0f;
};
EllipseTerms getEllipseTerms(float au, float av, float bu, float bv);

// The fractional level for vectors `d1`, `d2` (texture units, v running with
// the rows) into `context.lod`, in [0, levels - 1]; false when the ellipse
// is not finite (infinite or NaN inputs, nearly parallel vectors).
bool getEllipseLevel(const Vector2& d1, const Vector2& d2, EllipseFilterContext& context);

// The ellipse at `context.level` around `uv` (normalised, v running with
// the rows); false, writing nothing, when the level is 2 texels or fewer on
// a side.
bool setupEllipse(const Vector2& uv, const Vector2& d1, const Vector2& d2, EllipseFilterContext& context);

}  // namespace KUtils

#pragma once
// The footprint filters every mip-mapped buffer shares through its virtual
// operations: the colour of a degenerate footprint and the row of Gaussian
// probes along the major axis of the footprint's ellipse.

#include <cstdint>

#include "kutils/mipmap/mip_map_bmp_float_buf.h"

namespace KUtils {

// Pixel (0, 0) of the last level: the whole image's colour when the chain
// ends in a 1 × 1 level; zero without level tables.
AColor getCoarsestColor(const MipMapBmpFloatBuf& buffer);

// The semi-axes of the ellipse that the derivatives `d1`, `d2` (scaled by
// `blur`) span in level-0 pixels, each at least 1, with the terms the probe
// filter orients itself by; false when the ellipse is degenerate.
struct FootprintEllipse {
  float major = 1.0f;
  float minor = 1.0f;
  float p = 0.0f;
  float q = 0.0f;
};
bool getFootprintEllipse(const MipMapBmpFloatBuf& buffer, const Vector2& d1, const Vector2& d2, float blur,
                         FootprintEllipse& out);

// Up to 2 × maxAnisotropy probes along the major axis, each blended
// between the two levels around the minor axis and weighted by its
// distance from the centre.
AColor getAnisotropicProbeColor(const MipMapBmpFloatBuf& buffer, const Vector2& uv, const Vector2& d1,
                                const Vector2& d2, const EWAParams& params, int32_t wrapMode);

// maxAnisotropy as the probe and minor-axis filters use it: [1, 64], 1 for
// NaN; the stored value stays as given.
float usableAnisotropy(float maxAnisotropy);

}  // namespace KUtils

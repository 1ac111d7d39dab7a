#pragma once
// Whether a buffer's image is fully opaque, and whether it is grey: the
// extension interface clients find by id on in-memory mip-mapped buffers.

#include <cmath>
#include <cstdint>

#include "kutils/colour/color.h"
#include "kutils/plugin_api/plugin_base.h"

namespace KUtils {

class BmpFloatBufCheckPixels : public PluginInterface {
 public:
  static constexpr uint64_t kId = 2018010862;

  uint64_t getInterfaceID() const override { return kId; }
  const char* getInterfaceName() const override { return "EXT_BMPFLOATBUF_CHECK_PIXELS"; }
  // 1 when every pixel is opaque (alpha at least 0.999999), else 0.
  virtual int checkOpacity() = 0;
  // 1 when every pixel has r, g and b within 1e-6 of each other, else 0.
  virtual int checkIfMonochrome() = 0;
};

// The per-pixel tests of the checks, on normalised colours. A NaN alpha is
// not opaque; a NaN difference does not make a pixel coloured.
struct OpaquePredicate {
  static bool holds(const AColor& c) { return c.alpha >= 0.999999f; }
};
struct MonochromePredicate {
  static bool holds(const AColor& c) {
    return !(std::fabs(c.color.r - c.color.g) >= 1e-6f) && !(std::fabs(c.color.g - c.color.b) >= 1e-6f) &&
           !(std::fabs(c.color.r - c.color.b) >= 1e-6f);
  }
};

}  // namespace KUtils

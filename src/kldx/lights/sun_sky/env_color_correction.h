#pragma once
// The colour correction of the scene's environment, applied to the sky and
// to the sun it comes with.

#include "kutils/colour/color.h"

namespace kldx {

// The scene's environment colour correction, at its reset values.
struct EnvironmentColorCorrection {
  KUtils::Color hueTint{0, 0, 0};  // the reference colour
  float tintStrength = 0;          // 0 keeps the hue, 1 takes the reference's
  float hueShift = 0;              // degrees
  float saturation = 0;            // the saturation grows by this fraction
  float brightness = 0;            // added after the contrast
  float contrast = 1;              // around 0.5
};

class EnvColorCorrection {
 public:
  explicit EnvColorCorrection(const EnvironmentColorCorrection& values);
  KUtils::Color apply(const KUtils::Color& colour) const;

 private:
  EnvironmentColorCorrection values_;
  float referenceHue_ = -1;  // degrees; outside [0, 360] for a grey reference
  bool identity_ = true;
};

}  // namespace kldx

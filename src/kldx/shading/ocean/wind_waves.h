#pragma once
// The wave components of a wind-driven water surface: frequencies,
// amplitudes and random values following a wind-wave energy spectrum.

#include <cstdint>

#include "kutils/storage/realloc_table.h"

namespace kldx {

class WaveSpectrum {
 public:
  struct Component {
    float scaledFrequency;  // angular frequency times the frequency scale
    float frequency;        // angular frequency ω
    float amplitude;
    float wavenumber;  // ω² / g
    uint32_t random;
  };

  // Sets `count` components for the wind, seed and height factor, with
  // frequencies scaled by `frequencyScale` for the shader. False when the
  // component array could not grow (the spectrum is then unchanged).
  bool generate(int32_t count, float frequencyScale);

  // Sets the component count; new components hold the defaults (1, 1, 0,
  // 1, 1). False when the array could not grow.
  bool resize(int32_t count);
  // Moves the components to storage for `capacity` of them.
  bool reallocate(int32_t capacity) { return components_.reallocate(capacity); }

  const Component* components() const { return components_.data(); }
  int32_t count() const { return components_.count(); }
  int32_t capacity() const { return components_.capacity(); }

  // Inputs.
  float windX = 0;  // wind velocity in the water plane; its length is the wind speed
  float windY = 0;
  uint32_t seed = 0;
  float heightFactor = 1;

  // Outputs of the last generation.
  float directionX = 0;  // the wind divided by (its length + 1e-6)
  float directionY = 0;
  float amplitudeNormaliser = 0;
  float amplitudeTotal = 0;
  // Read by the water node, which gets 0 and 1 from every generation.
  float trailing0 = 0;
  float trailing1 = 0;
  float frequencyScale = 0;

 private:
  KUtils::ReallocTable<Component> components_;
};

}  // namespace kldx

#pragma once
// The CIE standard-observer colour-matching functions, tabulated from 380 nm
// to 780 nm in 5 nm steps.

namespace KUtils {

struct ColorMatchingFunctions {
  static constexpr int kSamples = 81;
  static constexpr float kFirstWavelength = 380.0f;  // nm
  static constexpr float kStep = 5.0f;               // nm

  float x[kSamples];
  float y[kSamples];
  float z[kSamples];
};

extern const ColorMatchingFunctions cie1931Observer;  // 2-degree
extern const ColorMatchingFunctions cie1964Observer;  // 10-degree

}  // namespace KUtils

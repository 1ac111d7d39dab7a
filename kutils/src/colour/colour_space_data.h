#pragma once
// What the colour-space and black-body code share about each primaries
// index.

#include "kutils/colour/color.h"
#include "kutils/maths/vector.h"

namespace KUtils::ColourSpaceData {

struct Primaries {
  Matrix rgbToXyz;
  Matrix xyzToRgb;
  Vector whitePoint;   // XYZ
  Color whiteFactors;  // make 6500 K come out with equal R, G and B
};

// The data of an index (indices outside 0..2 give index 0). Built on first
// use and read-only afterwards.
const Primaries& primaries(int index);

// Black-body colour of `kelvin` through `xyzToRgb`, negative components
// cut to 0, before the white factors and the normalisation.
Color blackbodyRgb(float kelvin, const Matrix& xyzToRgb);

// `c` divided by the average of its components, when that is not 0.
Color normalizedToAverage(Color c);

}  // namespace KUtils::ColourSpaceData

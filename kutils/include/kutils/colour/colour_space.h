#pragma once
// The colour spaces of texture names and lights: each is identified by a
// primaries index, 0 "raw" (CIE RGB, equal-energy white), 1 "lin_srgb"
// (Rec.709 primaries, D65 white) or 2 "acescg" (ACES AP1 primaries). An
// index outside 0..2 is treated as 0.

#include <optional>

#include "kutils/strings/charstring.h"
#include "kutils/colour/color.h"
#include "kutils/maths/vector.h"

namespace KUtils {

// The primaries index of the colour-space name equal to `name` ignoring
// case; 0 for an unknown or null name.
int colorSpacePrimariesFromName(const char* name);

// How files in a colour space encode their values: the transfer function
// (0 linear, 1 a gamma, 2 sRGB) and the gamma of transfer function 1.
struct ColorSpaceEncoding {
  int transferFunction = 0;
  float gamma = 1.0f;
};

// The encoding of the colour-space name equal to `name` ignoring case;
// nothing for an unknown or null name.
std::optional<ColorSpaceEncoding> colorSpaceEncodingFromName(const char* name);

// The colour-space name that stands rightmost in `text` (a file name, say),
// preferring longer names: names are tried from the longest down and the
// search ends with the first length shorter than a name already found.
// Empty when no name occurs.
CharString findColorSpaceInName(const char* text);

// "raw", "lin_srgb" or "acescg" for 0, 1, 2; "" for any other index.
const char* colorSpacePrimariesName(int primaries);

// Linear RGB of a space to CIE XYZ and back, in single precision.
Color rgbToXyz(const Color& rgb, int primaries);
Color xyzToRgb(const Color& xyz, int primaries);

// The matrix taking linear RGB of one space into another, with a Bradford
// chromatic adaptation between their white points; the identity when either
// index is 0 or both are equal.
Matrix colorSpaceConversionMatrix(int from, int to);

}  // namespace KUtils

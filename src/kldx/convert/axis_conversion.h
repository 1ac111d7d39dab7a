#pragma once
// Direction comparison and the matrix that turns a scene's up axis into the
// up axis of the scene it is placed into.

#include <cstdint>

#include "kutils/maths/vector.h"

namespace kldx {

// Each vector is normalised (left as it is when its length is too small
// against its largest component to divide by); true when the two agree
// within 1e-6 on every component.
bool sameDirection(const KUtils::Vector& a, const KUtils::Vector& b);

// How a placed scene's axes are converted: 1 decides from the up vectors, 2
// and 3 turn a quarter about X one way or the other, any other mode keeps the
// axes.
enum AxisConversionMode : int32_t { kAxisAutomatic = 1, kAxisZToY = 2, kAxisYToZ = 3 };

// The conversion from `sourceUp` to `targetUp` by `mode`; `mirror` also flips
// handedness (the Z row after a Z-to-Y turn, else the third column).
KUtils::Matrix makeAxisConversion(int32_t mode, const KUtils::Vector& targetUp, const KUtils::Vector& sourceUp,
                                  bool mirror);

}  // namespace kldx

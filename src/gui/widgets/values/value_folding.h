#pragma once
// Folding of a value into a range by whole turns, as wrapping value widgets
// do.

#include <cmath>

// `value` folded into [minimum, maximum] by adding or subtracting whole
// spans (maximum - minimum), so the maximum stays the maximum; an empty span
// holds only the minimum.
inline double foldIntoRange(double value, double minimum, double maximum) {
  const double span = maximum - minimum;
  if (!(span > 0)) return minimum;
  if (value > maximum) value -= std::ceil((value - maximum) / span) * span;
  if (value < minimum) value += std::ceil((minimum - value) / span) * span;
  return value;
}

#pragma once
// The distribution of a density map over one target triangle: flat
// stretches of a sample grid merged into rectangles of the triangle's unit
// sample square, with a guide table for picking a cell by weight.
#include <cstdint>
#include <vector>

#include "harnel/maths.h"

namespace Harnel::Scatter {

struct DensityCell {
  float s1Start = 0, s2Start = 0, s1Size = 0, s2Size = 0;
  float mean = 0;
};

struct DensityCells {
  float tolerance = 0.0001f;
  std::vector<DensityCell> cells;
  std::vector<float> cumulative;
  std::vector<int32_t> guide;
  float guideScale = 0;

  void reset() {
    tolerance = 0.0001f;
    cells.clear();
    cumulative.clear();
    guide.clear();
    guideScale = 0;
  }
};

// Merges the n by n grid (row i along s1, column j along s2, row by row;
// consumed in place) into `cells`; returns the mean density over the square.
float buildDensityCells(DensityCells& cells, std::vector<float>& grid, int32_t n);

// A point (s1, s2) of the unit sample square for uniform x and y.
Vector2 pickCell(const DensityCells& cells, float x, float y);

}  // namespace Harnel::Scatter

/*
 * Turns a sample grid into weighted rectangles and picks points among them in proportion to
 * weight. Building merges samples greedily, sums the cell weights into running totals and lays a
 * guide table over them; picking uses that table to narrow a binary search. Building appends to
 * the cells and totals, so both must be empty beforehand.
 */
#include "scatter/engine/density_cells.h"

#include <algorithm>
#include <cmath>

namespace Harnel::Scatter {

namespace {
constexpr float kConsumed = -1e30f;
}  // namespace

float buildDensityCells(DensityCells& d, std::vector<float>& grid, int32_t n) {
  const auto at = [&](int32_t i, int32_t j) -> float& { return grid[static_cast<size_t>(i) * n + j]; };
  // A consumed sample differs whatever the tolerance, so rectangles never overlap.
  const auto differs = [&](float v, float w) { return w == kConsumed || std::fabs(v - w) > d.tolerance; };
  float meanDensity = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t j = 0;
    while (j < n) {
      if (at(i, j) == kConsumed) {
        ++j;
        continue;
      }
      // Samples are compared with this first one, not with their neighbour, so values cannot
      // drift: at tolerance 0.0001 the run 0, 0.00008, 0.00016 stops before the third.
      const float v = at(i, j);
      int32_t end = j + 1;
      while (end < n && !differs(v, at(i, end))) ++end;
      double sum = 0;
      const auto consumeRow = [&](int32_t row) {
        for (int32_t c = j; c < end; ++c) {
          sum += at(row, c);
          at(row, c) = kConsumed;
        }
      };
      consumeRow(i);
      int32_t m = i + 1;
      for (; m < n; ++m) {
        bool same = true;
        for (int32_t c = j; c < end && same; ++c) same = !differs(v, at(m, c));
        if (!same) break;
        consumeRow(m);
      }
      const float mean = static_cast<float>(sum / (static_cast<double>(end - j) * (m - i)));
      const float share = (static_cast<float>(m - i) / n) * (static_cast<float>(end - j) / n);
      meanDensity += share * mean;
      // A rectangle of zero weight still counts in the mean but gets no cell, so it is never
      // picked.
      if (share * mean > 0) {
        d.cells.push_back({static_cast<float>(i) / n, static_cast<float>(j) / n, static_cast<float>(m - i) / n,
                           static_cast<float>(end - j) / n, mean});
      }
      j = end;
    }
  }
  // An all-zero grid gets one cell over the whole square, so picking still works, while the
  // returned mean stays 0.
  if (d.cells.empty()) d.cells.push_back({0, 0, 1, 1, 1});
  float running = 0;
  for (const DensityCell& c : d.cells) {
    running += c.s1Size * c.s2Size * c.mean;
    d.cumulative.push_back(running);
  }
  const auto count = static_cast<int32_t>(d.cells.size());
  const int32_t g = 4 * count + 1;
  d.guideScale = static_cast<float>(g - 1) / d.cumulative.back();
  d.guide.resize(static_cast<size_t>(g));
  for (int32_t k = 0; k < g; ++k) {
    const float threshold = static_cast<float>(k) / d.guideScale;
    // Cell weights 0.25 and 0.75 give 9 entries with thresholds k / 8: entries 0 to 2 hold cell 0,
    // entries 3 to 7 hold cell 1, and the last is set to the count, 2.
    d.guide[static_cast<size_t>(k)] = static_cast<int32_t>(
        std::lower_bound(d.cumulative.begin(), d.cumulative.end(), threshold) - d.cumulative.begin());
  }
  d.guide.back() = count;
  return meanDensity;
}

Vector2 pickCell(const DensityCells& d, float x, float y) {
  const float w = x * d.cumulative.back();
  const auto g = static_cast<int32_t>(d.guide.size());
  // The cap keeps k + 1 inside the guide when x is 1.
  const int32_t k = std::min(static_cast<int32_t>(w * d.guideScale), g - 2);
  const int32_t first = std::max(d.guide[static_cast<size_t>(k)] - 1, 0);
  const int32_t last = std::min(d.guide[static_cast<size_t>(k) + 1] + 1, static_cast<int32_t>(d.cumulative.size()));
  auto c = static_cast<int32_t>(std::upper_bound(d.cumulative.begin() + first, d.cumulative.begin() + last, w) -
                                d.cumulative.begin());
  c = std::min(c, static_cast<int32_t>(d.cells.size()) - 1);
  const float prev = c > 0 ? d.cumulative[static_cast<size_t>(c) - 1] : 0.0f;
  // The remainder of x within the cell is reused as the position along s1: with the weights above,
  // x = 0.5 lands in cell 1 at (0.5 - 0.25) / 0.75, a third of the way.
  const float t = std::min((w - prev) / (d.cumulative[static_cast<size_t>(c)] - prev), 0.9999999f);
  const DensityCell& cell = d.cells[static_cast<size_t>(c)];
  return {cell.s1Start + cell.s1Size * t, cell.s2Start + cell.s2Size * y};
}

}  // namespace Harnel::Scatter

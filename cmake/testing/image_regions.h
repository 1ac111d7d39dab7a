#pragma once
// Colours of image regions, for tests that check what a render shows where.
#include <QImage>
#include <QRect>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace image_regions {

// The mean red, green and blue of a region.
inline std::array<double, 3> meanColour(const QImage& image, const QRect& region) {
  std::array<double, 3> sum{};
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      sum[0] += qRed(p);
      sum[1] += qGreen(p);
      sum[2] += qBlue(p);
    }
  for (double& channel : sum) channel /= region.width() * region.height();
  return sum;
}

// The largest difference of one channel between the means of region `a`
// of `first` and region `b` of `second`.
inline double colourDistance(const QImage& first, const QRect& a, const QImage& second, const QRect& b) {
  const std::array<double, 3> x = meanColour(first, a);
  const std::array<double, 3> y = meanColour(second, b);
  double largest = 0.0;
  for (std::size_t k = 0; k < x.size(); ++k) largest = std::max(largest, std::abs(x[k] - y[k]));
  return largest;
}

// The largest difference of one channel between two regions' means.
inline double colourDistance(const QImage& image, const QRect& a, const QRect& b) {
  return colourDistance(image, a, image, b);
}

// The channel (0 red, 1 green, 2 blue) that stands out in a region, when one
// leads the next by at least 25; -1 when none does.
inline int leadingChannel(const QImage& image, const QRect& region) {
  const std::array<double, 3> c = meanColour(image, region);
  const auto top = static_cast<int>(std::max_element(c.begin(), c.end()) - c.begin());
  for (int k = 0; k < 3; ++k)
    if (k != top && c[static_cast<std::size_t>(k)] + 25 > c[static_cast<std::size_t>(top)]) return -1;
  return top;
}

}  // namespace image_regions

// The point each element (connected component) of a structure stands on,
// for placing elements one by one.
#include <algorithm>

#include "kldx/accel/blas_triangle_iterator.h"
#include "kldx/accel/blas_wrapper.h"

namespace kldx {

namespace {

// Vertices this close above the lowest still count as standing on it.
constexpr float kBaseTolerance = 2e-6f;

// Starts inside out, so the first point extended into it sets both corners.
struct Box {
  KUtils::Vector min{1e20f, 1e20f, 1e20f};
  KUtils::Vector max{-1e20f, -1e20f, -1e20f};
  void extend(const KUtils::Vector& p) {
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
  }
};

}  // namespace

ElementBasePoints BLASWrapper::getElementBasePoints(const ElementOrientation& orientation) {
  // A hit compares the orientation alone, so it is right only while the geometry behind the cached
  // points is unchanged.
  if (elementCacheValid_ && elementCacheKey_ == orientation) return elementCache_;
  auto indices = std::make_shared<std::vector<int32_t>>();
  auto points = std::make_shared<std::vector<KUtils::Vector>>();
  const std::array<float, 9>& m = orientation.matrix;
  const CpuDataUse use(cpuDataUsers_);
  BLASTriangleIterator it(*this);
  while (it.next()) {
    const int32_t elements = it.componentCount;
    if (elements <= 0 || it.components.empty() || it.floatsPerVertex < 3) continue;
    // Element numbers count from 0 within each geometry; the points gathered so far shift them to
    // global ones. After a geometry with 3 elements, element 1 of the next becomes 4.
    const auto first = static_cast<int32_t>(points->size());
    std::vector<Box> boxes(static_cast<size_t>(elements));
    const size_t count = std::min(it.components.size(), it.indices.size() / 3);
    for (size_t t = 0; t < count; ++t) {
      const int32_t element = it.components[t];
      if (element < 0 || element >= elements) continue;
      indices->push_back(first + element);
      Box& box = boxes[static_cast<size_t>(element)];
      for (size_t c = 0; c < 3; ++c) {
        float v[3];
        if (!it.position(it.indices[3 * t + c], v)) continue;
        const KUtils::Vector p{m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
                               m[2] * v[0] + m[5] * v[1] + m[8] * v[2]};
        // An empty box gives 1e20 here, so its first vertex is taken. After that the box keeps
        // only the lowest level seen: for heights 5, 3, 4, 3 the 5 opens it, the first 3 restarts
        // it, the 4 is skipped and the last 3 widens it.
        const float top = std::max(box.max.z, box.min.z);
        if (p.z > top) continue;
        if (p.z < top - kBaseTolerance) box = Box{};
        box.extend(p);
      }
    }
    // An element without vertices adds a point too, which keeps the global numbers in step with
    // the positions in this list.
    for (const Box& box : boxes) points->push_back({(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, box.min.z});
  }
  elementCache_ = {std::move(indices), std::move(points)};
  elementCacheKey_ = orientation;
  elementCacheValid_ = true;
  return elementCache_;
}

}  // namespace kldx

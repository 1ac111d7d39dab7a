/*
 * Maps a shape code and its sizes to a class, extents and axis in one switch, then scales the
 * extents to scene units.
 */
#include "ies_shape.h"

namespace kldx {

IESShapeBlock iesShapeBlock(int32_t code, float w, float l, float h, float d, float metersScale) {
  IESShapeBlock b;
  const float r = d / 2;
  switch (code) {
    case 1: b = {0, {w, l, 0}, 0}; break;
    case 2: b = {1, {r, r, 0}, 0}; break;
    case 3: b = {2, {r, r, r}, 0}; break;
    case 4: b = {3, {r, r, h}, 0}; break;
    // For codes 4, 5 and 6 the axis code follows the size that is not a radius: 0 for height, 2
    // for length, 1 for width.
    case 5: b = {3, {r, l, r}, 2}; break;
    case 6: b = {3, {w, r, r}, 1}; break;
    case 7:
    case 8: b = {1, {w / 2, l / 2, 0}, 0}; break;
    case 9:
    case 10: b = {2, {w / 2, l / 2, h / 2}, 0}; break;
    case 11: b = {3, {-w / 2, -l / 2, h}, 0}; break;
    case 12: b = {3, {-w / 2, l, -h / 2}, 2}; break;
    case 13: b = {3, {w, -l / 2, -h / 2}, 1}; break;
    case 14: b = {1, {-w / 2, 0, -w / 2}, 1}; break;
    case 15: b = {1, {-w / 2, 0, -h / 2}, 1}; break;
    case 16: b = {4, {w / 2, l / 2, h / 2}, 0}; break;
    default: return {};
  }
  // metersScale must not be zero; at 0.01, a radius of 0.1 becomes 10.
  b.extents = b.extents / metersScale;
  b.area = KUtils::dot(b.extents, b.extents) > 0;
  return b;
}

}  // namespace kldx

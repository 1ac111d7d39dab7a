#pragma once
// The grid overlay's settings as the application hands them to the render
// core, apart from the core's other roles so that the application's
// viewport renderer can name them.
#include <array>
#include <cstdint>

namespace kldx {

// The grid overlay's settings block as the application writes it before a
// frame: three flag bytes, a pad byte, the guide (0 rule of thirds, 1
// central cross, 2 golden spiral, 3 golden ratio, 4 diagonals), the line
// width in pixels and the line colour.
struct GridOverlayBlock {
  uint8_t enabled = 0;
  uint8_t flipHorizontal = 0;
  uint8_t flipVertical = 0;
  uint8_t pad = 0;
  int32_t type = 0;
  int32_t lineWidth = 5;
  std::array<float, 3> color{};

  bool operator==(const GridOverlayBlock&) const = default;
};
static_assert(sizeof(GridOverlayBlock) == 24);

}  // namespace kldx

#pragma once
// Where the tiled buffers take the pixel memory of the tiles they read on
// demand: the bitmap manager keeps one pool for all its buffers. A buffer
// without a pool uses the renderer core's allocator.

#include <cstddef>

namespace KUtils {

class TextureTilePool {
 public:
  // A block of `bytes`, or null when the memory cannot be had.
  virtual void* allocateTile(size_t bytes) = 0;
  // Gives back a block of allocateTile(`bytes`); null is ignored.
  virtual void freeTile(void* block, size_t bytes) = 0;

 protected:
  ~TextureTilePool() = default;
};

}  // namespace KUtils

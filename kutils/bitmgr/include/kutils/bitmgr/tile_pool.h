#pragma once
// The bitmap manager's pool for the pixel memory of texture tiles. Blocks
// of one size are cut from chunks of about 5 MiB taken from the renderer
// core's allocator; a freed block serves the next tile of its size, and a
// chunk goes back as soon as its last block is freed. Every block carries
// its index in a 4-byte header, so its chunk is found without a search.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "kutils/system/locks.h"
#include "kutils/mipmap/texture_tile_pool.h"

namespace KUtils {

class DefaultTilePool final : public TextureTilePool {
 public:
  static constexpr int64_t kChunkHeaderBytes = 56;
  static constexpr int64_t kBlockHeaderBytes = 4;
  static constexpr int64_t kDefaultChunkBytes = 0x500000;

  // How one block size is served.
  struct SizeClassInfo {
    int64_t elementSize = 0;
    int64_t chunkBytes = 0;
    int32_t capacity = 0;
    int32_t chunkCount = 0;
  };

  DefaultTilePool();
  ~DefaultTilePool();
  DefaultTilePool(const DefaultTilePool&) = delete;
  DefaultTilePool& operator=(const DefaultTilePool&) = delete;

  void* allocateTile(size_t bytes) override;
  void freeTile(void* block, size_t bytes) override;

  // False when no block of `bytes` was ever asked for.
  bool describeSizeClass(size_t bytes, SizeClassInfo& out) const;

 private:
  struct Chunk;
  struct SizeClass;

  Chunk* newChunk(SizeClass& sizeClass);
  void releaseChunk(SizeClass& sizeClass, Chunk* chunk);

  mutable CriticalSection poolLock_{kCriticalSectionSpin};
  std::unordered_map<size_t, std::unique_ptr<SizeClass>> classes_;
};

}  // namespace KUtils

/*
 * Hands out memory blocks of equal size from large chunks, with a size class for each byte count
 * asked for and one lock over them all. A class links its chunks in one list and those with free
 * blocks in a second, headed by current, from which allocateTile takes. The index in a block's
 * header leads freeTile back to the chunk, so a block must be freed with the byte count it was
 * allocated with. A chunk whose last block comes back is released at once.
 */
#include "kutils/bitmgr/tile_pool.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "kelo/valloc.h"

namespace KUtils {

// The 56 bytes at the start of every chunk; its blocks follow.
struct DefaultTilePool::Chunk {
  int32_t capacity;
  int32_t used;
  // Index of the first free block, -1 for none.
  int32_t freeHead;
  // The first index never handed out.
  int32_t nextUnused;
  // Every chunk of the size class.
  Chunk* prev;
  Chunk* next;
  // The chunks with free blocks.
  Chunk* prevFree;
  Chunk* nextFree;
  SizeClass* owner;

  char* block(int64_t index, int64_t elementSize) {
    return reinterpret_cast<char*>(this) + kChunkHeaderBytes + index * elementSize;
  }
};

struct DefaultTilePool::SizeClass {
  int64_t elementSize = 0;
  Chunk* chunks = nullptr;
  // The head of the chain of chunks with free blocks.
  Chunk* current = nullptr;
  int32_t chunkCount = 0;
  int64_t chunkBytes = 0;

  int32_t capacity() const {
    // The chunk header takes its share first: a chunk of 16 elements of 1000 bytes holds (16000 -
    // 56) / 1000 = 15 blocks.
    return static_cast<int32_t>((chunkBytes - kChunkHeaderBytes) / std::max<int64_t>(elementSize, 4));
  }
};

namespace {

// The block header: a 16-bit index while the block is handed out, the
// 32-bit index of the next free block while it is free.
uint16_t readIndex(const char* header) {
  uint16_t index = 0;
  std::memcpy(&index, header, sizeof index);
  return index;
}
int32_t readNextFree(const char* header) {
  int32_t next = 0;
  std::memcpy(&next, header, sizeof next);
  return next;
}
void writeIndex(char* header, int32_t index) {
  const auto value = static_cast<uint16_t>(index);
  std::memcpy(header, &value, sizeof value);
}
void writeNextFree(char* header, int32_t next) { std::memcpy(header, &next, sizeof next); }

}  // namespace

DefaultTilePool::DefaultTilePool() = default;

DefaultTilePool::~DefaultTilePool() {
  for (auto& [size, sizeClass] : classes_) {
    for (Chunk* chunk = sizeClass->chunks; chunk;) {
      // The link lies inside the chunk, so it is read before the memory goes.
      Chunk* next = chunk->next;
      kelo::vfree(chunk);
      chunk = next;
    }
  }
}

DefaultTilePool::Chunk* DefaultTilePool::newChunk(SizeClass& sizeClass) {
  static_assert(sizeof(Chunk) == kChunkHeaderBytes);
  void* memory = kelo::vmalloc(static_cast<size_t>(sizeClass.chunkBytes));
  if (!memory) return nullptr;
  // Both free links start as null, which is right because a new chunk is made just when the chain
  // of chunks with free blocks is empty.
  auto* chunk = new (memory) Chunk{sizeClass.capacity(), 0, -1, 0, nullptr, sizeClass.chunks, nullptr, nullptr, &sizeClass};
  if (sizeClass.chunks) sizeClass.chunks->prev = chunk;
  sizeClass.chunks = chunk;
  ++sizeClass.chunkCount;
  return chunk;
}

void* DefaultTilePool::allocateTile(size_t bytes) {
  const std::lock_guard<CriticalSection> guard(poolLock_);
  std::unique_ptr<SizeClass>& slot = classes_[bytes];
  if (!slot) {
    slot = std::make_unique<SizeClass>();
    slot->elementSize = static_cast<int64_t>(bytes) + kBlockHeaderBytes;
    // Between 16 and 65536 blocks a chunk, so every index fits 16 bits.
    const int64_t perChunk = kDefaultChunkBytes / slot->elementSize;
    slot->chunkBytes = perChunk < 16      ? 16 * slot->elementSize
                       : perChunk > 65536 ? 65536 * slot->elementSize
                                          : kDefaultChunkBytes;
  }
  SizeClass& sizeClass = *slot;
  if (!sizeClass.current) {
    sizeClass.current = newChunk(sizeClass);
    if (!sizeClass.current) return nullptr;
  }
  Chunk* chunk = sizeClass.current;
  int32_t index = chunk->freeHead;
  if (index >= 0) {
    // The next free index shares its bytes with the index written below, so it has to be read
    // first.
    chunk->freeHead = readNextFree(chunk->block(index, sizeClass.elementSize));
  } else {
    index = chunk->nextUnused++;
  }
  char* header = chunk->block(index, sizeClass.elementSize);
  writeIndex(header, index);
  // A full chunk leaves the chain; it is the head, so no predecessor needs mending.
  if (++chunk->used == chunk->capacity) {
    sizeClass.current = chunk->nextFree;
    if (sizeClass.current) sizeClass.current->prevFree = nullptr;
    chunk->nextFree = nullptr;
  }
  return header + kBlockHeaderBytes;
}

void DefaultTilePool::freeTile(void* block, size_t bytes) {
  if (!block) return;
  const std::lock_guard<CriticalSection> guard(poolLock_);
  const auto found = classes_.find(bytes);
  if (found == classes_.end()) return;
  SizeClass& sizeClass = *found->second;
  char* header = static_cast<char*>(block) - kBlockHeaderBytes;
  const int32_t index = readIndex(header);
  // Steps back from the header by whole elements and the chunk header: index 3 with 1000-byte
  // elements lies 3056 bytes into its chunk.
  auto* chunk = reinterpret_cast<Chunk*>(header - index * sizeClass.elementSize - kChunkHeaderBytes);
  if (chunk->used == chunk->capacity) {
    // Full until now: it heads the chain of chunks with free blocks.
    chunk->prevFree = nullptr;
    chunk->nextFree = sizeClass.current;
    if (sizeClass.current) sizeClass.current->prevFree = chunk;
    sizeClass.current = chunk;
  }
  writeNextFree(header, chunk->freeHead);
  chunk->freeHead = index;
  // Comes last, since it may free the memory that header points into. releaseChunk expects the
  // chunk in both lists, which the relinking above ensures even when a chunk holds a single block.
  if (--chunk->used == 0) releaseChunk(sizeClass, chunk);
}

void DefaultTilePool::releaseChunk(SizeClass& sizeClass, Chunk* chunk) {
  (chunk->prev ? chunk->prev->next : sizeClass.chunks) = chunk->next;
  if (chunk->next) chunk->next->prev = chunk->prev;
  (chunk->prevFree ? chunk->prevFree->nextFree : sizeClass.current) = chunk->nextFree;
  if (chunk->nextFree) chunk->nextFree->prevFree = chunk->prevFree;
  kelo::vfree(chunk);
  --sizeClass.chunkCount;
}

// A class outlives its chunks, so chunkCount may be 0; for a byte count without a class, out is
// left unchanged.
bool DefaultTilePool::describeSizeClass(size_t bytes, SizeClassInfo& out) const {
  const std::lock_guard<CriticalSection> guard(poolLock_);
  const auto found = classes_.find(bytes);
  if (found == classes_.end()) return false;
  const SizeClass& sizeClass = *found->second;
  out = SizeClassInfo{sizeClass.elementSize, sizeClass.chunkBytes, sizeClass.capacity(), sizeClass.chunkCount};
  return true;
}

}  // namespace KUtils

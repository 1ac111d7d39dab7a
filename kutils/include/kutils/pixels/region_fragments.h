#pragma once
// Fragments: the surface samples a renderer keeps per pixel while it fills a
// render region. Each fragment carries shading data and one channel record
// (one value per channel of the region, at the channel's offset); the region
// hands them out, resolves a pixel's list into its channels and recycles
// them between passes.

#include <cstdint>

#include "kutils/colour/color.h"
#include "kutils/maths/vector.h"

namespace KUtils {

class KLRegionData;

// Fragment kinds set by the renderer.
inline constexpr int32_t kBackgroundFragment = -2;
inline constexpr int32_t kIgnoredFragment = -3;

struct Fragment {
  Fragment* next;  // next fragment of the same pixel list, kept by the renderer
  int32_t kind;
  // 2 * (default kind of the record's contents) + 2.
  uint32_t flags;
  KLRegionData* region;  // owner; null once returned
  Color colors[3];
  Color extraColors[2];
  int32_t renderId;
  Vector normal;
  float priority;
  float weight;
  // Renderer values the region only initialises.
  int32_t userWord;
  uint64_t userValue;
  uint8_t* record;     // the channel record, or null when the region has no record size
  Fragment* freeNext;  // next fragment on the region's free list
};

// The fragments of one pixel, as the renderer hands them to storeFragments.
struct FragmentList {
  void* header;  // the renderer's own
  Fragment* first;
};

// Per-item data blocks of the items compared by fragmentsDiffer. An item
// keeps its blocks in a list and makes missing ones through its factory.
struct ItemDataBlock {
  ItemDataBlock* next = nullptr;
  int32_t number = 0;
  void* data = nullptr;
};

class ItemDataBlockFactory {
 public:
  virtual ~ItemDataBlockFactory() = default;
  // A new block (owned by the caller's item), or null.
  virtual ItemDataBlock* createBlock() = 0;
};

// The block of number -2: what tells two surfaces apart.
inline constexpr int32_t kSurfaceBlock = -2;
struct SurfaceData {
  int32_t renderId;
  Vector normal;
  float depth;
};

struct ShadeItem {
  ItemDataBlock* blocks = nullptr;
  ItemDataBlockFactory* factory = nullptr;

  // The block with that number; a missing one is made by the factory,
  // numbered and appended. Null when there is none and no factory makes one.
  ItemDataBlock* findDataBlock(int32_t number);
};

}  // namespace KUtils

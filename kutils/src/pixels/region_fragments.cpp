#include "kutils/pixels/region_fragments.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "kutils/storage/memory.h"
#include "kutils/pixels/region_data.h"

namespace KUtils {
namespace {

// Resets the fields a fragment of default kind `kind` starts with.
void resetFields(Fragment& f, int32_t kind) {
  const bool above0 = kind > 0;
  std::fill(std::begin(f.colors), std::end(f.colors), Color{0.0f, 0.0f, 0.0f});
  const float extra = above0 ? 1.0f : 0.0f;
  std::fill(std::begin(f.extraColors), std::end(f.extraColors), Color{extra, extra, extra});
  f.renderId = -1;
  f.normal = {0.0f, 0.0f, 0.0f};
  f.priority = above0 ? -1e18f : 0.0f;
  f.weight = above0 ? 1.0f : 0.0f;
  f.userWord = 0;
  f.userValue = 0;
}

}  // namespace

ItemDataBlock* ShadeItem::findDataBlock(int32_t number) {
  ItemDataBlock** link = &blocks;
  for (; *link; link = &(*link)->next) {
    if ((*link)->number == number) return *link;
  }
  ItemDataBlock* block = factory ? factory->createBlock() : nullptr;
  if (!block) return nullptr;
  block->number = number;
  block->next = nullptr;
  *link = block;
  return block;
}

uint8_t* KLRegionData::takeRecord() {
  if (uint8_t* record = freeRecords_) {
    std::memcpy(&freeRecords_, record, sizeof freeRecords_);
    return record;
  }
  if (!currentChunk_ || recordsUsedInChunk_ == kRecordsPerChunk) {
    RecordChunk* next = currentChunk_ ? currentChunk_->next : firstChunk_;
    if (!next) {
      // The current chunk (if any) is the last of the list: append a new one.
      void* block = Memory::allocate(sizeof(RecordChunk) + static_cast<size_t>(recordSize_) * kRecordsPerChunk);
      if (!block) throw std::bad_alloc();
      next = new (block) RecordChunk{nullptr};
      (currentChunk_ ? currentChunk_->next : firstChunk_) = next;
    }
    currentChunk_ = next;
    recordsUsedInChunk_ = 0;
  }
  return reinterpret_cast<uint8_t*>(currentChunk_ + 1) + static_cast<size_t>(recordSize_) * recordsUsedInChunk_++;
}

Fragment* KLRegionData::newFragment() {
  Fragment* f = freeFragments_;
  if (f) {
    freeFragments_ = f->freeNext;
  } else {
    f = fragmentPool_.allocate(1);
  }
  ++fragmentsInUse_;
  f->next = nullptr;
  f->freeNext = nullptr;
  f->record = recordSize_ > 0 ? takeRecord() : nullptr;
  if (f->record && defaultRecords_[0]) {
    std::memcpy(f->record, defaultRecords_[0], static_cast<size_t>(std::min(recordLength_, recordSize_)));
  }
  f->region = this;
  f->flags = 2;
  resetFields(*f, 0);
  return f;
}

void KLRegionData::deleteFragment(Fragment* fragment) {
  if (!fragment) return;
  if (uint8_t* record = fragment->record) {
    // A returned record holds the free-list link in its first 8 bytes.
    std::memcpy(record, &freeRecords_, sizeof freeRecords_);
    freeRecords_ = record;
  }
  fragment->record = nullptr;
  fragment->region = nullptr;
  --fragmentsInUse_;
  fragment->freeNext = freeFragments_;
  freeFragments_ = fragment;
}

void KLRegionData::storeFragments(int32_t x, int32_t y, const FragmentList* list) {
  if (!list || !list->first) return;
  // A pixel outside the rectangle has no element in the channel storage.
  if (x < x0_ || x >= x1_ || y < y0_ || y >= y1_) return;

  Fragment* chosen = nullptr;
  Fragment* background = list->first;
  float best = -1e28f;
  for (Fragment* f = list->first; f; f = f->next) {
    if (resolveMode == 0) {
      if (f->weight > best && f->kind != kBackgroundFragment && f->kind != kIgnoredFragment) {
        chosen = f;
        best = f->weight;
      } else if (f->kind == kBackgroundFragment) {
        background = f;
      }
    } else {
      const float score = f->priority / f->weight;
      if (score > best && f->kind >= -1) {
        chosen = f;
        best = score;
      } else if (f->kind == kBackgroundFragment) {
        background = f;
      }
    }
  }

  const float weight = chosen ? chosen->weight : 0.0f;
  const int32_t element = (y - y0_) * width_ + (x - x0_);
  for (int32_t i = channels_.count() - 1; i >= 0; --i) {
    const RegionChannel& ch = channels_[i];
    if (!ch.callback) continue;
    if (ch.storage && element < ch.storage->count()) {
      ch.callback->storePixel(x, y, ch.storage->element(element), chosen, background, weight, i);
    } else if (!ch.storage && (ch.flags & ChannelFlag::NoStorage)) {
      ch.callback->storePixel(x, y, nullptr, chosen, background, weight, i);
    }
  }
}

void KLRegionData::clearRegion() {
  for (int32_t i = 0; i < channels_.count(); ++i) clearChannel(i);
  resetFragments();
}

void KLRegionData::resetFragments() {
  fragmentPool_.recycleBlocks();
  freeFragments_ = nullptr;
  fragmentsInUse_ = 0;
  currentChunk_ = nullptr;
  recordsUsedInChunk_ = 0;
  freeRecords_ = nullptr;
}

int32_t KLRegionData::fragmentsDiffer(ShadeItem* a, const void*, ShadeItem* b, const void*, float weight) {
  const ItemDataBlock* blockA = a ? a->findDataBlock(kSurfaceBlock) : nullptr;
  const ItemDataBlock* blockB = b ? b->findDataBlock(kSurfaceBlock) : nullptr;
  // Items without surface data cannot be told apart.
  if (!blockA || !blockB || !blockA->data || !blockB->data) return 0;
  const SurfaceData& sa = *static_cast<const SurfaceData*>(blockA->data);
  const SurfaceData& sb = *static_cast<const SurfaceData*>(blockB->data);

  if ((flags & RegionFlag::CompareRenderIds) && sa.renderId != sb.renderId) return 1;
  if (normalTest && dot(sa.normal, sa.normal) > 0.0f && dot(sb.normal, sb.normal) > 0.0f) {
    const float d = std::clamp(dot(sa.normal, sb.normal), 0.0f, 1.0f);
    if ((1.0f - d) * (1.0f - d) * weight > normalThreshold * normalThreshold) return 1;
  }
  if (depthTest) return std::fabs(sb.depth - sa.depth) > depthThreshold ? 1 : 0;
  return 0;
}

void KLRegionData::resetToDefault(Fragment* fragment, int32_t kind) {
  if (!fragment) return;
  // The flag word holds 2 * kind + 2. All its bits from bit 1 up are
  // compared: a record of kind 4 (word 10) must not pass for kind 0 (2).
  const auto kindFlags = static_cast<uint32_t>(2 * kind + 2);
  if ((fragment->flags & ~0x1u) != kindFlags && fragment->record) {
    if (kind >= 0 && kind <= 2) {
      if (defaultRecords_[kind]) {
        std::memcpy(fragment->record, defaultRecords_[kind], static_cast<size_t>(std::min(recordLength_, recordSize_)));
      }
    } else if (kind > 2) {
      for (int32_t i = channels_.count() - 1; i >= 0; --i) {
        const RegionChannel& ch = channels_[i];
        if (ch.callback && ch.elementSize != 0) ch.callback->writeDefault(fragment->record + ch.offset, kind);
      }
    }
  }
  fragment->flags = kindFlags;
  resetFields(*fragment, kind);
}

}  // namespace KUtils

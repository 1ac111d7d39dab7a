/*
 * A header in front of each block records its size and the tag it was charged to, so vrealloc and
 * vfree can correct the right total from the pointer alone, on any thread and under any open tag.
 * Open tags form a stack per thread, while the byte totals and the failure countdown are shared
 * atomics.
 */
#include "kelo/valloc.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <vector>

namespace kelo {
namespace {

// Each block is preceded by its size and tag; 16 bytes keep the alignment.
struct BlockHeader {
  uint64_t bytes;
  int32_t tag;
  int32_t reserved;
};
static_assert(sizeof(BlockHeader) == 16);

std::array<std::atomic<int64_t>, kVallocTagCount> g_tagBytes{};
std::atomic<int64_t> g_failCountdown{0};
thread_local std::vector<int32_t> t_tags;

int32_t chargedTag(int32_t tag) { return tag >= 0 && tag < kVallocTagCount ? tag : 0; }

// True when the failure switch picks this allocation.
bool failThisAllocation() {
  int64_t left = g_failCountdown.load();
  while (left > 0) {
    // Set to 3, the countdown goes to 2, 1 and 0 over three calls, and the last one answers true.
    // A failed exchange reloads left, so two threads cannot take the same step.
    if (g_failCountdown.compare_exchange_weak(left, left - 1)) return left == 1;
  }
  return false;
}

BlockHeader* headerOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

}  // namespace

void* vmalloc(size_t bytes) {
  // The size test keeps the addition of the header from wrapping around.
  if (failThisAllocation() || bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
  if (!header) return nullptr;
  header->bytes = bytes;
  header->tag = vallocCurrentTag();
  header->reserved = 0;
  g_tagBytes[header->tag].fetch_add(static_cast<int64_t>(bytes));
  return header + 1;
}

void* vrealloc(void* block, size_t bytes) {
  if (!block) return vmalloc(bytes);
  if (bytes == 0) {
    vfree(block);
    return nullptr;
  }
  if (failThisAllocation() || bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  BlockHeader* old = headerOf(block);
  const uint64_t oldBytes = old->bytes;
  auto* header = static_cast<BlockHeader*>(std::realloc(old, sizeof(BlockHeader) + bytes));
  if (!header) return nullptr;
  header->bytes = bytes;
  // realloc carried the header along, tag included, so only the difference is charged: growing 8
  // bytes to 4000 adds 3992.
  g_tagBytes[header->tag].fetch_add(static_cast<int64_t>(bytes) - static_cast<int64_t>(oldBytes));
  return header + 1;
}

void vfree(void* block) {
  if (!block) return;
  BlockHeader* header = headerOf(block);
  g_tagBytes[header->tag].fetch_sub(static_cast<int64_t>(header->bytes));
  std::free(header);
}

void vallocPushTag(int32_t tag, int32_t, int32_t) { t_tags.push_back(chargedTag(tag)); }

void vallocPopTag(int32_t tag) {
  if (!t_tags.empty() && t_tags.back() == chargedTag(tag)) t_tags.pop_back();
}

int32_t vallocCurrentTag() { return t_tags.empty() ? 0 : t_tags.back(); }

int64_t vallocTagBytes(int32_t tag) { return g_tagBytes[chargedTag(tag)].load(); }

void vallocFailAllocation(int64_t n) { g_failCountdown.store(n > 0 ? n : 0); }

}  // namespace kelo

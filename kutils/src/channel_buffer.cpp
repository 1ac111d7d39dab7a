/*
 * Keeps an array of equally sized elements in separately allocated pages, so that a large image
 * needs no single huge block. allocate() fixes the page geometry, and read() and write() both go
 * through forEachPiece(), which cuts a run of elements at page borders. Neither checks its range:
 * the run must lie within the allocated elements.
 */
#include "kutils/channel_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace KUtils {

ChannelBuffer::~ChannelBuffer() { freePages(); }

void ChannelBuffer::freePages() {
  for (uint8_t* page : pages_) delete[] page;
  pages_.setCount(0);
  count_ = 0;
  capacity_ = 0;
}

void ChannelBuffer::allocate(int32_t count, int32_t elementSize, int32_t width) {
  // The old contents are dropped, not carried over; an element size of zero or less then leaves
  // the buffer empty.
  freePages();
  if (elementSize <= 0) return;
  const int64_t size = elementSize;
  const int64_t total = int64_t{count} * size;
  int64_t wanted = total;
  if (total >= kMaxPageBytes) {
    // Pages of at most 32 MiB that hold whole rows (one row when a row alone
    // is larger).
    wanted = kMaxPageBytes;
    // With width 1000 and 12-byte elements a row is 12000 bytes, so a 32 MiB page holds 2796 rows,
    // or 33552000 bytes.
    const int64_t row = int64_t{width} * size;
    if (width > 1 && kMaxPageBytes % row != 0) wanted = std::max<int64_t>(1, kMaxPageBytes / row) * row;
  }
  // At least 64 bytes, cut down to whole elements, but never less than one element. Two 12-byte
  // elements get a page of 60 bytes, so capacity is 5 while count is 2.
  const int64_t pageBytes = std::max(std::max<int64_t>(wanted, 64) / size * size, size);
  elementsPerPage_ = static_cast<int32_t>(pageBytes / size);
  bytesPerPage_ = static_cast<int32_t>(pageBytes);
  elementSize_ = elementSize;

  const int32_t pages = count > 0 ? static_cast<int32_t>((int64_t{count} + elementsPerPage_ - 1) / elementsPerPage_) : 0;
  // Every slot is null before the first page is made, so that a failed
  // allocation leaves only pages the destructor frees.
  pages_.setCount(pages);
  std::fill(pages_.begin(), pages_.end(), nullptr);
  for (uint8_t*& page : pages_) page = new uint8_t[static_cast<size_t>(pageBytes)];
  capacity_ = static_cast<int32_t>(std::min<int64_t>(int64_t{pages} * elementsPerPage_, INT32_MAX));
  count_ = count;
}

// With 5 elements per page, first 3 and count 4 give two elements at offset 3 of page 0, then two
// at the start of page 1. done counts bytes, not elements. Though const, it hands out writable
// page pointers, which write() relies on.
template <class F>
void ChannelBuffer::forEachPiece(int64_t first, int32_t count, F&& f) const {
  const auto size = static_cast<size_t>(elementSize_);
  size_t done = 0;
  while (count > 0) {
    const auto page = static_cast<int32_t>(first / elementsPerPage_);
    const auto offset = static_cast<int32_t>(first % elementsPerPage_);
    const int32_t n = std::min(count, elementsPerPage_ - offset);
    const size_t bytes = static_cast<size_t>(n) * size;
    f(pages_[page] + static_cast<size_t>(offset) * size, done, bytes);
    done += bytes;
    first += n;
    count -= n;
  }
}

void ChannelBuffer::read(int64_t first, int32_t count, void* out) const {
  forEachPiece(first, count, [out](const uint8_t* page, size_t done, size_t bytes) {
    std::memcpy(static_cast<uint8_t*>(out) + done, page, bytes);
  });
}

void ChannelBuffer::write(int64_t first, int32_t count, const void* in) {
  forEachPiece(first, count, [in](uint8_t* page, size_t done, size_t bytes) {
    std::memcpy(page, static_cast<const uint8_t*>(in) + done, bytes);
  });
}

}  // namespace KUtils

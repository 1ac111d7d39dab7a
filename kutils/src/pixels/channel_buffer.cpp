/*
 * Stores elements of one size in separately allocated pages, each holding a whole number of
 * elements, so that element i lies in page i / elementsPerPage_. Allocation goes through setup,
 * which picks a page size, init, which fixes the layout, and setCount, which adds pages; copies
 * and stream transfers then walk the pages through forEachPiece.
 */
#include "kutils/pixels/channel_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kutils/streams/pstream.h"

namespace KUtils {

ChannelBuffer::~ChannelBuffer() { freePages(); }

void ChannelBuffer::freePages() {
  for (uint8_t* page : pages_) delete[] page;
  pages_.setCount(0);
  count_ = 0;
  capacity_ = 0;
}

// Freeing first sets the capacity to 0, so setup never keeps the old layout here; an element size
// of 0 or less leaves the buffer empty.
void ChannelBuffer::allocate(int32_t count, int32_t elementSize, int32_t width) {
  freePages();
  if (elementSize <= 0) return;
  setup(count, elementSize, static_cast<int32_t>(kMaxPageBytes), width);
}

void ChannelBuffer::init(int32_t elementSize, int32_t pageBytes) {
  freePages();
  elementSize = std::max(elementSize, 1);
  int64_t bytes = std::max(pageBytes, 64);
  // Rounds down to whole elements: 100 bytes at size 12 become 96, or 8 elements. An element
  // larger than the page rounds to 0 and gets a page of its own.
  if (elementSize > 1) bytes -= bytes % elementSize;
  if (bytes == 0) bytes = elementSize;
  elementSize_ = elementSize;
  bytesPerPage_ = static_cast<int32_t>(bytes);
  elementsPerPage_ = static_cast<int32_t>(bytes / elementSize);
}

// Grows only: a smaller n leaves count and pages alone, and existing pages keep their contents.
// With 8 elements per page, n = 17 needs 16 / 8 + 1 = 3 pages, capacity 24.
void ChannelBuffer::setCount(int32_t n) {
  if (capacity_ >= n) {
    count_ = std::max(count_, n);
    return;
  }
  const int64_t pages = (int64_t{n} - 1) / elementsPerPage_ + 1;
  const int32_t first = pages_.count();
  // Slots are null before their page is made, so that a failed allocation
  // leaves only pages the destructor frees.
  pages_.setCount(static_cast<int32_t>(pages));
  std::fill(pages_.begin() + first, pages_.end(), nullptr);
  for (int32_t p = first; p < pages_.count(); ++p) pages_[p] = new uint8_t[static_cast<size_t>(bytesPerPage_)];
  capacity_ = static_cast<int32_t>(std::min<int64_t>(pages * elementsPerPage_, INT32_MAX));
  count_ = n;
}

void ChannelBuffer::setup(int32_t count, int32_t elementSize, int32_t pageBytes, int32_t width) {
  const int64_t size = elementSize;
  int64_t bytes = pageBytes;
  const int64_t row = size * width;
  if (bytes > int64_t{count} * size) {
    bytes = int64_t{count} * size;
  } else if (width > 1 && bytes % row != 0) {
    // Whole rows per page, at least one: 12-byte elements at width 100 make 1200-byte rows, so
    // 5000 bytes become 4800.
    bytes = row * std::max<int64_t>(1, bytes / row);
  }
  const bool keep = capacity_ != 0 && elementSize == elementSize_ && bytes <= 4 * int64_t{bytesPerPage_} &&
                    4 * bytes >= bytesPerPage_ && width > 0 && bytes % width == 0;
  if (!keep) init(elementSize, static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX)));
  setCount(count);
}

// Splits an element range at page borders: with 8 per page, 12 elements from 6 on come as 2, 8 and
// 2. Callers must keep the range inside the allocated pages.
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

namespace KUtils {

ErrorCode ChannelBuffer::read(PStream& stream, int32_t first, int32_t count, int32_t& moved) {
  moved = 0;
  ErrorCode error;
  forEachPiece(first, count, [&](uint8_t* page, size_t, size_t bytes) {
    // forEachPiece cannot be left early, so after an error the remaining pieces are skipped here.
    if (error) return;
    int32_t got = 0;
    error = stream.Read(page, static_cast<int32_t>(bytes), got);
    moved += got / elementSize_;
    if (!error && got != static_cast<int32_t>(bytes)) {
      error = ErrorCode("KUtils::MBVTable::read", -1, "Expected %i bytes, got only %i", static_cast<int32_t>(bytes), got);
    }
  });
  return error;
}

// A short write ends in an error too, with moved telling how many whole elements went out.
ErrorCode ChannelBuffer::write(PStream& stream, int32_t first, int32_t count, int32_t& moved) const {
  moved = 0;
  ErrorCode error;
  forEachPiece(first, count, [&](const uint8_t* page, size_t, size_t bytes) {
    if (error) return;
    int32_t put = 0;
    error = stream.Write(page, static_cast<int32_t>(bytes), put);
    moved += put / elementSize_;
    if (!error && put != static_cast<int32_t>(bytes)) {
      error = ErrorCode("KUtils::MBVTable::write", -1, "%i of %i bytes written", put, static_cast<int32_t>(bytes));
    }
  });
  return error;
}

}  // namespace KUtils

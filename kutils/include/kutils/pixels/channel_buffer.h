#pragma once
// The paged pixel storage of one render channel. Pages hold whole rows and
// at most 32 MiB (unless one row is larger), so very large regions need no
// single huge block and a row never crosses a page.

#include <cstddef>
#include <cstdint>

#include "kutils/errors/error_code.h"
#include "kutils/storage/table.h"

class PStream;

namespace KUtils {

class ChannelBuffer {
 public:
  static constexpr int64_t kMaxPageBytes = 0x2000000;

  ChannelBuffer() = default;
  ChannelBuffer(const ChannelBuffer&) = delete;
  ChannelBuffer& operator=(const ChannelBuffer&) = delete;
  ~ChannelBuffer();

  // Frees any pages, then makes room for `count` elements of `elementSize`
  // bytes laid out in rows of `width` elements. Page contents are undefined.
  void allocate(int32_t count, int32_t elementSize, int32_t width);

  // Frees every page and sets the layout: pages of `pageBytes` (at least 64,
  // rounded down to whole elements, at least one element).
  void init(int32_t elementSize, int32_t pageBytes);
  // Makes room for at least n elements; never shrinks.
  void setCount(int32_t n);
  // Pages holding whole rows of `width` elements within `pageBytes` (one
  // row when a row alone is larger; one page when everything fits). Pages of
  // a layout within a factor of four of the requested one are kept.
  void setup(int32_t count, int32_t elementSize, int32_t pageBytes, int32_t width);

  // Move `count` elements from element `first` on between the pages and a
  // stream, at most one page per stream call. `moved` counts the whole
  // elements moved, also on failure.
  ErrorCode read(PStream& stream, int32_t first, int32_t count, int32_t& moved);
  ErrorCode write(PStream& stream, int32_t first, int32_t count, int32_t& moved) const;

  // Element i lives in page i / elementsPerPage at (i % elementsPerPage) *
  // elementSize.
  uint8_t* element(int32_t i) const {
    return pages_[i / elementsPerPage_] + static_cast<size_t>(i % elementsPerPage_) * elementSize_;
  }

  int32_t pageCount() const { return pages_.count(); }
  uint8_t* page(int32_t i) const { return pages_[i]; }
  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  int32_t elementsPerPage() const { return elementsPerPage_; }
  int32_t bytesPerPage() const { return bytesPerPage_; }
  int32_t elementSize() const { return elementSize_; }

  // Copy `count` elements from element `first` on out of or into the
  // storage, page by page.
  void read(int64_t first, int32_t count, void* out) const;
  void write(int64_t first, int32_t count, const void* in);

  // Calls f(page, elements) for every page, with the number of the buffer's
  // elements that page holds.
  template <class F>
  void forEachPage(F&& f) const {
    int32_t remaining = count_;
    for (int32_t p = 0; p < pages_.count() && remaining > 0; ++p) {
      const int32_t n = remaining < elementsPerPage_ ? remaining : elementsPerPage_;
      f(pages_[p], n);
      remaining -= n;
    }
  }

 private:
  void freePages();
  // Calls f(page bytes, buffer offset, bytes) for the pieces of a run.
  template <class F>
  void forEachPiece(int64_t first, int32_t count, F&& f) const;

  Table<uint8_t*, 100> pages_;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t elementsPerPage_ = 0;
  int32_t bytesPerPage_ = 0;
  int32_t elementSize_ = 0;
};

// The block table of the raw image files: the same paged storage.
using MBVTable = ChannelBuffer;

}  // namespace KUtils

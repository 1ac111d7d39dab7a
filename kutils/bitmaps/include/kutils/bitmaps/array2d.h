#pragma once
// The in-memory image container: pixels of one format in row blocks of at
// least MinBlockBytes (unless the image is smaller), a power of two of rows
// per block so that addressing is a shift and a mask. Blocks are zero-filled
// so that a partly filled image reads as zero elsewhere.
//
// One thread fills a buffer; afterwards any number may read it.

#include <cstdint>
#include <cstring>
#include <limits>

#include "kutils/bitmaps/img_buffer.h"
#include "kutils/bitmaps/pixel_formats.h"
#include "kutils/storage/memory.h"

namespace KUtils {

// Where an array's blocks come from: this deliverable's heap unless the
// owner names another (the mip-mapped buffers book theirs with the renderer
// core's tagged allocator).
struct DeliverableHeap {
  static void* allocate(int64_t bytes) { return Memory::reallocate(nullptr, bytes); }
  static void release(void* block) { Memory::release(block); }
};

template <class T, int MinBlockBytes = 1048576, class Heap = DeliverableHeap>
class Array2D : public ImgBufferEx<T> {
 public:
  // Pixels per block at least: floor(MinBlockBytes / size of T).
  static constexpr int64_t kMinBlockPixels = MinBlockBytes / static_cast<int64_t>(sizeof(T));

  Array2D() = default;
  ~Array2D() override { freeMem(); }

  void setSize(int32_t width, int32_t height) override {
    width_ = width;
    height_ = height;
  }

  // False, with nothing held, for a negative size, one whose blocks cannot
  // be addressed, or when memory runs out.
  bool allocate() override {
    freeMem();
    if (width_ < 0 || height_ < 0) return false;
    int32_t shift = 0;
    if (width_ != 0 && width_ < kMinBlockPixels) {
      while ((int64_t{width_} << shift) < kMinBlockPixels) ++shift;
    }
    const int64_t total = int64_t{width_} * height_;
    if (total == 0) return true;
    const int64_t rows = int64_t{1} << shift;
    const int64_t perBlock = int64_t{width_} * std::min<int64_t>(height_, rows);
    const int64_t count = (total + perBlock - 1) / perBlock;
    // Sizes come from files: an image whose bytes do not fit a 64-bit count
    // is refused before anything is allocated.
    if (total > std::numeric_limits<int64_t>::max() / static_cast<int64_t>(sizeof(T))) return false;
    if (count > std::numeric_limits<int32_t>::max()) return false;
    auto** table = static_cast<uint8_t**>(Heap::allocate(count * static_cast<int64_t>(sizeof(uint8_t*))));
    if (!table) return false;
    blocks_ = table;
    blockShift_ = shift;
    // numBlocks_ counts the blocks made so far, so a failure frees just those.
    int64_t remaining = total;
    for (int64_t i = 0; i < count; ++i) {
      const int64_t bytes = std::min(remaining, perBlock) * static_cast<int64_t>(sizeof(T));
      blocks_[i] = static_cast<uint8_t*>(Heap::allocate(bytes));
      if (!blocks_[i]) {
        freeMem();
        return false;
      }
      ++numBlocks_;
      std::memset(blocks_[i], 0, static_cast<size_t>(bytes));
      remaining -= perBlock;
    }
    minColor_ = kEmptyRangeMin;
    maxColor_ = kEmptyRangeMax;
    return true;
  }

  void freeMem() override {
    if (blocks_) {
      for (int32_t i = 0; i < numBlocks_; ++i) Heap::release(blocks_[i]);
      Heap::release(blocks_);
    }
    blocks_ = nullptr;
    numBlocks_ = 0;
    blockShift_ = 0;
  }

  void setPixelARGB(int32_t x, int32_t y, uint32_t argb) override {
    const AColor c = argbToAColor(argb);
    T::fromAColor(*getPixel(x, y), c);
    widenRange(minColor_, maxColor_, c);
  }

  void setPixelAColor(int32_t x, int32_t y, const AColor& c) override {
    T::fromAColor(*getPixel(x, y), c);
    updateRange(c);
  }

  bool getMemoryLayout(ImgBufferLayout& out) const override {
    if (!blocks_) return false;
    out.kind = 1;
    out.width = static_cast<uint32_t>(width_);
    out.height = static_cast<uint32_t>(height_);
    out.mayaVariant = T::maya ? 1 : 0;
    const int32_t rows = 1 << blockShift_;
    for (int32_t i = 0; i < numBlocks_; ++i) {
      const int32_t n = i + 1 < numBlocks_ ? rows : height_ - (numBlocks_ - 1) * rows;
      appendTo(out.blocks, static_cast<void*>(blocks_[i]));
      appendTo(out.blockRows, n);
    }
    return true;
  }

  void* getRow(int32_t y) override { return getPixel(0, y); }

  void mergeRange(const AColor& min, const AColor& max) override { mergeRanges(minColor_, maxColor_, min, max); }

  bool isNativeFormat(int32_t channels, int32_t bitsPerChannel, int32_t sampleType) const override {
    return channels == T::channels && bitsPerChannel == T::bits && sampleType == T::sampleType;
  }

  void updateRange(const AColor& c) override { widenRange(minColor_, maxColor_, c); }
  void getRange(AColor& min, AColor& max) const override {
    min = minColor_;
    max = maxColor_;
  }
  bool isEmpty() const override { return blocks_ == nullptr; }

  T* getPixel(int32_t x, int32_t y) override {
    const int64_t rowInBlock = y & ((int32_t{1} << blockShift_) - 1);
    return reinterpret_cast<T*>(blocks_[y >> blockShift_]) + (x + rowInBlock * width_);
  }
  const T* getPixel(int32_t x, int32_t y) const { return const_cast<Array2D*>(this)->getPixel(x, y); }

  int64_t getMemUsage() const override {
    return blocks_ ? int64_t{width_} * height_ * static_cast<int64_t>(sizeof(T)) : 0;
  }

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t numBlocks() const { return numBlocks_; }
  int32_t blockShift() const { return blockShift_; }

  static AColor argbToAColor(uint32_t argb) {
    const float k = pixel::kInv255;
    return AColor{{static_cast<float>((argb >> 16) & 0xFF) * k, static_cast<float>((argb >> 8) & 0xFF) * k,
                   static_cast<float>(argb & 0xFF) * k},
                  static_cast<float>(argb >> 24) * k};
  }

 private:
  // A table that cannot grow skips the entry.
  template <class E>
  static void appendTo(ReallocTable<E>& table, E value) {
    const int32_t n = table.count() + 1;
    if (n > table.capacity() && !table.reallocate(table.nextCapacity(n))) return;
    table.setCount(n);
    table[n - 1] = value;
  }

  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t numBlocks_ = 0;
  int32_t blockShift_ = 0;
  uint8_t** blocks_ = nullptr;
  AColor minColor_{};
  AColor maxColor_{};
};

}  // namespace KUtils

// Fuzz target of the image readers: the first byte picks the reader (PNG,
// JPEG or BMP from memory; PNG, JPEG, TIFF, EXR, TGA, HDR, SGI, PIC, DDS or
// PSD (composite, a group, a layer) from a file through the dispatch; tiled
// TIFF and EXR through their tile loaders; klimg textures through their
// bucket buffer) and, above that, the pixel format the container answers
// as native; the rest is the file. The container refuses large images, keeps
// each row in a block of its exact size (so that a reader writing past a row
// is caught) and stops the run at a pixel written outside the image; the
// tile target ignores such writes, as the tiled containers do with a tile's
// padding.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "kutils/bitmaps/pixel_formats.h"
#include "kutils/imgfiles/bmp_tga.h"
#include "kutils/imgfiles/exr_reader.h"
#include "kelo/resource_manager.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/klimg_bmp_buffer.h"
#include "kutils/imgfiles/png_jpeg.h"
#include "kutils/imgfiles/tiff_codec.h"
#include "kutils/imgfiles/tile_loader.h"
#include "kutils/klimg/exr_file.h"

namespace {

// A pixel format a container can hold natively: what isNativeFormat answers
// true for, and the bytes of one pixel.
struct NativeFormat {
  int32_t channels, bits, sampleType, pixelBytes;
};

// The first entry is a container with no native format at all.
constexpr NativeFormat kFormats[] = {
    {0, 0, 0, 4},
    {1, 8, KUtils::kSampleUnsigned, 1},
    {1, 8, KUtils::kSampleSigned, 1},
    {1, 16, KUtils::kSampleUnsigned, 2},
    {1, 16, KUtils::kSampleFloat, 2},
    {1, 32, KUtils::kSampleFloat, 4},
    {2, 8, KUtils::kSampleUnsigned, 2},
    {2, 32, KUtils::kSampleFloat, 8},
    {3, 8, KUtils::kSampleUnsigned, 3},
    {3, 16, KUtils::kSampleUnsigned, 6},
    {3, 16, KUtils::kSampleFloat, 6},
    {3, 32, KUtils::kSampleFloat, 12},
    {4, 8, KUtils::kSampleUnsigned, 4},
    {4, 16, KUtils::kSampleUnsigned, 8},
    {4, 16, KUtils::kSampleFloat, 8},
    {4, 32, KUtils::kSampleFloat, 16},
    {4, 64, KUtils::kSampleDouble, 32},
    {-1, -1, KUtils::kSampleFloat, 4},  // shared-exponent RGBE
};

class BoundedBuffer : public ImgBuffer {
 public:
  BoundedBuffer(const NativeFormat& format, bool trapOutside) : format_(format), trapOutside_(trapOutside) {}

  void setSize(int32_t width, int32_t height) override {
    width_ = width;
    height_ = height;
  }
  bool allocate() override {
    if (width_ <= 0 || height_ <= 0 || height_ > 4096 || int64_t{width_} * height_ > (1 << 20)) return false;
    rows_.clear();
    for (int32_t y = 0; y < height_; ++y) rows_.push_back(std::make_unique<uint8_t[]>(rowBytes()));
    return true;
  }
  void freeMem() override { rows_.clear(); }
  void setPixelARGB(int32_t x, int32_t y, uint32_t argb) override { store(x, y, &argb); }
  void setPixelAColor(int32_t x, int32_t y, const KUtils::AColor& c) override {
    // Keeps the bits of the sum: any float, NaN included, is stored.
    const float sum = c.color.r + c.color.g + c.color.b + c.alpha;
    store(x, y, &sum);
  }
  void* getRow(int32_t y) override {
    if (rows_.empty()) return nullptr;
    if (y < 0 || y >= height_) __builtin_trap();
    return rows_[static_cast<size_t>(y)].get();
  }
  bool isNativeFormat(int32_t channels, int32_t bits, int32_t sampleType) const override {
    return format_.channels != 0 && channels == format_.channels && bits == format_.bits &&
           sampleType == format_.sampleType;
  }

 private:
  size_t rowBytes() const { return static_cast<size_t>(width_) * static_cast<size_t>(format_.pixelBytes); }
  template <class Value>
  void store(int32_t x, int32_t y, const Value* value) {
    if (rows_.empty() || x < 0 || y < 0 || x >= width_ || y >= height_) {
      if (trapOutside_ && !rows_.empty()) __builtin_trap();
      return;
    }
    const size_t bytes = std::min(sizeof(Value), static_cast<size_t>(format_.pixelBytes));
    std::memcpy(rows_[static_cast<size_t>(y)].get() + static_cast<size_t>(x) * format_.pixelBytes, value, bytes);
  }

  NativeFormat format_;
  bool trapOutside_;
  int32_t width_ = 0, height_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> rows_;
};

std::string writeInput(const char* extension, const uint8_t* data, size_t size) {
  const std::string path = fuzzScratchPath("image_reader_fuzz", extension);
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

// Reads a few tiles of every level.
void readTiles(MipMapTileLoaderParams& params, const NativeFormat& format) {
  if (!params.isTiled) return;
  BoundedBuffer target(format, false);
  target.setSize(512, 512);
  target.allocate();
  KUtils::ErrorCode out;
  for (int level = 0; level < params.levelCount && level < 12; ++level) {
    const auto& l = params.levels[static_cast<size_t>(level)];
    for (int ty = 0; ty < l.tilesDown && ty < 2; ++ty)
      for (int tx = 0; tx < l.tilesAcross && tx < 2; ++tx) params.loadTile(out, tx, ty, level, &target);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool limited = [] {
    setExrReadLimits(256, 256);
    return true;
  }();
  (void)limited;
  if (size < 1) return 0;
  const uint8_t kind = data[0] % 18;
  const NativeFormat& format = kFormats[(data[0] / 18) % std::size(kFormats)];
  ++data;
  --size;
  BoundedBuffer buffer(format, true);
  IMGINFO info;
  switch (kind) {
    case 0: LoadPNGArray(data, size, &buffer, &info); break;
    case 1: LoadJPGArray(data, size, &buffer, &info); break;
    case 2: LoadImageFile(writeInput(".png", data, size).c_str(), &buffer, &info); break;
    case 3: LoadImageFile(writeInput(".jpg", data, size).c_str(), &buffer, &info); break;
    case 4: LoadImageFile(writeInput(".tif", data, size).c_str(), &buffer, &info); break;
    case 5: LoadImageFile(writeInput(".exr", data, size).c_str(), &buffer, &info); break;
    case 8: LoadBMPArray(data, size, &buffer, &info); break;
    case 9: LoadImageFile(writeInput(".tga", data, size).c_str(), &buffer, &info); break;
    case 10: LoadImageFile(writeInput(".hdr", data, size).c_str(), &buffer, &info); break;
    case 11: LoadImageFile(writeInput(".sgi", data, size).c_str(), &buffer, &info); break;
    case 12: LoadImageFile(writeInput(".pic", data, size).c_str(), &buffer, &info); break;
    case 13: LoadImageFile(writeInput(".dds", data, size).c_str(), &buffer, &info); break;
    case 14: LoadImageFile(writeInput(".psd", data, size).c_str(), nullptr, "Alpha 1", &buffer, &info); break;
    // The layers of a document: the group "G", and the layer "L" alone.
    case 15: LoadImageFile(writeInput(".psd", data, size).c_str(), "G", "Matte", &buffer, &info); break;
    case 16: LoadImageFile(writeInput(".psd", data, size).c_str(), "L", "KeloSingleLayer", &buffer, &info); break;
    case 17: {
      // A klimg texture: the file always carries the magic, so nothing is
      // converted; lookups at a few places and every filter level.
      std::vector<uint8_t> file(data, data + size);
      if (file.size() >= 4) std::memcpy(file.data(), "PMKL", 4);
      const std::string path = writeInput(".klimg", file.data(), file.size());
      kelo::ResourceManager manager(1 << 20);
      KUtils::KLImgBmpBuffer texture(&manager, nullptr, false);
      if (!texture.load(path.c_str(), nullptr, nullptr, nullptr, 0)) {
        texture.prepareFiltering(1);
        for (float u : {0.1f, 0.5f, 0.95f}) {
          (void)texture.lookupNearest({u, u}, 1);
          (void)texture.lookupBilinear({u, 1.0f - u}, 0);
          (void)texture.lookupBox({u, u}, {u * 0.5f, 0.25f}, 1);
        }
      }
      break;
    }
    case 6: {
      const std::string path = writeInput(".tif", data, size);
      TIFTileLoaderParams params(nullptr);
      params.fileName = path.c_str();
      if (!LoadTIFHeaderEx(path.c_str(), &params)) readTiles(params, format);
      break;
    }
    default: {  // 7
      const std::string path = writeInput(".exr", data, size);
      EXRTileLoaderParams params(nullptr);
      params.fileName = path.c_str();
      KUtils::ErrorCode out;
      if (!LoadEXRHeaderEx(out, path.c_str(), &params)) readTiles(params, format);
      break;
    }
  }
  return 0;
}

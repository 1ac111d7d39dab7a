// Fuzz target of the image readers: the first byte picks the reader (PNG,
// JPEG or BMP from memory; PNG, JPEG, TIFF, EXR, TGA, HDR, SGI, PIC, DDS or
// PSD (composite, a group, a layer) from a file through the dispatch; tiled
// TIFF and EXR through their tile loaders; klimg textures through their
// bucket buffer), the rest is the file. The container refuses large images and ignores writes outside it,
// as the tiled containers do with a tile's padding.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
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

class BoundedBuffer : public ImgBuffer {
 public:
  void setSize(int32_t width, int32_t height) override {
    width_ = width;
    height_ = height;
  }
  bool allocate() override {
    if (width_ <= 0 || height_ <= 0 || int64_t{width_} * height_ > (1 << 20)) return false;
    pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 8, 0);
    return true;
  }
  void freeMem() override { pixels_.clear(); }
  void setPixelARGB(int32_t x, int32_t y, uint32_t argb) override {
    if (inside(x, y)) pixels_[index(x, y)] = argb;
  }
  void setPixelAColor(int32_t x, int32_t y, const KUtils::AColor& c) override {
    if (!inside(x, y)) return;
    // Keeps the bits of the sum: any float, NaN included, is stored.
    const float sum = c.color.r + c.color.g + c.color.b + c.alpha;
    std::memcpy(&pixels_[index(x, y)], &sum, sizeof sum);
  }
  void* getRow(int32_t y) override { return inside(0, y) ? &pixels_[index(0, y)] : nullptr; }
  bool isNativeFormat(int32_t channels, int32_t bits, int32_t) const override { return channels * bits <= 64; }

 private:
  bool inside(int32_t x, int32_t y) const {
    return !pixels_.empty() && x >= 0 && y >= 0 && x < width_ && y < height_;
  }
  size_t index(int32_t x, int32_t y) const { return (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 2; }

  int32_t width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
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
void readTiles(MipMapTileLoaderParams& params) {
  if (!params.isTiled) return;
  BoundedBuffer target;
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
  ++data;
  --size;
  BoundedBuffer buffer;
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
      if (!LoadTIFHeaderEx(path.c_str(), &params)) readTiles(params);
      break;
    }
    default: {  // 7
      const std::string path = writeInput(".exr", data, size);
      EXRTileLoaderParams params(nullptr);
      params.fileName = path.c_str();
      KUtils::ErrorCode out;
      if (!LoadEXRHeaderEx(out, path.c_str(), &params)) readTiles(params);
      break;
    }
  }
  return 0;
}

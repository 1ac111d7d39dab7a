// Fuzz target of tiled buffers over files: the input is stored as a file
// and loaded as a tiled EXR (when it starts with the EXR magic number) or a
// tiled TIFF into a tiled buffer whose resource manager keeps only a few
// tiles; then every tile of every level is read, by pixel and by filtered
// lookup. Work per input is bounded by the tile size and tile count.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_scratch.h"
#include "kelo/resource_manager.h"
#include "kutils/mipmap/file_tile_source.h"
#include "kutils/mipmap/mip_map_tiled_buf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzzScratchPath("tiled_buffer_fuzz");
  static const bool oneThread = [] {
    // One decoding thread: a thread pool per input would dominate.
    ::setenv("KELO_NUM_THREADS", "1", 0);
    return true;
  }();
  (void)oneThread;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  const bool exr = size >= 4 && std::memcmp(data, "\x76\x2f\x31\x01", 4) == 0;
  const KUtils::MipMapFileKind kind = exr ? KUtils::MipMapFileKind::EXR : KUtils::MipMapFileKind::Tiff;
  kelo::ResourceManager manager(4 * 64 * 64 * 16);
  KUtils::MipMapTiledBuf<KUtils::AColorBmp> buffer(&manager, nullptr, KUtils::makeFileTileSource(kind, nullptr), 0,
                                                   nullptr, 0, kind);
  if (buffer.load(path.c_str(), nullptr, nullptr, nullptr, 1)) return 0;
  const KUtils::TileSource& source = buffer.tileSource();
  if (int64_t{source.tileWidth} * source.tileHeight > 64 * 64) return 0;
  int64_t tiles = 0;
  for (int32_t i = 0; i < source.levelCount; ++i) {
    tiles += (int64_t{source.levels[i].width} + source.tileWidth - 1) / source.tileWidth *
             ((int64_t{source.levels[i].height} + source.tileHeight - 1) / source.tileHeight);
  }
  if (tiles > 1024) return 0;
  buffer.prepareFiltering(1);
  float sum = 0.0f;
  for (int32_t l = 0; l < buffer.getNumLevels(); ++l) {
    const int32_t w = buffer.getLevelWidths()[l], h = buffer.getLevelHeights()[l];
    for (int32_t y = 0; y < h; y += source.tileHeight) {
      for (int32_t x = 0; x < w; x += source.tileWidth) {
        sum += buffer.getLevelPixel(x, y, l).alpha;
        const KUtils::Vector2 uv{(x + 0.5f) / w, 1.0f - (y + 0.5f) / h};
        buffer.setFilterType(static_cast<int32_t>((x + y + l) % 3));
        sum += buffer.getLevelColor(uv, l, l % 4).color.r;
      }
    }
  }
  sum += buffer.lookupBox(KUtils::Vector2{0.5f, 0.5f}, KUtils::Vector2{0.3f, 0.3f}, 1).color.g;
  volatile float sink = sum;
  (void)sink;
  return 0;
}

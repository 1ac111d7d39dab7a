/*
 * Reads headers and tiles of EXR and TIFF files through their loaders, and works out the pixel
 * format of an image file from its header. FileTileSource keeps one loader object that readHeader
 * fills and loadTile then uses, so the header comes first, and again after closeFile has replaced
 * the loader. getFilePixelFormat is independent of that state and uses short-lived loaders of its
 * own.
 */
#include "kutils/mipmap/file_tile_source.h"

#include "kutils/imgfiles/exr_reader.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/png_jpeg.h"
#include "kutils/imgfiles/tiff_codec.h"
#include "kutils/imgfiles/tile_loader.h"
#include "kutils/mipmap/bitmap_buffer_factory.h"

namespace KUtils {

namespace {

TexWindow windowOf(const int32_t w[4]) { return TexWindow{w[0], w[1], w[2], w[3]}; }

class FileTileSource final : public TileSource {
 public:
  FileTileSource(MipMapFileKind kind, void* context) : kind_(kind), context_(context) { params_ = newParams(); }

  ErrorCode readHeader(const char* name) override {
    params_->fileName = fileName.c_str();
    ErrorCode error;
    if (kind_ == MipMapFileKind::EXR) {
      ErrorCode out;
      error = LoadEXRHeaderEx(out, name, params_.get());
    } else {
      // The cast holds because newParams creates a TIFF loader for each kind other than EXR; both
      // branches have to stay in step.
      error = LoadTIFHeaderEx(name, static_cast<TIFTileLoaderParams*>(params_.get()));
    }
    // A true ErrorCode is a failure. Returning here leaves the windows, tile sizes and levels as
    // they were before the call.
    if (error) return error;
    const float* lo = params_->minValue;
    const float* hi = params_->maxValue;
    minColour = AColor{{lo[0], lo[1], lo[2]}, lo[3]};
    maxColour = AColor{{hi[0], hi[1], hi[2]}, hi[3]};
    dataWindow = windowOf(params_->dataWindow);
    displayWindow = windowOf(params_->displayWindow);
    tileWidth = params_->tileWidth;
    tileHeight = params_->tileHeight;
    // A file without mip-mapped tiles has no levels to read tiles from.
    levelCount = params_->isTiled ? params_->levelCount : 0;
    // Clearing first lets a repeated readHeader replace the level list instead of appending to it.
    levels.clear();
    for (int32_t i = 0; i < levelCount; ++i) {
      const MipMapTileLoaderParams::Level& l = params_->levels[static_cast<size_t>(i)];
      levels.push_back(Level{l.tilesAcross, l.tilesDown, l.width, l.height});
    }
    return {};
  }

  ErrorCode loadTile(int32_t tileX, int32_t tileY, int32_t level, ImgBuffer& target) override {
    ErrorCode out;
    return params_->loadTile(out, tileX, tileY, level, &target);
  }

  // The loader's file state cannot be opened again once released, so a
  // closed file gets a fresh loader (the old one closes with it).
  void closeFile() override { params_ = newParams(); }

 private:
  std::unique_ptr<MipMapTileLoaderParams> newParams() const {
    if (kind_ == MipMapFileKind::EXR) return std::make_unique<EXRTileLoaderParams>(context_);
    return std::make_unique<TIFTileLoaderParams>(context_);
  }

  const MipMapFileKind kind_;
  // Not owned; passed to each loader this source creates, including the ones made by closeFile.
  void* const context_;
  std::unique_ptr<MipMapTileLoaderParams> params_;
};

}  // namespace

std::unique_ptr<TileSource> makeFileTileSource(MipMapFileKind kind, void* context) {
  return std::make_unique<FileTileSource>(kind, context);
}

// A null name becomes file type -1 and still goes through pixelFormatFromHeader, so both output
// arguments are handled in one place.
int32_t getFilePixelFormat(const char* fileName, int32_t& fileKind, int32_t& srgbHint) {
  FileHeaderFacts facts;
  facts.fileType = fileName ? getImageFileType(fileName) : -1;
  IMGINFO info{};
  switch (facts.fileType) {
    case kImageTypeEXR: {
      EXRTileLoaderParams params(nullptr);
      ErrorCode out;
      facts.headerRead = !LoadEXRHeaderEx(out, fileName, &params);
      facts.tiled = params.isTiled != 0;
      // Copies the image facts out, since params and its loader end with this block.
      info = params;
      break;
    }
    case kImageTypeTIFF: {
      TIFTileLoaderParams params(nullptr);
      facts.headerRead = !LoadTIFHeaderEx(fileName, &params);
      facts.tiled = params.isTiled != 0;
      info = params;
      break;
    }
    case kImageTypePNG:
      facts.headerRead = !LoadPNGHeader(fileName, &info);
      break;
    // No header is read for HDR, so headerRead keeps its default and the file type has to settle
    // the format.
    case kImageTypeHDR:
      break;
    default:
      // The name is tested first because a null name also lands in this branch.
      facts.headerRead = fileName && !LoadImageHeader(fileName, &info);
      break;
  }
  facts.channels = info.channels;
  facts.bitsPerPixel = info.bitsPerPixel;
  // 2 means float, 1 signed, and 0 any other sample kind.
  facts.sampleFormat = info.sampleKind == kSampleKindFloat ? 2 : info.sampleKind == kSampleKindSigned ? 1 : 0;
  return pixelFormatFromHeader(facts, loadSixteenBitAsEight(), fileKind, srgbHint);
}

}  // namespace KUtils

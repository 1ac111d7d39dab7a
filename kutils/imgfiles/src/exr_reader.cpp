/*
 * Reads OpenEXR files into an image container, and reads their header data, mipmap layout and
 * stored hash without decoding pixels. The functions that take a file name first walk the raw
 * attributes, then open the file through the library and turn its exceptions into an error code or
 * a zero result. Channels are grouped into layers by name prefix and one layer is picked; the
 * names settled on there decide which channels the frame buffer asks for when rows are decoded as
 * floats.
 */
#include "kutils/imgfiles/exr_reader.h"

#include <OpenEXR/ImfAttribute.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfTiledInputFile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <strings.h>
#include <vector>

#include "kutils/bitmaps/pixel_formats.h"
#include "kutils/strings/cstring.h"
#include "kutils/files/file_utils.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/containers/hash_map.h"
#include "kutils/errors/image_error.h"
#include "kutils/klimg/exr_file.h"
#include "kutils/klimg/exr_streams.h"
#include "exr_tile_file.h"
#include "kutils/imgfiles/tile_loader.h"
#include "byte_source.h"
#include "pixel_store.h"

using KUtils::ErrorCode;

namespace {

constexpr int32_t kHeaderBufferSize = 524288;

// Bytes OpenEXR reads for an attribute of a fixed-size type, whatever size
// the file declares; 0 for the types it reads by the declared size.
int64_t fixedAttributeSize(const std::string& type) {
  static const std::pair<const char*, int64_t> kSizes[] = {
      {"int", 4},   {"float", 4},  {"double", 8},  {"box2i", 16},   {"box2f", 16},          {"v2i", 8},
      {"v2f", 8},   {"v2d", 16},   {"v3i", 12},    {"v3f", 12},     {"v3d", 24},            {"m33f", 36},
      {"m44f", 64}, {"m33d", 72},  {"m44d", 128},  {"compression", 1}, {"lineOrder", 1},   {"envmap", 1},
      {"tiledesc", 9}, {"chromaticities", 32}, {"keycode", 28}, {"timecode", 8}, {"rational", 8},
      {"deepImageState", 1}};
  for (const auto& [name, bytes] : kSizes)
    if (type == name) return bytes;
  // Types outside the table, such as string, make the walk go by the declared size.
  return 0;
}

// OpenEXR allocates attribute values (opaque attributes at their declared
// size, previews at width x height) before it reads them: a header whose
// attribute needs more bytes than the file holds is refused before the
// library sees it. The walk reads each attribute as the library does.
void refuseOversizedAttributes(const char* fileName) {
  // The smart pointer closes the file on each of the early returns below and when an exception is
  // thrown.
  std::unique_ptr<FILE, int (*)(FILE*)> file(KUtils::fopenUtf8(fileName, "rb"), std::fclose);
  if (!file) return;  // the library reports the open failure
  KUtils::imgfiles::ByteSource in(file.get());
  const int64_t size = in.remaining();
  // The first 8 bytes are the magic number and the version field. They are only stepped over here;
  // judging them is left to the library.
  uint8_t start[8];
  if (size < 8 || !in.read(start, 8)) return;
  // Reads a zero-terminated string and fails at the end of the file or when a 256th character
  // arrives without a terminator.
  auto text = [&](std::string& out) {
    out.clear();
    for (uint8_t c; in.read(&c, 1);) {
      if (c == 0) return true;
      if (out.size() == 255) return false;
      out.push_back(static_cast<char>(c));
    }
    return false;
  };
  // A negative count is refused outright. A negative remaining size switches the comparison off,
  // so only a known size can refuse an attribute.
  auto tooLarge = [&](int64_t bytes) {
    const int64_t left = in.remaining();
    return bytes < 0 || (left >= 0 && bytes > left);
  };
  std::string name, type;
  for (int attribute = 0; attribute < 4096; ++attribute) {
    // An empty name is the end of the header. A name or type that can't be read also ends the walk
    // quietly, which leaves the error report to the library.
    if (!text(name) || name.empty() || !text(type)) return;
    uint8_t raw[4];
    if (!in.read(raw, 4)) return;
    // The size is taken as signed: the bytes FF FF FF FF become -1, which tooLarge refuses.
    const auto declared = static_cast<int32_t>(KUtils::imgfiles::le32(raw));
    if (tooLarge(declared)) throw std::runtime_error("Attribute larger than the file");
    if (type == "chlist") {
      // Channel records up to an empty name, whatever the declared size.
      std::string channel;
      // After its name, a channel record holds 16 bytes: pixel type, linear flag with padding, and
      // the x and y sampling, four bytes each.
      while (text(channel) && !channel.empty())
        if (!in.skip(16)) return;
    } else if (type == "preview") {
      uint8_t sizes[8];
      if (!in.read(sizes, 8)) return;
      // The preview's cost comes from its own width and height at four bytes a pixel, not from the
      // declared size: 100 x 50 is 5000 pixels and needs 20000 bytes.
      const int64_t pixels = int64_t{KUtils::imgfiles::le32(sizes)} * KUtils::imgfiles::le32(sizes + 4);
      if (tooLarge(pixels * 4)) throw std::runtime_error("Attribute larger than the file");
      if (!in.skip(pixels * 4)) return;
    } else if (const int64_t fixed = fixedAttributeSize(type)) {
      // An int attribute declared as 100 bytes still advances by 4, so that the next name is
      // looked for where the library will look for it.
      if (!in.skip(fixed)) return;
    } else if (!in.skip(declared)) {
      return;
    }
  }
}

// Rows are decoded a few at a time, so that each batch is still in the cache
// when it is stored.
constexpr int64_t kChunkBytes = 4194304;
// Decoded bytes per file byte no EXR compression goes beyond.
constexpr int64_t kMaxExrExpansion = 65536;
// Larger tiles are refused: one tile's buffer must stay small.
constexpr int32_t kMaxExrTileSide = 4096;

// What is known of one layer, meaning the channels that share a name prefix. The two pixel types
// start at half and move to float as soon as one contributing channel is float; they never go
// back.
struct EXRLayerInfo {
  int32_t isRGB = 0;
  int32_t hasAlpha = 0;
  int32_t hasX = 0;
  int32_t hasY = 0;
  Imf::PixelType colorType = Imf::HALF;
  Imf::PixelType monoType = Imf::HALF;
  int32_t rgbCount = 0;
  // Suffix of the channel to read as grey, kept in the file's own spelling.
  KUtils::CharString monoSuffix{"Y"};
  KUtils::CharString prefix;

  // Ranks layers for selectEXRChannels: colour beats grey, grey beats alpha alone, and alpha
  // decides between equals. It relies on the clean-up pass there, which settles isRGB and hasY
  // first.
  int score() const {
    if (isRGB) return hasAlpha ? 5 : 4;
    if (hasY) return hasAlpha ? 3 : 2;
    return hasAlpha ? 1 : 0;
  }
};

using LayerMap = KUtils::HashMap<KUtils::CharString, EXRLayerInfo>;

const char* text(const KUtils::CharString& s) { return s.ptr() ? s.ptr() : ""; }

ErrorCode exrError(const char* where, const std::exception& e) {
  const char* message = e.what();
  return ErrorCode(where, KUtils::kImgErrRead, "OpenEXR error: %s", message ? message : "NULL");
}

void setWindows(const Imf::Header& header, IMGINFO& info) {
  const Imath::Box2i& data = header.dataWindow();
  const Imath::Box2i& display = header.displayWindow();
  // OpenEXR windows include both corners, hence the + 1: x from 0 to 1919 is 1920 pixels. The info
  // arrays store position and size instead of two corners.
  info.width = data.max.x - data.min.x + 1;
  info.height = data.max.y - data.min.y + 1;
  info.dataWindow[0] = data.min.x;
  info.dataWindow[1] = data.min.y;
  info.dataWindow[2] = info.width;
  info.dataWindow[3] = info.height;
  info.displayWindow[0] = display.min.x;
  info.displayWindow[1] = display.min.y;
  info.displayWindow[2] = display.max.x - display.min.x + 1;
  info.displayWindow[3] = display.max.y - display.min.y + 1;
}

void applyValueRange(const Imf::Header& header, MipMapTileLoaderParams& params) {
  if (const auto* a = header.findTypedAttribute<Imf::FloatAttribute>("minValue"))
    std::fill(params.minValue, params.minValue + 4, a->value());
  if (const auto* a = header.findTypedAttribute<Imf::FloatAttribute>("maxValue"))
    std::fill(params.maxValue, params.maxValue + 4, a->value());
  // The vector form comes after the single value and so wins when a header has both. The fourth
  // entry takes the smallest component: (0.1, 0.2, 0.05) gives 0.05. The maximum below takes the
  // largest in the same way.
  if (const auto* a = header.findTypedAttribute<Imf::V3fAttribute>("minValueVec")) {
    const Imath::V3f v = a->value();
    params.minValue[0] = v.x;
    params.minValue[1] = v.y;
    params.minValue[2] = v.z;
    params.minValue[3] = std::min({v.x, v.y, v.z});
  }
  if (const auto* a = header.findTypedAttribute<Imf::V3fAttribute>("maxValueVec")) {
    const Imath::V3f v = a->value();
    params.maxValue[0] = v.x;
    params.maxValue[1] = v.y;
    params.maxValue[2] = v.z;
    params.maxValue[3] = std::max({v.x, v.y, v.z});
  }
}

}  // namespace

// Slices of the RGBA (16-byte) or grey-and-alpha (8-byte) layout, based so
// that pixel (x0, y0) lands on `base`.
Imf::FrameBuffer makeEXRFrameBuffer(const EXRChannelNames& names, bool mono, char* base, int64_t x0, int64_t y0,
                                 size_t rowStride) {
  const size_t pixelBytes = mono ? 8 : 16;
  // OpenEXR adds x and y times the strides to the slice base, so the window's start is subtracted
  // beforehand. With x0 = 10, y0 = 20, 16-byte pixels and 1600-byte rows, origin lies 160 + 32000
  // bytes before base, and pixel (10, 20) falls on base again.
  char* origin = base - x0 * static_cast<int64_t>(pixelBytes) - y0 * static_cast<int64_t>(rowStride);
  Imf::FrameBuffer frame;
  auto slice = [&](const KUtils::CharString& name, size_t offset, double fill) {
    // The slices ask for FLOAT even where the file stores halves; the library converts while
    // reading.
    frame.insert(text(name), Imf::Slice(Imf::FLOAT, origin + offset, pixelBytes, rowStride, 1, 1, fill));
  };
  if (mono) {
    slice(names.mono, 0, 0.0);
    slice(names.alpha, 4, 1.0);
  } else {
    slice(names.red, 0, 0.0);
    slice(names.green, 4, 0.0);
    slice(names.blue, 8, 0.0);
    slice(names.alpha, 12, 1.0);
  }
  return frame;
}

// The prefix must bring its own dot: "diffuse." gives diffuse.R, diffuse.G and so on. Null counts
// as empty for both arguments.
void EXRChannelNames::set(const char* prefix, const char* monoSuffix) {
  const std::string p = prefix ? prefix : "";
  red.assign((p + "R").c_str());
  green.assign((p + "G").c_str());
  blue.assign((p + "B").c_str());
  alpha.assign((p + "A").c_str());
  mono.assign((p + (monoSuffix ? monoSuffix : "")).c_str());
}

// Works in three passes: gather the channels by prefix, settle what each layer is, then choose
// one. names is filled in every case, while info may be null when only the names are wanted.
void selectEXRChannels(const Imf::Header& header, IMGINFO* info, EXRChannelNames& names) {
  initEXRThreadPool();
  names.set("", "Y");
  LayerMap layers(10, 0.8f, 0.25f);
  for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
    const Imf::PixelType type = it.channel().type;
    // Integer channels are passed over, so they neither form a layer nor affect the reported bit
    // depth.
    if (type != Imf::HALF && type != Imf::FLOAT) continue;
    const char* name = it.name();
    const char* dot = std::strrchr(name, '.');
    // The split is at the last dot, which stays with the prefix: "a.b.R" becomes "a.b." and "R". A
    // name without a dot gets the empty prefix of the root layer.
    const int prefixLength = dot ? static_cast<int>(dot - name) + 1 : 0;
    KUtils::CharString prefix(name, prefixLength);
    const char* suffix = name + prefixLength;
    // Channels of one layer arrive one by one, so this depends on insert keeping an entry that
    // already exists; otherwise rgbCount could not add up to 3.
    const uint32_t slot = layers.insert(prefix, EXRLayerInfo{});
    EXRLayerInfo& layer = layers.value(slot);
    layer.prefix = prefix;
    const bool isFloat = type == Imf::FLOAT;
    if (!strcasecmp(suffix, "R") || !strcasecmp(suffix, "G") || !strcasecmp(suffix, "B")) {
      ++layer.rgbCount;
      if (isFloat) layer.colorType = Imf::FLOAT;
      // Until a Y turns up, the latest colour suffix is remembered, in case it proves to be the
      // layer's only colour channel.
      if (!layer.hasY) layer.monoSuffix.assign(suffix);
    } else if (!strcasecmp(suffix, "A")) {
      // Alpha is stored beside either colour or grey, so a float alpha raises both types.
      if (isFloat) layer.colorType = layer.monoType = Imf::FLOAT;
      layer.hasAlpha = 1;
    } else if (!strcasecmp(suffix, "X")) {
      layer.hasX = 1;
    } else if (!strcasecmp(suffix, "Y")) {
      layer.hasY = 1;
      if (isFloat) layer.monoType = Imf::FLOAT;
      layer.monoSuffix.assign(suffix);
    }
  }
  for (uint32_t i = 0; i < layers.bucketCount(); ++i) {
    if (!layers.isUsed(i)) continue;
    EXRLayerInfo& layer = layers.value(i);
    // With an X in the same layer, Y is not taken as grey.
    if (layer.hasX) layer.hasY = 0;
    // Only a full set of three makes a colour layer, and it then takes precedence over Y.
    if (layer.rgbCount == 3) {
      layer.isRGB = 1;
      layer.hasY = 0;
    } else if (!layer.hasY && layer.rgbCount == 1) {
      // A single R, G or B is read as grey through monoSuffix. Its type was tracked in colorType,
      // so that is carried over.
      layer.hasY = 1;
      layer.monoType = layer.colorType;
    }
  }
  const EXRLayerInfo* root = nullptr;
  for (uint32_t i = 0; i < layers.bucketCount() && !root; ++i)
    if (layers.isUsed(i) && !*text(layers.value(i).prefix)) root = &layers.value(i);
  const EXRLayerInfo* chosen = nullptr;
  // A root layer with colour or grey wins even against a named layer of higher score: a grey root
  // (2) is taken before a "diffuse." layer with RGBA (5).
  if (root && (root->isRGB || root->hasY)) {
    chosen = root;
  } else {
    chosen = root;
    for (uint32_t i = 0; i < layers.bucketCount(); ++i) {
      if (!layers.isUsed(i)) continue;
      const EXRLayerInfo& layer = layers.value(i);
      // The strict comparison keeps the current choice on a tie. A root with alpha alone (1)
      // therefore loses to a named RGB layer (4) but stays ahead of another alpha-only layer.
      if (!chosen || layer.score() > chosen->score()) chosen = &layer;
    }
  }
  // These defaults stand when no layer has anything usable, for example a file with only a Z
  // channel; names then keeps plain R, G, B, A and Y.
  bool half = true;
  int32_t channels = 3;
  if (chosen && (chosen->isRGB || chosen->hasY || chosen->hasAlpha)) {
    if (chosen->isRGB) {
      half = chosen->colorType == Imf::HALF;
      channels = chosen->hasAlpha ? 4 : 3;
    } else {
      half = chosen->monoType == Imf::HALF;
      // Alpha alone still counts as two channels, which selects the grey-and-alpha layout; the
      // absent grey channel is filled with 0.
      channels = chosen->hasY ? (chosen->hasAlpha ? 2 : 1) : 2;
    }
    names.set(text(chosen->prefix), text(chosen->monoSuffix));
    if (!chosen->hasAlpha) {
      // A layer without alpha borrows the root's, which adds one to the count: RGB goes from 3 to
      // 4. If the root has none either, the slice's fill value of 1 makes the pixels opaque.
      names.alpha.assign("A");
      if (root && root->hasAlpha) ++channels;
    }
  }
  if (info) {
    setWindows(header, *info);
    info->channels = channels;
    // bitsPerPixel covers the whole pixel: RGBA halves give 16 * 4 = 64.
    info->bitsPerPixel = (half ? 16 : 32) * channels;
  }
}

// Decodes the selected layer in batches of rows and stores them in image, which must not be null.
// info is optional and is filled before the size checks, so a refused file can still report its
// dimensions.
ErrorCode LoadEXRFile(ErrorCode& out, const char* fileName, ImgBuffer* image, IMGINFO* info) {
  out = ErrorCode();
  try {
    refuseOversizedAttributes(fileName);
    EXRInputFile file(fileName, kHeaderBufferSize, initEXRThreadPool());
    IMGINFO local;
    EXRChannelNames names;
    selectEXRChannels(file.header(), &local, names);
    if (info) *info = local;
    // Only what the file's compressed data can fill is allocated.
    if (local.width <= 0 || local.height <= 0 ||
        !KUtils::imgfiles::fitsExpansion(int64_t{local.width} * local.height, local.bitsPerPixel / 8,
                                         KUtils::getFileSize(fileName), kMaxExrExpansion))
      return out = KUtils::imageErrorToErrorCode(KUtils::kImgErrFormat);
    image->setSize(local.width, local.height);
    if (!image->allocate()) return out = KUtils::imageErrorToErrorCode(KUtils::kImgErrMemory);
    // One or two channels decode as value and alpha, three or four as RGBA, in 32-bit floats
    // whatever the file's own depth.
    const bool mono = local.channels < 3;
    const size_t pixelBytes = mono ? 8 : 16;
    const size_t rowBytes = pixelBytes * static_cast<size_t>(local.width);
    // A 1920-pixel RGBA row takes 30720 bytes, so a batch holds 4194304 / 30720 = 136 rows. A row
    // larger than a batch still gets one; the clamp needs the positive height checked above.
    const int64_t rowsPerChunk =
        std::clamp<int64_t>(static_cast<int64_t>(static_cast<uint64_t>(kChunkBytes) / rowBytes), 1, local.height);
    std::vector<float> chunk(rowBytes / sizeof(float) * static_cast<size_t>(rowsPerChunk));
    const int32_t x0 = local.dataWindow[0];
    const int32_t y0 = local.dataWindow[1];
    // A container of float RGBA rows takes the decoded rows as they are.
    const bool native = !mono && image->isNativeFormat(4, 32, KUtils::kSampleFloat);
    // Rows copied straight into the container bypass setPixelAColor, so their value range is
    // gathered here and merged once after the last batch.
    KUtils::imgfiles::RowRange range;
    for (int64_t first = 0; first < local.height; first += rowsPerChunk) {
      const int64_t rows = std::min<int64_t>(rowsPerChunk, local.height - first);
      // Each batch reuses the same buffer, so the slices are rebased to its first row. Rows are
      // addressed in data window coordinates, which need not start at 0.
      file.setFrameBuffer(makeEXRFrameBuffer(names, mono, reinterpret_cast<char*>(chunk.data()), x0, y0 + first, rowBytes));
      // The last row is inclusive: with y0 = 0, first = 136 and 136 rows, this reads 136 to 271.
      file.readPixels(static_cast<int>(y0 + first), static_cast<int>(y0 + first + rows - 1));
      for (int64_t r = 0; r < rows; ++r) {
        const float* p = chunk.data() + static_cast<size_t>(r) * (rowBytes / sizeof(float));
        const auto y = static_cast<int32_t>(first + r);
        if (auto* row = native ? static_cast<float*>(image->getRow(y)) : nullptr) {
          for (int32_t x = 0; x < local.width; ++x, p += 4, row += 4) {
            // The sum is NaN if one of the four is, so one test covers the pixel; infinities of
            // opposite sign trigger it too. The whole pixel, alpha included, becomes 0.
            if (std::isnan(p[0] + p[1] + p[2] + p[3])) {
              std::fill_n(row, 4, 0.0f);
              range.add(0.0f, 0.0f, 0.0f, 0.0f);
              continue;
            }
            std::copy_n(p, 4, row);
            range.add(p[0], p[1], p[2], p[3]);
          }
          continue;
        }
        for (int32_t x = 0; x < local.width; ++x) {
          KUtils::AColor c{};
          if (mono) {
            c = KUtils::imgfiles::makeColor(p[0], p[0], p[0], p[1]);
            p += 2;
          } else {
            c = std::isnan(p[0] + p[1] + p[2] + p[3]) ? KUtils::AColor{} : KUtils::imgfiles::makeColor(p[0], p[1], p[2], p[3]);
            p += 4;
          }
          image->setPixelAColor(x, y, c);
        }
      }
    }
    if (native) range.mergeInto(*image);
  } catch (const std::exception& e) {
    out = exrError("LoadEXRFile", e);
  }
  return out;
}

// The info record is cleared before the file is opened, so it holds no old values if opening
// fails.
ErrorCode LoadEXRHeader(ErrorCode& out, const char* fileName, IMGINFO* info) {
  out = ErrorCode();
  if (info) clearImgInfo(*info);
  try {
    refuseOversizedAttributes(fileName);
    EXRInputFile file(fileName, kHeaderBufferSize, initEXRThreadPool());
    EXRChannelNames names;
    selectEXRChannels(file.header(), info, names);
  } catch (const std::exception& e) {
    out = exrError("LoadEXRHeader", e);
  }
  return out;
}

// Also fills in the mipmap layout. params doubles as the image info record and is written without
// a null test, so it must be valid.
ErrorCode LoadEXRHeaderEx(ErrorCode& out, const char* fileName, MipMapTileLoaderParams* params) {
  out = ErrorCode();
  auto* exrParams = dynamic_cast<EXRTileLoaderParams*>(params);
  EXRChannelNames scratch;
  // With an EXR loader's file data at hand, the chosen channel names are kept there beyond this
  // call; otherwise they go to a local and are dropped.
  EXRChannelNames& names = exrParams && exrParams->fileData ? exrParams->fileData->names : scratch;
  try {
    {
      refuseOversizedAttributes(fileName);
    EXRInputFile file(fileName, kHeaderBufferSize, initEXRThreadPool());
      const Imf::Header& header = file.header();
      selectEXRChannels(header, params, names);
      params->isTiled = 0;
      if (header.hasTileDescription()) {
        const Imf::TileDescription& tiles = header.tileDescription();
        // Only mipmaps count as tiled here. Files with a single level or with ripmaps keep isTiled
        // at 0.
        if (tiles.mode == Imf::MIPMAP_LEVELS) {
          if (tiles.xSize < 1 || tiles.ySize < 1 || tiles.xSize > kMaxExrTileSide || tiles.ySize > kMaxExrTileSide)
            return out = KUtils::imageErrorToErrorCode(KUtils::kImgErrFormat);
          params->tileWidth = static_cast<int32_t>(tiles.xSize);
          params->tileHeight = static_cast<int32_t>(tiles.ySize);
          params->roundUp = tiles.roundingMode == Imf::ROUND_UP ? 1 : 0;
          params->isTiled = 1;
        }
      }
      applyValueRange(header, *params);
    }
    if (params->isTiled) {
      refuseOversizedAttributes(fileName);
      EXRTiledInputFile tiled(fileName, 0);
      const int n = tiled.numLevels();
      // A single level offers nothing to choose between, so the file is treated as not tiled after
      // all.
      if (n < 2) {
        params->isTiled = 0;
      } else {
        // The level table has to be sized before the loop indexes it. A 256 x 256 image with 64 x
        // 64 tiles has 9 levels, the first with 4 x 4 tiles and the last with one.
        params->setLevelCount(n);
        for (int i = 0; i < n; ++i)
          params->levels[static_cast<size_t>(i)] = {tiled.numXTiles(i), tiled.numYTiles(i), tiled.levelWidth(i),
                                                    tiled.levelHeight(i)};
      }
    }
  } catch (const std::exception& e) {
    out = exrError("LoadEXRHeaderEx", e);
  }
  return out;
}

int readEXRFileHash(const char* fileName, char* text, int textSize) {
  // A SHA-1 in hex is 40 characters, and the terminator makes 41.
  if (!fileName || !text || textSize < 41) return 0;
  try {
    refuseOversizedAttributes(fileName);
    EXRInputFile file(fileName, kHeaderBufferSize, initEXRThreadPool());
    const Imf::Header& header = file.header();
    // A comments attribute settles the matter: if the scan finds no hash in it, the attributes
    // below are not tried.
    if (const auto* comments = header.findTypedAttribute<Imf::StringAttribute>("comments"))
      return scanSha1Hash(comments->value().c_str(), text, textSize);
    auto copy = [&](const Imf::StringAttribute* attribute) {
      KUtils::strCopy(text, attribute->value().c_str(), textSize);
      return 1;
    };
    if (const auto* sha = header.findTypedAttribute<Imf::StringAttribute>("oiio:SHA-1")) return copy(sha);
    for (int i = 0; i < exrHashAttributeCount(); ++i)
      if (const auto* extra = header.findTypedAttribute<Imf::StringAttribute>(exrHashAttributeName(i))) return copy(extra);
  } catch (const std::exception&) {
    // An unreadable file gives the same 0 as a file without a hash.
    return 0;
  }
  return 0;
}

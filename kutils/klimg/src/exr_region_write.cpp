// Writing a region's pixels into OpenEXR: the channel fetch into packed
// per-channel buffers (half-resolution channels enlarged, colours corrected,
// floats turned into halves in place) and the scan-line and tile writes.
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfThreading.h>
#include <Imath/half.h>

#include <algorithm>
#include <cstring>

#include "color_correct_setting.h"
#include "kutils/klimg/exr_file.h"
#include "kutils/pixels/region_data.h"

using KUtils::ErrorCode;

namespace {

struct Vec2 {
  float x, y;
};

// Number of 4-byte components in one element of the given type. Types 2 and 5 have three, type 3
// two and type 6 four; types 1 and 4 are single values and take the default.
int32_t componentCount(int32_t type) {
  switch (type) {
    case 2:
    case 5:
      return 3;
    case 3:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

// An alpha stored as a colour is written as one channel: each pixel's
// three components become their mean, in component 0 and the others.
void averageColourAlpha(uint8_t* buffer, int64_t count) {
  // `count` is pixels, not floats, so 3 * count floats are touched. A pixel (0.3, 0.6, 0.9)
  // becomes 0.6 three times.
  auto* p = reinterpret_cast<float*>(buffer);
  for (int64_t i = 0; i < count; ++i) {
    const float mean = (p[i * 3] + p[i * 3 + 1] + p[i * 3 + 2]) * 0.33333334f;
    p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = mean;
  }
}

// T must be the element type held by the table, since `out` is filled as an array of `count` T
// values. The position is given in output coordinates, together with the full image size.
template <class T>
void sampleRow(const KUtils::ChannelBuffer& table, int32_t width, int32_t height, int32_t x, int32_t y, int32_t count,
               uint8_t* out) {
  KUtils::GenericSampleCB<T> cb(table, reinterpret_cast<T*>(out));
  KUtils::upsampleRow2x(width, height, x, y, count, cb);
}

// Output column x0 + j takes source column (x0 + j) / 2 of source row y / 2.
void replicateRow(const KUtils::ChannelBuffer& table, int32_t width, int32_t x0, int32_t y, int32_t count,
                  uint8_t* out, int32_t stride) {
  // Source rows lie `width` elements apart. With y = 5 the row starts at element 2 * width, and x0
  // = 3 then takes columns 1, 2, 2, 3 and so on, so an odd x0 starts on the second half of a pair.
  const int64_t row = int64_t{y / 2} * width;
  for (int32_t j = 0; j < count; ++j) {
    std::memcpy(out + static_cast<size_t>(j) * stride, table.element(static_cast<int32_t>(row + (x0 + j) / 2)),
                static_cast<size_t>(stride));
  }
}

}  // namespace

// `count` is the number of floats, so callers multiply pixels by components. Each half lands in
// the first two bytes of its own 4-byte slot, which keeps the element strides the same for both
// pixel types and lets the conversion run in place.
void convertFloatsToHalf(Imf::PixelType pixelType, void* values, int64_t count) {
  if (pixelType != Imf::HALF) return;
  auto* bytes = static_cast<uint8_t*>(values);
  for (int64_t i = 0; i < count; ++i) {
    float f;
    std::memcpy(&f, bytes + i * 4, 4);
    const uint16_t bits = Imath::half(f).bits();
    std::memcpy(bytes + i * 4, &bits, 2);
  }
}

// Fetches `rect`, given in output coordinates, into tightly packed rows of `stride`-byte elements.
// Full-resolution tables are read directly; half-resolution ones are either replicated or sampled
// up, one row at a time.
void ExrFileData::copyRegionChannel(const KUtils::ChannelBuffer& table, int32_t type, const KUtils::RegionRect& rect,
                                    uint8_t* out, int32_t stride, uint32_t flags) const {
  for (int32_t i = 0; i < rect.height; ++i) {
    // Rows are packed to the rectangle, not to the image: with a width of 10 and a stride of 12,
    // row 2 starts at byte 240.
    uint8_t* row = out + static_cast<size_t>(i) * static_cast<size_t>(rect.width) * static_cast<size_t>(stride);
    const int32_t y = rect.y0 + i;
    if (!(flags & ExrFetch::HalfResolution)) {
      // The table covers the whole image, so the row's first element is y * width + x0: for width
      // 1920, y = 2 and x0 = 5 that is 3845. The 64-bit product keeps large images from
      // overflowing.
      table.read(int64_t{y} * width + rect.x0, rect.width, row);
    } else if ((flags & ExrFetch::Replicate) || type == 4) {
      replicateRow(table, width, rect.x0, y, rect.width, row, stride);
    } else {
      // Type 4 has been replicated above, so its integers are copied bit for bit and never go
      // through a sampler. Types 2 and 5 share one layout of three floats.
      switch (type) {
        case 1:
          sampleRow<float>(table, width, height, rect.x0, y, rect.width, row);
          break;
        case 2:
        case 5:
          sampleRow<KUtils::Color>(table, width, height, rect.x0, y, rect.width, row);
          break;
        case 3:
          sampleRow<Vec2>(table, width, height, rect.x0, y, rect.width, row);
          break;
        case 6:
          sampleRow<KUtils::AColor>(table, width, height, rect.x0, y, rect.width, row);
          break;
        default:
          break;
      }
    }
  }
}

// Fetches a three-float colour channel and runs the corrections on it row by row. `rowSource` 0
// starts from the channel's own pixels and 1 from default colours; other values fetch nothing and
// leave the row to the corrections. `second` is an optional further input for them, and may be
// null.
void ExrFileData::copyRegionColorChannel(const KUtils::ChannelBuffer& table, const KUtils::RegionRect& rect,
                                         uint8_t* out, const KUtils::ChannelBuffer* second, int32_t mode,
                                         int32_t rowSource, uint32_t flags) {
  if (correctionCount <= 0 || !corrections) {
    copyRegionChannel(table, 2, rect, out, 12, flags);
    return;
  }
  // Template for a one-row rectangle; only its y range changes inside the loop, so the fetch
  // writes exactly one row at `row`.
  const KUtils::RegionRect one{rect.x0, 0, rect.x1, 1, rect.width, 1};
  for (int32_t i = 0; i < rect.height; ++i) {
    auto* row = reinterpret_cast<KUtils::Color*>(out + static_cast<size_t>(i) * static_cast<size_t>(rect.width) * 12);
    const int32_t y = rect.y0 + i;
    if (rowSource == 0) {
      KUtils::RegionRect r = one;
      r.y0 = y;
      r.y1 = y + 1;
      copyRegionChannel(table, 2, r, reinterpret_cast<uint8_t*>(row), 12, flags);
    } else if (rowSource == 1) {
      std::fill_n(row, rect.width, KUtils::Color{});
    }
    KUtils::Color* secondRow = nullptr;
    if (second) {
      // The scratch row is a member that only grows, so it is allocated once for many rows. It
      // also means that two threads cannot run this on the same object.
      if (secondRow_.size() < static_cast<size_t>(rect.width)) secondRow_.resize(static_cast<size_t>(rect.width));
      // The second channel has its own resolution flag, as it may be stored at half size while the
      // colour is not, or the other way round.
      if (flags & ExrFetch::SecondHalfResolution) {
        sampleRow<KUtils::Color>(*second, width, height, rect.x0, y, rect.width,
                                 reinterpret_cast<uint8_t*>(secondRow_.data()));
      } else {
        second->read(int64_t{y} * width + rect.x0, rect.width, secondRow_.data());
      }
      secondRow = secondRow_.data();
    }
    for (int32_t k = 0; k < correctionCount; ++k) {
      // Corrections run in array order on the same row buffer, so the order of the array affects
      // the result. Null entries are skipped.
      if (corrections[k]) corrections[k]->apply(row, secondRow, rect.width, rect.x0, y, mode);
    }
  }
}

// Decides whether a channel takes part in writing the given part. writeRegion() asks the same
// question when sizing buffers and when adding slices, and fillChannelBuffers() when filling them;
// the answers must agree, or a slice could point at a buffer that was never sized or filled.
bool ExrFileData::usable(const ChannelEntry& entry, const KUtils::KLRegionData& region, int32_t part) const {
  if (entry.regionIndex < 0 || entry.regionIndex >= region.channelCount() || entry.part != part) return false;
  if (entry.type < 1 || entry.type > 6) return false;
  const KUtils::RegionChannel& c = region.channel(entry.regionIndex);
  // Element sizes must match because buffers and strides follow the entry's type while the data
  // comes from the region's storage. Types 2 and 5 may stand in for each other, both being 12
  // bytes.
  return c.storage && !(c.flags & (0x2 | 0x200)) && KUtils::channelElementSize(c.type) == KUtils::channelElementSize(entry.type);
}

// Scan lines that OpenEXR compresses together as one block. The default covers the methods that
// pack each line alone, such as RLE and ZIPS.
int32_t exrLinesPerBlock(Imf::Compression compression) {
  switch (compression) {
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION:
      return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION:
      return 32;
    case Imf::DWAB_COMPRESSION:
      return 256;
    default:
      return 1;
  }
}

// Rows handed to OpenEXR per write: as many as fit 2097152 bytes at 12 bytes per pixel, rounded up
// to whole compression blocks and capped at the height. Width 1920 gives 2097152 / 23040 = 91
// rows, which ZIP rounds up to 96; an image 50 rows high gets 50.
int32_t exrLinesPerChunk(int32_t width, int32_t height, Imf::Compression compression) {
  const int32_t lines = width > 0 ? std::max(1, 2097152 / (width * 12)) : 1;
  const int32_t d = exrLinesPerBlock(compression);
  return std::min(std::max(d, (lines + d - 1) / d * d), std::max(0, height));
}

// Fills channelBuffers[k] for each usable channels_[k] with `lines` rows from `firstLine`, across
// the data window's width. The buffers must already be large enough, as nothing is resized here.
// The steps per channel are fetch, correct, average a colour alpha, then convert to half.
void ExrFileData::fillChannelBuffers(int32_t part, const KUtils::KLRegionData& region, int32_t firstLine,
                                     int32_t lines, bool apply) {
  // The data window's maximum is inclusive while RegionRect ends are exclusive, hence the + 1: a
  // window from 10 to 19 gives x1 = 20 and a width of 10.
  const int32_t x0 = dataWindow_.min.x, x1 = dataWindow_.max.x + 1;
  const KUtils::RegionRect rect{x0, firstLine, x1, firstLine + lines, x1 - x0, lines};
  const int64_t count = int64_t{rect.width} * lines;
  const bool active = apply && correctionsEnabled && corrections;
  if (active) {
    // Every begin() here is paired with an end() after the channel loop, so the corrections are
    // opened and closed once per chunk of rows.
    for (int32_t k = 0; k < correctionCount; ++k) {
      if (corrections[k]) corrections[k]->begin(1, 0, region.colorCorrectionContext);
    }
  }
  auto* colorSource = static_cast<KUtils::ColorSourceExtension*>(
      region.getInterface(KUtils::ColorSourceExtension::kInterfaceID));
  for (size_t k = 0; k < channels_.size(); ++k) {
    const ChannelEntry& e = channels_[k];
    if (!usable(e, region, part)) continue;
    const KUtils::RegionChannel& c = region.channel(e.regionIndex);
    uint32_t fetch = 0;
    if (c.flags & 0x80000) fetch |= ExrFetch::HalfResolution;
    if (c.flags & 0x100000) fetch |= ExrFetch::Replicate;
    const int32_t size = KUtils::channelElementSize(e.type);
    uint8_t* buffer = channelBuffers[k].data();
    // Only three-float channels with alias 126 or 153 are corrected; everything else is copied as
    // stored. The alias 125 channel, if it has storage, goes along as the second input.
    if (e.type == 2 && active && (e.alias == 126 || e.alias == 153)) {
      const int32_t alphaIndex = region.findChannelByAlias(125);
      const KUtils::ChannelBuffer* second = nullptr;
      if (alphaIndex >= 0 && region.channel(alphaIndex).storage) {
        second = region.channel(alphaIndex).storage;
        if (region.channel(alphaIndex).flags & 0x80000) fetch |= ExrFetch::SecondHalfResolution;
      }
      int32_t rowSource = colorSource ? colorSource->getColorSourceMode(c) : 0;
      // Mode 4 applies to alias 126 when the region also carries alias 153; otherwise the mode is
      // 1. If correctRgbToo() is false, mode 4 ignores the colour source and starts from the
      // channel's own pixels.
      const int32_t mode = (e.alias == 126 && KUtils::hasAlias153Channel(region)) ? 4 : 1;
      if (mode == 4 && !klimg::correctRgbToo()) rowSource = 0;
      copyRegionColorChannel(*c.storage, rect, buffer, second, mode, rowSource, fetch);
    } else {
      copyRegionChannel(*c.storage, e.type, rect, buffer, size, fetch);
    }
    // The averaging reads floats, so it has to come before the conversion to half.
    if (e.type == 2 && e.alias == 125) averageColourAlpha(buffer, count);
    // Type 4 holds integers, whose bits would be misread as floats. For 100 pixels of type 2 the
    // count passed is 300.
    if (e.type != 4) convertFloatsToHalf(channelPixelType(e.type, e.flags), buffer, count * componentCount(e.type));
  }
  if (active) {
    for (int32_t k = 0; k < correctionCount; ++k) {
      if (corrections[k]) corrections[k]->end(1);
    }
  }
}

namespace {

// The box of pixels whose alpha is not zero; the whole image without alpha.
Imath::Box2i alphaBoundingBox(const KUtils::KLRegionData& region) {
  const int32_t w = region.getWidth(), h = region.getHeight();
  const int32_t a = region.findChannelByAlias(125);
  // Alpha stored at half resolution does not line up with the image's pixels one to one, so it too
  // yields the whole image.
  if (a < 0 || !region.channel(a).storage || (region.channel(a).flags & 0x80000)) return Imath::Box2i({0, 0}, {w - 1, h - 1});
  const KUtils::ChannelBuffer& s = *region.channel(a).storage;
  // A default box is empty, and it stays so if every alpha is zero; writeRegion() handles that
  // case.
  Imath::Box2i box;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const int64_t i = int64_t{y} * w + x;
      // Storage with fewer elements than the image ends the scan, and the box found so far is
      // returned.
      if (i >= s.count()) return box;
      float value;
      std::memcpy(&value, s.element(static_cast<int32_t>(i)), sizeof value);
      if (value != 0.0f) box.extendBy(Imath::V2i(x, y));
    }
  }
  return box;
}

}  // namespace

// Writes the whole image in one call. The data window is settled first, then the headers and the
// file are created, and then each part is written in chunks of rows. Bit 0 of `flags` turns the
// colour corrections on.
ErrorCode ExrFileData::writeRegion(const KUtils::KLRegionData& region, uint32_t flags) {
  static constexpr const char* kWhere = "ExrFileData::writeRegion";
  // A scan-line file takes the whole image in one region.
  if (region.getWidth() != width || region.getHeight() != height) {
    return ErrorCode(kWhere, -1, "Region data (%i x %i) does not match the image (%i x %i)", region.getWidth(),
                     region.getHeight(), width, height);
  }
  int32_t x0 = 0, y0 = 0, x1 = width, y1 = height;
  // Mode -1 means no region, so the full image is kept. The region is in coordinates from before
  // upscaling: x = 100 and width = 50 become 200 to 300 when `upscaled` is set.
  if (this->region.mode != -1) {
    const int32_t scale = upscaled ? 2 : 1;
    x0 = this->region.x * scale;
    y0 = this->region.y * scale;
    x1 = (this->region.x + this->region.width) * scale;
    y1 = (this->region.y + this->region.height) * scale;
  }
  // Mode 1 shrinks the rectangle to the visible pixels, 0 keeps the region as it is, and other
  // values write the full image.
  if (regionWriteMode_ == 1) {
    const Imath::Box2i box = alphaBoundingBox(region);
    const int32_t cx0 = std::max(x0, box.min.x), cy0 = std::max(y0, box.min.y);
    const int32_t cx1 = std::min(x1, box.max.x + 1), cy1 = std::min(y1, box.max.y + 1);
    // No visible pixel inside the region. OpenEXR does not accept an empty data window, so a
    // single pixel at the region's corner is written instead.
    if (cx1 <= cx0 || cy1 <= cy0) {
      x1 = x0 + 1;
      y1 = y0 + 1;
    } else {
      x0 = cx0, y0 = cy0, x1 = cx1, y1 = cy1;
    }
  } else if (regionWriteMode_ != 0) {
    x0 = 0, y0 = 0, x1 = width, y1 = height;
  }
  // The channel fetch reads inside the image only.
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, width), y1 = std::min(y1, height);
  if (x1 <= x0 || y1 <= y0) {
    return ErrorCode(kWhere, -1, "Region (%i, %i)-(%i, %i) lies outside the image", x0, y0, x1, y1);
  }
  // Must be set before the chunks are filled, since fillChannelBuffers() takes its columns from
  // it. The maximum is inclusive, as OpenEXR expects.
  dataWindow_ = Imath::Box2i({x0, y0}, {x1 - 1, y1 - 1});
  if (ErrorCode e = createHeaders()) return e;

  const Imf::Compression compression = headers_[0].compression();
  const int32_t lines = exrLinesPerChunk(x1 - x0, y1 - y0, compression);
  // One thread per compression block in a chunk is enough, as more would find no work: 96 ZIP
  // lines give 95 / 16 + 1 = 6, limited by the global pool.
  const int32_t threads = std::min((lines - 1) / exrLinesPerBlock(compression) + 1, Imf::globalThreadCount());
  if (ErrorCode e = createFile(threads)) return e;
  if (!outputFile_) return ErrorCode(kWhere, -1, "No output file");

  const int32_t w = x1 - x0;
  for (int32_t i = 0; i < partCount_; ++i) {
    int32_t q = i;
    // Swaps the RGBA part with part 0 so that it is written first. With four parts and rgbaPart_ =
    // 2 the order is 2, 1, 0, 3.
    if (rgbaPart_ > 0 && rgbaPart_ < partCount_) q = i == 0 ? rgbaPart_ : (i == rgbaPart_ ? 0 : i);
    Imf::OutputPart part(outputFile_->file(), q);
    for (size_t k = 0; k < channels_.size(); ++k) {
      if (!usable(channels_[k], region, q)) {
        if (channels_[k].part == q) channelBuffers[k].clear();
        continue;
      }
      const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(lines) *
                           static_cast<size_t>(KUtils::channelElementSize(channels_[k].type));
      // Sized for a full chunk before the loop and never shrunk, so the shorter last chunk fits as
      // well.
      if (channelBuffers[k].size() < bytes) channelBuffers[k].resize(bytes);
    }
    for (int32_t j = y0; j < y1;) {
      // 200 rows in chunks of 96 are written as 96, 96 and 8.
      const int32_t n = std::min(y1 - j, lines);
      fillChannelBuffers(q, region, j, n, flags & 1);
      // Rebuilt for each chunk because the slices are anchored at (x0, j): the same buffer stands
      // for different rows of the image each time.
      Imf::FrameBuffer frame;
      for (size_t k = 0; k < channels_.size(); ++k) {
        const ChannelEntry& e = channels_[k];
        if (!usable(e, region, q)) continue;
        const int32_t size = KUtils::channelElementSize(e.type);
        // An averaged colour alpha has the same value in all three components, so component 0
        // alone is written.
        const int32_t slices = (e.type == 2 && e.alias == 125) ? 1 : componentCount(e.type);
        for (int32_t c = 0; c < slices; ++c) {
          // Components sit 4 bytes apart even when they are halves, matching the slots that
          // convertFloatsToHalf() leaves behind.
          frame.insert(e.exrNames[c], Imf::Slice::Make(channelPixelType(e.type, e.flags), channelBuffers[k].data() + 4 * c,
                                                       Imath::V2i(x0, j), w, n, static_cast<size_t>(size),
                                                       static_cast<size_t>(size) * static_cast<size_t>(w)));
        }
      }
      part.setFrameBuffer(frame);
      part.writePixels(n);
      j += n;
    }
  }
  return {};
}

// Writes one tile of level 0. The region's rectangle must be exactly one tile of the file, which
// has to be open already.
ErrorCode ExrTiledFileData::writeRegion(const KUtils::KLRegionData& region, uint32_t) {
  static constexpr const char* kWhere = "ExrTiledFileData::writeRegion";
  if (!tileWidth || !tileHeight) return {};
  // An error kept from creating the file is reported here in preference to the general message.
  if (!outputFile_) return createError ? createError : ErrorCode(kWhere, -1, "Header not created yet");
  KUtils::RegionRect r;
  region.getRect(r);
  const int32_t column = (r.x0 - this->region.x) / tileWidth, row = (r.y0 - this->region.y) / tileHeight;
  Imf::TiledOutputFile& file = outputFile_->file();
  // The index is checked first because OpenEXR throws for a tile that does not exist; an empty box
  // stands for that case and is rejected below.
  const Imath::Box2i tile = (column >= 0 && column < file.numXTiles(0) && row >= 0 && row < file.numYTiles(0))
                                ? file.dataWindowForTile(column, row, 0)
                                : Imath::Box2i();
  // Tiles at the right and bottom edges are cut to the image. With a width of 100 and 64-pixel
  // tiles starting at 0, the second tile needs x0 = 64 and x1 = 100.
  if (tile.isEmpty() || r.x0 != tile.min.x || r.y0 != tile.min.y || r.x1 != tile.max.x + 1 || r.y1 != tile.max.y + 1) {
    return ErrorCode(kWhere, -1, "Region data ((%i, %i)-(%i, %i)) and tile size ((%i, %i)-(%i, %i)) do not match", r.x0,
                     r.y0, r.x1, r.y1, tile.min.x, tile.min.y, tile.max.x + 1, tile.max.y + 1);
  }
  Imf::FrameBuffer frame;
  const int32_t w = r.x1 - r.x0, h = r.y1 - r.y0;
  for (int32_t i = 0; i < region.channelCount() && i < static_cast<int32_t>(exrNames_.size()); ++i) {
    const KUtils::RegionChannel& c = region.channel(i);
    if (!c.storage || (c.flags & (0x2 | 0x200)) || exrNames_[static_cast<size_t>(i)].empty()) continue;
    const int32_t size = KUtils::channelElementSize(c.type);
    // A channel skipped here gets no slice, and OpenEXR fills a file channel without a slice with
    // zeros.
    if (size != c.storage->elementSize() || c.storage->count() < w * h) continue;
    std::vector<uint8_t>& buffer = channelBuffers[static_cast<size_t>(i)];
    // Grown to a full tile even when a smaller edge tile comes first, so later tiles can reuse it.
    if (buffer.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(size)) buffer.resize(static_cast<size_t>(tileWidth) * static_cast<size_t>(tileHeight) * static_cast<size_t>(size));
    // The storage holds just this tile, so reading starts at element 0, unlike the whole-image
    // reads of the scan-line path.
    c.storage->read(0, w * h, buffer.data());
    if (c.type == 2 && c.alias == 125) averageColourAlpha(buffer.data(), int64_t{w} * h);
    const std::vector<std::string>& names = exrNames_[static_cast<size_t>(i)];
    // OpenEXR converts the float slices to the channels' pixel type.
    const Imf::PixelType type = c.type == 4 ? Imf::UINT : Imf::FLOAT;
    for (size_t k = 0; k < names.size(); ++k) {
      frame.insert(names[k], Imf::Slice::Make(type, buffer.data() + 4 * k, Imath::V2i(r.x0, r.y0), w, h,
                                              static_cast<size_t>(size), static_cast<size_t>(size) * static_cast<size_t>(w)));
    }
  }
  file.setFrameBuffer(frame);
  file.writeTile(column, row, 0);
  return {};
}

/*
 * Turns the channels of a rendered region into tagged blocks in the open stream. WTRegion walks
 * the channels, works out flags for each and passes them to WTChan, which validates the block,
 * builds its tag header and sends the pixels through writeChannelBuffer. The low four flag bits
 * steer colour correction, while 0x10, 0x20 and 0x40 describe half resolution sources that are
 * expanded to full size row by row. With compression on, a block passes through a memory stream
 * and two reusable buffers before it reaches the file, because the header has to carry the packed
 * size.
 */
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "color_correct_setting.h"
#include "kutils/pixels/channel_pixels.h"
#include "kutils/klimg/ri_file.h"
#include "kutils/reporting/progress_callback.h"
#include "kutils/maths/vector2.h"
#include "ri_file_io.h"

using KUtils::Color;
using KUtils::ErrorCode;
using klimg::wrapped;

namespace {

// Alias 125 finds the alpha channel handed to the corrections; 126 is one of the two aliases that
// corrections accept, and the only one that can select mode 4.
constexpr int32_t kAliasAlpha = 125;
constexpr int32_t kAliasColor = 126;

// Output element j of a doubled row is source element j / 2.
void doubleRow(const uint8_t* source, uint8_t* out, int32_t width, int32_t e) {
  // A width of 5 takes source elements 0, 0, 1, 1, 2, so an odd width uses its last source element
  // once and never reads past (width - 1) / 2.
  for (int32_t j = 0; j < width; ++j) std::memcpy(out + size_t(j) * e, source + size_t(j / 2) * e, size_t(e));
}

template <class T>
void upsampleInto(const KUtils::ChannelBuffer& storage, int32_t width, int32_t height, int32_t row, void* out) {
  // The callback writes straight into out, which needs room for width elements of T.
  KUtils::GenericSampleCB<T> cb(storage, static_cast<T*>(out));
  KUtils::upsampleRow2x(width, height, 0, row, width, cb);
}

}  // namespace

// Corrections need an enabled, non-empty set as well as a type 2 channel with flag 1 and a
// matching alias. WTChan and writeChannelBuffer both ask this question, so the begin and end calls
// stay in step with the rows that get corrected.
bool RIFile::correctionsActive(const KUtils::RegionChannel& channel) const {
  return corrections_.enabled && corrections_.count > 0 && corrections_.array && (channel.flags & 1) &&
         channel.type == 2 && (channel.alias == kAliasColor || channel.alias == 153);
}

// Computes the part of the flags that is the same for the whole region. Bit 0x20 is cleared first
// and then set only from the alpha channel's own 0x80000 flag, so a caller's value for it never
// survives. The alpha pointer stays null when there is no alpha channel or its elements are not 12
// bytes wide.
uint32_t RIFile::baseFlags(const KUtils::KLRegionData& region, uint32_t flags, const KUtils::ChannelBuffer*& alpha) {
  flags &= ~0x20u;
  alpha = nullptr;
  const int32_t a = region.findChannelByAlias(kAliasAlpha);
  if (a >= 0 && a < region.channelCount()) {
    const KUtils::RegionChannel& channel = region.channel(a);
    if (channel.flags & 0x80000) flags |= 0x20;
    // Alpha rows are read as colour triples.
    if (channel.storage && channel.storage->elementSize() == 12) alpha = channel.storage;
  }
  return flags;
}

// Adds the channel's own bits to the region's base flags. A half resolution channel gets 0x10,
// plus 0x40 when its rows are to be repeated instead of interpolated. Bit 0x80 cancels the
// expansion of both colour and alpha.
uint32_t RIFile::blockFlags(const KUtils::KLRegionData& region, const KUtils::RegionChannel& channel, uint32_t f) const {
  if (f & 1) {
    if (region.flags & 0x2) f |= 0x2;
    if (auto* mapping = static_cast<KUtils::ColorSourceExtension*>(
            region.getInterface(KUtils::ColorSourceExtension::kInterfaceID))) {
      // Answer 1 makes writeChannelBuffer start from blank rows, any other non-zero answer makes
      // it keep the row buffer as it is, and 0 reads the channel's pixels.
      const int32_t answer = mapping->getColorSourceMode(channel);
      if (answer == 1) {
        f |= 0x4;
      } else if (answer != 0) {
        f |= 0x8;
      }
    }
  }
  if (channel.flags & 0x80000) f |= (channel.flags & 0x100000) ? 0x50 : 0x10;
  if (f & 0x80) f &= ~0x30u;
  // Must come last: it removes every correction bit set above when this channel is not corrected,
  // so f = 0x17 becomes 0x10.
  if (!correctionsActive(channel)) f &= ~0xFu;
  return f;
}

// Writes one block's pixels to target by one of three routes: corrected colour rows, expanded half
// resolution rows, or a direct dump of the buffer. It writes no tag header, so WTChan can aim it
// at either the memory stream or the file. The channel must have storage, which WTChan checks
// beforehand.
ErrorCode RIFile::writeChannelBuffer(const KUtils::RegionChannel& channel, int32_t x, int32_t y, int32_t width,
                                     int32_t height, uint32_t flags, PStream& target, int64_t& bytesWritten,
                                     const KUtils::ChannelBuffer* alphaChannel) const {
  static constexpr const char* kWhere = "RIFile::writeChannelBuffer";
  bytesWritten = 0;
  const KUtils::ChannelBuffer& storage = *channel.storage;
  const int32_t e = klimg::elementSize(channel.type);
  const auto writeRow = [&](const void* row, int32_t bytes) -> ErrorCode {
    int32_t written = 0;
    if (ErrorCode error = target.Write(row, bytes, written)) return error;
    bytesWritten += written;
    // A short write without a stream error is still a failure, since the block would no longer
    // match the size in its tag header.
    if (written != bytes) return ErrorCode(kWhere, -1, "Could not write %i bytes (only %i written)", bytes, written);
    return {};
  };
  // Elements of row r of the channel, or of the half image's row r.
  const auto copyRow = [&](int32_t r, void* out) { storage.read(int64_t{width} * r, width, out); };

  if (correctionsActive(channel) && (flags & 1)) {
    const int32_t mode = (channel.alias == kAliasColor && (flags & 0x2)) ? 4 : 1;
    // Mode 4 reads the channel's real pixels even when 0x4 or 0x8 is set, unless correctRgbToo()
    // says otherwise.
    const bool fromChannel = mode == 4 && !klimg::correctRgbToo();
    std::vector<Color> row(static_cast<size_t>(width));
    std::vector<Color> alphaRow(alphaChannel ? static_cast<size_t>(width) : 0);
    std::vector<Color> half(static_cast<size_t>(width));
    for (int32_t r = 0; r < height; ++r) {
      if (!fromChannel && (flags & 0x4)) {
        std::fill(row.begin(), row.end(), Color{});
      } else if (!fromChannel && (flags & 0x8)) {
        // The previous row stays.
      } else if (!(flags & 0x10)) {
        copyRow(r, row.data());
      } else if (flags & 0x40) {
        copyRow(r / 2, half.data());
        doubleRow(reinterpret_cast<const uint8_t*>(half.data()), reinterpret_cast<uint8_t*>(row.data()), width, 12);
      } else {
        upsampleInto<Color>(storage, width, height, r, row.data());
      }
      if (alphaChannel) {
        // Alpha has its own half resolution bit, so a full size colour channel can be paired with
        // a half size alpha and the reverse.
        if (flags & 0x20) {
          upsampleInto<Color>(*alphaChannel, width, height, r, alphaRow.data());
        } else {
          alphaChannel->read(int64_t{width} * r, width, alphaRow.data());
        }
      }
      // Corrections run in array order on the same row, each one seeing the result of the one
      // before. They get the row's image position: with y = 64, row 3 is passed as 67.
      for (int32_t i = 0; i < corrections_.count; ++i) {
        if (KUtils::ColCor* c = corrections_.array[i]) c->apply(row.data(), alphaChannel ? alphaRow.data() : nullptr, width, x, y + r, mode);
      }
      if (ErrorCode error = writeRow(row.data(), width * 12)) return error;
    }
    return {};
  }

  if (flags & 0x10) {
    std::vector<uint8_t> row(static_cast<size_t>(width) * e);
    std::vector<uint8_t> half(static_cast<size_t>(width) * e);
    for (int32_t r = 0; r < height; ++r) {
      // Type 4 rows are repeated even without 0x40; the other types are interpolated with the
      // sample type that matches their elements.
      if ((flags & 0x40) || channel.type == 4) {
        // Odd heights repeat the last half row rather than dropping a row.
        copyRow(r / 2, half.data());
        doubleRow(half.data(), row.data(), width, e);
      } else if (channel.type == 1) {
        upsampleInto<float>(storage, width, height, r, row.data());
      } else if (channel.type == 3) {
        upsampleInto<KUtils::Vector2>(storage, width, height, r, row.data());
      } else if (channel.type == 6) {
        upsampleInto<KUtils::AColor>(storage, width, height, r, row.data());
      } else {
        upsampleInto<Color>(storage, width, height, r, row.data());
      }
      if (ErrorCode error = writeRow(row.data(), width * e)) return error;
    }
    return {};
  }

  // The stream call counts elements, so the count is scaled to bytes: 4096 elements of 12 bytes
  // report 49152.
  int32_t moved = 0;
  ErrorCode error = storage.write(target, 0, width * height, moved);
  bytesWritten = int64_t{moved} * e;
  return error;
}

// Writes one channel block, or two when a corrected colour channel is also stored uncorrected. All
// checks come before the corrections are started, so an early return never leaves a begin without
// its end.
ErrorCode RIFile::WTChan(const KUtils::RegionChannel& channel, int32_t index, int32_t x, int32_t y, int32_t width,
                         int32_t height, int32_t regionValue, uint32_t flags, int32_t value,
                         const KUtils::ChannelBuffer* alphaChannel) {
  static constexpr const char* kWhere = "RIFile::WTChan";
  if (!channel.storage) return ErrorCode(kWhere, -1, "No channel buffer.");
  if (!stream_) return ErrorCode(kWhere, -1, "No file stream");
  const uint32_t tag = klimg::channelTag(channel.type);
  if (tag == 0) return ErrorCode(kWhere, -1, "Unknown channel type: Id: %d", channel.type);
  const int32_t e = klimg::elementSize(channel.type);
  const int64_t bytes = int64_t{width} * height * e;
  // Sizes are computed in 64 bits because later calls take 32-bit counts: 20000 x 20000 at 12
  // bytes is 4,800,000,000 and is refused here.
  if (width < 0 || height < 0 || bytes > std::numeric_limits<int32_t>::max() ||
      int64_t{width} * height > channel.storage->capacity()) {
    return ErrorCode(kWhere, -1, "Channel block of %i x %i does not fit its buffer", width, height);
  }
  const bool active = correctionsActive(channel);
  if (active) {
    for (int32_t i = 0; i < corrections_.count; ++i) {
      if (KUtils::ColCor* c = corrections_.array[i]) c->begin(1, 0, regionValue);
    }
  } else {
    // Repeats the masking of blockFlags, so the flags stored in the tag also hold for callers that
    // pass their own.
    flags &= ~0xFu;
  }
  if (flags & 0x80) flags &= ~0x30u;

  ErrorCode result;
  const int passes = (channel.type == 2 && active && (flags & 1)) ? 2 : 1;
  // The first pass stores the corrected pixels under the channel's usual tag. The second clears
  // the low four bits, which sends the same buffer down the uncorrected routes under its own tag.
  // A failed pass stops the loop but still reaches the end calls below.
  for (int pass = 0; pass < passes && !result; ++pass) {
    const uint32_t passTag = pass == 0 ? tag : klimg::kUncorrectedColor;
    const uint32_t passFlags = pass == 0 ? flags : flags & ~0xFu;
    const uint32_t p[8] = {static_cast<uint32_t>(channel.type), static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                           static_cast<uint32_t>(width), static_cast<uint32_t>(height), passFlags,
                           static_cast<uint32_t>(value), static_cast<uint32_t>(index)};
    if (compressed()) {
      int64_t written = 0;
      (void)memStream_.Seek(0);
      if ((result = writeChannelBuffer(channel, x, y, width, height, passFlags, memStream_, written, alphaChannel))) break;
      if (written != bytes) {
        result = ErrorCode(kWhere, -1, "Error writing data into memory stream for tag %i", static_cast<int32_t>(passTag));
        break;
      }
      // The buffers only grow here, so later blocks of the same size or smaller reuse them. Only
      // the first bytes of rawBuffer_ belong to this block.
      if (rawBuffer_.size() < static_cast<size_t>(bytes)) rawBuffer_.resize(static_cast<size_t>(bytes));
      (void)memStream_.Seek(0);
      if (ErrorCode error = memStream_.ReadBuffer(rawBuffer_.data(), static_cast<int32_t>(bytes))) {
        result = wrapped(error, kWhere, -1, "Error reading data buffer for compression.");
        break;
      }
      // Leaves room for data that does not shrink: a 49152 byte block asks for 49655 bytes.
      const auto packedNeed = static_cast<size_t>(static_cast<double>(bytes) * 1.01 + 12);
      if (packedBuffer_.size() < packedNeed) packedBuffer_.resize(packedNeed);
      // Goes in as the buffer's capacity and comes back as the compressed length, which is why
      // compression has to finish before the tag header is written.
      uLongf packed = static_cast<uLongf>(packedBuffer_.size());
      if (compress(packedBuffer_.data(), &packed, rawBuffer_.data(), static_cast<uLong>(bytes)) != Z_OK) {
        result = ErrorCode(kWhere, -1, "Error compressing data buffer for tag %i.", static_cast<int32_t>(passTag));
        break;
      }
      if (ErrorCode error = WriteTagHeader(passTag, static_cast<uint32_t>(packed), p)) {
        ErrorCode::wrap(result, error, kWhere, -1, "Error writing tag header for tag %i.", static_cast<int32_t>(passTag));
        break;
      }
      if (ErrorCode error = stream_->WriteBuffer(packedBuffer_.data(), static_cast<int32_t>(packed))) {
        result = wrapped(error, kWhere, -1, "Error writing data buffer.");
      }
    } else {
      if (ErrorCode error = WriteTagHeader(passTag, static_cast<uint32_t>(bytes), p)) {
        ErrorCode::wrap(result, error, kWhere, -1, "Error writing tag header for tag %i.", static_cast<int32_t>(passTag));
        break;
      }
      int64_t written = 0;
      if (ErrorCode error = writeChannelBuffer(channel, x, y, width, height, passFlags, *stream_, written, alphaChannel)) {
        result = wrapped(error, kWhere, -1, "Error writing data buffer.");
      }
    }
  }
  // Runs after success and failure alike, to pair with the begin calls made once before both
  // passes.
  if (active) {
    for (int32_t i = 0; i < corrections_.count; ++i) {
      if (KUtils::ColCor* c = corrections_.array[i]) c->end(1);
    }
  }
  return result;
}

// Stops at the first channel that fails. The file is then closed, so later writes through this
// object report a missing stream, and the caller gets the channel's error, not the result of
// Close.
ErrorCode RIFile::WTRegion(const KUtils::KLRegionData* region, int32_t, uint32_t flags, int32_t value,
                           KUtils::ProgressCallback* progress) {
  static constexpr const char* kWhere = "RIFile::WTRegion";
  if (!region) return ErrorCode(kWhere, -1, "No region data specified");
  if (progress) {
    progress->setSteps(region->channelCount());
    progress->setProgress(0);
  }
  const KUtils::ChannelBuffer* alpha = nullptr;
  const uint32_t base = baseFlags(*region, flags, alpha);
  KUtils::RegionRect rect;
  region->getRect(rect);
  int32_t index = 0;
  for (int32_t i = 0; i < region->channelCount(); ++i) {
    const KUtils::RegionChannel& channel = region->channel(i);
    if (!channel.storage || (channel.flags & 0x200)) {
      // A skipped channel with 0x20000 still uses up an index, since WTChannelInfo lists such
      // channels too. If the second of three channels is skipped this way, the blocks written
      // carry indices 0 and 2.
      if (channel.flags & 0x20000) ++index;
      continue;
    }
    if (ErrorCode error = WTChan(channel, index++, rect.x0, rect.y0, rect.width, rect.height,
                                 region->colorCorrectionContext, blockFlags(*region, channel, base), value, alpha)) {
      (void)Close();
      return wrapped(error, kWhere, -1, "Error writing channel buffer.");
    }
    // Progress counts positions in the region, so after a skipped channel the next report jumps by
    // more than one.
    if (progress) progress->setProgress(i + 1);
  }
  return {};
}

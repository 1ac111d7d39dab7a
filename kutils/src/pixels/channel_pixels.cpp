/*
 * Copies a rectangle of one image channel, with an optional alpha channel, into a caller's buffer
 * in a chosen pixel format. getChannelPixels checks the arguments, gathers them in a CopyRequest
 * and branches by channel type: numbers and vectors go through copyRows, colours through a job
 * that can split its rows over threads, and AColor through copyAColorRows. Pixels come from the
 * storage pages, or from work buffers when a half-resolution channel is enlarged, and convertRow
 * writes them out. Colour corrections run on private copies of the pixels.
 */
#include "kutils/pixels/channel_pixels.h"

#include <algorithm>
#include <memory>
#include <span>

#include "kutils/threads/multithreaded.h"
#include "kutils/pixels/pixel_convert.h"

namespace KUtils {
namespace {

constexpr const char* kWhere = "KUtils::KLRegionData::getChannelPixels";
// Pixels per chunk where corrections run.
constexpr int32_t kChunkPixels = 4096;
// Work buffer of a colour-copy thread: 4096 colours.
constexpr int32_t kCopyBufferBytes = kChunkPixels * static_cast<int32_t>(sizeof(Color));
// Work buffers of the other copies.
constexpr int32_t kMaxRequestBufferBytes = 16384;
// Colour rectangles above this many pixels are split over the threads.
constexpr int64_t kMaxSingleThreadPixels = 65535;

bool isHalfResolution(const RegionChannel& channel) { return channel.flags & ChannelFlag::HalfResolution; }

// Repeats each source element of the half-resolution row y / 2 twice.
void repeatElements(const ChannelBuffer& storage, int32_t width, int32_t x, int32_t y, int32_t count, void* out) {
  // Half-resolution samples sit at the full row stride, so source row y / 2 starts at (y / 2) *
  // width: at width 10, pixel (5, 3) reads element 1 * 10 + 2 = 12.
  const int64_t row = int64_t{y / 2} * width;
  const size_t size = static_cast<size_t>(storage.elementSize());
  auto* dst = static_cast<uint8_t*>(out);
  for (int32_t i = 0; i < count; ++i) {
    std::memcpy(dst + static_cast<size_t>(i) * size, storage.element(static_cast<int32_t>(row + (x + i) / 2)), size);
  }
}

// Colours of `count` pixels of a colour channel from region pixel (x, y) on:
// a half-resolution channel enlarged when asked (bilinear, or repeated under
// ChannelFlag::RepeatWhenEnlarged), otherwise copied.
void readColours(const RegionChannel& channel, int32_t width, int32_t height, int32_t x, int32_t y,
                 int32_t count, bool enlarge, Color* out) {
  const ChannelBuffer& storage = *channel.storage;
  if (enlarge && isHalfResolution(channel)) {
    if (channel.flags & ChannelFlag::RepeatWhenEnlarged) {
      repeatElements(storage, width, x, y, count, out);
    } else {
      GenericSampleCB<Color> samples(storage, out);
      upsampleRow2x(width, height, x, y, count, samples);
    }
  } else {
    storage.read(int64_t{y} * width + x, count, out);
  }
}

// What one copy needs besides the region.
struct CopyRequest {
  // Pointers and span are borrowed: the channels, corrections and destination have to live until
  // the copy ends.
  const RegionChannel* channel;
  const RegionChannel* alpha;  // null for none
  RegionRect rect;
  PixelFormat format;
  void* destination;
  bool exchange;
  std::span<ColCor* const> corrections;
  int32_t correctionMode;
  bool enlarge;
  const DitherTable* dither;
  // 0 takes colours from the channel, 1 starts from black, and other values leave the work buffer
  // as it is. Set only for Color and AColor channels.
  int32_t sourceMode;

  // Pixel index counted from the rectangle's corner, with its rows packed without gaps: for x0 =
  // 2, y0 = 1, width 4, pixel (3, 2) is index 5. Different rows map to separate index ranges,
  // which lets threads write without locks.
  int32_t destinationIndex(int32_t x, int32_t y) const { return (y - rect.y0) * rect.width + (x - rect.x0); }
};

void beginCorrections(const CopyRequest& request, int32_t severalThreads, int32_t context) {
  for (ColCor* c : request.corrections) {
    if (c) c->begin(request.correctionMode, severalThreads, context);
  }
}

void endCorrections(const CopyRequest& request) {
  for (ColCor* c : request.corrections) {
    if (c) c->end(request.correctionMode);
  }
}

void applyCorrections(const CopyRequest& request, Color* colours, Color* alphas, int32_t count, int32_t x,
                      int32_t y) {
  // List order matters: all corrections get the same arrays, so each one sees the changes of those
  // before it.
  for (ColCor* c : request.corrections) {
    if (c) c->apply(colours, alphas, count, x, y, request.correctionMode);
  }
}

// Rows [firstRow, endRow) of the request, read in runs of T (and alphas)
// and converted.
template <class T>
void convertRows(ChannelRowReader& reader, const CopyRequest& request, int32_t firstRow, int32_t endRow,
                 const DitherTable* dither) {
  const RegionRect& r = request.rect;
  for (int32_t y = firstRow; y < endRow; ++y) {
    for (int32_t x = r.x0; x < r.x1;) {
      const void* run = nullptr;
      const Color* alphaRun = nullptr;
      // A run may be shorter than the rest of the row, because it ends at a page border or at the
      // buffer capacity; x moves on by what was delivered.
      const int32_t n = reader.readRun(x, y, r.x1 - x, &run, &alphaRun);
      if (n <= 0) break;
      convertRow(static_cast<const T*>(run), alphaRun, request.destination, request.format,
                 request.destinationIndex(x, y), n, request.exchange, dither, x, y);
      x += n;
    }
  }
}

// Rows of a channel whose values convert as they are (T) through the row
// reader, with the alpha run and without dithering.
template <class T>
void copyRows(const CopyRequest& request, int32_t regionWidth, int32_t regionHeight) {
  alignas(16) uint8_t values[kMaxRequestBufferBytes];
  alignas(16) Color alphas[kMaxRequestBufferBytes / sizeof(Color)];
  const RegionChannel& channel = *request.channel;
  int32_t bytes = 0;
  if (request.enlarge && (isHalfResolution(channel) || (request.alpha && isHalfResolution(*request.alpha)))) {
    // One byte count limits both buffers, so the larger element decides. A float channel with
    // half-resolution alpha and 1000 columns gets 12000 bytes, enough for the 1000 alpha colours.
    // Wider rows are cut to the fixed size and come in several runs.
    const int32_t largest = std::max(channelElementSize(channel.type), request.alpha ? 12 : 0);
    bytes = static_cast<int32_t>(std::min<int64_t>(int64_t{request.rect.width} * largest, kMaxRequestBufferBytes));
  }
  ChannelRowReader reader(regionWidth, regionHeight, channel, request.alpha, values, alphas, bytes, request.enlarge);
  convertRows<T>(reader, request, request.rect.y0, request.rect.y1, nullptr);
}

}  // namespace

// The colour copy of colour channels: rows split over the threads, each
// thread with its own work buffers.
class Copy_RDCT_3FLOAT final : public MultiThreaded {
 public:
  Copy_RDCT_3FLOAT(const CopyRequest& request, int32_t regionWidth, int32_t regionHeight)
      : request_(request), regionWidth_(regionWidth), regionHeight_(regionHeight) {}

  int32_t run(std::atomic<int32_t>*, std::atomic<int32_t>*, uint32_t threadIndex, int32_t numThreads) override {
    const RegionRect& r = request_.rect;
    // Fixed split without a shared counter: 10 rows on 3 threads give 0-3, 3-6 and 6-10, each end
    // being the next start. The 64-bit product cannot overflow, and with more threads than rows
    // some ranges are empty.
    const auto first = static_cast<int32_t>(r.y0 + int64_t{threadIndex} * r.height / numThreads);
    const auto end = static_cast<int32_t>(r.y0 + (int64_t{threadIndex} + 1) * r.height / numThreads);
    // Corrections work in place and need their own copy of the pixels; without them rows can be
    // converted directly from storage.
    if (request_.corrections.empty()) {
      copyPlain(first, end);
    } else {
      copyCorrected(first, end);
    }
    return 0;
  }

 private:
  void copyPlain(int32_t first, int32_t end) const {
    // Left uninitialised, since the reader touches these buffers only when enlarging and fills the
    // part it hands out.
    const auto values = std::make_unique_for_overwrite<Color[]>(kChunkPixels);
    const auto alphas = std::make_unique_for_overwrite<Color[]>(kChunkPixels);
    ChannelRowReader reader(regionWidth_, regionHeight_, *request_.channel, request_.alpha, values.get(),
                            alphas.get(), kCopyBufferBytes, request_.enlarge);
    convertRows<Color>(reader, request_, first, end, request_.dither);
  }

  void copyCorrected(int32_t first, int32_t end) const {
    // Zeroed once: with a colour source that copies nothing, corrections
    // see what earlier chunks left.
    const auto colours = std::make_unique<Color[]>(kChunkPixels);
    const auto alphas = std::make_unique<Color[]>(kChunkPixels);
    const RegionRect& r = request_.rect;
    for (int32_t y = first; y < end; ++y) {
      for (int32_t start = 0; start < r.width; start += kChunkPixels) {
        const int32_t n = std::min(kChunkPixels, r.width - start);
        const int32_t x = r.x0 + start;
        if (request_.sourceMode == 0) {
          readColours(*request_.channel, regionWidth_, regionHeight_, x, y, n, request_.enlarge, colours.get());
        } else if (request_.sourceMode == 1) {
          // Black is filled in anew for each chunk because the corrections may have changed the
          // buffer.
          std::fill_n(colours.get(), n, Color{0.0f, 0.0f, 0.0f});
        }
        Color* alphaRun = nullptr;
        if (request_.alpha) {
          readColours(*request_.alpha, regionWidth_, regionHeight_, x, y, n, request_.enlarge, alphas.get());
          alphaRun = alphas.get();
        }
        applyCorrections(request_, colours.get(), alphaRun, n, x, y);
        convertRow(colours.get(), alphaRun, request_.destination, request_.format, request_.destinationIndex(x, y),
                   n, request_.exchange, request_.dither, x, y);
      }
    }
  }

  // Held by reference: the request has to outlive the job, and sourceMode is read when run is
  // called.
  const CopyRequest& request_;
  int32_t regionWidth_;
  int32_t regionHeight_;
};

namespace {

// AColor channels: colour and alpha both come from the channel, in chunks,
// on the calling thread.
void copyAColorRows(const CopyRequest& request, int32_t regionWidth, int32_t regionHeight) {
  // Zeroed because with a source mode other than 0 and 1 nothing fills the colours before the
  // corrections get them.
  const auto colours = std::make_unique<Color[]>(kChunkPixels);
  const auto alphas = std::make_unique_for_overwrite<Color[]>(kChunkPixels);
  const RegionChannel& channel = *request.channel;
  const ChannelBuffer& storage = *channel.storage;
  const bool enlarge = request.enlarge && isHalfResolution(channel);
  const bool withColour = request.sourceMode == 0;
  const RegionRect& r = request.rect;
  for (int32_t y = r.y0; y < r.y1; ++y) {
    for (int32_t start = 0; start < r.width; start += kChunkPixels) {
      const int32_t n = std::min(kChunkPixels, r.width - start);
      const int32_t x = r.x0 + start;
      AColorToColorSampleCB split(storage, withColour ? colours.get() : nullptr, alphas.get());
      if (enlarge && !(channel.flags & ChannelFlag::RepeatWhenEnlarged)) {
        upsampleRow2x(regionWidth, regionHeight, x, y, n, split);
      } else {
        const int64_t row = enlarge ? int64_t{y / 2} * regionWidth : int64_t{y} * regionWidth;
        for (int32_t i = 0; i < n; ++i) {
          const int32_t column = enlarge ? (x + i) / 2 : x + i;
          split.putSample(split.getSample(static_cast<int32_t>(row + column)), i);
        }
      }
      if (request.sourceMode == 1) std::fill_n(colours.get(), n, Color{0.0f, 0.0f, 0.0f});
      applyCorrections(request, colours.get(), alphas.get(), n, x, y);
      convertRow(colours.get(), alphas.get(), request.destination, request.format, request.destinationIndex(x, y), n,
                 request.exchange, request.dither, x, y);
    }
  }
}

}  // namespace

// Translates the caller's mode to the one corrections get: 0, 4 and 5 become 0, 2 and 3, and the
// rest, such as 1, 2 or an unknown value, becomes 1.
int32_t correctionMode(int32_t mode) {
  switch (mode) {
    case 0: return 0;
    case 4: return 2;
    case 5: return 3;
    default: return 1;
  }
}

// Borrows both channels and both buffers. bufferBytes is the size of each buffer, not of the two
// together; a capacity matters only if the matching enlarge flag is set. 49152 bytes hold 4096
// colours of 12 bytes.
ChannelRowReader::ChannelRowReader(int32_t regionWidth, int32_t regionHeight, const RegionChannel& channel,
                                   const RegionChannel* alpha, void* valueBuffer, Color* alphaBuffer,
                                   int32_t bufferBytes, bool enlarge)
    : width_(regionWidth),
      height_(regionHeight),
      channel_(&channel),
      alpha_(alpha),
      values_(valueBuffer),
      alphas_(alphaBuffer),
      elementSize_(channelElementSize(channel.type)),
      valueCapacity_(elementSize_ > 0 ? bufferBytes / elementSize_ : 0),
      alphaCapacity_(alpha ? bufferBytes / static_cast<int32_t>(sizeof(Color)) : 0),
      flags_((enlarge && isHalfResolution(channel) ? kEnlargeChannel : 0u) |
             (enlarge && alpha && isHalfResolution(*alpha) ? kEnlargeAlpha : 0u) | (alpha ? kHasAlpha : 0u)) {}

void ChannelRowReader::enlargeValues(int32_t x, int32_t y, int32_t count) {
  const ChannelBuffer& storage = *channel_->storage;
  // Integers are repeated in any case, because interpolation would make values that no source
  // element has.
  if ((channel_->flags & ChannelFlag::RepeatWhenEnlarged) || channel_->type == ChannelType::Int) {
    repeatElements(storage, width_, x, y, count, values_);
    return;
  }
  switch (channel_->type) {
    case ChannelType::Float: {
      GenericSampleCB<float> samples(storage, static_cast<float*>(values_));
      upsampleRow2x(width_, height_, x, y, count, samples);
      break;
    }
    case ChannelType::Vector2: {
      GenericSampleCB<Vector2> samples(storage, static_cast<Vector2*>(values_));
      upsampleRow2x(width_, height_, x, y, count, samples);
      break;
    }
    case ChannelType::AColor: {
      GenericSampleCB<AColor> samples(storage, static_cast<AColor*>(values_));
      upsampleRow2x(width_, height_, x, y, count, samples);
      break;
    }
    default: {
      // Colours and vectors: three floats.
      GenericSampleCB<Color> samples(storage, static_cast<Color*>(values_));
      upsampleRow2x(width_, height_, x, y, count, samples);
      break;
    }
  }
}

// Returns how many pixels from (x, y) on both values and alphas can give in one piece; on 0 the
// two output pointers are not set. Pointers into a work buffer hold until the next call overwrites
// it, so each run has to be used up before the next is read.
int32_t ChannelRowReader::readRun(int32_t x, int32_t y, int32_t count, const void** values, const Color** alphas) {
  // The buffer limits come before any enlarging, which would otherwise write past the end of the
  // buffers.
  if (flags_ & kEnlargeAlpha) count = std::min(count, alphaCapacity_);
  if (flags_ & kEnlargeChannel) count = std::min(count, valueCapacity_);
  if (count <= 0) return 0;

  // Runs in place end with their storage page: a page holds whole rows of
  // the width it was sized for, which need not be the current width.
  const int64_t element = int64_t{y} * width_ + x;
  if (flags_ & kEnlargeChannel) {
    enlargeValues(x, y, count);
    *values = values_;
  } else {
    const ChannelBuffer& storage = *channel_->storage;
    *values = storage.element(static_cast<int32_t>(element));
    // Elements left in the page: with 1000 per page, element 2950 allows a run of 50.
    count = std::min<int64_t>(count, storage.elementsPerPage() - element % storage.elementsPerPage());
  }
  if (flags_ & kEnlargeAlpha) {
    GenericSampleCB<Color> samples(*alpha_->storage, alphas_);
    upsampleRow2x(width_, height_, x, y, count, samples);
    *alphas = alphas_;
  } else if (flags_ & kHasAlpha) {
    const ChannelBuffer& storage = *alpha_->storage;
    *alphas = reinterpret_cast<const Color*>(storage.element(static_cast<int32_t>(element)));
    // The alpha storage may have other page borders. If it shortens the run, surplus values
    // already prepared are ignored and read again by the next call.
    count = std::min<int64_t>(count, storage.elementsPerPage() - element % storage.elementsPerPage());
  } else {
    *alphas = nullptr;
  }
  return count;
}

// Checks come before the first pixel is written, so on an error the destination is untouched: -1
// for the rectangle, -2 for the buffer, -3 for a missing or unfit channel, -4 for its type. An
// unusable alpha channel is no error; the copy then runs without alpha. An empty rectangle passes
// and copies nothing.
void KLRegionData::getChannelPixels(ErrorCode& result, int32_t channel, int32_t alphaChannel, const RegionRect& rect,
                                    PixelFormat format, int32_t bufferSize, void* destination, int32_t exchange,
                                    int32_t correctionCount, ColCor* const* corrections, int32_t mode,
                                    ThreadManager* threads, int32_t enlarge, int32_t beginEnd,
                                    const DitherTable* dither) const {
  result = ErrorCode();
  // The size fields must agree with the corners: the copy fills width x
  // height pixels of the destination.
  if (rect.x0 < 0 || rect.y0 < 0 || width_ < rect.x1 || height_ < rect.y1 || rect.width != rect.x1 - rect.x0 ||
      rect.height != rect.y1 - rect.y0 || rect.width < 0 || rect.height < 0) {
    result = ErrorCode(kWhere, -1, "Region is outside of the image size");
    return;
  }
  // 32-bit arithmetic could wrap for a large rectangle and let a small buffer pass.
  if (bufferSize < int64_t{rect.width} * rect.height * bytesPerPixel(format)) {
    result = ErrorCode(kWhere, -2, "Buffer size is not large enough to hold the result");
    return;
  }
  // Storage lent by an owner may not fit the channel type or the region.
  const int64_t pixels = int64_t{width_} * height_;
  // Size 0 asks only whether the channel exists and has storage, which must be known before its
  // type can be read; the second call then checks element size and count.
  auto usable = [&](int32_t index, int32_t size) {
    if (index < 0 || index >= channels_.count() || !channels_[index].storage) return false;
    const ChannelBuffer& storage = *channels_[index].storage;
    return size == 0 || (storage.elementSize() == size && storage.count() >= pixels);
  };
  if (!usable(channel, 0)) {
    result = ErrorCode(kWhere, -3, "The specified color channel with index %i does not exist or has no storage",
                       channel);
    return;
  }
  const RegionChannel& ch = channels_[channel];
  const int32_t type = ch.type;
  if (type < ChannelType::Float || type > ChannelType::AColor) {
    result = ErrorCode(kWhere, -4, "Input channel type %i is not supported", type);
    return;
  }
  if (!usable(channel, channelElementSize(type))) {
    result = ErrorCode(kWhere, -3, "The specified color channel with index %i does not exist or has no storage",
                       channel);
    return;
  }

  CopyRequest request{};
  request.channel = &ch;
  // Alpha values are read as colours, so only a channel of colour-sized
  // elements can give them.
  request.alpha = usable(alphaChannel, static_cast<int32_t>(sizeof(Color))) ? &channels_[alphaChannel] : nullptr;
  request.rect = rect;
  request.format = format;
  request.destination = destination;
  request.exchange = exchange == 1;
  // With the list left empty, begin, apply and end have nothing to loop over, so a channel flagged
  // NoCorrection or with alias 125 gets no corrections at all.
  if (corrections && correctionCount > 0 && !(ch.flags & ChannelFlag::NoCorrection) && ch.alias != 125) {
    request.corrections = std::span<ColCor* const>(corrections, static_cast<size_t>(correctionCount));
  }
  request.correctionMode = correctionMode(mode);
  request.enlarge = enlarge != 0;
  request.dither = dither;

  switch (type) {
    // Float, Int and vector channels take neither corrections nor dithering, so no begin or end
    // calls are made for them.
    case ChannelType::Float: copyRows<float>(request, width_, height_); break;
    case ChannelType::Int: copyRows<int32_t>(request, width_, height_); break;
    // Vectors in their raw form for mode 2, else in their display form.
    case ChannelType::Vector2:
      (mode == 2 ? copyRows<Vector2> : copyRows<DisplayVector2>)(request, width_, height_);
      break;
    case ChannelType::Vector:
      (mode == 2 ? copyRows<Vector> : copyRows<DisplayVector>)(request, width_, height_);
      break;
    case ChannelType::Color: {
      // 256 x 256 = 65536 pixels are split if a pool is given, 255 x 257 = 65535 are not.
      const bool several = threads && int64_t{rect.width} * rect.height > kMaxSingleThreadPixels;
      // Begin and end run once on the calling thread, around all the work; with beginEnd 0 they
      // are left to the caller.
      if (beginEnd) beginCorrections(request, several ? 1 : 0, colorCorrectionContext);
      request.sourceMode = colorSourceMode(ch);
      Copy_RDCT_3FLOAT job(request, width_, height_);
      if (several) {
        runMultiThreaded(&job, threads, 0, nullptr, 0);
      } else {
        // run is called directly instead of through runMultiThreaded, which without a pool would
        // change the floating-point mode of the calling thread. The job does not use the two
        // counters.
        std::atomic<int32_t> stop{0};
        std::atomic<int32_t> progress{0};
        job.run(&stop, &progress, 0, 1);
      }
      if (beginEnd) endCorrections(request);
      break;
    }
    default: {
      if (beginEnd) beginCorrections(request, 0, colorCorrectionContext);
      request.sourceMode = colorSourceMode(ch);
      copyAColorRows(request, width_, height_);
      if (beginEnd) endCorrections(request);
      break;
    }
  }
}

int32_t KLRegionData::colorSourceMode(const RegionChannel& channel) const {
  // Without the extension the mode is 0, so colours come from the channel.
  auto* extension = static_cast<ColorSourceExtension*>(getInterface(ColorSourceExtension::kInterfaceID));
  return extension ? extension->getColorSourceMode(channel) : 0;
}

int32_t KLRegionData::getChannelPixels(int32_t channel, int32_t alphaChannel, const RegionRect& rect,
                                       PixelFormat format, int32_t bufferSize, void* destination, int32_t exchange,
                                       int32_t correctionCount, ColCor* const* corrections, int32_t mode) const {
  ErrorCode result;
  // Short form: no threads, no enlarging and no dithering, with the begin and end calls made
  // inside. The error details are dropped and only 1 for success or 0 is returned.
  getChannelPixels(result, channel, alphaChannel, rect, format, bufferSize, destination, exchange, correctionCount,
                   corrections, mode, nullptr, 0, 1, nullptr);
  return result ? 0 : 1;
}

}  // namespace KUtils

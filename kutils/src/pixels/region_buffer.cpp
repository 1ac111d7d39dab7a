#include "kutils/pixels/region_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "kutils/strings/format_text.h"
#include "kutils/pixels/name_stamp.h"
#include "kutils/pixels/region_data.h"

namespace KUtils {
namespace {

static_assert(std::endian::native == std::endian::little, "the region buffer is little-endian");

// Pixels of a channel that the buffer carries, if its storage can hold them.
bool fits(const ChannelBuffer& storage, int32_t elementSize, int64_t pixels) {
  return storage.elementSize() == elementSize && storage.count() >= pixels;
}

// Reads items from the front of a byte range; never past its end.
class BufferReader {
 public:
  BufferReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

  bool has(size_t bytes) const { return bytes <= size_ - position_; }
  size_t position() const { return position_; }
  const uint8_t* take(size_t bytes) {
    const uint8_t* p = data_ + position_;
    position_ += bytes;
    return p;
  }
  template <class T>
  T get() {
    T value;
    std::memcpy(&value, take(sizeof value), sizeof value);
    return value;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

template <class T>
uint8_t* put(uint8_t* p, T value) {
  std::memcpy(p, &value, sizeof value);
  return p + sizeof value;
}

}  // namespace

int32_t KLRegionData::getBuffer(void* buffer, int64_t size) {
  const int64_t pixels = int64_t{width_} * height_;
  int64_t needed = 60 + 4 * int64_t{channels_.count()};
  for (const RegionChannel& ch : channels_) needed += pixels * channelElementSize(ch.type);
  // A size beyond the result type cannot be asked for.
  if (needed > std::numeric_limits<int32_t>::max()) return 0;
  if (!buffer) return static_cast<int32_t>(needed);
  if (size < needed) {
    debugPrintf("[KLRegionData::getBuffer] buffer not large enough\n");
    return 0;
  }

  auto* p = static_cast<uint8_t*>(buffer);
  p = put(p, kRegionBufferMagic);
  char name[kNameSize] = {};
  std::memcpy(name, name_, std::find(name_, name_ + kNameSize - 1, '\0') - name_);
  std::memcpy(p, name, kNameSize);
  p += kNameSize;
  for (const int32_t v : {x0_, y0_, x1_, y1_, channels_.count()}) p = put(p, v);
  for (const RegionChannel& ch : channels_) {
    p = put(p, ch.type);
    if (!ch.storage) continue;
    const int32_t size = channelElementSize(ch.type);
    const size_t bytes = static_cast<size_t>(pixels) * size;
    // Lent storage that cannot hold the region's pixels gives zeros.
    if (fits(*ch.storage, size, pixels)) {
      ch.storage->read(0, static_cast<int32_t>(pixels), p);
    } else {
      std::memset(p, 0, bytes);
    }
    p += bytes;
  }
  return 1;
}

void KLRegionData::setFromBuffer(const void* buffer, size_t size) {
  if (!buffer) return;
  BufferReader header(buffer, size);
  if (!header.has(kRegionBufferHeaderSize) || header.get<uint32_t>() != kRegionBufferMagic) return;
  char name[kNameSize];
  std::memcpy(name, header.take(kNameSize), kNameSize);
  name[kNameSize - 1] = '\0';
  const auto x0 = header.get<int32_t>();
  const auto y0 = header.get<int32_t>();
  const auto x1 = header.get<int32_t>();
  const auto y1 = header.get<int32_t>();
  const auto count = header.get<int32_t>();

  const int64_t width = int64_t{x1} - x0;
  const int64_t height = int64_t{y1} - y0;
  constexpr int64_t kMaxSide = std::numeric_limits<int32_t>::max();
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return;
  const int64_t pixels = width * height;
  if (pixels > kMaxSide) return;
  const int32_t examined = std::clamp(count, 0, channels_.count());

  // Which channels will take data once storage is allocated: the copy below
  // reads exactly these, so the whole read is checked against the size
  // before anything changes.
  const bool reallocates = allocatedPixels_ < pixels;
  auto takesData = [&](const RegionChannel& ch) {
    if (!reallocates) return ch.storage != nullptr;
    if (ch.flags & (ChannelFlag::LentStorage | ChannelFlag::NoStorage)) return false;
    if ((ch.flags & ChannelFlag::Optional) && (options & kRegionOptionSkipOptional)) return false;
    return channelElementSize(ch.type) > 0;
  };
  // New storage for more pixels than the buffer has bytes cannot be filled
  // from it: refusing it keeps a damaged header from sizing huge storage.
  // Channels without storage carry no pixels, so their rectangle may be of
  // any size.
  if (reallocates && static_cast<uint64_t>(pixels) > size &&
      std::any_of(channels_.begin(), channels_.end(), takesData)) {
    return;
  }
  {
    BufferReader check = header;
    for (int32_t i = 0; i < examined; ++i) {
      if (!check.has(4)) return;
      const RegionChannel& ch = channels_[i];
      if (check.get<int32_t>() != ch.type) break;
      if (!takesData(ch)) continue;
      const auto bytes = static_cast<size_t>(pixels * channelElementSize(ch.type));
      if (!check.has(bytes)) return;
      check.take(bytes);
    }
  }

  setRect(x0, y0, x1, y1);
  allocateStorage();

  int32_t stamped = -1;
  BufferReader data = header;
  for (int32_t i = 0; i < examined; ++i) {
    const RegionChannel& ch = channels_[i];
    if (ch.alias == kNameStampAlias) stamped = i;
    if (!data.has(4) || data.get<int32_t>() != ch.type) break;
    if (!ch.storage) continue;
    const int32_t elementSize = channelElementSize(ch.type);
    const auto bytes = static_cast<size_t>(pixels) * elementSize;
    if (!data.has(bytes)) break;
    const uint8_t* pixelsIn = data.take(bytes);
    if (fits(*ch.storage, elementSize, pixels)) ch.storage->write(0, static_cast<int32_t>(pixels), pixelsIn);
  }
  if (stamped >= 0) stampName(channels_[stamped], name);
}

void KLRegionData::stampName(const RegionChannel& channel, const char* name) {
  const int64_t pixels = int64_t{width_} * height_;
  if (pixels == 0 || !channel.storage || channelElementSize(channel.type) != sizeof(Color) ||
      !fits(*channel.storage, sizeof(Color), pixels)) {
    return;
  }
  int32_t placement = 1;
  if (channel.callback) {
    if (auto* extension =
            static_cast<NameStampPlacement*>(channel.callback->getInterface(NameStampPlacement::kInterfaceID))) {
      placement = extension->getPlacementMode();
    }
  }
  const TextMask mask = rasteriseText(name, placement == 3 ? width_ - 4 : 0xFFFFFF);
  const Color background = nameColour(name);
  // Two rows below the top; two columns from the left, or for placement 1
  // ending one column before the right edge.
  const int32_t left = placement == 1 ? width_ - mask.width - 1 : 2;
  for (int32_t j = 0; j < height_; ++j) {
    for (int32_t k = 0; k < width_; ++k) {
      const int32_t column = k - left;
      const int32_t row = j - 2;
      const bool text = column >= 0 && column < mask.width && row >= 0 && row < mask.height && mask.at(column, row);
      const float m = text ? 1.0f : 0.0f;
      const Color value{background.r * (1.0f - m) + m, background.g * (1.0f - m) + m, background.b * (1.0f - m) + m};
      std::memcpy(channel.storage->element(j * width_ + k), &value, sizeof value);
    }
  }
}

}  // namespace KUtils

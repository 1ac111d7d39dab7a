/*
 * Manages the payload memory of a channel record and sums its contents; the owned bit, set by an
 * allocating init, decides whether release() frees the block.
 */
#include "meshfiles/mesh_channel.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace KUtils {

uint32_t MeshChannel::checksum() const {
  if (!hasData()) return 0;
  uint32_t sum = elementSize + numElements + id + indexChannelId + flags;
  // The size as a signed product; the payload of a valid record never has
  // the sign bit set, so this is the unsigned size.
  const int32_t size = static_cast<int32_t>(payloadSize());
  const int32_t words = size / 4;
  for (int32_t i = 0; i < words; ++i) {
    int32_t word;
    std::memcpy(&word, data + 4 * static_cast<int64_t>(i), 4);
    sum += static_cast<uint32_t>(word);
  }
  // A payload of 10 bytes adds two words, then bytes 8 and 9 singly.
  for (int32_t i = words * 4; i < size; ++i) sum += data[i];
  return sum;
}

void MeshChannel::init(uint32_t size, uint32_t count, uint16_t channelId, uint16_t indexId, uint32_t channelFlags,
                       bool allocate) {
  elementSize = size;
  numElements = count;
  id = channelId;
  indexChannelId = indexId;
  flags = channelFlags & ~kOwnsData;
  data = nullptr;
  if (!allocate) return;
  // An empty payload still gets one byte, so a null result can only mean that memory ran out.
  data = static_cast<uint8_t*>(std::calloc(payloadSize() ? payloadSize() : 1, 1));
  if (!data) throw std::bad_alloc();
  flags |= kOwnsData;
}

void MeshChannel::initString(uint16_t channelId, const char* text) {
  const size_t length = std::strlen(text ? text : "");
  init(static_cast<uint32_t>(length + 1), 1, channelId, 0, kOtherData, true);
  // The terminator is the zeroed last byte: "abc" makes one element of 4 bytes, and null text a
  // single zero byte.
  if (length) std::memcpy(data, text, length);
}

void MeshChannel::release() {
  if (ownsData()) std::free(data);
  data = nullptr;
  flags &= ~kOwnsData;
}

}  // namespace KUtils

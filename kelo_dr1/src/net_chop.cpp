#include "kelo_dr1/net_chop.h"

#include <algorithm>
#include <cstring>

#include "kelo_dr1/net_frame.h"
#include "kelo_dr1/net_parser.h"

namespace KeloDR {

namespace {

// The offset of the first place after the front where a frame may start: the
// next magic word, or the last three bytes, which may begin one.
size_t nextFrameStart(const uint8_t* bytes, size_t count) {
  uint8_t magic[4];
  writeU32(magic, kFrameMagic);
  if (count > 1) {
    const void* found = memmem(bytes + 1, count - 1, magic, sizeof magic);
    if (found != nullptr) return static_cast<size_t>(static_cast<const uint8_t*>(found) - bytes);
  }
  return count > 4 ? count - 3 : 1;
}

}  // namespace

int PQueueChop::chop(const uint8_t* bytes, size_t count, size_t& frameLength, size_t& consumed) {
  if (count >= sizeof kFrameMagic && readU32(bytes + kOffMagic) != kFrameMagic) {
    // Everything up to the next magic goes at once, not a byte per pass.
    consumed = nextFrameStart(bytes, count);
    return kBadData;
  }
  if (count < kFrameHeaderSize) return kNeedMore;
  const uint32_t payloadLength = readU32(bytes + kOffPayloadLength);
  if (payloadLength > maxPayload_) return kOversized;
  const size_t total = static_cast<size_t>(payloadLength) + kFrameOverhead;
  if (count < total) return kNeedMore;
  if (readU32(bytes + kFrameHeaderSize + payloadLength) == kFrameTrailer) {
    frameLength = static_cast<size_t>(payloadLength) + kFrameHeaderSize;
    consumed = total;
    return kFrame;
  }
  consumed = count;
  return kBadData;
}

void PChop::reserve(size_t count) {
  if (fill_ + count < capacity_) return;
  if (start_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + start_, fill_ - start_);
    fill_ -= start_;
    start_ = 0;
    if (fill_ + count < capacity_) return;
  }
  const size_t capacity = std::max(fill_ + count + growth_, 2 * capacity_);
  // Only bytes that arrived are ever read, so the new room is left unfilled.
  auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  if (fill_ > 0) std::memcpy(grown.get(), buffer_.get(), fill_);
  buffer_ = std::move(grown);
  capacity_ = capacity;
}

int PChop::feed(const uint8_t* data, size_t count, uint64_t peerId, const NetAddress* address) {
  reserve(count);
  if (count > 0) std::memcpy(buffer_.get() + fill_, data, count);
  fill_ += count;

  int handled = 0;
  while (start_ < fill_) {
    size_t frameLength = 0;
    size_t consumed = 0;
    int result = chop(buffer_.get() + start_, fill_ - start_, frameLength, consumed);
    if (result == kOversized) return kFeedFatal;
    if (result == kFrame) ++frames_;
    if (result == kNeedMore) {
      if (count != 0) break;
      // The peer closed: offer what is left, so that a frame missing only
      // its trailer still reaches the parser, which checks it.
      frameLength = consumed = fill_ - start_;
      result = kFrame;
    }
    if (result == kBadData) {
      parser_->onBadData(data, count, peerId, this);
    } else if (result == kFrame) {
      if (parser_->onFrame(buffer_.get() + start_, frameLength, peerId, this, address) == 1) handled = 1;
    }
    start_ += consumed;
  }
  if (start_ >= fill_) start_ = fill_ = 0;
  return handled;
}

int PChop::feedDatagram(const uint8_t* data, size_t count, uint64_t peerId, const NetAddress* address) {
  const int result = feed(data, count, peerId, address);
  start_ = fill_ = 0;
  return result;
}

}  // namespace KeloDR

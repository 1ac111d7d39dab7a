#include "kelo_dr1/net_chop.h"

#include <cstring>

#include "kelo_dr1/net_frame.h"
#include "kelo_dr1/net_parser.h"

namespace KeloDR {

int PQueueChop::chop(const uint8_t* bytes, size_t count, size_t& frameLength, size_t& consumed) {
  if (count < kFrameHeaderSize) return kNeedMore;
  if (readU32(bytes + kOffMagic) != kFrameMagic) {
    consumed = 1;
    return kBadData;
  }
  const uint32_t payloadLength = readU32(bytes + kOffPayloadLength);
  if (payloadLength > kMaxPayloadLength) return kOversized;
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

void PChop::dropFront(size_t count) {
  if (count >= fill_) {
    fill_ = 0;
    return;
  }
  std::memmove(buffer_.get(), buffer_.get() + count, fill_ - count);
  fill_ -= count;
}

int PChop::feed(const uint8_t* data, size_t count, uint64_t peerId, const NetAddress* address) {
  if (fill_ + count >= capacity_) {
    const size_t capacity = fill_ + count + growth_;
    auto grown = std::make_unique<uint8_t[]>(capacity);
    if (fill_ > 0) std::memcpy(grown.get(), buffer_.get(), fill_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }
  if (count > 0) std::memcpy(buffer_.get() + fill_, data, count);
  fill_ += count;

  int handled = 0;
  do {
    size_t frameLength = 0;
    size_t consumed = 0;
    int result = chop(buffer_.get(), fill_, frameLength, consumed);
    if (result == kOversized) return kFeedFatal;
    if (result == kNeedMore) {
      if (count != 0 || fill_ == 0) break;
      // The peer closed: offer what is left, so that a frame missing only
      // its trailer still reaches the parser, which checks it.
      frameLength = consumed = fill_;
      result = kFrame;
    }
    if (result == kBadData) {
      parser_->onBadData(data, count, peerId, this);
    } else if (result == kFrame) {
      if (parser_->onFrame(buffer_.get(), frameLength, peerId, this, address) == 1) handled = 1;
    }
    dropFront(consumed);
  } while (fill_ > 0);
  return handled;
}

int PChop::feedDatagram(const uint8_t* data, size_t count, uint64_t peerId, const NetAddress* address) {
  const int result = feed(data, count, peerId, address);
  fill_ = 0;
  return result;
}

}  // namespace KeloDR

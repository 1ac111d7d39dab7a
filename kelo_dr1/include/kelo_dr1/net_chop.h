#pragma once
// Cuts DR frames out of an arbitrary stream of received bytes and hands them
// to a parser. A chopper belongs to one connection or listener and is used by
// its receive thread only.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kelo_dr1/net_frame.h"

namespace KeloDR {

class PParser;
struct NetAddress;

class PChop {
 public:
  enum ChopResult : int {
    kNeedMore = 0,
    kFrame = 1,
    kBadData = -1,
    kSkip = 2,
    // The front announces a payload no peer of this protocol sends.
    kOversized = -2,
  };
  // feed() answers this when the input can never become a frame: the caller
  // closes the connection.
  static constexpr int kFeedFatal = -1;

  PChop(PParser* parser, size_t growth) : parser_(parser), growth_(growth) {}
  virtual ~PChop() = default;
  PChop(const PChop&) = delete;
  PChop& operator=(const PChop&) = delete;

  // Looks at the `count` buffered bytes at `bytes`: kFrame with the frame's
  // length (without trailer) and the bytes it takes, kBadData or kSkip with
  // the bytes to drop (for bad data all of them up to where a frame may
  // start), kNeedMore, or kOversized.
  virtual int chop(const uint8_t* bytes, size_t count, size_t& frameLength, size_t& consumed) = 0;

  // Appends received bytes and delivers every complete frame. `count` 0
  // means the stream ended: whatever is buffered is offered as one frame.
  // Returns 1 when the parser answered 1 for a frame delivered during the
  // call, kFeedFatal when the stream must be closed, else 0.
  int feed(const uint8_t* data, size_t count, uint64_t peerId, const NetAddress* address);
  // One datagram: its frames are cut out of it alone, and what is left of it
  // is dropped rather than joined to the next datagram.
  int feedDatagram(const uint8_t* data, size_t count, uint64_t peerId, const NetAddress* address);

  PParser* parser() const { return parser_; }
  size_t buffered() const { return fill_ - start_; }
  // Complete frames cut out of the stream so far (what is offered when the
  // stream ends not counted): bytes that never became a frame are no sign
  // that the peer talks the protocol.
  uint64_t frames() const { return frames_; }
  size_t capacity() const { return capacity_; }

 private:
  // Makes room for `count` more bytes: handled bytes leave the front, and
  // the buffer at least doubles when it still has to grow, so a large frame
  // arriving in small pieces is copied a bounded number of times.
  void reserve(size_t count);

  PParser* parser_;
  size_t growth_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
  // Bytes before start_ were handled; fill_ ends what arrived.
  size_t start_ = 0;
  size_t fill_ = 0;
  uint64_t frames_ = 0;
};

// The DR frame chopper.
class PQueueChop final : public PChop {
 public:
  static constexpr size_t kGrowth = 2000000;

  // A frame announcing more than `maxPayload` bytes ends the stream.
  explicit PQueueChop(PParser* parser, uint32_t maxPayload = kMaxPayloadLength)
      : PChop(parser, kGrowth), maxPayload_(maxPayload) {}
  int chop(const uint8_t* bytes, size_t count, size_t& frameLength, size_t& consumed) override;

 private:
  uint32_t maxPayload_;
};

}  // namespace KeloDR

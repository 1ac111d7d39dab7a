#pragma once
// The frame every byte of the distributed-rendering protocol travels in: a
// 32-byte header of eight little-endian words, the payload and a 4-byte
// trailer. Also the 28-byte application-message descriptor and the 24-byte
// stream descriptor that lead the payloads of their message types.

#include <cstddef>
#include <cstdint>

namespace KeloDR {

inline constexpr uint32_t kFrameMagic = 0x63270900;
inline constexpr uint32_t kFrameTrailer = 0x63270901;
inline constexpr uint32_t kFrameVersion = 291;
inline constexpr uint32_t kFrameHeaderSize = 32;
inline constexpr uint32_t kFrameTrailerSize = 4;
inline constexpr uint32_t kFrameOverhead = kFrameHeaderSize + kFrameTrailerSize;
// A peer announcing a larger payload is not talking this protocol: its
// connection is closed rather than buffering without bound.
inline constexpr uint32_t kMaxPayloadLength = 0x80000000u - 64;
// The first sequence number of every manager.
inline constexpr uint32_t kFirstSequence = 7000;

// Network message types (the header's type word).
enum NetMessageType : uint32_t {
  kMsgApplication = 1002,
  kMsgStreamRequest = 1004,
  kMsgStreamComplete = 1005,
  kMsgStreamNext = 1006,
  kMsgStreamChunk = 1007,
  kMsgHostNameRequest = 1008,
  kMsgHostNameReply = 1009,
  kMsgStreamFailed = 1010,
};

// Header word offsets.
enum FrameOffset : uint32_t {
  kOffMagic = 0,
  kOffTime = 4,
  kOffVersion = 8,
  kOffSequence = 12,
  kOffFlags = 16,
  kOffType = 20,
  kOffPayloadLength = 24,
  kOffReserved = 28,
};

inline uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void writeU32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

// Leads every application-message payload.
struct AppMessageDescriptor {
  static constexpr uint32_t kSize = 28;
  enum Mode : uint32_t { kWithData = 0, kWithoutData = 1, kBroadcast = 2 };

  uint32_t sessionId = 0;
  uint32_t messageId = 0;
  uint32_t param1 = 0;
  uint32_t param2 = 0;
  uint32_t param3 = 0;
  uint32_t reserved = 0;
  uint32_t mode = 0;

  void write(uint8_t* out) const;
  static AppMessageDescriptor read(const uint8_t* in);
};

// Leads every stream-transfer payload.
struct StreamDescriptor {
  static constexpr uint32_t kSize = 24;
  // With flags 1 a stream request carries a u32 data length and the data.
  static constexpr uint32_t kRequestDataOffset = 28;
  // The kind whose missing source was always reported as a failure.
  static constexpr uint32_t kSceneKind = 8192;

  uint32_t streamId = 0;
  uint32_t kind = 0;
  int32_t responderSlot = -1;
  int32_t requesterSlot = -1;
  uint32_t reserved = 0;
  uint32_t position = 0;

  void write(uint8_t* out) const;
  static StreamDescriptor read(const uint8_t* in);
};

// Writes a whole frame at `frame` (room for the payload + 36 bytes): header,
// the payload as two consecutive parts (either may be empty), trailer.
void writeFrame(uint8_t* frame, uint32_t time, uint32_t sequence, uint32_t flags, uint32_t type,
                const void* part1, uint32_t length1, const void* part2, uint32_t length2);

}  // namespace KeloDR

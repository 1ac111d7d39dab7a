#include "kelo_dr1/net_frame.h"

#include <cstring>

namespace KeloDR {

void AppMessageDescriptor::write(uint8_t* out) const {
  const uint32_t words[] = {sessionId, messageId, param1, param2, param3, reserved, mode};
  for (uint32_t i = 0; i < 7; ++i) writeU32(out + 4 * i, words[i]);
}

AppMessageDescriptor AppMessageDescriptor::read(const uint8_t* in) {
  return {readU32(in), readU32(in + 4), readU32(in + 8), readU32(in + 12),
          readU32(in + 16), readU32(in + 20), readU32(in + 24)};
}

void StreamDescriptor::write(uint8_t* out) const {
  const uint32_t words[] = {streamId, kind, static_cast<uint32_t>(responderSlot),
                            static_cast<uint32_t>(requesterSlot), reserved, position};
  for (uint32_t i = 0; i < 6; ++i) writeU32(out + 4 * i, words[i]);
}

StreamDescriptor StreamDescriptor::read(const uint8_t* in) {
  return {readU32(in), readU32(in + 4), static_cast<int32_t>(readU32(in + 8)),
          static_cast<int32_t>(readU32(in + 12)), readU32(in + 16), readU32(in + 20)};
}

void writeFrame(uint8_t* frame, uint32_t time, uint32_t sequence, uint32_t flags, uint32_t type,
                const void* part1, uint32_t length1, const void* part2, uint32_t length2) {
  const uint32_t payloadLength = length1 + length2;
  const uint32_t words[] = {kFrameMagic, time, kFrameVersion, sequence, flags, type, payloadLength, 0};
  for (uint32_t i = 0; i < 8; ++i) writeU32(frame + 4 * i, words[i]);
  if (length1 > 0) std::memcpy(frame + kFrameHeaderSize, part1, length1);
  if (length2 > 0) std::memcpy(frame + kFrameHeaderSize + length1, part2, length2);
  writeU32(frame + kFrameHeaderSize + payloadLength, kFrameTrailer);
}

}  // namespace KeloDR

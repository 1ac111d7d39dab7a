#include "kelo_dr1/net_parser.h"

#include "kelo_dr1/net_chop.h"
#include "kelo_dr1/net_frame.h"
#include "kelo_dr1/net_manager.h"
#include "kutils/strings/format_text.h"

namespace KeloDR {

void decRefCount(PParser* parser) {
  if (parser->references_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  KUtils::debugPrintf("decRefCount - deleting parser: 0x%p\n", static_cast<void*>(parser));
  delete parser;
}

int PQueueParser::onFrame(const uint8_t* bytes, size_t frameLength, uint64_t peerId, PChop* /*chop*/,
                          const NetAddress* address) {
  if (frameLength < kFrameHeaderSize || readU32(bytes + kOffVersion) != kFrameVersion) return 0;
  if (queue_ == nullptr || manager_ == nullptr) return -3;
  NetMessage message;
  message.sequence = readU32(bytes + kOffSequence);
  message.type = readU32(bytes + kOffType);
  message.flags = readU32(bytes + kOffFlags);
  message.payloadLength = readU32(bytes + kOffPayloadLength);
  message.payload = bytes + kFrameHeaderSize;
  message.peerId = peerId;
  if (address != nullptr) message.sender = *address;
  message.timeReceived = static_cast<int64_t>(std::time(nullptr));
  if (frameLength - kFrameHeaderSize != message.payloadLength) return 0;
  return queue_->handleNetMessage(message) == 1 ? 1 : 0;
}

PChop* PQueueParser::createChop() {
  // The manager's payload cap is at most the protocol's, so it fits.
  const uint32_t cap = manager_ != nullptr ? static_cast<uint32_t>(manager_->limits().maxPayloadBytes)
                                           : kMaxPayloadLength;
  return new PQueueChop(this, cap);
}

void PQueueParser::deleteChop(PChop* chop) { delete chop; }

}  // namespace KeloDR

#pragma once
// Joins received fragments into messages the way a transport does: each
// whole chunk of a byte stream is parsed fragment by fragment, a fragment of
// an unknown message ID creates the message, and complete messages are kept
// in arrival order. Used by the wire tests and the fuzz target.

#include <map>
#include <memory>
#include <vector>

#include "morvo_networking/buffer.h"
#include "morvo_networking/err.h"
#include "morvo_networking/message.h"
#include "morvo_networking_private/message_private.h"
#include "morvo_networking_private/message_wire.h"
#include "test_message.h"

namespace Morvo::Networking::testing {

class FragmentReceiver {
 public:
  explicit FragmentReceiver(FragmentCallbacks callbacks = {}) : m_callbacks(callbacks) {}
  ~FragmentReceiver() {
    for (auto& [id, message] : m_assembling) message->destroySelf();
    for (Message* message : complete) message->destroySelf();
  }
  FragmentReceiver(const FragmentReceiver&) = delete;
  FragmentReceiver& operator=(const FragmentReceiver&) = delete;

  // Parses the whole chunks at the front of the stream; false at the first
  // chunk that is not one or at the first fragment that fails (err holds it).
  bool receive(Buffer& stream) {
    Wire::ChunkHeader chunk;
    for (;;) {
      const Wire::ChunkRead read = Wire::readChunkHeader(stream, chunk);
      if (read == Wire::ChunkRead::NeedMore) return true;
      if (read == Wire::ChunkRead::NotAChunk) return false;
      ++chunks;
      Wire::ConsumeDataBytes in(err, stream, chunk);
      while (in.remaining() > 0) {
        if (!receiveFragment(in)) {
          context = in.context();
          return false;
        }
      }
    }
  }

  Err err;
  KUtils::CharString context;
  int chunks = 0;
  std::vector<Message*> complete;

 private:
  bool receiveFragment(Wire::ConsumeDataBytes& in) {
    Wire::FragmentHeader header;
    if (!Wire::readFragmentHeader(in, header)) return false;
    Message*& message = m_assembling[header.id];
    if (!message) {
      message = new TestMessage({}, header.priority(), header.code);
      Wire::beginReceivedMessage(*message, header);
    }
    const bool read = (header.header0 & Wire::H0_PayloadFragment)
                          ? Wire::readPayloadFragment(in, header, *message)
                          : Wire::readAttachmentFragment(in, header, *message, m_callbacks);
    if (read && isComplete(*message)) {
      complete.push_back(message);
      m_assembling.erase(header.id);
    }
    return read;
  }

  FragmentCallbacks m_callbacks;
  std::map<MessageFullID, Message*> m_assembling;
};

}  // namespace Morvo::Networking::testing

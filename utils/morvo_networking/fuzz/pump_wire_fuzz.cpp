// Feeds bytes to the pump wire parser the way a transport does. The first
// byte chooses the form of the rest. Bit 1 clear: the fragment parser alone
// (bit 0 set, a raw stream of chunks; clear, the payload of one chunk whose
// header the harness writes). Bit 1 set: a receiving session, whose chunk
// processing handles system messages, ordering and delivery; the rest is a
// raw stream of chunks (bit 0 set) or one chunk's payload, and every message
// that reaches the free lists is then received. File attachments are
// received into in-memory ephemeral files of up to 64 MiB, which hold only
// the blocks that arrive.

#include <cstdint>
#include <cstdio>

#include "fragment_receiver.h"
#include "morvo_networking/asset_file.h"
#include "morvo_networking/buffer.h"
#include "morvo_networking/pump.h"
#include "morvo_networking_private/message_wire.h"
#include "morvo_networking_private/pump_regular.h"
#include "test_message.h"

namespace {

using namespace Morvo;
using namespace Morvo::Networking;

constexpr uint64_t kLargestFile = uint64_t{64} << 20;

AssetFilePool& pool() {
  static AssetFilePool files;
  return files;
}

void receiveIntoMemory(PumpSession*, IncomingFileAttachmentInfo& info, void*) {
  static unsigned counter = 0;
  if (info.fileSize > kLargestFile) return;
  char name[32];
  std::snprintf(name, sizeof name, ":fuzz-%u", ++counter);
  Err err;
  uint32_t blockSize = info.blockSize;
  info.file = pool().openEphemeralAssetFile(err, blockSize, info.fileSize, name, 0, nullptr, nullptr);
}

// A server-side session without a transport: chunks go straight to its
// payload processing, and nothing is ever sent.
class ReceivingSession final : public PumpRegularCommon {
 public:
  explicit ReceivingSession(const PumpCallbacks& callbacks) : PumpRegularCommon(false, &callbacks, nullptr) {}

  bool take(Buffer& data, const Wire::ChunkHeader& chunk, bool& endOfSession) {
    return processPayload(data, chunk, endOfSession);
  }

 protected:
  bool notifyWorker(uint16_t) override { return false; }
  void closeOnWorker() override {}
  void sendOnWorker() override {}
  event_base* workerBase() const override { return nullptr; }
  const char* shuttingDownText() const override { return "Fuzzed pump shutting down"; }
};

void oneChunk(const uint8_t* data, size_t size, Buffer& stream) {
  Buffer payload;
  payload.append(data, size);
  Wire::ChunkHeader header;
  header.fill(payload, 1, nullptr, false);
  uint8_t head[Wire::kChunkHeaderMax];
  stream.append(head, static_cast<uint64_t>(header.write(head)));
  stream.appendBuf(payload);
}

void throughSession(Buffer& stream, const PumpCallbacks& callbacks) {
  PumpSessionRef session = PumpSessionRef::adopt(new ReceivingSession(callbacks));
  auto* receiving = static_cast<ReceivingSession*>(PumpSessionImpl::of(session.get()));
  bool endOfSession = false;
  Wire::ChunkHeader chunk;
  while (!endOfSession && Wire::readChunkHeader(stream, chunk) == Wire::ChunkRead::Complete)
    if (!receiving->take(stream, chunk, endOfSession)) break;
  // Everything that was delivered is taken, in the order of delivery.
  for (;;) {
    ReceiveMessageOptions options;
    Err err;
    if (!session->receive(err, options) || !options.message) break;
    options.message->destroySelf();
  }
  session->abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  PumpCallbacks callbacks;
  callbacks.incomingFileAttachmentCb = receiveIntoMemory;
  callbacks.messageFactory = testing::testMessageFactory;
  Buffer stream;
  if (data[0] & 1)
    stream.append(data + 1, size - 1);
  else
    oneChunk(data + 1, size - 1, stream);
  if (data[0] & 2) {
    throughSession(stream, callbacks);
    return 0;
  }
  testing::FragmentReceiver receiver({nullptr, &callbacks, nullptr});
  receiver.receive(stream);
  for (Message* message : receiver.complete) {
    Err err;
    DeserializeInfo info;
    message->deserialize(err, info);
  }
  return 0;
}

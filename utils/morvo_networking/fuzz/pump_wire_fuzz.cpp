// Feeds bytes to the pump wire parser the way a transport does. The first
// byte chooses the form of the rest: odd, a raw stream of chunks; even, the
// payload of one chunk whose header the harness writes. File attachments are
// received into small in-memory ephemeral files.

#include <cstdint>
#include <cstdio>

#include "fragment_receiver.h"
#include "morvo_networking/asset_file.h"
#include "morvo_networking/buffer.h"
#include "morvo_networking/pump.h"
#include "morvo_networking_private/message_wire.h"

namespace {

using namespace Morvo;
using namespace Morvo::Networking;

constexpr uint64_t kLargestFile = 1 << 20;

AssetFilePool& pool() {
  static AssetFilePool files;
  return files;
}

void receiveIntoMemory(PumpSession*, IncomingFileAttachmentInfo& info, void*) {
  static unsigned counter = 0;
  if (info.fileSize > kLargestFile || info.blockSize > kLargestFile) return;
  char name[32];
  std::snprintf(name, sizeof name, ":fuzz-%u", ++counter);
  Err err;
  uint32_t blockSize = info.blockSize;
  info.file = pool().openEphemeralAssetFile(err, blockSize, info.fileSize, name, 0, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  PumpCallbacks callbacks;
  callbacks.incomingFileAttachmentCb = receiveIntoMemory;
  testing::FragmentReceiver receiver({nullptr, &callbacks, nullptr});
  Buffer stream;
  if (data[0] & 1) {
    stream.append(data + 1, size - 1);
  } else {
    Buffer payload;
    payload.append(data + 1, size - 1);
    Wire::ChunkHeader header;
    header.fill(payload, 1, nullptr, false);
    uint8_t head[Wire::kChunkHeaderMax];
    stream.append(head, static_cast<uint64_t>(header.write(head)));
    stream.appendBuf(payload);
  }
  receiver.receive(stream);
  for (Message* message : receiver.complete) {
    Err err;
    DeserializeInfo info;
    message->deserialize(err, info);
  }
  return 0;
}

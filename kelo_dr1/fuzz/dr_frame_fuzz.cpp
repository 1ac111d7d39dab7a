// Feeds bytes through the DR chopper, parser and message dispatch of a
// network manager, or through the readers of the DR message payloads.
// Input: a mode byte (bit 1: payload readers; else bit 0 clear: a byte
// stream, set: datagrams), a piece size (0: everything at once), then the
// bytes. Replies go to an
// injected send that drops them, so nothing reaches the network.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kelo_dr1/net_chop.h"
#include "kelo_dr1/net_manager.h"
#include "kelo_dr1/render_server.h"
#include "kutils/streams/pmem_stream.h"

namespace {

using namespace KeloDR;

class FuzzOwner : public NMCallback {
 public:
  int onAppMessage(NetAppMessage& message) override {
    // Touch every byte handed over, so that a wrong length shows.
    const auto* bytes = static_cast<const uint8_t*>(message.data);
    uint8_t sum = 0;
    for (int64_t i = 0; i < message.dataLength && bytes != nullptr; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return sum == 0xFF ? 1 : 0;
  }
  PStream* createStream(uint32_t kind, const void* data, uint32_t length) override {
    if (kind % 3 == 0) return nullptr;
    auto* stream = new PMemStream(4096);
    stream->Open();
    if (length > 0) stream->WriteBuffer(data, static_cast<int32_t>(length));
    const uint8_t filler[700] = {};
    stream->WriteBuffer(filler, static_cast<int32_t>(kind % sizeof filler));
    stream->Close();
    return stream;
  }
  void onStreamDone(const NetStreamInfo&, PStream* stream, int) override { delete stream; }
};

// Every reader of what a peer sends inside DR messages.
void readPayloads(const uint8_t* data, size_t size) {
  std::string first;
  std::string second;
  uint32_t value = 0;
  std::vector<uint8_t> hash;
  if (parseAssetRequest(data, size, first, second) && first.size() + second.size() + 14 > size) std::abort();
  if (parseHashRequest(data, size, value, first) && first.size() + 13 > size) std::abort();
  if (parseHashReply(data, size, value, hash) && hash.size() + 12 > size) std::abort();
  if (payloadText(data, static_cast<int32_t>(std::min<size_t>(size, INT32_MAX))).size() > size) std::abort();
  (void)changesEndIndex(data, size);
  (void)sceneRequestVersion(data, size);
}

FuzzOwner gOwner;
KLNetMan* gManager = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Replies go to the broadcast pseudo-peer; its socket stays on loopback
  // and its datagrams are dropped before they are sent.
  setenv("KELO_DR_SUBNET", "127.255.255.255", 1);
  gManager = new KLNetMan;
  gManager->InitNM(&gOwner, 0, 0, 0, 9);
  gManager->setDatagramSender(
      [](int, const uint8_t*, size_t length, const sockaddr_in&) { return static_cast<ssize_t>(length); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if ((data[0] & 2) != 0) {
    readPayloads(data + 2, size - 2);
    return 0;
  }
  const bool datagrams = (data[0] & 1) != 0;
  const size_t piece = data[1];
  data += 2;
  size -= 2;

  PParser* parser = gManager->createParser();
  PChop* chop = parser->createChop();
  const NetAddress sender;
  for (size_t at = 0; at < size;) {
    const size_t length = piece == 0 ? size - at : std::min(piece, size - at);
    if (datagrams) {
      chop->feedDatagram(data + at, length, kBroadcastPeer, &sender);
    } else if (chop->feed(data + at, length, kBroadcastPeer, nullptr) == PChop::kFeedFatal) {
      break;
    }
    at += length;
  }
  if (!datagrams) chop->feed(nullptr, 0, kBroadcastPeer, nullptr);
  parser->deleteChop(chop);
  decRefCount(parser);
  gManager->AbortAllStreams();
  return 0;
}

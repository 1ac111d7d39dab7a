// Feeds bytes as a peer's frames to a render server or a render client, so
// that its protocol handlers see them: the chopper and parser of the
// manager, its message dispatch, the DR thread's queue and the handlers, run
// on this thread. The peer is a connection whose far end is closed, so every
// reply fails at once and nothing waits for an answer; broadcasts go to an
// injected send that drops them. No byte reaches the network.
// Input: a mode byte (bit 0: the client, else the server; bit 1: the bytes
// are datagrams of the discovery listener), a piece size (0: everything at
// once), then the bytes.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "kelo/dr1_api.h"
#include "kelo_dr1/net_chop.h"
#include "kelo_dr1/render_client.h"
#include "kelo_dr1/render_server.h"
#include "kutils/streams/pmem_stream.h"

namespace {

using namespace KeloDR;

// Reads every byte of a stream it is handed, so that a wrong size shows.
void readThrough(PStream* stream) {
  if (stream == nullptr) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(stream->GetSize(), 0)));
  if (!stream->IsOpen()) stream->Open();
  stream->Seek(0);
  int32_t read = 0;
  if (!bytes.empty()) stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()), read);
  if (read < 0 || static_cast<size_t>(read) > bytes.size()) std::abort();
}

// A server's scene sink goes to `finishScene`, which frees it; a client's
// scene source comes back through `sceneStreamDone`.
class FuzzScene : public KUtils::DRSceneInterface {
 public:
  explicit FuzzScene(bool server) : server_(server) {}
  uint32_t minSequenceParamSize() const override { return 4; }
  uint32_t minFrameParamSize() const override { return 8; }
  void* parseFrameParams(const void* data, uint32_t length) override {
    if (length < 8) return nullptr;
    frame_ = static_cast<const uint8_t*>(data)[4];
    return &frame_;
  }
  PStream* sceneStream(const void*, uint32_t) override {
    auto* stream = new PMemStream(4096);
    stream->Open();
    const char text[] = "a scene";
    stream->WriteBuffer(text, sizeof text);
    stream->Close();
    return stream;
  }
  void sceneStreamDone(PStream* stream) override {
    if (!server_) delete stream;
  }
  void finishScene(PStream* stream, bool) override {
    readThrough(stream);
    delete stream;
  }

 private:
  int frame_ = 0;
  bool server_;
};

// A renderer that has no data to give and renders nothing.
class FuzzRenderer : public KUtils::KeloRenderer {
 public:
  int getRenderData(const void*, const void*, uint32_t, void**, uint32_t*) override { return 1; }
};

// One endpoint with its closed-off peer connection. The chopper lives
// across runs (each run leaves it empty): a fresh one per run would spend
// most of the time allocating its buffer.
template <class Endpoint>
struct Target {
  Endpoint* endpoint = nullptr;
  uint64_t peer = 0;
  PParser* parser = nullptr;
  PChop* chop = nullptr;

  void start() {
    DRTimings timings;
    timings.replyMs = 1;
    endpoint->setDRTimings(timings);
    endpoint->InitNM(endpoint->callback(), 0, 0, 0, 9);
    endpoint->setDatagramSender(
        [](int, const uint8_t*, size_t length, const sockaddr_in&) { return static_cast<ssize_t>(length); });
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
    ::close(ends[1]);
    NetAddress address;
    address.octets[0] = 127;
    address.octets[3] = 2;
    peer = endpoint->adoptConnection(ends[0], address);
    if (peer == 0) std::abort();
    parser = endpoint->createParser();
    chop = parser->createChop();
  }

  void run(const uint8_t* data, size_t size, size_t piece, bool datagrams) {
    const NetAddress sender;
    for (size_t at = 0; at < size;) {
      const size_t length = piece == 0 ? size - at : std::min(piece, size - at);
      if (datagrams) {
        chop->feedDatagram(data + at, length, kBroadcastPeer, &sender);
      } else if (chop->feed(data + at, length, peer, nullptr) == PChop::kFeedFatal) {
        break;
      }
      endpoint->handleQueued();
      at += length;
    }
    if (!datagrams) chop->feed(nullptr, 0, peer, nullptr);
    endpoint->handleQueued();
    if (chop->buffered() != 0) {
      // A stream the chopper gave up on keeps its bytes: the connection would
      // close, so the next run starts on a fresh chopper.
      parser->deleteChop(chop);
      chop = parser->createChop();
    }
    endpoint->AbortAllStreams();
    endpoint->handleQueued();
  }
};

FuzzScene gServerScene(true);
FuzzScene gClientScene(false);
FuzzRenderer gServerRenderer;
FuzzRenderer gClientRenderer;
Target<RenderServer> gServer;
Target<RenderClient> gClient;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KELO_DR_SUBNET", "127.255.255.255", 1);
  gServer.endpoint = new RenderServer;
  gServer.endpoint->configure(&gServerRenderer, &gServerScene, 0, nullptr);
  gServer.start();
  gClient.endpoint = new RenderClient(&gClientRenderer);
  gClient.endpoint->configure(&gClientScene, 0, nullptr, nullptr);
  gClient.start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool client = (data[0] & 1) != 0;
  const bool datagrams = (data[0] & 2) != 0;
  const size_t piece = data[1];
  if (client) {
    gClient.run(data + 2, size - 2, piece, datagrams);
  } else {
    gServer.run(data + 2, size - 2, piece, datagrams);
  }
  return 0;
}

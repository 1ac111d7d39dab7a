#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "test_support.h"

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

// A requester (client) and a responder (server) on one connection.
struct Pair {
  Pair() {
    port = server.listen();
    toServer = client.connect(port);
    EXPECT_TRUE(eventually([&] { return server.manager.GetPeerCount() == 1; }));
    toClient = server.manager.GetPeerInfo(0).peerId;
  }
  Node server;
  Node client;
  int port = 0;
  uint64_t toServer = 0;
  uint64_t toClient = 0;
};

// The source size is the request data's first word.
PStream* sourceOfRequestedSize(uint32_t, const Bytes& request) {
  return request.size() >= 4 ? makeSource(readU32(request.data())) : nullptr;
}

TEST(NetStream, SizesAndChunkCounts) {
  struct Case {
    uint32_t size;
    int chunks;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {1000000, 1}, {1000001, 2}, {2500000, 3}};
  Pair pair;
  pair.server.recorder.makeStream = sourceOfRequestedSize;
  int chunksBefore = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    uint8_t request[4];
    writeU32(request, c.size);
    ASSERT_EQ(pair.client.manager.SendStream(pair.toServer, 100 + static_cast<uint32_t>(i), 4, request, 4,
                                             new PMemStream(1 << 16)),
              0);
    ASSERT_TRUE(pair.client.recorder.waitFor([&] { return pair.client.recorder.streams.size() == i + 1; }));
    ASSERT_TRUE(pair.server.recorder.waitFor([&] { return pair.server.recorder.streams.size() == i + 1; }));
    const FinishedStream& sink = pair.client.recorder.streams[i];
    EXPECT_EQ(sink.failed, 0) << c.size;
    EXPECT_EQ(sink.info.streamId, 100 + i);
    EXPECT_EQ(sink.info.kind, 4u);
    EXPECT_EQ(sink.info.peerId, pair.toServer);
    EXPECT_EQ(sink.content, pattern(c.size)) << c.size;
    const FinishedStream& source = pair.server.recorder.streams[i];
    EXPECT_EQ(source.failed, 0);
    EXPECT_TRUE(source.hadStream);
    EXPECT_EQ(source.info.peerId, pair.toClient);
    const int chunks = pair.client.manager.count(kMsgStreamChunk);
    EXPECT_EQ(chunks - chunksBefore, c.chunks) << c.size;
    chunksBefore = chunks;
    EXPECT_EQ(pair.client.manager.count(kMsgStreamComplete), static_cast<int>(i + 1));
  }
  // The request data reached the responder's owner as sent.
  ASSERT_EQ(pair.server.recorder.requests.size(), std::size(cases));
  EXPECT_EQ(readU32(pair.server.recorder.requests[3].data()), 1000001u);
  EXPECT_EQ(pair.server.manager.count(kMsgStreamNext), 1 + 1 + 2 + 3);
}

TEST(NetStream, RefusedSourcesFail) {
  // No source answers "failed" whatever the kind, and no chunk is sent.
  Pair pair;
  const uint32_t kinds[] = {StreamDescriptor::kSceneKind, 4, 0};
  for (size_t i = 0; i < std::size(kinds); ++i) {
    ASSERT_EQ(pair.client.manager.SendStream(pair.toServer, 7, kinds[i], nullptr, 0, new PMemStream(64)), 0);
    ASSERT_TRUE(pair.client.recorder.waitFor([&] { return pair.client.recorder.streams.size() == i + 1; }));
    EXPECT_EQ(pair.client.recorder.streams[i].failed, 1) << kinds[i];
    EXPECT_TRUE(pair.client.recorder.streams[i].hadStream);
    EXPECT_EQ(pair.client.recorder.streams[i].info.kind, kinds[i]);
  }
  EXPECT_EQ(pair.client.manager.count(kMsgStreamFailed), 3);
  EXPECT_EQ(pair.client.manager.count(kMsgStreamChunk), 0);
  ASSERT_TRUE(pair.server.recorder.waitFor([&] { return pair.server.recorder.streams.size() == 3; }));
  for (const FinishedStream& done : pair.server.recorder.streams) {
    EXPECT_FALSE(done.hadStream);
    EXPECT_EQ(done.failed, 1);
  }
}

// A transfer's end names its stream's kind, which a peer may forge; the sink
// goes back to its owner as what was asked for, since the owner frees it by
// kind (a scene sink reported as another kind was never freed).
TEST(NetStream, AnEndNamingAnotherKindReturnsTheSinkAsTheRequestedKind) {
  Pair pair;
  // The server answers only once the forged end is on its way.
  std::promise<void> forged;
  const std::shared_future<void> sent = forged.get_future().share();
  pair.server.recorder.makeStream = [sent](uint32_t, const Bytes&) -> PStream* {
    sent.wait_for(std::chrono::seconds(5));
    return nullptr;
  };
  ASSERT_EQ(pair.client.manager.SendStream(pair.toServer, 7, StreamDescriptor::kSceneKind, nullptr, 0,
                                           new PMemStream(64)),
            0);
  StreamDescriptor end;
  end.streamId = 7;
  end.kind = 32;
  end.requesterSlot = 0;
  uint8_t payload[StreamDescriptor::kSize];
  end.write(payload);
  ASSERT_EQ(pair.server.manager.SendNetMessage(pair.toClient, kMsgStreamComplete, 0, payload, sizeof payload), 0);
  forged.set_value();
  ASSERT_TRUE(pair.client.recorder.waitFor([&] { return pair.client.recorder.streams.size() == 1; }));
  const FinishedStream& sink = pair.client.recorder.streams[0];
  EXPECT_TRUE(sink.hadStream);
  EXPECT_EQ(sink.info.kind, StreamDescriptor::kSceneKind);
  EXPECT_EQ(sink.info.streamId, 7u);
  // The server's own end finds the slot gone and is not reported again.
  ASSERT_TRUE(eventually([&] { return pair.client.manager.count(kMsgStreamFailed) == 1; }));
  EXPECT_EQ(pair.client.recorder.streams.size(), 1u);
}

TEST(NetStream, RequesterChecks) {
  Pair pair;
  // Unknown peers and refused sinks.
  // Refused before a slot was taken, the sink stays the caller's.
  PMemStream kept(64);
  EXPECT_EQ(pair.client.manager.SendStream(0x5555, 1, 4, nullptr, 0, &kept), -1);
  EXPECT_EQ(pair.client.manager.SendStream(pair.toServer, 1, 4, nullptr, 0, nullptr), -1);
  // The sink may come from the owner.
  pair.client.recorder.makeStream = [](uint32_t, const Bytes&) { return new PMemStream(64); };
  pair.server.recorder.makeStream = [](uint32_t, const Bytes&) { return makeSource(5); };
  EXPECT_EQ(pair.client.manager.SendStream(pair.toServer, 1, 4, nullptr, 0, nullptr), 0);
  ASSERT_TRUE(pair.client.recorder.waitFor([&] { return pair.client.recorder.streams.size() == 1; }));
  EXPECT_EQ(pair.client.recorder.streams[0].content, pattern(5));
}

TEST(NetStream, ConcurrentTransfersUseTheirOwnSlots) {
  Pair pair;
  pair.server.recorder.makeStream = sourceOfRequestedSize;
  const uint32_t sizes[] = {1500000, 2100000, 300};
  for (uint32_t i = 0; i < 3; ++i) {
    uint8_t request[4];
    writeU32(request, sizes[i]);
    ASSERT_EQ(pair.client.manager.SendStream(pair.toServer, i, 4, request, 4, new PMemStream(1 << 16)), 0);
  }
  ASSERT_TRUE(pair.client.recorder.waitFor([&] { return pair.client.recorder.streams.size() == 3; }));
  for (const FinishedStream& done : pair.client.recorder.streams) {
    EXPECT_EQ(done.failed, 0);
    EXPECT_EQ(done.content, pattern(sizes[done.info.streamId])) << done.info.streamId;
  }
}

// A sink that holds its first write until released, so that a transfer can
// be cut while it runs.
class HeldSink : public PMemStream {
 public:
  HeldSink() : PMemStream(1 << 16) {}
  KUtils::ErrorCode Write(const void* data, int32_t size, int32_t& written) override {
    entered = true;
    while (!released) std::this_thread::yield();
    return PMemStream::Write(data, size, written);
  }
  std::atomic<bool> entered{false};
  std::atomic<bool> released{false};
};

// A cut connection ends the transfer as failed on both sides, also when the
// requester removed its peer record first.
void cutMidway(bool removePeerFirst) {
  Pair pair;
  pair.server.recorder.makeStream = [](uint32_t, const Bytes&) { return makeSource(5000000); };
  auto* sink = new HeldSink;
  ASSERT_EQ(pair.client.manager.SendStream(pair.toServer, 9, 4, nullptr, 0, sink), 0);
  ASSERT_TRUE(eventually([&] { return sink->entered.load(); }));
  if (removePeerFirst) {
    pair.client.manager.DisconnectPeer(pair.toServer);
  } else {
    pair.client.manager.CloseConnection(pair.toServer);
  }
  sink->released = true;
  ASSERT_TRUE(pair.client.recorder.waitFor([&] { return pair.client.recorder.streams.size() == 1; }));
  EXPECT_EQ(pair.client.recorder.streams[0].failed, 1);
  EXPECT_LT(pair.client.recorder.streams[0].content.size(), 5000000u);
  ASSERT_TRUE(pair.server.recorder.waitFor([&] { return pair.server.recorder.streams.size() == 1; }));
  EXPECT_EQ(pair.server.recorder.streams[0].failed, 1);
}

TEST(NetStream, CutConnectionFailsBothSides) { cutMidway(false); }

TEST(NetStream, DisconnectedPeerStillClosesItsTransfers) { cutMidway(true); }

// A filled source whose reads after the first wait until released, so its
// transfer cannot end before the test lets it.
class HeldSource : public PMemStream {
 public:
  explicit HeldSource(size_t size) : PMemStream(1 << 20) {
    const Bytes bytes = pattern(size);
    Open();
    WriteBuffer(bytes.data(), static_cast<int32_t>(size));
    Close();
  }
  KUtils::ErrorCode Read(void* buffer, int32_t size, int32_t& read) override {
    if (reads++ > 0) {
      while (!released) std::this_thread::yield();
    }
    return PMemStream::Read(buffer, size, read);
  }
  std::atomic<int> reads{0};
  std::atomic<bool> released{false};
};

TEST(NetStream, AbortAllStreamsClosesEverySlot) {
  Pair pair;
  EXPECT_EQ(pair.client.manager.AbortAllStreams(), 0);
  EXPECT_TRUE(pair.client.recorder.streams.empty());
  // The server's side is still sending when the connection closes.
  std::atomic<HeldSource*> serving{nullptr};
  pair.server.recorder.makeStream = [&serving](uint32_t, const Bytes&) {
    auto* source = new HeldSource(4000000);
    serving = source;
    return source;
  };
  auto* held = new HeldSink;
  ASSERT_EQ(pair.client.manager.SendStream(pair.toServer, 3, 4, nullptr, 0, held), 0);
  ASSERT_TRUE(eventually([&] { return held->entered.load(); }));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    held->released = true;
  });
  // Waits for the receive thread to leave the stream-table lock.
  EXPECT_EQ(pair.client.manager.AbortAllStreams(), 0);
  release.join();
  ASSERT_TRUE(pair.client.recorder.waitFor([&] { return pair.client.recorder.streams.size() == 1; }));
  EXPECT_EQ(pair.client.recorder.streams[0].failed, 1);
  // The responder's slot goes with the connection.
  pair.client.manager.CloseConnection(pair.toServer);
  ASSERT_TRUE(eventually([&] { return serving.load() != nullptr; }));
  serving.load()->released = true;
  ASSERT_TRUE(pair.server.recorder.waitFor([&] { return pair.server.recorder.streams.size() == 1; }));
  EXPECT_EQ(pair.server.recorder.streams[0].failed, 1);
}

}  // namespace

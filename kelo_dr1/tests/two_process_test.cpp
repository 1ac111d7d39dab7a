// A second process talks to this one: messages and a stream over TCP, a
// 3,000,000-byte frame through shared memory, and then it is killed.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "kelo_dr1/md5.h"
#include "test_support.h"

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

// The child sends the first three in this order; the parent answers the big frame with
// kAcknowledge.
enum TestMessage : uint32_t {
  kHello = 1,
  kStreamChecked = 2,
  kBigFrame = 3,
  kAcknowledge = 4,
};

// Long enough for the i >> 16 term of pattern() to reach 35; without that term the bytes would
// repeat every 256, and swapped 64 KiB blocks would go unnoticed.
constexpr uint32_t kStreamSize = 2345678;
constexpr size_t kBigData = 3000000 - 64;

// The child: connects to both ports, checks what it is sent, reports, and is
// killed once the parent acknowledged the big frame.
int runChild(int tcpPort, int sharedPort) {
  Node node;
  IPCSettings settings;
  settings.enabled = true;
  // Only this port is listed, so the check below expects shared memory on one connection and plain
  // TCP on the other.
  settings.ports = {sharedPort};
  node.manager.setIPCSettings(settings);
  node.manager.setLimits(kUnlimitedPayload);
  const uint64_t tcp = node.connect(tcpPort);
  const uint64_t shared = node.connect(sharedPort);
  // connect() leaves the peer id 0 on failure. Each step from here returns its own code, 10 to 17,
  // which the parent prints if the exchange stalls.
  if (tcp == 0 || shared == 0 || node.manager.usesSharedMemory(tcp) || !node.manager.usesSharedMemory(shared)) {
    return 10;
  }
  const Bytes hello = {'h', 'e', 'l', 'l', 'o'};
  if (node.manager.SendMessage(tcp, 9, kHello, 1, 2, 3, hello.data(), 5) != 0) return 11;

  // The stream passed here starts empty; the content is expected from the source that the parent's
  // makeStream builds with the same size and seed.
  if (node.manager.SendStream(tcp, 5, 4, nullptr, 0, new PMemStream(1 << 20)) != 0) return 12;
  if (!node.recorder.waitFor([&] { return node.recorder.streams.size() == 1; })) return 13;
  const FinishedStream& stream = node.recorder.streams[0];
  uint8_t digest[16];
  computeMD5(stream.content.data(), stream.content.size(), digest);
  const uint32_t ok = stream.failed == 0 && stream.content == pattern(kStreamSize, 5) ? 1 : 0;
  if (node.manager.SendMessage(tcp, 9, kStreamChecked, ok, 0, 0, digest, 16) != 0) return 14;

  const Bytes big = pattern(kBigData, 9);
  if (node.manager.SendMessage(shared, 9, kBigFrame, 0, 0, 0, big.data(), static_cast<uint32_t>(big.size())) != 0) {
    return 15;
  }
  // The condition runs with the recorder's lock held, so it reads messages directly;
  // messageCount() would lock the same mutex again.
  if (!node.recorder.waitFor(
          [&] {
            for (const ReceivedMessage& m : node.recorder.messages) {
              if (m.header.messageId == kAcknowledge) return true;
            }
            return false;
          })) {
    return 16;
  }
  // No destructor runs, so DoneNM() is never called and the parent has to notice the loss by
  // itself.
  raise(SIGKILL);
  return 17;
}

// Takes no lock, which lets waitFor conditions call it. The pointer is valid only until messages
// grows.
const ReceivedMessage* findMessage(Recorder& recorder, uint32_t id) {
  for (const ReceivedMessage& m : recorder.messages) {
    if (m.header.messageId == id) return &m;
  }
  return nullptr;
}

TEST(TwoProcesses, ExchangeThenPeerKilled) {
  Node server;
  server.manager.setLimits(kUnlimitedPayload);
  IPCSettings settings;
  settings.enabled = true;
  const int tcpPort = server.listen();
  const int sharedPort = server.listen();
  ASSERT_GT(tcpPort, 0);
  ASSERT_GT(sharedPort, 0);
  // The system chooses the port in listen(), so the settings can only be filled in afterwards, but
  // before the child connects.
  settings.ports = {sharedPort};
  server.manager.setIPCSettings(settings);
  server.recorder.makeStream = [](uint32_t, const Bytes&) { return makeSource(kStreamSize, 5); };

  std::atomic<int> childResult{-2};
  // runInChild returns the exit code only once the child has ended, so it gets a thread of its
  // own; -2 means no result yet.
  std::thread child([&] { childResult = runInChild([&] { return runChild(tcpPort, sharedPort); }); });

  Recorder& recorder = server.recorder;
  // The two messages travel on different connections, so neither implies the other. kHello needs
  // no wait: it precedes kStreamChecked on the same connection.
  const bool exchanged = recorder.waitFor(
      [&] { return findMessage(recorder, kBigFrame) != nullptr && findMessage(recorder, kStreamChecked) != nullptr; },
      2 * kPatienceMs);  // the child's own waits come first
  if (!exchanged) {
    // The join makes childResult final, and destroying a joinable std::thread would terminate the
    // test program.
    child.join();
    FAIL() << "child ended with " << childResult.load();
  }
  ASSERT_EQ(server.manager.GetPeerCount(), 2);
  const ReceivedMessage* hello = findMessage(recorder, kHello);
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(hello->data, (Bytes{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(hello->header.param3, 3u);

  const ReceivedMessage* checked = findMessage(recorder, kStreamChecked);
  // param1 is the child's own verdict; the digest below is checked against one computed here.
  EXPECT_EQ(checked->header.param1, 1u);
  const Bytes expected = pattern(kStreamSize, 5);
  uint8_t digest[16];
  computeMD5(expected.data(), expected.size(), digest);
  EXPECT_EQ(checked->data, Bytes(digest, digest + 16));

  const ReceivedMessage* big = findMessage(recorder, kBigFrame);
  const uint64_t sharedPeer = big->header.peerId;
  EXPECT_TRUE(server.manager.usesSharedMemory(sharedPeer));
  EXPECT_FALSE(server.manager.usesSharedMemory(hello->header.peerId));
  EXPECT_EQ(big->data, pattern(kBigData, 9));
  ASSERT_EQ(server.recorder.streams.size(), 1u);
  EXPECT_EQ(server.recorder.streams[0].failed, 0);

  // Acknowledged, the child kills itself; both its connections end here.
  ASSERT_EQ(server.manager.SendMessage(sharedPeer, 0, kAcknowledge, 0, 0), 0);
  child.join();
  // Distinct from the initial -2 and from the codes 10 to 17 of a child that returned.
  EXPECT_EQ(childResult.load(), -1) << "the child did not die by its signal";
  EXPECT_TRUE(eventually([&] { return server.manager.GetPeerCount() == 0; }));
  EXPECT_TRUE(eventually([&] { return server.manager.connectionCount() == 0; }));
}

}  // namespace

/*
 * Drives network managers from several threads at once and checks what is left afterwards:
 * messages received, datagrams handed to a stubbed sender, peers still registered. Worker threads
 * share state with the test body only through atomics and the managers under test. Background
 * loops run until a flag changes, so the flag has to be set before the thread is joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "test_support.h"

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

TEST(NetManagerConcurrency, SendersWhilePeersComeAndGo) {
  Node server;
  const int port = server.listen();
  constexpr int kClients = 3;
  constexpr int kSenders = 3;
  constexpr int kMessages = 30;
  Node clients[kClients];
  for (Node& client : clients) ASSERT_NE(client.connect(port), 0u);
  ASSERT_TRUE(eventually([&] { return server.manager.GetPeerCount() == kClients; }));

  std::atomic<bool> sending{true};
  Node visitor;
  std::thread churn([&] {
    while (sending) {
      const uint64_t peer = visitor.connect(port);
      // A failed connect yields 0 and leaves nothing to disconnect.
      if (peer != 0) visitor.manager.DisconnectPeer(peer);
    }
  });
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      // The sender's number seeds the payload, so the receiver can rebuild the expected bytes from
      // the session id alone.
      const Bytes data = pattern(3000, static_cast<uint8_t>(s));
      for (int i = 0; i < kMessages; ++i) {
        // Every stable client gets it; a visitor leaving meanwhile may fail.
        server.manager.SendMessage(kAllPeers, static_cast<uint32_t>(s), static_cast<uint32_t>(i), 0, 0, 0,
                                   data.data(), 3000);
      }
    });
  }
  // Senders are joined first so that visitors keep coming and going for the whole run; clearing
  // the flag then lets the churn loop end.
  for (std::thread& sender : senders) sender.join();
  sending = false;
  churn.join();

  for (Node& client : clients) {
    ASSERT_TRUE(client.recorder.waitFor([&] { return client.recorder.messages.size() == kSenders * kMessages; }))
        << client.recorder.messageCount();
    // Holds the id due next from each sender. Messages of different senders may interleave, but
    // those of one sender must arrive as 0, 1, 2 up to 29.
    int next[kSenders] = {};
    for (const ReceivedMessage& message : client.recorder.messages) {
      const uint32_t sender = message.header.sessionId;
      ASSERT_LT(sender, static_cast<uint32_t>(kSenders));
      EXPECT_EQ(message.header.messageId, static_cast<uint32_t>(next[sender]++));
      EXPECT_EQ(message.data, pattern(3000, static_cast<uint8_t>(sender)));
    }
  }
  // The visitor's last connection may still be counted for a moment, so the count is polled until
  // only the stable clients remain.
  EXPECT_TRUE(eventually([&] { return server.manager.GetPeerCount() == kClients; }));
}

}  // namespace

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

TEST(NetManagerConcurrency, BroadcastsFromManyThreadsShareOneSocket) {
  Node sender(40002);
  std::atomic<int> sent{0};
  std::atomic<int> socket{-1};
  std::atomic<bool> oneSocket{true};
  sender.manager.setDatagramSender([&](int descriptor, const uint8_t*, size_t length, const sockaddr_in&) {
    int expected = -1;
    // The first call swaps -1 for its descriptor. Later exchanges fail and load the stored value
    // into expected: with 7 stored, another 7 passes, while an 8 clears the flag.
    if (!socket.compare_exchange_strong(expected, descriptor) && expected != descriptor) oneSocket = false;
    ++sent;
    return static_cast<ssize_t>(length);
  });
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Adds one per failed broadcast, not the error code, so the total is a count.
      for (int i = 0; i < 10; ++i) failures += sender.manager.BroadcastMessage(0, 1, 0, 0, 0) != 0 ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(sent.load(), 40);
  EXPECT_TRUE(oneSocket.load());
  EXPECT_EQ(sender.manager.connectionCount(), 1u);
}

}  // namespace

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

TEST(NetManagerConcurrency, ConnectsWhileTheManagerShutsDownFailOrFinish) {
  // A session thread may still open connections while its owner shuts the
  // manager down: the worker pool must not be deleted under it.
  Node server;
  const int port = server.listen();
  ASSERT_NE(port, 0);
  Node client;
  std::atomic<bool> stop{false};
  std::atomic<int> attempts{0};
  std::thread connector([&] {
    while (!stop) {
      client.connect(port);
      ++attempts;
    }
  });
  // Three finished attempts, successful or not, show that the connector is inside its loop before
  // shutdown starts.
  ASSERT_TRUE(eventually([&] { return attempts.load() >= 3; }));
  client.manager.DoneNM();
  // Starts non-zero so that the check below proves a failed Connect writes 0.
  uint64_t peer = 1;
  EXPECT_EQ(client.manager.Connect(kLoopback, port, kStreamSocket, nullptr, &peer, 2000), kNetFailed);
  EXPECT_EQ(peer, 0u);
  stop = true;
  connector.join();
}

}  // namespace

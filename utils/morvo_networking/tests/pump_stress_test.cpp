// Several threads send on one end of an in-process pair while several take
// from the other: every message arrives exactly once, and no barrier is taken
// before every freestanding message sent ahead of it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "morvo_networking/pump.h"
#include "morvo_networking_private/pump_private.h"
#include "pump_test_support.h"
#include "test_message.h"

namespace Morvo::Networking {
namespace {

using testing::SessionPairTest;
using testing::TestMessage;
using testing::textOf;

constexpr int kSenders = 4;
constexpr int kPerSender = 2000;
constexpr int kTotal = kSenders * kPerSender;
constexpr int kBarrierEvery = 37;

using PumpStressConcurrency = SessionPairTest;

// Starts the sender threads: random priorities, every kBarrierEvery-th
// message of each sender a barrier.
std::vector<std::thread> startSenders(PumpSessionRef& client) {
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&client, s] {
      std::mt19937 random(static_cast<unsigned>(s + 1));
      for (int n = 0; n < kPerSender; ++n) {
        SendMessageOptions options;
        options.message = new TestMessage(std::to_string(s) + ":" + std::to_string(n), 1 + random() % 5);
        options.optionFlags = SendMessageOptions::SMO_OwnsMessage;
        options.convID = 0;
        Err err;
        if (n % kBarrierEvery == kBarrierEvery - 1) options.becomeBarrierMessage(err);
        EXPECT_TRUE(client->send(err, options)) << err.getErrMsg();
      }
    });
  }
  return senders;
}

TEST_F(PumpStressConcurrency, EveryMessageArrivesExactlyOnce) {
  std::atomic<int> received{0};
  std::vector<std::string> texts[2];
  std::vector<std::thread> receivers;
  for (std::vector<std::string>& mine : texts) {
    receivers.emplace_back([this, &mine, &received] {
      for (;;) {
        ReceiveMessageOptions options;
        options.inFlags = ReceiveMessageOptions::RMO_Wait;
        Err err;
        EXPECT_TRUE(server->receive(err, options));
        if (!options.message) break;
        mine.push_back(textOf(options.message));
        options.message->destroySelf();
        ++received;
      }
    });
  }
  std::vector<std::thread> senders = startSenders(client);
  for (std::thread& sender : senders) sender.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (received < kTotal && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  client->abort();
  for (std::thread& receiver : receivers) receiver.join();

  std::set<std::string> distinct(texts[0].begin(), texts[0].end());
  distinct.insert(texts[1].begin(), texts[1].end());
  EXPECT_EQ(texts[0].size() + texts[1].size(), static_cast<size_t>(kTotal));
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kTotal));
  EXPECT_EQ(received, kTotal);
}

TEST_F(PumpStressConcurrency, BarriersWaitForEveryEarlierMessage) {
  struct Taken {
    uint32_t sequence;
    bool barrier;
  };
  // Appended while holding the session lock, so the order is the order of takes.
  std::vector<Taken> taken;
  std::vector<std::thread> receivers;
  // A lost message ends the test with a failure instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int r = 0; r < 2; ++r) {
    receivers.emplace_back([this, &taken, deadline] {
      for (;;) {
        void* token = server->replaceCallbackBegin();
        if (taken.size() == static_cast<size_t>(kTotal) || std::chrono::steady_clock::now() > deadline) {
          server->replaceCallbackEnd(token);
          return;
        }
        ReceiveMessageOptions options;
        Err err;
        EXPECT_TRUE(server->receive(err, options));
        if (options.message) {
          taken.push_back({sequenceOf(options.message->id), (options.message->flags & Message::MF_Barrier) != 0});
          options.message->destroySelf();
        }
        server->replaceCallbackEnd(token);
        if (!options.message) std::this_thread::yield();
      }
    });
  }
  std::vector<std::thread> senders = startSenders(client);
  for (std::thread& sender : senders) sender.join();
  for (std::thread& receiver : receivers) receiver.join();

  ASSERT_EQ(taken.size(), static_cast<size_t>(kTotal));
  // One end numbers its freestanding messages 1, 2, 3, ... in sending order.
  std::vector<bool> seen(kTotal + 1, false);
  int barriers = 0;
  for (const Taken& t : taken) {
    ASSERT_TRUE(t.sequence >= 1 && t.sequence <= static_cast<uint32_t>(kTotal));
    EXPECT_FALSE(seen[t.sequence]);
    if (t.barrier) {
      ++barriers;
      for (uint32_t earlier = 1; earlier < t.sequence; ++earlier)
        ASSERT_TRUE(seen[earlier]) << "barrier " << t.sequence << " taken before " << earlier;
    }
    seen[t.sequence] = true;
  }
  EXPECT_EQ(barriers, kSenders * (kPerSender / kBarrierEvery));
}

}  // namespace
}  // namespace Morvo::Networking

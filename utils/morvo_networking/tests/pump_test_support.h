#pragma once
// An in-process session pair for the tests, with callbacks that record what
// the sessions report, and short forms of send and receive.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "morvo_networking/pump.h"
#include "test_message.h"

namespace Morvo::Networking::testing {

// What one end reported through its callbacks.
struct EndRecord {
  std::atomic<int> finiCalls{0};
  std::atomic<uint32_t> finiReason{99};
  std::atomic<int> ultimateFiniCalls{0};
  std::mutex lock;
  std::vector<MessageFullID> notified;
  // Decides whether messageReceivedCb claims a message.
  std::function<bool(Message*)> claim;

  PumpCallbacks callbacks() {
    PumpCallbacks c;
    c.sessionFiniCb = [](PumpSession*, uint32_t reason, void* argument) {
      auto& self = *static_cast<EndRecord*>(argument);
      self.finiReason = reason;
      ++self.finiCalls;
    };
    c.sessionUltimateFiniCb = [](PumpSession*, void* argument) { ++static_cast<EndRecord*>(argument)->ultimateFiniCalls; };
    c.messageReceivedCb = [](PumpSession*, MsgReceivedInfo& info, void* argument) {
      auto& self = *static_cast<EndRecord*>(argument);
      std::lock_guard guard(self.lock);
      self.notified.push_back(info.message->id);
      if (self.claim && self.claim(info.message)) info.claim();
    };
    c.messageFactory = testMessageFactory;
    return c;
  }
};

class SessionPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clientCallbacks = clientRecord.callbacks();
    serverCallbacks = serverRecord.callbacks();
    PumpSession::NewLocalPumpInfo info;
    info.cliToServerCallbacks = &clientCallbacks;
    info.cliToServerArgument = &clientRecord;
    info.srvToClientCallbacks = &serverCallbacks;
    info.srvToClientArgument = &serverRecord;
    Err err;
    ASSERT_TRUE(PumpSession::NewInProcessLocal(err, info, client, server, nullptr));
  }

  void TearDown() override {
    client.reset();
    server.reset();
    EXPECT_EQ(TestMessage::liveCount(), 0);
  }

  // Sends a new message; `prepare` may adjust the options first. Returns the
  // message's ID, 0 when the send failed (its error is in lastError).
  MessageFullID send(PumpSessionRef& from, const std::string& text, uint32_t priority = 3, int32_t convID = 0,
                     const std::function<void(SendMessageOptions&, Message&)>& prepare = {}) {
    auto* message = new TestMessage(text, priority);
    SendMessageOptions options;
    options.message = message;
    options.optionFlags |= SendMessageOptions::SMO_OwnsMessage;
    options.convID = convID;
    lastError = Err();
    if (prepare) prepare(options, *message);
    return from->send(lastError, options) ? options.fullID : 0;
  }

  // The text of the next message (destroyed after), or "<none>".
  std::string receiveText(PumpSessionRef& on, int32_t convID = 0, uint32_t inFlags = 0, uint32_t* outFlags = nullptr) {
    ReceiveMessageOptions options;
    options.convID = convID;
    options.inFlags = inFlags;
    lastError = Err();
    const bool ok = on->receive(lastError, options);
    if (outFlags) *outFlags = options.outFlags;
    if (!ok) return "<error>";
    const std::string text = textOf(options.message);
    if (options.message) options.message->destroySelf();
    return text;
  }

  EndRecord clientRecord, serverRecord;
  PumpCallbacks clientCallbacks, serverCallbacks;
  PumpSessionRef client, server;
  Err lastError;
};

}  // namespace Morvo::Networking::testing

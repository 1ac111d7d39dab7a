/*
 * Checks how a session group gathers the freestanding messages of its members and gives them out
 * through one receive call. The tests send on the client end of an in-process pair, put the server
 * end into a group, and read from the group or, inside a conversation, from the member itself.
 * They also cover which sessions may not join, and how aborting or destroying a group ends its
 * members and frees unread messages. The threaded tests deal with a receiver that is already
 * waiting on a session or on a group.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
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

using PumpGroups = SessionPairTest;
using PumpGroupsConcurrency = SessionPairTest;

std::string groupReceiveText(PumpSessionGroup& group, uint32_t* outFlags = nullptr) {
  ReceiveMessageOptions options;
  Err err;
  EXPECT_TRUE(group.receive(err, options)) << err.getErrMsg();
  if (outFlags) *outFlags = options.outFlags;
  const std::string text = textOf(options.message);
  if (options.message) options.message->destroySelf();
  return text;
}

// Another in-process pair whose ends record nothing.
struct OtherPair {
  OtherPair() {
    PumpSession::NewLocalPumpInfo info;
    info.cliToServerCallbacks = &callbacks;
    info.srvToClientCallbacks = &callbacks;
    Err err;
    EXPECT_TRUE(PumpSession::NewInProcessLocal(err, info, client, server, nullptr));
  }
  // Both ends hold a pointer to these callbacks. Members are destroyed in reverse order, so
  // declaring them first keeps them alive until the two references are gone.
  PumpCallbacks callbacks;
  PumpSessionRef client, server;
};

TEST_F(PumpGroups, AddToGroupRefusesWhatCannotJoin) {
  PumpSessionGroup group, other;
  Err err;
  EXPECT_FALSE(group.addToGroup(err, PumpSessionRef()));
  EXPECT_EQ(err.getCode(), ErrInvalidArgument);
  EXPECT_STREQ(err.getErrMsg(), "Session is null");
  Err err2;
  ASSERT_TRUE(group.addToGroup(err2, server));
  EXPECT_FALSE(group.addToGroup(err2, server));
  EXPECT_EQ(err2.getCode(), ErrOnlyOnce);
  EXPECT_STREQ(err2.getErrMsg(), "Session already belongs to a group");
  Err err3;
  EXPECT_FALSE(other.addToGroup(err3, server));
  EXPECT_STREQ(err3.getErrMsg(), "Session already belongs to a group");

  OtherPair aborted;
  // Aborting one end ends the other as well, so the server end is refused although it was not
  // aborted itself.
  aborted.client->abort();
  Err err4;
  EXPECT_FALSE(group.addToGroup(err4, aborted.server));
  EXPECT_STREQ(err4.getErrMsg(), "Session being aborted, cannot assign to group");

  // Once a session is a member, its own receive refuses freestanding messages and points to the
  // group.
  EXPECT_EQ(receiveText(server), "<error>");
  EXPECT_EQ(lastError.getCode(), ErrOnlyOnce);
  EXPECT_STREQ(lastError.getErrMsg(), "Can only receive free messages via owner PumpSessionGroup");
  ReceiveMessageOptions inConversation;
  // The group gives out freestanding messages; a receive that names a conversation belongs to the
  // member session.
  inConversation.convID = 5;
  Err err5;
  EXPECT_FALSE(group.receive(err5, inConversation));
  EXPECT_EQ(err5.getCode(), ErrInvalidArgument);
}

TEST_F(PumpGroups, FreeMessagesGatherInTheGroup) {
  send(client, "queued low", 1);
  send(client, "queued high", 5);
  PumpSessionGroup group;
  std::vector<std::pair<std::string, int32_t>> arrived;
  PumpGroupCallbacks callbacks;
  callbacks.messageArrived = [](PumpSessionGroup*, Message* message, void* argument, int32_t* listIndex) {
    static_cast<std::vector<std::pair<std::string, int32_t>>*>(argument)->emplace_back(textOf(message), *listIndex);
  };
  group.setCallbacks(&callbacks, &arrived);
  Err err;
  // The callbacks are set before the session joins, so the empty list afterwards shows that
  // messages already queued move over without a messageArrived call.
  ASSERT_TRUE(group.addToGroup(err, server));
  EXPECT_TRUE(arrived.empty());
  send(client, "later", 3);
  ASSERT_EQ(arrived.size(), 1u);
  // A message of priority 3 is reported with list index 2, one below its priority.
  EXPECT_EQ(arrived[0], std::make_pair(std::string("later"), 2));
  // The order follows priority (5, 3, 1), not arrival, and mixes messages queued before and after
  // joining.
  EXPECT_EQ(groupReceiveText(group), "queued high");
  EXPECT_EQ(groupReceiveText(group), "later");
  EXPECT_EQ(groupReceiveText(group), "queued low");
  EXPECT_EQ(groupReceiveText(group), "<none>");

  // A conversation opened through the group goes on with the member itself.
  const auto conversation = static_cast<int32_t>(send(client, "start", 3, ConvID_Start));
  send(client, "follow-up", 3, conversation);
  EXPECT_EQ(groupReceiveText(group), "start");
  EXPECT_EQ(receiveText(server, conversation), "follow-up");

  const MessageFullID cancelled = send(client, "cancelled");
  EXPECT_TRUE(client->cancelFreestandingMessage(err, cancelled));
  EXPECT_EQ(groupReceiveText(group), "<none>");
}

TEST_F(PumpGroups, BarrierInTheGroupWaitsForEarlierMessages) {
  PumpSessionGroup group;
  Err err;
  ASSERT_TRUE(group.addToGroup(err, server));
  send(client, "low", 1);
  // By priority alone the barrier (5) would overtake "low" (1). As a barrier it has to wait until
  // the earlier message was received.
  send(client, "barrier", 5, 0, [](SendMessageOptions& options, Message&) {
    Err e;
    options.becomeBarrierMessage(e);
  });
  EXPECT_EQ(groupReceiveText(group), "low");
  EXPECT_EQ(groupReceiveText(group), "barrier");
}

TEST_F(PumpGroups, AbortAllEndsEveryMember) {
  // Declared before the group, so the group is destroyed first, while its member still exists.
  OtherPair second;
  PumpSessionGroup group;
  Err err;
  ASSERT_TRUE(group.addToGroup(err, server));
  ASSERT_TRUE(group.addToGroup(err, second.server));
  send(client, "unread");
  group.abortAll();
  EXPECT_TRUE(server->isInAbortState());
  EXPECT_TRUE(second.server->isInAbortState());
  EXPECT_TRUE(client->isInAbortState());
  EXPECT_TRUE(second.client->isInAbortState());
  EXPECT_EQ(serverRecord.finiCalls, 1);
  uint32_t out = 0;
  // Receiving from a group whose sessions are over still succeeds; the flag tells the end, and the
  // unread message was dropped.
  EXPECT_EQ(groupReceiveText(group, &out), "<none>");
  EXPECT_EQ(out, ReceiveMessageOptions::RMO_SessionOver);
  EXPECT_EQ(TestMessage::liveCount(), 0);
  Err err2;
  // The client end was not a member, but it was aborted together with the server end.
  EXPECT_FALSE(group.addToGroup(err2, client));
  EXPECT_STREQ(err2.getErrMsg(), "Session being aborted, cannot assign to group");
}

TEST_F(PumpGroups, DestroyingTheGroupAbortsItsMembers) {
  {
    PumpSessionGroup group;
    Err err;
    ASSERT_TRUE(group.addToGroup(err, server));
    send(client, "dropped with the group");
  }
  EXPECT_TRUE(server->isInAbortState());
  EXPECT_EQ(serverRecord.finiCalls, 1);
  EXPECT_EQ(TestMessage::liveCount(), 0);
}

TEST_F(PumpGroupsConcurrency, WaitingFreeReceiverKeepsTheSessionOut) {
  ReceiveMessageOptions options;
  options.inFlags = ReceiveMessageOptions::RMO_Wait;
  Err receiveErr;
  std::thread receiver([&] { server->receive(receiveErr, options); });
  // Tells whether the receiver thread is blocked inside the session yet. The look at m_blocked
  // stands between replaceCallbackBegin and replaceCallbackEnd, and the token of the first has to
  // be given back to the second.
  auto waiting = [&] {
    void* token = server->replaceCallbackBegin();
    const bool blocked = !PumpSessionImpl::of(server.get())->m_blocked.empty();
    server->replaceCallbackEnd(token);
    return blocked;
  };
  while (!waiting()) std::this_thread::yield();
  PumpSessionGroup group;
  Err err;
  EXPECT_FALSE(group.addToGroup(err, server));
  EXPECT_EQ(err.getCode(), ErrOnlyOnce);
  EXPECT_STREQ(err.getErrMsg(), "No blocked receiver threads are allowed when assigning session to group");
  // The abort wakes the blocked receiver; without it the join would not return. `options` is read
  // after the join, when the other thread no longer writes to it.
  server->abort();
  receiver.join();
  EXPECT_EQ(options.outFlags, ReceiveMessageOptions::RMO_SessionOver);
  Err err2;
  EXPECT_FALSE(group.addToGroup(err2, server));
  EXPECT_STREQ(err2.getErrMsg(), "Session being aborted, cannot assign to group");
}

TEST_F(PumpGroupsConcurrency, WaitingGroupReceiverIsHandedAMessage) {
  PumpSessionGroup group;
  Err err;
  ASSERT_TRUE(group.addToGroup(err, server));
  ReceiveMessageOptions options;
  options.inFlags = ReceiveMessageOptions::RMO_Wait;
  Err receiveErr;
  std::thread receiver([&] { EXPECT_TRUE(group.receive(receiveErr, options)); });
  // Gives the thread time to block in receive. If it is slower, the message is queued and the test
  // still passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  send(client, "handed");
  receiver.join();
  EXPECT_EQ(textOf(options.message), "handed");
  options.message->destroySelf();

  ReceiveMessageOptions waiting;
  waiting.inFlags = ReceiveMessageOptions::RMO_Wait;
  std::thread last([&] { EXPECT_TRUE(group.receive(receiveErr, waiting)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  group.abortAll();
  last.join();
  EXPECT_EQ(waiting.message, nullptr);
  EXPECT_EQ(waiting.outFlags, ReceiveMessageOptions::RMO_SessionOver);
}

}  // namespace
}  // namespace Morvo::Networking

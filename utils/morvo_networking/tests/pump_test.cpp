#include "morvo_networking/pump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "morvo_networking/oneshotevent.h"
#include "morvo_networking_private/pump_private.h"
#include "pump_test_support.h"
#include "test_message.h"

namespace Morvo::Networking {
namespace {

using testing::SessionPairTest;
using testing::TestMessage;
using testing::textOf;

using PumpSessions = SessionPairTest;
using PumpSessionsConcurrency = SessionPairTest;

// The checks are peeled off one at a time: each call corrects what the one before was refused for,
// so the next check is reached.
TEST(PumpPair, NewInProcessLocalChecksItsArguments) {
  PumpCallbacks callbacks;
  PumpSession::NewLocalPumpInfo info;
  info.cliToServerCallbacks = &callbacks;
  PumpSessionRef client, server;
  Err err;
  EXPECT_FALSE(PumpSession::NewInProcessLocal(err, info, client, server, nullptr));
  EXPECT_STREQ(err.getErrMsg(), "callbacks cannot be null");
  info.srvToClientCallbacks = &callbacks;
  Err err2;
  int reserved = 0;
  EXPECT_FALSE(PumpSession::NewInProcessLocal(err2, info, client, server, &reserved));
  EXPECT_EQ(err2.getCode(), ErrMismatch);
  EXPECT_STREQ(err2.getErrMsg(), "ext is expected to be nullptr, it is reserved for future versions");

  PumpSessionRef otherClient, busy;
  Err err3;
  ASSERT_TRUE(PumpSession::NewInProcessLocal(err3, info, otherClient, busy, nullptr));
  // The raw pointer is kept to prove that a refused call leaves an occupied reference as it was
  // and does not hand out the other end either.
  PumpSession* before = busy.get();
  EXPECT_FALSE(PumpSession::NewInProcessLocal(err3, info, client, busy, nullptr));
  EXPECT_STREQ(err3.getErrMsg(), "srvToClient is already in use");
  EXPECT_FALSE(client);
  EXPECT_EQ(busy.get(), before);
  Err err4;
  EXPECT_FALSE(PumpSession::NewInProcessLocal(err4, info, otherClient, server, nullptr));
  EXPECT_STREQ(err4.getErrMsg(), "cliToServer is already in use");
  EXPECT_FALSE(server);
}

// Traces one message object through ownership: the caller gives it up when send succeeds, the
// session holds it while queued, and the receiver then has to destroy it.
TEST_F(PumpSessions, ReceiverGetsTheSentObjectWithItsIdentity) {
  auto* message = new TestMessage("first", 2);
  SendMessageOptions options;
  options.message = message;
  // A convID of 0 makes the message freestanding, so the low 32 bits of its ID stay zero.
  options.convID = 0;
  Err err;
  ASSERT_TRUE(client->send(err, options));
  EXPECT_EQ(options.message, nullptr);
  // The sequence number starts at bit 32 of the full ID, below the flag bits. The client's first
  // freestanding message therefore carries number 1 together with the valid and client-side flags.
  EXPECT_EQ(options.fullID, kIdClientSide | kIdValid | uint64_t{1} << 32);
  ReceiveMessageOptions received;
  ASSERT_TRUE(server->receive(err, received));
  // The same pointer comes out at the other end, because a pair within one process passes the
  // object itself and no copy. The ID was written into that object by send.
  EXPECT_EQ(received.message, message);
  EXPECT_EQ(message->id, options.fullID);
  received.message->destroySelf();
  received.message = nullptr;

  // Each direction counts for itself: the client's next message gets number 2, while the server's
  // first one gets 1 and lacks the client-side bit.
  EXPECT_EQ(send(client, "second"), kIdClientSide | kIdValid | uint64_t{2} << 32);
  EXPECT_EQ(send(server, "reply"), kIdValid | uint64_t{1} << 32);
  EXPECT_EQ(receiveText(server), "second");
  EXPECT_EQ(receiveText(client), "reply");
  EXPECT_EQ(receiveText(client), "<none>");
}

// The sequence number has 29 bits, so 0x1FFFFFFF is the highest. The step after it gives 1 and not
// 0, and the flag bits beside the number must survive the wrap.
TEST(PumpIdentity, FreestandingSequenceNumbersWrapToOne) {
  struct Case {
    uint64_t from, to;
  } cases[] = {
      {kIdClientSide | kIdValid | uint64_t{1} << 32, kIdClientSide | kIdValid | uint64_t{2} << 32},
      {kIdValid | uint64_t{0x1FFFFFFE} << 32, kIdValid | uint64_t{0x1FFFFFFF} << 32},
      {kIdClientSide | kIdValid | uint64_t{0x1FFFFFFF} << 32, kIdClientSide | kIdValid | uint64_t{1} << 32},
  };
  for (const Case& c : cases) EXPECT_EQ(advanceIdTemplate(c.from), c.to);
}

// A refused send must leave the message with the caller: the pointer stays in the options and the
// ID stays 0, so the test destroys the object itself after each case.
TEST_F(PumpSessions, SendRefusesWhatCannotBeSent) {
  struct Case {
    const char* text;
    uint32_t priority;
    int32_t convID;
    bool fixedStarter;
    bool endsConversation;
    int32_t code;
    const char* error;
  } cases[] = {
      {"m", 0, 0, false, false, ErrInvalidArgument, "Message has priority 0 (either not initialized or out of range)"},
      {"m", 6, 0, false, false, ErrInvalidArgument, "Message has priority 6 (either not initialized or out of range)"},
      {"m", 3, ConvID_Unset, false, false, ErrInvalidArgument, "opt.convID has not beed initialized"},
      {"m", 3, 0, false, true, ErrInvalidArgument, "Conversation starters cannot have MF_EndsTheConversation set"},
      {"m", 3, ConvID_Start, false, true, ErrInvalidArgument, "Conversation starters cannot have MF_EndsTheConversation set"},
      {"m", 3, 9, true, true, ErrInvalidArgument, "Conversation starters cannot have MF_EndsTheConversation set"},
      {"m", 3, 12345, false, false, ErrNotFound, "No conversation with id 12345"},
      {"invalid", 3, 0, false, false, ErrRejected, "Send rejected by validateBeforeSend"},
      {"invalid with error", 3, 0, false, false, ErrApplication, "refused by the message"},
      {"!bad bytes", 3, 0, false, false, ErrApplication, "bad payload !bad bytes"},
  };
  for (const Case& c : cases) {
    // A leading '!' picks the serialized form, which send must first turn into an object. That
    // step is what fails for the "!bad bytes" row, with the error coming from the message class.
    auto* message = std::string(c.text)[0] == '!' ? TestMessage::serialized(c.text, c.priority)
                                                   : new TestMessage(c.text, c.priority);
    if (c.endsConversation) message->flags |= Message::MF_EndsTheConversation;
    SendMessageOptions options;
    options.message = message;
    options.convID = c.convID;
    // With this call convID 9 opens a conversation under a chosen number, so the end flag is
    // refused as on any starter. Without it a number such as 12345 is looked up as an existing
    // conversation and is not found.
    if (c.fixedStarter) options.setFixedConversationIDStarter(static_cast<ConversationID>(c.convID));
    Err err;
    EXPECT_FALSE(client->send(err, options)) << c.error;
    EXPECT_EQ(err.getCode(), c.code) << c.error;
    EXPECT_STREQ(err.getErrMsg(), c.error);
    EXPECT_EQ(options.message, message);
    EXPECT_EQ(message->id, 0u);
    message->destroySelf();
  }
  SendMessageOptions empty;
  empty.convID = 0;
  Err err;
  EXPECT_FALSE(client->send(err, empty));
  EXPECT_EQ(err.getCode(), ErrInvalidArgument);

  auto* once = new TestMessage("once", 5);
  SendMessageOptions options;
  options.message = once;
  options.convID = 0;
  Err err2;
  ASSERT_TRUE(client->send(err2, options));
  // The successful send cleared the pointer, so it is set again by hand. The object is still alive
  // because nothing has received it yet, and the ID it now carries is what gets the second send
  // refused.
  options.message = once;
  EXPECT_FALSE(client->send(err2, options));
  EXPECT_STREQ(err2.getErrMsg(), "Message already has an ID, this is not allowed");
  EXPECT_EQ(receiveText(server), "once");
}

// Automatic conversation IDs count up from 0xC00 on each side, and the client adds the top bit.
// Both ends can thus open conversations at the same moment without picking the same number:
// 0x80000C00 and 0xC00 differ.
TEST_F(PumpSessions, AutomaticConversationIdsCarryTheSideBit) {
  EXPECT_EQ(send(client, "a", 3, ConvID_Start) & 0xFFFFFFFFu, 0x80000C00u);
  EXPECT_EQ(send(client, "b", 3, ConvID_Start) & 0xFFFFFFFFu, 0x80000C01u);
  const MessageFullID serverStarter = send(server, "c", 3, ConvID_Start);
  EXPECT_EQ(serverStarter & 0xFFFFFFFFu, 0xC00u);
  // The starter is already message number 1 of its conversation, so the full ID joins the
  // conversation flag, sequence 1 and the conversation number 0xC00.
  EXPECT_EQ(serverStarter, kIdConversation | kIdValid | uint64_t{1} << 32 | 0xC00);
  EXPECT_EQ(send(server, "d", 3, ConvID_Start) & 0xFFFFFFFFu, 0xC01u);
}

TEST_F(PumpSessions, FixedConversationStartsAgainOnlyAfterItClosed) {
  // Builds the hook for send. The ID is captured by value, as the returned lambda outlives the
  // parameter.
  auto fixed = [](ConversationID id) {
    return [id](SendMessageOptions& options, Message&) { options.setFixedConversationIDStarter(id); };
  };
  const MessageFullID starter = send(client, "start", 3, 0, fixed(5));
  EXPECT_EQ(starter & 0xFFFFFFFFu, 5u);
  EXPECT_EQ(send(client, "again", 3, 0, fixed(5)), 0u);
  EXPECT_EQ(lastError.getCode(), ErrOnlyOnce);
  EXPECT_STREQ(lastError.getErrMsg(), "conversation with fixed ID 5 already started");
  // Sending the ending message is enough to free the number on the client's side: the server has
  // received nothing at this point, yet the restart below succeeds.
  const MessageFullID last =
      send(client, "last", 3, 5, [](SendMessageOptions&, Message& m) { m.flags |= Message::MF_EndsTheConversation; });
  // Numbers are counted within the conversation. The starter took 1 and the refused second start
  // used up none, so this message is 2.
  EXPECT_EQ(sequenceOf(last), 2u);
  EXPECT_NE(send(client, "restart", 3, 0, fixed(5)), 0u);
}

TEST_F(PumpSessions, ConversationMessagesArriveInOrderAndCloseTheConversation) {
  EXPECT_EQ(receiveText(server, 7), "<error>");
  EXPECT_EQ(lastError.getCode(), ErrNotFound);
  EXPECT_STREQ(lastError.getErrMsg(), "7 is an unknown (or already closed) conversation ID");
  EXPECT_EQ(receiveText(server, ConvID_Start), "<error>");
  EXPECT_STREQ(lastError.getErrMsg(), "convID cannot be ConvID_Start");

  // The low half of the full ID is the conversation number. A client-made number has the top bit
  // set, so as int32_t it is negative: 0x80000C00 becomes -2147480576.
  const auto conversation = static_cast<int32_t>(send(client, "hello", 3, ConvID_Start));
  // The priorities 1 and 5 are chosen to tempt a reordering. Inside a conversation the sending
  // order wins, so "one" still arrives before "two".
  send(client, "one", 1, conversation);
  send(client, "two", 5, conversation);
  uint32_t out = 0;
  // A conversation starter is taken with convID 0, like a freestanding message. The out flags
  // describe what follows in its conversation, here that "one" is ready.
  EXPECT_EQ(receiveText(server, 0, 0, &out), "hello");
  EXPECT_EQ(out, ReceiveMessageOptions::RMO_NextMessageReady);
  EXPECT_EQ(receiveText(server, conversation, 0, &out), "one");
  EXPECT_EQ(out, ReceiveMessageOptions::RMO_NextMessageReady);
  EXPECT_EQ(receiveText(server, conversation, 0, &out), "two");
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(receiveText(server, conversation), "<none>");

  // The server's messages in this conversation have a count of their own, so its first reply is
  // number 1 although the client has already sent three.
  const MessageFullID reply = send(server, "reply", 3, conversation);
  EXPECT_EQ(sequenceOf(reply), 1u);
  EXPECT_FALSE(reply & kIdClientSide);
  send(server, "bye", 3, conversation, [](SendMessageOptions&, Message& m) { m.flags |= Message::MF_EndsTheConversation; });
  EXPECT_EQ(receiveText(client, conversation), "reply");
  EXPECT_EQ(receiveText(client, conversation, 0, &out), "bye");
  // The flag comes along with the last message itself. Taking that message closes the conversation
  // for the client, which is why the next receive no longer knows the ID.
  EXPECT_EQ(out, ReceiveMessageOptions::RMO_ConversationEnded);
  EXPECT_EQ(receiveText(client, conversation), "<error>");
  EXPECT_EQ(lastError.getCode(), ErrNotFound);
  // The server closed its own end by sending "bye", so it cannot add to the conversation any more.
  EXPECT_EQ(send(server, "late", 3, conversation), 0u);
  EXPECT_EQ(lastError.getCode(), ErrNotFound);
}

TEST_F(PumpSessions, StalledConversationWaitsForUnstall) {
  const auto conversation = static_cast<int32_t>(send(client, "start", 3, ConvID_Start));
  const MessageFullID second = send(client, "second", 3, conversation);
  send(client, "third", 3, conversation);
  uint32_t out = 0;
  // The flag stalls the conversation in the same step that takes its starter, leaving no gap in
  // which another receiver could take "second".
  EXPECT_EQ(receiveText(server, 0, ReceiveMessageOptions::RMO_StallConversation, &out), "start");
  EXPECT_EQ(out, ReceiveMessageOptions::RMO_NextMessageReady);
  // A stalled conversation yields no message and no error. The out flag is what tells this apart
  // from an empty queue.
  EXPECT_EQ(receiveText(server, conversation, 0, &out), "<none>");
  EXPECT_EQ(out, ReceiveMessageOptions::RMO_ConversationStalled);
  ReceiveMessageOptions explicitReceive;
  explicitReceive.convID = conversation;
  explicitReceive.messageID = second;
  Err err;
  // Naming a message by ID is stricter than the plain receive above: on a stalled conversation it
  // fails instead of returning nothing.
  EXPECT_FALSE(server->receive(err, explicitReceive));
  EXPECT_EQ(err.getCode(), ErrStalled);
  char expected[128];
  std::snprintf(expected, sizeof expected,
                "error in synchronization: cannot receive explicit message %llx from stalled conversation",
                static_cast<unsigned long long>(second));
  EXPECT_STREQ(err.getErrMsg(), expected);

  // The first three values cannot name a conversation and are refused as bad arguments. The last
  // could name one, but this session does not know it, hence the other code.
  struct Case {
    ConversationID id;
    int32_t code;
    const char* text;
  } refusals[] = {
      {0, ErrInvalidArgument, "convID must be a valid conversation ID"},
      {0xFFFFFFFFu, ErrInvalidArgument, "convID must be a valid conversation ID"},
      {0xFFFFFFFEu, ErrInvalidArgument, "convID must be a valid conversation ID"},
      {42, ErrOnlyOnce, "cannot unstall unknown conversation 42"},
  };
  for (const Case& c : refusals) {
    Err refused;
    EXPECT_FALSE(server->unstallConversationReceiveQueue(refused, c.id));
    EXPECT_EQ(refused.getCode(), c.code);
    EXPECT_STREQ(refused.getErrMsg(), c.text);
  }
  // Unstalling must report the message now at the head of the queue, once. The count rises by one
  // for "second", while "third" waits behind it without a report of its own.
  const size_t notifiedBefore = serverRecord.notified.size();
  Err unstall;
  ASSERT_TRUE(server->unstallConversationReceiveQueue(unstall, static_cast<ConversationID>(conversation)));
  EXPECT_EQ(serverRecord.notified.size(), notifiedBefore + 1);
  EXPECT_EQ(serverRecord.notified.back(), second);
  EXPECT_FALSE(server->unstallConversationReceiveQueue(unstall, static_cast<ConversationID>(conversation)));
  // The error text shows the ID as a signed number, so the expected string is built from the
  // int32_t and not from the unsigned form.
  EXPECT_EQ(unstall.getErrMsg(), "conversation " + std::to_string(conversation) + " is not currently stalled");
  EXPECT_EQ(receiveText(server, conversation), "second");
  EXPECT_EQ(receiveText(server, conversation), "third");
}

TEST_F(PumpSessions, ClaimedMessagesNeedTheirExplicitId) {
  // Claims each message whose text starts with "claim"; rfind with position 0 looks at the
  // beginning and nowhere else.
  serverRecord.claim = [](Message* m) { return textOf(m).rfind("claim", 0) == 0; };
  // A claim has no effect on a freestanding message: a plain receive still gets it.
  send(client, "claimed free");
  EXPECT_EQ(receiveText(server), "claimed free");

  const auto conversation = static_cast<int32_t>(send(client, "start", 3, ConvID_Start));
  const MessageFullID claimed = send(client, "claimed in conversation", 3, conversation);
  EXPECT_EQ(receiveText(server), "start");
  EXPECT_EQ(serverRecord.notified.back(), claimed);
  // Within a conversation a claimed message is withheld from a plain receive, which would
  // otherwise take it from whoever claimed it. It stays queued until its own ID is asked for.
  EXPECT_EQ(receiveText(server, conversation), "<none>");
  ReceiveMessageOptions wrongId;
  wrongId.convID = conversation;
  // Adding 1 at bit 32 names the next sequence number, 3 instead of 2, in the same conversation.
  // An ID that matches nothing is no error: receive succeeds with a null message.
  wrongId.messageID = claimed + (uint64_t{1} << 32);
  Err err;
  ASSERT_TRUE(server->receive(err, wrongId));
  EXPECT_EQ(wrongId.message, nullptr);
  ReceiveMessageOptions explicitReceive;
  explicitReceive.convID = conversation;
  explicitReceive.messageID = claimed;
  ASSERT_TRUE(server->receive(err, explicitReceive));
  EXPECT_EQ(textOf(explicitReceive.message), "claimed in conversation");
  explicitReceive.message->destroySelf();
}

TEST_F(PumpSessions, BarrierWaitsForEarlierFreestandingMessages) {
  // Without a barrier the later, higher priority message comes first.
  send(client, "low 1", 1);
  send(client, "low 2", 1);
  send(client, "urgent", 5);
  EXPECT_EQ(receiveText(server), "urgent");
  EXPECT_EQ(receiveText(server), "low 1");
  EXPECT_EQ(receiveText(server), "low 2");

  send(client, "low 3", 1);
  send(client, "low 4", 1);
  // The barrier has priority 5 but must wait for both messages sent before it. It does not hold
  // back what is sent after it: "after" overtakes "low 4" and the barrier itself.
  send(client, "barrier", 5, 0, [](SendMessageOptions& options, Message&) {
    Err err;
    EXPECT_TRUE(options.becomeBarrierMessage(err));
  });
  send(client, "after", 4);
  EXPECT_EQ(receiveText(server), "low 3");
  EXPECT_EQ(receiveText(server), "after");
  EXPECT_EQ(receiveText(server), "low 4");
  EXPECT_EQ(receiveText(server), "barrier");
}

TEST_F(PumpSessions, DoNotDeliverBeforeOrdersAfterTheNamedMessages) {
  send(client, "a", 1);
  const MessageFullID b = send(client, "b", 1);
  // Priority 5 would put "c" first if it did not name "b". "a" is not named, but it has the same
  // priority as "b" and was sent earlier, so it precedes both.
  send(client, "c", 5, 0, [b](SendMessageOptions& options, Message&) {
    Err err;
    EXPECT_TRUE(options.doNotDeliverBefore(err, &b, 1));
  });
  EXPECT_EQ(receiveText(server), "a");
  EXPECT_EQ(receiveText(server), "b");
  EXPECT_EQ(receiveText(server), "c");
}

// Each block starts with fresh options, since an accepted ordering request stays in them and
// decides which later requests are refused.
TEST(SendMessageOptions, OrderingRequestsCombineOnlyAsAllowed) {
  const MessageFullID freestanding = kIdValid | uint64_t{4} << 32;
  const MessageFullID inConversation = kIdConversation | kIdValid | uint64_t{1} << 32 | 3072;
  {
    SendMessageOptions options;
    Err err;
    // An empty list counts as no request at all: no extension is created, and the barrier call
    // after it is still accepted.
    EXPECT_TRUE(options.doNotDeliverBefore(err, nullptr, 0));
    EXPECT_EQ(options.extension, nullptr);
    EXPECT_TRUE(options.becomeBarrierMessage(err));
    EXPECT_FALSE(options.becomeBarrierMessage(err));
    EXPECT_STREQ(err.getErrMsg(), "becomeBarrierMessage can only be called once");
    Err err2;
    // After a barrier, an end-of-session request is refused with the wording of a repeated call,
    // not with that of a forbidden combination.
    EXPECT_FALSE(options.becomeEndOfSessionMessage(err2, 3));
    EXPECT_STREQ(err2.getErrMsg(), "becomeEndOfSessionMessage can only be called once");
    Err err3;
    EXPECT_FALSE(options.doNotDeliverBefore(err3, &freestanding, 1));
    EXPECT_STREQ(err3.getErrMsg(), "doNotDeliverBefore cannot be combined with becomeBarrierMessage");
  }
  {
    SendMessageOptions options;
    Err err;
    // Neither of these two bad argument pairs uses up the single permitted call, otherwise the
    // list below would be refused for that reason instead.
    EXPECT_FALSE(options.doNotDeliverBefore(err, &freestanding, -1));
    EXPECT_EQ(err.getCode(), ErrInvalidArgument);
    Err err2;
    EXPECT_FALSE(options.doNotDeliverBefore(err2, nullptr, 1));
    EXPECT_EQ(err2.getCode(), ErrInvalidArgument);
    const MessageFullID ids[] = {freestanding, inConversation, freestanding};
    Err err3;
    EXPECT_FALSE(options.doNotDeliverBefore(err3, ids, 3));
    EXPECT_STREQ(err3.getErrMsg(), "Cannot use conversation message IDs in this context");
    // The list is read in order and stops at the conversation ID. The 4 taken from the first entry
    // remains and the third entry is not reached, so the options already count as used and the
    // next call is refused.
    EXPECT_EQ(options.extension->notBefore, (std::vector<uint32_t>{4}));
    Err err4;
    EXPECT_FALSE(options.doNotDeliverBefore(err4, ids, 1));
    EXPECT_STREQ(err4.getErrMsg(), "doNotDeliverBefore can only be called once");
    Err err5;
    EXPECT_FALSE(options.becomeBarrierMessage(err5));
    EXPECT_STREQ(err5.getErrMsg(), "becomeBarrierMessage cannot be combined with doNotDeliverBefore");
    Err err6;
    EXPECT_FALSE(options.becomeEndOfSessionMessage(err6, 0));
    EXPECT_STREQ(err6.getErrMsg(), "becomeEndOfSessionMessage cannot be combined with doNotDeliverBefore");
  }
  {
    auto* message = new TestMessage("owned");
    SendMessageOptions options;
    options.message = message;
    Err err;
    EXPECT_TRUE(options.reduceOutgoingLatency(err));
    EXPECT_EQ(options.extension->reduceLatency, 1);
    // The flag lets freeMem destroy the message along with the extension. The count belongs to the
    // class, so reaching 0 also requires that no other test message is alive.
    options.optionFlags |= SendMessageOptions::SMO_OwnsMessage;
    options.freeMem();
    EXPECT_EQ(options.message, nullptr);
    EXPECT_EQ(options.extension, nullptr);
    EXPECT_EQ(TestMessage::liveCount(), 0);
  }
}

TEST(DeliveredWindow, KeepsTheHighestNumbersInOrder) {
  DeliveredWindow window(kDeliveredWindowSize);
  EXPECT_FALSE(window.given(5));
  // Descending order makes each number the new lowest, the reverse of normal arrival. The range
  // from 8291 down to 100 holds 8192 numbers, which fills the window exactly.
  for (uint32_t n = 8291; n >= 100; --n) window.insert(n);
  EXPECT_EQ(window.size(), 8192u);
  // A number below the lowest of a full window is not stored, yet it counts as given: the window
  // can no longer tell, and treating it as new could deliver a message twice.
  window.insert(50);
  EXPECT_EQ(window.size(), 8192u);
  EXPECT_EQ(window.lowest(), 100u);
  EXPECT_TRUE(window.given(50));
  EXPECT_TRUE(window.given(5000));
  EXPECT_FALSE(window.given(8292));
  // A new highest number pushes out the lowest, so 100 leaves and 101 takes its place. Repeating a
  // stored number, such as 4000 below, changes nothing.
  window.insert(8292);
  EXPECT_EQ(window.lowest(), 101u);
  EXPECT_TRUE(window.given(8292));
  window.insert(4000);
  EXPECT_EQ(window.size(), 8192u);

  DeliveredWindow small(3);
  // The repeated 7 is ignored, leaving 3, 7 and 9. Number 8 lies inside that range but is missing,
  // so it is not given; 1 lies below 3 and is. Inserting 8 then drops 3.
  for (uint32_t n : {9u, 3u, 7u, 7u}) small.insert(n);
  EXPECT_EQ(small.size(), 3u);
  EXPECT_FALSE(small.given(8));
  EXPECT_TRUE(small.given(1));
  small.insert(8);
  EXPECT_EQ(small.lowest(), 7u);
}

// Numbers mostly arrive in ascending order and take a path without a search:
// it must still drop the lowest when full, refuse a repeat of the highest and
// leave room for a late lower number.
TEST(DeliveredWindow, AscendingNumbersSlideTheWindowAndKeepItSorted) {
  DeliveredWindow window(4);
  // Six numbers in a window of four leave 3, 4, 5 and 6.
  for (uint32_t n = 1; n <= 6; ++n) window.insert(n);
  window.insert(6);
  EXPECT_EQ(window.size(), 4u);
  EXPECT_EQ(window.lowest(), 3u);
  EXPECT_TRUE(window.contains(6));
  EXPECT_FALSE(window.contains(7));
  EXPECT_FALSE(window.contains(2));
  // Here 9 drops 3, and the late 8 drops 4 and must be placed before 9, giving 5, 6, 8, 9. The gap
  // at 7 has to stay visible, as that message may still arrive.
  window.insert(9);
  window.insert(8);
  EXPECT_EQ(window.lowest(), 5u);
  EXPECT_TRUE(window.contains(8));
  EXPECT_FALSE(window.contains(7));
  window.insert(10);
  EXPECT_EQ(window.lowest(), 6u);
  EXPECT_TRUE(window.given(5));  // below the lowest: taken as given
  EXPECT_FALSE(window.given(7));

  // With no capacity, insert must keep nothing and must not look for a lowest number to drop.
  DeliveredWindow none(0);
  none.insert(1);
  EXPECT_EQ(none.size(), 0u);
}

TEST_F(PumpSessions, CancelRemovesMessagesThePeerHasNotTaken) {
  const MessageFullID first = send(client, "first");
  send(client, "second");
  const MessageFullID taken = send(client, "taken", 5);
  EXPECT_EQ(receiveText(server), "taken");
  Err err;
  EXPECT_TRUE(client->cancelFreestandingMessage(err, first));
  // Cancelling a message the peer has already taken succeeds without effect. A true result
  // therefore means the request was valid, not that something was removed.
  EXPECT_TRUE(client->cancelFreestandingMessage(err, taken));
  EXPECT_EQ(receiveText(server), "second");
  EXPECT_EQ(receiveText(server), "<none>");

  // Two messages share the code at different priorities, with another kept between them, to show
  // that the removal goes by code alone.
  send(client, "typed", 3, 0, [](SendMessageOptions&, Message& m) { m.code = 300; });
  send(client, "kept");
  send(client, "typed too", 1, 0, [](SendMessageOptions&, Message& m) { m.code = 300; });
  EXPECT_TRUE(client->cancelMessagesByType(err, 300));
  EXPECT_EQ(receiveText(server), "kept");
  EXPECT_EQ(receiveText(server), "<none>");

  struct Case {
    bool byId;
    uint64_t value;
    const char* text;
  } refusals[] = {
      {true, 0, "Message ID is null"},
      {true, kIdConversation | kIdValid | uint64_t{1} << 32 | 3072, "Only freestanding messages can be cancelled"},
      {false, 63, "Could not cancel system messages"},
  };
  for (const Case& c : refusals) {
    Err refused;
    EXPECT_FALSE(c.byId ? client->cancelFreestandingMessage(refused, c.value)
                        : client->cancelMessagesByType(refused, static_cast<MessageCode>(c.value)));
    EXPECT_EQ(refused.getCode(), ErrInvalidArgument);
    EXPECT_STREQ(refused.getErrMsg(), c.text);
  }
}

TEST_F(PumpSessions, AbortReachesBothEndsOnce) {
  send(client, "left behind");
  // The second call must do nothing: each end's fini callback runs once, whichever side aborted
  // and however often.
  client->abort();
  client->abort();
  EXPECT_TRUE(client->isInAbortState());
  EXPECT_TRUE(server->isInAbortState());
  EXPECT_EQ(clientRecord.finiCalls, 1);
  EXPECT_EQ(serverRecord.finiCalls, 1);
  EXPECT_EQ(clientRecord.finiReason, 0u);
  EXPECT_EQ(serverRecord.finiReason, 0u);
  EXPECT_EQ(send(client, "late"), 0u);
  EXPECT_EQ(lastError.getCode(), ErrShuttingDown);
  EXPECT_STREQ(lastError.getErrMsg(), "This pump is shutting down, cannot send more messages");
  uint32_t out = 0;
  // After an abort, receive still succeeds and reports the end through the out flag, whereas send
  // fails. The queued "left behind" is not delivered any more.
  EXPECT_EQ(receiveText(server, 0, 0, &out), "<none>");
  EXPECT_EQ(out, ReceiveMessageOptions::RMO_SessionOver);
}

TEST_F(PumpSessions, LocalPairsHaveNoTimersOrConnectEvent) {
  Err err;
  timeval interval{1, 0};
  int id = 0;
  EXPECT_FALSE(client->installTimedCallback(err, &id, &interval));
  EXPECT_EQ(err.getCode(), ErrOnlyOnce);
  EXPECT_STREQ(err.getErrMsg(), "Timed callbacks not available with local pumps");
  Err err2;
  OneShotEvent event;
  EXPECT_FALSE(server->getConnectDoneEventObject(err2, event));
  EXPECT_STREQ(err2.getErrMsg(), "Only regular client-side pumps have a connectDone event");
  // Returns false at once, since a local pair has no connection to wait for.
  EXPECT_FALSE(server->waitConnectDone());
}

TEST_F(PumpSessions, LastUseEndsTheSession) {
  PumpSessionRef::Array copies(3);
  copies[1] = client;
  // Copying the array copies its references, so the client session now has three uses: the
  // fixture's, copies[1] and more[1].
  PumpSessionRef::Array more(copies);
  PumpSessionRef::Array none(0);
  // An array asked for zero elements still holds one, and that one is empty.
  EXPECT_EQ(none.count(), 1);
  EXPECT_FALSE(none[0]);
  send(client, "pending");
  client.reset();
  copies[1].reset();
  EXPECT_EQ(clientRecord.ultimateFiniCalls, 0);
  EXPECT_FALSE(server->isInAbortState());
  // This was the last use. The client session ends here with both of its final callbacks and
  // aborts its peer, but the server's ultimate callback must wait because the fixture still holds
  // a reference to it.
  more[1].reset();
  EXPECT_EQ(clientRecord.ultimateFiniCalls, 1);
  EXPECT_EQ(clientRecord.finiCalls, 1);
  EXPECT_TRUE(server->isInAbortState());
  EXPECT_EQ(serverRecord.finiCalls, 1);
  EXPECT_EQ(serverRecord.ultimateFiniCalls, 0);
}

TEST_F(PumpSessions, EndOfSessionMessageIsTheLastOneEitherWay) {
  send(client, "before", 1);
  // Although it has priority 5, the final message waits for "before", which was sent first at
  // priority 1. Otherwise earlier messages would be lost behind the end of the session.
  send(client, "goodbye", 5, 0, [](SendMessageOptions& options, Message&) {
    Err err;
    EXPECT_TRUE(options.becomeEndOfSessionMessage(err, 0));
  });
  EXPECT_EQ(send(client, "after"), 0u);
  EXPECT_EQ(lastError.getCode(), ErrShuttingDown);
  EXPECT_STREQ(lastError.getErrMsg(), "End of session state: no more messages can be sent or received");
  uint32_t out = 0;
  // The sender's side is over as soon as the message is sent, for receiving too. The server
  // reaches the same state only once it has taken "goodbye".
  EXPECT_EQ(receiveText(client, 0, 0, &out), "<none>");
  EXPECT_EQ(out, ReceiveMessageOptions::RMO_SessionOver);
  EXPECT_EQ(receiveText(server), "before");
  EXPECT_EQ(receiveText(server), "goodbye");
  EXPECT_EQ(receiveText(server, 0, 0, &out), "<none>");
  EXPECT_EQ(out, ReceiveMessageOptions::RMO_SessionOver);
  EXPECT_EQ(send(server, "reply"), 0u);
  EXPECT_STREQ(lastError.getErrMsg(), "End of session state: no more messages can be sent or received");
  // This is an orderly end, so the abort state stays unset even though neither side can send.
  EXPECT_FALSE(server->isInAbortState());
}

TEST_F(PumpSessions, SerializedMessagesTravelInObjectForm) {
  auto* message = TestMessage::serialized("bytes");
  SendMessageOptions options;
  options.message = message;
  options.convID = 0;
  Err err;
  ASSERT_TRUE(client->send(err, options));
  // The object can still be read after send because it waits unreceived in the queue. The flag
  // shows that send itself turned the bytes into an object.
  EXPECT_TRUE(message->flags & Message::MF_Deserialized);
  EXPECT_EQ(receiveText(server), "bytes");
}

TEST_F(PumpSessions, CallbacksCanBeReplaced) {
  int calls = 0;
  // The token ties the replacements together until replaceCallbackEnd. They belong in one group
  // because the callbacks share a single argument, and a function left over from the old set would
  // take the counter for a record.
  void* token = server->replaceCallbackBegin();
  ASSERT_NE(token, nullptr);
  void* oldArgument = server->replaceCallbackFunctionCBA(token, &calls);
  EXPECT_EQ(oldArgument, &serverRecord);
  MessageReceivedFn counting = [](PumpSession*, MsgReceivedInfo&, void* argument) { ++*static_cast<int*>(argument); };
  server->replaceCallbackFunctionMessageReceived(token, &counting);
  // The call swaps: the variable passed in now holds the previous function.
  EXPECT_EQ(counting, serverCallbacks.messageReceivedCb);
  SessionFiniFn noFini = nullptr;
  server->replaceCallbackFunctionOnSessionFini(token, &noFini);
  // The new argument is no end record and ends with this test, before the
  // session's last use: the record's last callback goes as well.
  SessionUltimateFiniFn noUltimateFini = nullptr;
  server->replaceCallbackFunctionOnSessionUltimateFini(token, &noUltimateFini);
  server->replaceCallbackEnd(token);
  send(client, "counted");
  // The callback has already run when send returns, so the count can be checked without waiting.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(serverRecord.notified.empty());
  EXPECT_EQ(receiveText(server), "counted");
  server->abort();
  EXPECT_EQ(serverRecord.finiCalls, 0);
}

TEST_F(PumpSessionsConcurrency, WaitingReceiverIsHandedAMatchingMessage) {
  FreeMessagesFilterEntry only200;
  const MessageCode code = 200;
  only200.codes.addCodes(&code, 1, false);
  // The filter refers to the entry by pointer, so the entry has to live until the receiver has
  // been joined.
  FreeMessagesFilter filter{&only200};
  ReceiveMessageOptions options;
  options.inFlags = ReceiveMessageOptions::RMO_Wait;
  options.freeMessagesFilter = &filter;
  Err err;
  std::thread receiver([&] { EXPECT_TRUE(server->receive(err, options)); });
  // Gives the receiver time to start waiting. The result does not depend on it: a late receiver
  // would find both messages queued and its filter would still pick "wanted".
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  send(client, "other code");
  send(client, "wanted", 3, 0, [](SendMessageOptions&, Message& m) { m.code = 200; });
  receiver.join();
  // The options are shared with the receiver thread, so they are read only after the join.
  EXPECT_EQ(textOf(options.message), "wanted");
  options.message->destroySelf();
  EXPECT_EQ(receiveText(server), "other code");
}

TEST_F(PumpSessionsConcurrency, AbortWakesAWaitingReceiver) {
  ReceiveMessageOptions options;
  options.inFlags = ReceiveMessageOptions::RMO_Wait;
  Err err;
  std::thread receiver([&] { EXPECT_TRUE(server->receive(err, options)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The abort comes from the other end, yet the waiting receive must return, with success, no
  // message and the session-over flag, or the join would hang.
  client->abort();
  receiver.join();
  EXPECT_EQ(options.message, nullptr);
  EXPECT_EQ(options.outFlags, ReceiveMessageOptions::RMO_SessionOver);
  EXPECT_EQ(serverRecord.finiCalls, 1);
}

TEST_F(PumpSessionsConcurrency, WaitingConversationReceiverIsWoken) {
  const auto conversation = static_cast<int32_t>(send(client, "start", 3, ConvID_Start));
  // The starter is taken first so that the waiting thread can be satisfied only by the next
  // message of the conversation.
  EXPECT_EQ(receiveText(server), "start");
  ReceiveMessageOptions options;
  options.inFlags = ReceiveMessageOptions::RMO_Wait;
  options.convID = conversation;
  Err err;
  std::thread receiver([&] { EXPECT_TRUE(server->receive(err, options)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A freestanding message must not end a wait on a conversation. It stays queued and is collected
  // at the end.
  send(client, "free meanwhile");
  send(client, "next", 3, conversation);
  receiver.join();
  EXPECT_EQ(textOf(options.message), "next");
  options.message->destroySelf();
  EXPECT_EQ(receiveText(server), "free meanwhile");
}

}  // namespace
}  // namespace Morvo::Networking

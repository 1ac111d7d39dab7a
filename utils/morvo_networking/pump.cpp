/*
 * Carries messages between the two sides of a session: PumpSession checks arguments and forwards
 * to PumpSessionImpl, which holds the state under one recursive lock. Arriving messages go either
 * to the free lists by priority or to their conversation in sequence order; the received callback
 * hears of them first and may claim them, then a blocked receiver is woken. receive() takes a
 * message out, updates the delivery state under the lock and deserializes without it. Sessions are
 * counted by use, and dropping the last use aborts a session that is still open before deleting
 * it.
 */
#include "morvo_networking/pump.h"

#include <utility>

#include "morvo_networking/oneshotevent.h"
#include "morvo_networking_private/asset_file_impl.h"
#include "morvo_networking_private/message_private.h"
#include "morvo_networking_private/pump_private.h"
#include "morvo_networking_private/sys.h"
#include "morvo_networking_private/unit_error.h"

namespace Morvo::Networking {

namespace {

constexpr char kErrorUnit[] = "pump";

// Leaves the previous callback in *replacement for the caller; a null pointer changes nothing.
template <class Fn>
void swapCallback(Fn& field, Fn* replacement) {
  if (replacement) std::swap(field, *replacement);
}

}  // namespace

// Replaces just the sequence bits of the template and leaves the others alone. After kMaxSequence
// the count goes back to 1, not 0, so 5 becomes 6 and kMaxSequence becomes 1.
uint64_t advanceIdTemplate(uint64_t idTemplate) {
  const uint32_t sequence = sequenceOf(idTemplate);
  const uint32_t next = sequence >= kMaxSequence ? 1 : sequence + 1;
  return (idTemplate & ~(uint64_t{kMaxSequence} << 32)) | uint64_t{next} << 32;
}

// --- MessageQueue, FreeLists, conversations

Message* MessageQueue::after(Message* message) { return MessageAccess::next(*message); }

// The links live in the message itself, so a message can be in just one queue at a time and must
// be unlinked before it is appended elsewhere.
void MessageQueue::append(Message* message) {
  MessageAccess::prev(*message) = m_tail;
  MessageAccess::next(*message) = nullptr;
  if (m_tail)
    MessageAccess::next(*m_tail) = message;
  else
    m_head = message;
  m_tail = message;
}

void MessageQueue::insertBefore(Message* position, Message* message) {
  if (!position) {
    append(message);
    return;
  }
  Message* before = MessageAccess::prev(*position);
  MessageAccess::prev(*message) = before;
  MessageAccess::next(*message) = position;
  if (before)
    MessageAccess::next(*before) = message;
  else
    m_head = message;
  MessageAccess::prev(*position) = message;
}

Message* MessageQueue::popFront() {
  Message* message = m_head;
  if (message) unlink(message);
  return message;
}

void MessageQueue::unlink(Message* message) {
  Message* before = MessageAccess::prev(*message);
  Message* following = MessageAccess::next(*message);
  if (before)
    MessageAccess::next(*before) = following;
  else
    m_head = following;
  if (following)
    MessageAccess::prev(*following) = before;
  else
    m_tail = before;
  MessageAccess::prev(*message) = nullptr;
  MessageAccess::next(*message) = nullptr;
}

// Files the message under its priority, 1 to 5 for lists 0 to 4, then moves the first message of
// the nearest filled lower list to the end of the same list. With A waiting at priority 2 and none
// at 3, a new priority 4 message goes to lists[3] and A follows it there, so each arrival lifts
// one lower message if there is one.
void FreeLists::appendWithPromotion(Message* message) {
  const int list = static_cast<int>(message->priority) - 1;
  lists[list].append(message);
  for (int lower = list - 1; lower >= 0; --lower) {
    if (lists[lower].empty()) continue;
    lists[list].append(lists[lower].popFront());
    break;
  }
}

// After a promotion the priority no longer tells which list holds a message, so the lists
// themselves are tested. The message must be in one of them: a loose one has no neighbours, and
// the last line would then empty lists[0].
void FreeLists::unlink(Message* message) {
  for (MessageQueue& list : lists) {
    if (list.holds(message)) {
      list.unlink(message);
      return;
    }
  }
  // Neither head nor tail: relinking its neighbours leaves every list's ends alone.
  lists[0].unlink(message);
}

// Keeps the queue in ascending sequence: 3 arriving between 2 and 4 goes before 4, and an equal
// number goes behind the one already there.
void Conversation::insertOrdered(Message* message) {
  const uint32_t sequence = sequenceOf(message->id);
  Message* position = received.front();
  while (position && sequenceOf(position->id) <= sequence) position = MessageQueue::after(position);
  received.insertBefore(position, message);
}

// Null while there is a gap: with lastDelivered at 2 and 4 at the front, nothing is handed out
// until 3 has arrived.
Message* Conversation::next() const {
  Message* first = received.front();
  return first && sequenceOf(first->id) == static_cast<uint32_t>(lastDelivered) + 1 ? first : nullptr;
}

ConversationMap::~ConversationMap() {
  for (uint32_t slot = 0; slot < m_map.bucketCount(); ++slot) {
    if (!m_map.isUsed(slot)) continue;
    Conversation* conversation = m_map.value(slot);
    while (Message* message = conversation->received.popFront()) message->destroySelf();
    delete conversation;
  }
}

Conversation* ConversationMap::find(ConversationID id) const {
  const uint32_t slot = m_map.find(id);
  return slot == m_map.bucketCount() ? nullptr : m_map.value(slot);
}

// Does not look for an existing entry, so callers check with find() first. lastSent and
// lastDelivered depend on who opened the conversation: its starter has sent 1 and received 0, the
// other side the reverse once it has taken the starter.
Conversation* ConversationMap::create(ConversationID id, int32_t lastSent, int32_t lastDelivered) {
  auto* conversation = new Conversation{id, lastSent, lastDelivered, {}, false};
  m_map.insert(id, conversation);
  return conversation;
}

// Deletes the conversation but not messages still queued in it, so callers remove it only when
// received is empty.
void ConversationMap::remove(ConversationID id) {
  delete find(id);
  m_map.erase(id);
}

// Queued before the lock is released, so a sender cannot slip in unseen, and an event set before
// the wait begins still ends it. The mutex is recursive and unlock() drops one level, so the
// caller must hold it exactly once.
void BlockedReceiver::wait(std::unique_lock<std::recursive_mutex>& lock, std::vector<BlockedReceiver*>& waiting) {
  waiting.push_back(this);
  lock.unlock();
  event.wait();
  lock.lock();
}

// --- PumpSessionImpl

PumpSessionImpl::PumpSessionImpl(bool clientSide, const PumpCallbacks* callbacks, void* argument)
    : m_idTemplate((clientSide ? kIdClientSide : 0) | kIdValid | uint64_t{1} << 32),
      m_callbackArgument(argument),
      m_callbacks(callbacks ? *callbacks : PumpCallbacks()) {}

PumpSessionImpl::~PumpSessionImpl() = default;

// Takes over a held lock and returns with it released on each path, since the fini callback, the
// group and the peer are called outside it.
void PumpSessionImpl::doAbort(Lock& lock) {
  if (isAborted()) {
    lock.unlock();
    return;
  }
  m_flags |= SF_Aborted;
  PumpSessionRef peer = passAbortToPeer();
  std::vector<BlockedReceiver*> waiters;
  waiters.swap(m_blocked);
  // With a transport that closes on its worker, the fini callback is not called here and its
  // pending flag stays set.
  if (closesOnWorker()) {
    lock.unlock();
    for (BlockedReceiver* waiter : waiters) waiter->event.set();
    abortTransport();
    return;
  }
  const bool finiPending = m_flags & SF_FiniPending;
  m_flags &= ~SF_FiniPending;
  const SessionFiniFn fini = m_callbacks.sessionFiniCb;
  void* argument = m_callbackArgument;
  std::shared_ptr<PumpGroupRecord> group = std::move(m_group);
  lock.unlock();
  for (BlockedReceiver* waiter : waiters) waiter->event.set();
  if (finiPending && fini) fini(this, 0, argument);
  if (group) group->removeMember(this);
  if (peer) {
    PumpSessionImpl* other = of(peer.get());
    Lock otherLock(*other->m_lock);
    other->doAbort(otherLock);
  }
}

Message* PumpSessionImpl::createMessage(MessageCode code) const {
  std::lock_guard guard(*m_lock);
  return m_callbacks.messageFactory ? m_callbacks.messageFactory(this, m_callbackArgument, code) : nullptr;
}

// Tells the callback of a message once; later calls just report whether it has been claimed. True
// means that the message is reserved, so callers must not offer it to a blocked receiver.
bool PumpSessionImpl::notifyReady(Message* message) {
  if (message->flags & Message::MF_Notified) return isClaimed(*message);
  message->flags |= Message::MF_Notified;
  if (!m_callbacks.messageReceivedCb) return false;
  MsgReceivedInfo info(message);
  m_callbacks.messageReceivedCb(this, info, m_callbackArgument);
  return info.claimed != 0;
}

// Hands over no message: the woken receiver goes round the loop in receive() and looks for itself.
// It is taken off the list before the event is set, as it lives on the stack of the waiting
// thread.
void PumpSessionImpl::wakeConversationReceiver(ConversationID id) {
  for (auto it = m_blocked.begin(); it != m_blocked.end(); ++it) {
    if (static_cast<ConversationID>((*it)->options->convID) != id) continue;
    BlockedReceiver* receiver = *it;
    m_blocked.erase(it);
    receiver->event.set();
    return;
  }
}

// Drops the delivered numbers from the front and stops at the first one missing, so finished
// checks are not repeated. With {3, 5, 7} and 3 and 7 delivered, {5, 7} remain and the answer is
// no; once 5 is delivered both go at once.
bool PumpSessionImpl::prerequisitesMet(Message& message) {
  std::vector<uint32_t>& notBefore = MessageAccess::body(message).notBefore;
  auto firstMissing = notBefore.begin();
  while (firstMissing != notBefore.end() && m_delivered.given(*firstMissing)) ++firstMissing;
  notBefore.erase(notBefore.begin(), firstMissing);
  return notBefore.empty();
}

// Takes a message out of its queue and records it as delivered. from names the free lists and is
// null for a message from a conversation queue. A free message enters its number in m_delivered,
// which releases messages that wait for it; in a conversation lastDelivered moves on instead, so
// next() can offer the following number.
void PumpSessionImpl::takeMessage(Message* message, ReceiveMessageOptions& options, FreeLists* from) {
  const ConversationID conversationId = conversationOf(message->id);
  Conversation* conversation = nullptr;
  if (!inConversation(message->id)) {
    m_delivered.insert(sequenceOf(message->id));
    from->unlink(message);
  } else if (from) {
    // A starter opens its conversation on this side.
    from->unlink(message);
    conversation = m_conversations->find(conversationId);
    // The conversation exists already if a later message overtook the starter;
    // deliverInConversation() then created it with lastDelivered at 0, so that message was held
    // back until now.
    if (conversation)
      conversation->lastDelivered = 1;
    else
      conversation = m_conversations->create(conversationId, 0, 1);
  } else {
    conversation = m_conversations->find(conversationId);
    conversation->lastDelivered = static_cast<int32_t>(sequenceOf(message->id));
    conversation->received.unlink(message);
    if ((message->flags & Message::MF_EndsTheConversation) && conversation->received.empty()) {
      m_conversations->remove(conversationId);
      conversation = nullptr;
    }
  }
  ++m_takes;
  const bool stall = options.inFlags & ReceiveMessageOptions::RMO_StallConversation;
  if (!conversation) return;
  if (stall) conversation->stalled = true;
  Message* next = conversation->next();
  if (next && isComplete(*next)) {
    options.outFlags |= ReceiveMessageOptions::RMO_NextMessageReady;
    // While stalled, the next message is merely flagged to the caller;
    // unstallConversationReceiveQueue() announces it later.
    if (!stall) notifyReady(next);
  }
}

// Serves the first receiver in line whose filter fits. The message is taken here on its behalf, so
// receive() must see handed and not search again.
bool PumpSessionImpl::handToWaitingReceiver(Message* message) {
  for (auto it = m_blocked.begin(); it != m_blocked.end(); ++it) {
    BlockedReceiver* receiver = *it;
    ReceiveMessageOptions& options = *receiver->options;
    if (options.convID != 0 || !wantsFreeMessage(options, *message) || !prerequisitesMet(*message)) continue;
    takeMessage(message, options, m_received);
    m_blocked.erase(it);
    receiver->handed = message;
    options.message = message;
    receiver->event.set();
    return true;
  }
  return false;
}

// The lock is released when the session belongs to a group and still held otherwise. The group is
// copied first, since m_group may change once the lock is gone.
void PumpSessionImpl::deliverFree(Lock& lock, Message* message) {
  MessageAccess::body(*message).owner = this;
  if (m_group) {
    const std::shared_ptr<PumpGroupRecord> group = m_group;
    lock.unlock();
    group->arrive(this, message);
    return;
  }
  m_received->appendWithPromotion(message);
  announceFree(message);
}

// A claimed message stays in its list for the claimant. The count of takes shows whether a
// callback removed something, and the search compares pointers without touching the message, which
// may be destroyed by then.
void PumpSessionImpl::announceFree(Message* message) {
  const uint64_t takes = m_takes;
  if (notifyReady(message)) return;
  // A callback that took messages may have taken this one.
  if (takes != m_takes && !m_received->find([message](Message* m) { return m == message; })) return;
  handToWaitingReceiver(message);
}

void PumpSessionImpl::deliverInConversation(Message* message) {
  const ConversationID id = conversationOf(message->id);
  Conversation* conversation = m_conversations->find(id);
  if (!conversation) conversation = m_conversations->create(id, 0, 0);
  MessageAccess::body(*message).owner = this;
  conversation->insertOrdered(message);
  announceInConversation(message);
}

void PumpSessionImpl::announceInConversation(Message* message) {
  const ConversationID id = conversationOf(message->id);
  const Conversation* conversation = m_conversations->find(id);
  if (conversation->next() == message && !conversation->stalled && notifyReady(message)) return;
  wakeConversationReceiver(id);
}

// Gives the message its ID and updates the conversation. A starter takes sequence 1 and opens the
// conversation with lastSent 1 and lastDelivered 0; the other side opens it with 0 and 1, so its
// first reply is number 1 too, just what next() expects here.
bool PumpSessionImpl::numberConversationMessage(Err& err, const SendMessageOptions& options, Message& message,
                                                bool& starter) {
  ConversationID id = 0;
  uint32_t sequence = 1;
  starter = true;
  if (options.optionFlags & SendMessageOptions::SMO_FixedConversationStarter) {
    id = static_cast<ConversationID>(options.convID);
    if (m_conversations->find(id))
      return UNIT_ERR(err, ErrOnlyOnce, "conversation with fixed ID %d already started", options.convID);
    m_conversations->create(id, 1, 0);
  } else if (options.convID == ConvID_Start) {
    const uint32_t sideBit = isClientSide() ? kConversationClientBit : 0;
    // Runs until an unused number turns up, as old conversations may still be open after the
    // counter has gone round. sideBit keeps the numbers picked by the two sides apart.
    do {
      id = m_conversationCounter | sideBit;
      m_conversationCounter =
          m_conversationCounter >= kLastAutomaticConversation ? kFirstAutomaticConversation : m_conversationCounter + 1;
    } while (m_conversations->find(id));
    m_conversations->create(id, 1, 0);
  } else {
    id = static_cast<ConversationID>(options.convID);
    Conversation* conversation = m_conversations->find(id);
    if (!conversation) return UNIT_ERR(err, ErrNotFound, "No conversation with id %u", id);
    starter = false;
    sequence = static_cast<uint32_t>(conversation->lastSent) + 1;
    // A closing message drops the entry at once if nothing is waiting to be read; otherwise the
    // entry stays, so that receive() can still find the queued messages.
    if (!(message.flags & Message::MF_EndsTheConversation))
      conversation->lastSent = static_cast<int32_t>(sequence);
    else if (conversation->received.empty())
      m_conversations->remove(id);
  }
  message.id = makeId((m_idTemplate & kIdClientSide) | kIdConversation, sequence) | id;
  return true;
}

void PumpSessionImpl::applyTaken(ReceiveMessageOptions& options) {
  Message* message = options.message;
  for (const std::unique_ptr<Attachment>& attachment : MessageAccess::body(*message).attachments)
    if (attachment->isFile && attachment->file)
      AssetFileImpl::of(attachment->file.get())
          ->markBlocksDelivered(attachment->received.firstBlock, attachment->received.blockCount);
  if (options.convID != 0 && (message->flags & Message::MF_EndsTheConversation))
    options.outFlags |= ReceiveMessageOptions::RMO_ConversationEnded;
  if (message->flags & Message::MF_EndOfSession) enterEndOfSession();
}

// Calls the message's own code without the lock. False means that the message was dropped and the
// caller should look for the next one. A fatal failure aborts the session and returns true, with
// RMO_SessionOver set and no message.
bool PumpSessionImpl::deserializeTaken(ReceiveMessageOptions& options) {
  Message* message = options.message;
  if ((message->flags & Message::MF_Deserialized) || (options.inFlags & ReceiveMessageOptions::RMO_KeepSerialized))
    return true;
  DeserializeInfo info{1, this};
  const Err result = message->deserializePayload(info, message->getPayloadBuffer());
  if (!result.hasError()) {
    message->flags |= Message::MF_Deserialized;
    message->getPayloadBuffer().freeBuffer();
    return true;
  }
  message->destroySelf();
  options.message = nullptr;
  if (!info.failureIsFatal) return false;
  abort();
  options.outFlags |= ReceiveMessageOptions::RMO_SessionOver;
  return true;
}

// --- PumpSession

PumpSession::~PumpSession() = default;

mgbool PumpSession::getConnectDoneEventObject(Err& err, OneShotEvent& out) const {
  if (err.hasError()) return false;
  const OneShotEvent* event = PumpSessionImpl::of(this)->connectDoneEvent();
  if (!event) return UNIT_ERR(err, ErrOnlyOnce, "Only regular client-side pumps have a connectDone event");
  // out ends up sharing the event's record, which therefore outlives the session if need be; an
  // out that already shares a record is left unchanged by setReferenceOf().
  out.setReferenceOf(*event);
  return true;
}

mgbool PumpSession::waitConnectDone() const {
  // A worker that waited would never run the connection it waits for.
  if (sys::onEventLoopWorker()) return false;
  OneShotEvent* event = PumpSessionImpl::of(this)->connectDoneEvent();
  return event && event->wait();
}

mgbool PumpSession::send(Err& err, SendMessageOptions& options) {
  if (err.hasError()) return false;
  PumpSessionImpl* self = PumpSessionImpl::of(this);
  Message* message = options.message;
  if (!message) return UNIT_ERR(err, ErrInvalidArgument, nullptr);
  if (options.convID == ConvID_Unset) return UNIT_ERR(err, ErrInvalidArgument, "opt.convID has not beed initialized");
  if (isInAbortState())
    return UNIT_ERR(err, ErrShuttingDown, "This pump is shutting down, cannot send more messages");
  if (!self->connectedForSending())
    return UNIT_ERR(err, ErrNotInitialized, "Cannot send messages until session has connected");
  if (message->id != 0) return UNIT_ERR(err, ErrInvalidArgument, "Message already has an ID, this is not allowed");
  if (message->priority < 1 || message->priority > 5)
    return UNIT_ERR(err, ErrInvalidArgument, "Message has priority %d (either not initialized or out of range)",
                    static_cast<int>(message->priority));
  // Free messages count as starters here, as they have no conversation to end.
  const bool starts = options.convID == 0 || options.convID == ConvID_Start ||
                      (options.optionFlags & SendMessageOptions::SMO_FixedConversationStarter);
  if (starts && (message->flags & Message::MF_EndsTheConversation))
    return UNIT_ERR(err, ErrInvalidArgument, "Conversation starters cannot have MF_EndsTheConversation set");
  // The message may refuse with an error of its own or just with false; the latter becomes
  // ErrRejected. An error left behind with a true result stops the send as well.
  if (!message->validateBeforeSend(err, this, options)) {
    if (err.hasError()) return false;
    return UNIT_ERR(err, ErrRejected, "Send rejected by validateBeforeSend");
  }
  if (err.hasError()) return false;
  return self->submitSend(err, options);
}

// Returns true with no message when nothing is ready and RMO_Wait is not set, so callers have to
// look at options.message and outFlags, not just at the result.
mgbool PumpSession::receive(Err& err, ReceiveMessageOptions& options) {
  if (err.hasError()) return false;
  PumpSessionImpl* self = PumpSessionImpl::of(this);
  if (options.convID == ConvID_Start) return UNIT_ERR(err, ErrInvalidArgument, "convID cannot be ConvID_Start");
  PumpSessionImpl::Lock lock(*self->m_lock);
  if (options.convID == 0 && self->m_group)
    return UNIT_ERR(err, ErrOnlyOnce, "Can only receive free messages via owner PumpSessionGroup");
  options.outFlags = 0;
  // A message left in options is destroyed here, so a caller that wants to keep one must set the
  // pointer to null before the next call.
  if (options.message) {
    options.message->destroySelf();
    options.message = nullptr;
  }
  // Each pass tests the flags and looks up the conversation anew, because waiting and
  // deserializing release the lock and the session may have changed meanwhile.
  for (;;) {
    if (self->m_flags & (PumpSessionImpl::SF_Aborted | PumpSessionImpl::SF_EndOfSession)) {
      options.outFlags |= ReceiveMessageOptions::RMO_SessionOver;
      return true;
    }
    Message* message = nullptr;
    if (options.convID == 0) {
      message = self->m_received->find(
          [&](Message* m) { return isComplete(*m) && wantsFreeMessage(options, *m) && self->prerequisitesMet(*m); });
      if (message) self->takeMessage(message, options, self->m_received);
    } else {
      const auto id = static_cast<ConversationID>(options.convID);
      Conversation* conversation = self->m_conversations->find(id);
      if (!conversation) return UNIT_ERR(err, ErrNotFound, "%u is an unknown (or already closed) conversation ID", id);
      if (conversation->stalled) {
        if (options.messageID)
          return UNIT_ERR(err, ErrStalled,
                          "error in synchronization: cannot receive explicit message %llx from stalled conversation",
                          static_cast<unsigned long long>(options.messageID));
        options.outFlags |= ReceiveMessageOptions::RMO_ConversationStalled;
        return true;
      }
      Message* next = conversation->next();
      // A claimed message goes just to a caller that names its ID, and an unclaimed one just to a
      // caller that names none.
      const bool takeable = next && isComplete(*next) &&
                            (options.messageID ? next->id == options.messageID && isClaimed(*next) : !isClaimed(*next));
      if (takeable) {
        message = next;
        self->takeMessage(message, options, nullptr);
      }
    }
    if (message) {
      options.message = message;
    } else if (options.inFlags & ReceiveMessageOptions::RMO_Wait) {
      BlockedReceiver receiver;
      receiver.options = &options;
      receiver.wait(lock, self->m_blocked);
      if (!receiver.handed) continue;
    } else {
      return true;
    }
    self->applyTaken(options);
    lock.unlock();
    if (self->deserializeTaken(options)) return true;
    lock.lock();
  }
}

mgbool PumpSession::cancelFreestandingMessage(Err& err, MessageFullID id) {
  if (err.hasError()) return false;
  if (id == 0) return UNIT_ERR(err, ErrInvalidArgument, "Message ID is null");
  if (inConversation(id)) return UNIT_ERR(err, ErrInvalidArgument, "Only freestanding messages can be cancelled");
  PumpSessionImpl::of(this)->cancelOne(id);
  return true;
}

mgbool PumpSession::cancelMessagesByType(Err& err, MessageCode code) {
  if (err.hasError()) return false;
  if (code < kFirstApplicationCode) return UNIT_ERR(err, ErrInvalidArgument, "Could not cancel system messages");
  PumpSessionImpl::of(this)->cancelByCode(code);
  return true;
}

mgbool PumpSession::unstallConversationReceiveQueue(Err& err, ConversationID id) {
  if (err.hasError()) return false;
  const auto signedId = static_cast<int32_t>(id);
  if (signedId == 0 || signedId == ConvID_Start || signedId == ConvID_Unset)
    return UNIT_ERR(err, ErrInvalidArgument, "convID must be a valid conversation ID");
  PumpSessionImpl* self = PumpSessionImpl::of(this);
  PumpSessionImpl::Lock lock(*self->m_lock);
  Conversation* conversation = self->m_conversations->find(id);
  if (!conversation) return UNIT_ERR(err, ErrOnlyOnce, "cannot unstall unknown conversation %d", signedId);
  if (!conversation->stalled) return UNIT_ERR(err, ErrOnlyOnce, "conversation %d is not currently stalled", signedId);
  // Lifted before the next message is announced, so a callback can receive it from inside. If it
  // is not claimed, a blocked receiver gets its chance.
  conversation->stalled = false;
  Message* next = conversation->next();
  if (next && isComplete(*next) && !self->notifyReady(next)) self->wakeConversationReceiver(id);
  return true;
}

mgbool PumpSession::installTimedCallback(Err& err, void* userEventId, const timeval* interval) {
  if (err.hasError()) return false;
  return PumpSessionImpl::of(this)->installTimed(err, userEventId, interval);
}

mgbool PumpSessionImpl::installTimed(Err& err, void*, const timeval*) {
  // Timed callbacks run on a transport's worker thread; in-process pairs have none.
  return UNIT_ERR(err, ErrOnlyOnce, "Timed callbacks not available with local pumps");
}

void PumpSession::abort() {
  PumpSessionImpl* self = PumpSessionImpl::of(this);
  PumpSessionImpl::Lock lock(*self->m_lock);
  if (self->isAborted()) return;
  self->m_flags |= PumpSessionImpl::SF_AbortRequested;
  self->doAbort(lock);
}

mgbool PumpSession::isInAbortState() const {
  const PumpSessionImpl* self = PumpSessionImpl::of(this);
  std::lock_guard guard(*self->m_lock);
  return self->isAborted();
}

void PumpSession::incrementUseCount() { PumpSessionImpl::of(this)->m_useCount.fetch_add(1); }

void PumpSession::decrementUseCount() {
  PumpSessionImpl* self = PumpSessionImpl::of(this);
  if (self->m_useCount.fetch_sub(1) != 1) return;
  {
    PumpSessionImpl::Lock lock(*self->m_lock);
    if (!self->isAborted()) {
      // A transport that closes on its worker takes a use of its own: this
      // one is held through the abort and dropped again, so whichever side
      // drops the last use destroys the session.
      self->m_useCount.fetch_add(1);
      self->doAbort(lock);
      self->decrementUseCount();
      return;
    }
  }
  // The lock was released with the block above, as the session must not be deleted while its mutex
  // is held; the callback still sees the session intact.
  if (self->m_callbacks.sessionUltimateFiniCb) self->m_callbacks.sessionUltimateFiniCb(this, self->m_callbackArgument);
  delete self;
}

// Leaves the session lock held until replaceCallbackEnd(), so several callbacks and their argument
// can be swapped as one step. Both calls must come from the same thread, and a null token at the
// end leaves the lock held.
void* PumpSession::replaceCallbackBegin() {
  PumpSessionImpl::of(this)->m_lock->lock();
  return this;
}

void PumpSession::replaceCallbackEnd(void* token) {
  if (token) PumpSessionImpl::of(this)->m_lock->unlock();
}

void* PumpSession::replaceCallbackFunctionCBA(void*, void* newArgument) {
  return std::exchange(PumpSessionImpl::of(this)->m_callbackArgument, newArgument);
}

void PumpSession::replaceCallbackFunctionMessageFactory(void*, MessageFactoryFn* fn) {
  swapCallback(PumpSessionImpl::of(this)->m_callbacks.messageFactory, fn);
}

void PumpSession::replaceCallbackFunctionMessageReceived(void*, MessageReceivedFn* fn) {
  swapCallback(PumpSessionImpl::of(this)->m_callbacks.messageReceivedCb, fn);
}

void PumpSession::replaceCallbackFunctionOnIncomingFileAttachment(void*, IncomingFileAttachmentFn* fn) {
  swapCallback(PumpSessionImpl::of(this)->m_callbacks.incomingFileAttachmentCb, fn);
}

void PumpSession::replaceCallbackFunctionOnSessionError(void*, SessionErrorFn* fn) {
  swapCallback(PumpSessionImpl::of(this)->m_callbacks.sessionErrorCb, fn);
}

void PumpSession::replaceCallbackFunctionOnSessionFini(void*, SessionFiniFn* fn) {
  swapCallback(PumpSessionImpl::of(this)->m_callbacks.sessionFiniCb, fn);
}

void PumpSession::replaceCallbackFunctionOnSessionUltimateFini(void*, SessionUltimateFiniFn* fn) {
  swapCallback(PumpSessionImpl::of(this)->m_callbacks.sessionUltimateFiniCb, fn);
}

void PumpSession::replaceCallbackFunctionSessionEvent(void*, SessionEventFn* fn) {
  swapCallback(PumpSessionImpl::of(this)->m_callbacks.sessionEventCb, fn);
}

// --- MsgReceivedInfo, references, send options

void MsgReceivedInfo::claim() {
  // Noted in both places: claimed answers the notifyReady() now running, and the state bit lets
  // later calls and receive() see the claim.
  claimed = 1;
  if (message) MessageAccess::state(*message) |= MS_Claimed;
}

PumpSessionRef::PumpSessionRef(PumpSession* session) : m_session(session) {
  if (m_session) m_session->incrementUseCount();
}

PumpSessionRef& PumpSessionRef::operator=(const PumpSessionRef& other) {
  if (other.m_session) other.m_session->incrementUseCount();
  reset();
  m_session = other.m_session;
  return *this;
}

PumpSessionRef& PumpSessionRef::operator=(PumpSessionRef&& other) noexcept {
  if (this != &other) {
    reset();
    m_session = std::exchange(other.m_session, nullptr);
  }
  return *this;
}

// The pointer is cleared first, because dropping the last use runs callbacks that might reach this
// reference again.
void PumpSessionRef::reset() {
  if (PumpSession* session = std::exchange(m_session, nullptr)) session->decrementUseCount();
}

// Takes over a use the caller already holds, so the count is not raised as it is in the
// constructor.
PumpSessionRef PumpSessionRef::adopt(PumpSession* session) {
  PumpSessionRef ref;
  ref.m_session = session;
  return ref;
}

PumpSessionRef::Array::Array(int count) : m_refs(new PumpSessionRef[count < 1 ? 1 : count]), m_count(count < 1 ? 1 : count) {}

PumpSessionRef::Array::Array(const Array& other) : m_refs(new PumpSessionRef[other.m_count]), m_count(other.m_count) {
  std::copy(other.m_refs, other.m_refs + m_count, m_refs);
}

PumpSessionRef::Array::~Array() { delete[] m_refs; }

namespace {

SendOptionsExtension& extensionOf(SendMessageOptions& options) {
  if (!options.extension) options.extension = new SendOptionsExtension;
  return *options.extension;
}

}  // namespace

// A barrier, an end-of-session message and a notBefore list exclude one another, and each can be
// set once per options object.
mgbool SendMessageOptions::becomeBarrierMessage(Err& err) {
  if (err.hasError()) return false;
  if (extension && extension->kind != SendKind_Ordinary)
    return UNIT_ERR(err, ErrOnlyOnce, "becomeBarrierMessage can only be called once");
  if (extension && extension->hasNotBefore)
    return UNIT_ERR(err, ErrOnlyOnce, "becomeBarrierMessage cannot be combined with doNotDeliverBefore");
  extensionOf(*this).kind = SendKind_Barrier;
  return true;
}

mgbool SendMessageOptions::becomeEndOfSessionMessage(Err& err, unsigned linger) {
  if (err.hasError()) return false;
  if (extension && extension->kind != SendKind_Ordinary)
    return UNIT_ERR(err, ErrOnlyOnce, "becomeEndOfSessionMessage can only be called once");
  if (extension && extension->hasNotBefore)
    return UNIT_ERR(err, ErrOnlyOnce, "becomeEndOfSessionMessage cannot be combined with doNotDeliverBefore");
  SendOptionsExtension& ext = extensionOf(*this);
  ext.kind = SendKind_EndOfSession;
  ext.linger = linger;
  return true;
}

mgbool SendMessageOptions::doNotDeliverBefore(Err& err, const MessageFullID* ids, int count) {
  if (err.hasError()) return false;
  // An empty list does not use up the one allowed call.
  if (count == 0) return true;
  if (count < 0 || !ids) return UNIT_ERR(err, ErrInvalidArgument, nullptr);
  if (extension && extension->hasNotBefore)
    return UNIT_ERR(err, ErrOnlyOnce, "doNotDeliverBefore can only be called once");
  if (extension && extension->kind != SendKind_Ordinary)
    return UNIT_ERR(err, ErrOnlyOnce, "doNotDeliverBefore cannot be combined with becomeBarrierMessage");
  SendOptionsExtension& ext = extensionOf(*this);
  ext.hasNotBefore = true;
  for (int i = 0; i < count; ++i) {
    if (inConversation(ids[i]))
      return UNIT_ERR(err, ErrInvalidArgument, "Cannot use conversation message IDs in this context");
    // Just the sequence part is kept; prerequisitesMet() compares such numbers with the delivered
    // free messages, which is why conversation IDs, numbered per conversation, are refused.
    ext.notBefore.push_back(sequenceOf(ids[i]));
  }
  return true;
}

mgbool SendMessageOptions::reduceOutgoingLatency(Err& err) {
  if (err.hasError()) return false;
  extensionOf(*this).reduceLatency = 1;
  return true;
}

void SendMessageOptions::setFixedConversationIDStarter(ConversationID id) {
  optionFlags |= SMO_FixedConversationStarter;
  convID = static_cast<int32_t>(id);
}

// Pointers are cleared after the release, so a second call does nothing. The message is destroyed
// only with SMO_OwnsMessage set.
void SendMessageOptions::freeMem() {
  delete extension;
  extension = nullptr;
  if ((optionFlags & SMO_OwnsMessage) && message) {
    message->destroySelf();
    message = nullptr;
  }
}

}  // namespace Morvo::Networking

#include <utility>

#include "morvo_networking/misc_utils.h"
#include "morvo_networking/pump.h"
#include "morvo_networking_private/message_private.h"
#include "morvo_networking_private/pump_private.h"
#include "morvo_networking_private/sys.h"
#include "morvo_networking_private/unit_error.h"

namespace Morvo::Networking {

namespace {

constexpr char kErrorUnit[] = "pump_group";

using Lock = PumpSessionImpl::Lock;

PumpSessionImpl* ownerOf(Message* message) { return MessageAccess::body(*message).owner; }

// Appends a free message of a member to the group's lists; a barrier waits
// for that member's earlier freestanding messages still held by the group.
// Under the group's and the member's lock.
void appendFromMember(FreeLists& lists, PumpSessionImpl* session, Message* message) {
  MessageAccess::body(*message).owner = session;
  if (message->flags & Message::MF_Barrier) {
    const uint32_t sequence = sequenceOf(message->id);
    std::vector<uint32_t>& notBefore = MessageAccess::body(*message).notBefore;
    lists.find([&](Message* earlier) {
      if (ownerOf(earlier) == session && !inConversation(earlier->id) && earlier->code >= kFirstApplicationCode &&
          sequenceOf(earlier->id) < sequence)
        notBefore.push_back(sequenceOf(earlier->id));
      return false;
    });
  }
  lists.appendWithPromotion(message);
}

}  // namespace

PumpGroupRecord::~PumpGroupRecord() { lists.destroyAll(); }

bool PumpGroupRecord::isMember(const PumpSession* session) const {
  for (const PumpSessionRef& member : members)
    if (member.get() == session) return true;
  return false;
}

bool PumpGroupRecord::prerequisitesMet(PumpSessionImpl* session, Message& message) const {
  std::vector<uint32_t>& notBefore = MessageAccess::body(message).notBefore;
  auto stillHeld = [&](uint32_t number) {
    return lists.find([&](Message* m) {
      return ownerOf(m) == session && !inConversation(m->id) && sequenceOf(m->id) == number;
    }) != nullptr;
  };
  auto firstMissing = notBefore.begin();
  while (firstMissing != notBefore.end() && session->m_delivered.given(*firstMissing) && !stillHeld(*firstMissing))
    ++firstMissing;
  notBefore.erase(notBefore.begin(), firstMissing);
  return notBefore.empty();
}

void PumpGroupRecord::arrive(PumpSessionImpl* session, Message* message) {
  std::unique_lock guard(lock);
  if (!isMember(session)) {
    // The member left on its way out; nobody will take the message.
    guard.unlock();
    message->destroySelf();
    return;
  }
  {
    Lock sessionLock(*session->m_lock);
    if (!inConversation(message->id)) session->m_delivered.insert(sequenceOf(message->id));
    appendFromMember(lists, session, message);
  }
  int32_t listIndex = static_cast<int32_t>(message->priority) - 1;
  if (callbacks.messageArrived) {
    callbacks.messageArrived(owner, message, callbackArgument, &listIndex);
    if (!lists.find([message](Message* m) { return m == message; })) return;
  }
  for (auto it = blocked.begin(); it != blocked.end(); ++it) {
    BlockedReceiver* receiver = *it;
    ReceiveMessageOptions& options = *receiver->options;
    if (!wantsFreeMessage(options, *message)) continue;
    Lock sessionLock(*session->m_lock);
    if (!prerequisitesMet(session, *message)) continue;
    session->takeMessage(message, options, &lists);
    blocked.erase(it);
    receiver->handed = message;
    receiver->handedFrom = PumpSessionRef(session);
    options.message = message;
    receiver->event.set();
    return;
  }
}

void PumpGroupRecord::removeMember(PumpSessionImpl* session) {
  PumpSessionRef entry;
  std::vector<BlockedReceiver*> waiters;
  {
    std::lock_guard guard(lock);
    lists.destroyIf([session](Message* m) { return ownerOf(m) == session; });
    for (auto it = members.begin(); it != members.end(); ++it) {
      if (it->get() != session) continue;
      entry = std::move(*it);
      members.erase(it);
      break;
    }
    if (members.empty()) waiters.swap(blocked);
    for (BlockedReceiver* waiter : waiters) waiter->event.set();
  }
}

void PumpGroupRecord::abortMembers(bool asApplication) {
  std::vector<PumpSessionRef> sessions;
  {
    std::lock_guard guard(lock);
    sessions = members;
  }
  for (PumpSessionRef& ref : sessions) {
    PumpSessionImpl* session = PumpSessionImpl::of(ref.get());
    Lock sessionLock(*session->m_lock);
    if (session->isAborted()) continue;
    if (asApplication) session->m_flags |= PumpSessionImpl::SF_AbortRequested;
    session->doAbort(sessionLock);
  }
  sessions.clear();
  // On a worker the members finish their close on worker threads, perhaps
  // this one: the abort is not waited for.
  if (sys::onEventLoopWorker()) return;
  for (int32_t round = 1;; ++round) {
    {
      std::lock_guard guard(lock);
      if (members.empty()) return;
    }
    busyWaitInternal(round, 0);
  }
}

PumpSessionGroup::PumpSessionGroup() : m_record(std::make_shared<PumpGroupRecord>()) { m_record->owner = this; }

PumpSessionGroup::~PumpSessionGroup() {
  m_record->abortMembers(false);
  std::lock_guard guard(m_record->lock);
  m_record->lists.destroyAll();
}

mgbool PumpSessionGroup::addToGroup(Err& err, const PumpSessionRef& ref) {
  if (err.hasError()) return false;
  if (!ref) return UNIT_ERR(err, ErrInvalidArgument, "Session is null");
  PumpSessionImpl* session = PumpSessionImpl::of(ref.get());
  {
    Lock sessionLock(*session->m_lock);
    if (session->m_group) return UNIT_ERR(err, ErrOnlyOnce, "Session already belongs to a group");
  }
  std::unique_lock guard(m_record->lock);
  m_record->members.push_back(ref);
  Lock sessionLock(*session->m_lock);
  const char* refusal = nullptr;
  if (session->isAborted())
    refusal = "Session being aborted, cannot assign to group";
  else if (session->m_group)
    refusal = "Session already belongs to a group";
  for (const BlockedReceiver* receiver : session->m_blocked)
    if (!refusal && receiver->options->convID == 0)
      refusal = "No blocked receiver threads are allowed when assigning session to group";
  if (refusal) {
    PumpSessionRef entry = std::move(m_record->members.back());
    m_record->members.pop_back();
    sessionLock.unlock();
    guard.unlock();
    return UNIT_ERR(err, ErrOnlyOnce, "%s", refusal);
  }
  session->m_group = m_record;
  // Whatever a free receive could take now moves to the group, repeatedly,
  // since each take may let a barrier through.
  for (;;) {
    Message* message = session->m_received->find(
        [session](Message* m) { return isComplete(*m) && session->prerequisitesMet(*m); });
    if (!message) break;
    ReceiveMessageOptions taker;
    session->takeMessage(message, taker, session->m_received);
    appendFromMember(m_record->lists, session, message);
  }
  session->m_delivered.clear();
  return true;
}

void PumpSessionGroup::abortAll() { m_record->abortMembers(true); }

void PumpSessionGroup::setCallbacks(const PumpGroupCallbacks* callbacks, void* argument) {
  std::lock_guard guard(m_record->lock);
  m_record->callbacks = callbacks ? *callbacks : PumpGroupCallbacks();
  m_record->callbackArgument = argument;
}

mgbool PumpSessionGroup::receive(Err& err, ReceiveMessageOptions& options) {
  if (err.hasError()) return false;
  if (options.convID != 0) return UNIT_ERR(err, ErrInvalidArgument, "A group holds free messages only");
  const std::shared_ptr<PumpGroupRecord> record = m_record;
  std::unique_lock guard(record->lock);
  options.outFlags = 0;
  if (options.message) {
    options.message->destroySelf();
    options.message = nullptr;
  }
  for (;;) {
    if (record->members.empty()) {
      options.outFlags |= ReceiveMessageOptions::RMO_SessionOver;
      return true;
    }
    Message* message = record->lists.find([&](Message* m) {
      if (!isComplete(*m) || !wantsFreeMessage(options, *m)) return false;
      Lock sessionLock(*ownerOf(m)->m_lock);
      return record->prerequisitesMet(ownerOf(m), *m);
    });
    PumpSessionRef owner;
    if (message) {
      owner = PumpSessionRef(ownerOf(message));
      Lock sessionLock(*ownerOf(message)->m_lock);
      ownerOf(message)->takeMessage(message, options, &record->lists);
      options.message = message;
    } else if (options.inFlags & ReceiveMessageOptions::RMO_Wait) {
      BlockedReceiver receiver;
      receiver.options = &options;
      receiver.wait(guard, record->blocked);
      if (!receiver.handed) continue;
      message = receiver.handed;
      owner = std::move(receiver.handedFrom);
    } else {
      return true;
    }
    // The use of the member keeps it alive while its message is finished
    // without the group lock.
    {
      Lock sessionLock(*ownerOf(message)->m_lock);
      ownerOf(message)->applyTaken(options);
    }
    guard.unlock();
    if (PumpSessionImpl::of(owner.get())->deserializeTaken(options)) return true;
    owner.reset();
    guard.lock();
  }
}

}  // namespace Morvo::Networking

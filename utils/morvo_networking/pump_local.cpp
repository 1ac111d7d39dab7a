/*
 * Joins two session ends inside one process, so a message passes from sender to receiver as an
 * object, without being cut into fragments. The shared pair holds both ends' received lists and
 * conversations and the one lock that guards them. submitSend deserializes the message, numbers it
 * under that lock and puts it straight into the peer's lists, so cancelling works on the peer's
 * lists too. The pair outlives either end and is deleted with the last reference.
 */
#include "morvo_networking/pump.h"
#include "morvo_networking_private/message_private.h"
#include "morvo_networking_private/pump_private.h"
#include "morvo_networking_private/unit_error.h"

namespace Morvo::Networking {

namespace {

constexpr char kErrorUnit[] = "pump_local";

// What the options say about ordering moves into the message, and each file
// attachment arrives with the values it was sent with: no wire lies between.
void handOver(SendMessageOptions& options, Message& message) {
  MessageBody& body = MessageAccess::body(message);
  if (SendOptionsExtension* extension = options.extension) {
    body.notBefore = std::move(extension->notBefore);
    extension->notBefore.clear();
    if (extension->kind == SendKind_Barrier) message.flags |= Message::MF_Barrier;
    // End of session sets both flags, so the barrier branch of submitSend runs for it as well.
    if (extension->kind == SendKind_EndOfSession) message.flags |= Message::MF_Barrier | Message::MF_EndOfSession;
  }
  for (const std::unique_ptr<Attachment>& attachment : body.attachments) {
    if (!attachment->isFile) continue;
    attachment->received.firstBlock = static_cast<uint32_t>(attachment->firstBlock);
    attachment->received.blockCount = attachment->blockCount;
    attachment->received.userValue = attachment->userValue;
    attachment->received.flags = attachment->flags;
  }
  MessageAccess::state(message) = 0;
  message.flags &= ~Message::MF_Notified;
}

}  // namespace

InProcessPair::~InProcessPair() {
  for (FreeLists& lists : received) lists.destroyAll();
}

PumpInProcessSide::PumpInProcessSide(InProcessPair* pair, int index, const PumpCallbacks* callbacks, void* argument)
    : PumpSessionImpl(index == 0, callbacks, argument), m_pair(pair), m_index(index) {
  m_received = &pair->received[index];
  m_conversations = &pair->conversations[index];
  m_lock = &pair->lock;
  pair->ends[index] = this;
}

PumpInProcessSide::~PumpInProcessSide() {
  {
    // The guard's scope closes before the reference is dropped, because the mutex lives in the
    // pair and must not be destroyed while locked.
    std::lock_guard guard(m_pair->lock);
    m_pair->ends[m_index] = nullptr;
  }
  if (m_pair->references.fetch_sub(1) == 1) delete m_pair;
}

mgbool PumpSession::NewInProcessLocal(Err& err, const NewLocalPumpInfo& info, PumpSessionRef& cliToServer,
                                      PumpSessionRef& srvToClient, void* ext) {
  // The checks come before the allocation, so a refusal leaves both references untouched and
  // nothing to release.
  if (err.hasError()) return false;
  if (!info.cliToServerCallbacks || !info.srvToClientCallbacks)
    return UNIT_ERR(err, ErrInvalidArgument, "callbacks cannot be null");
  if (ext) return UNIT_ERR(err, ErrMismatch, "ext is expected to be nullptr, it is reserved for future versions");
  if (cliToServer) return UNIT_ERR(err, ErrInvalidArgument, "cliToServer is already in use");
  if (srvToClient) return UNIT_ERR(err, ErrInvalidArgument, "srvToClient is already in use");
  auto* pair = new InProcessPair;
  cliToServer = PumpSessionRef::adopt(new PumpInProcessSide(pair, 0, info.cliToServerCallbacks, info.cliToServerArgument));
  srvToClient = PumpSessionRef::adopt(new PumpInProcessSide(pair, 1, info.srvToClientCallbacks, info.srvToClientArgument));
  return true;
}

mgbool PumpInProcessSide::submitSend(Err& err, SendMessageOptions& options) {
  Message* message = options.message;
  DeserializeInfo info{1, this};
  // Runs before the lock is taken. A failure here leaves the message in options, still the
  // caller's.
  if (!message->deserialize(err, info)) return false;
  Lock lock(*m_lock);
  PumpInProcessSide* other = peer();
  if (!other || other->isAborted() || isAborted()) return UNIT_ERR(err, ErrShuttingDown, "Pump shutting down");
  if (m_flags & SF_EndOfSession)
    return UNIT_ERR(err, ErrShuttingDown, "End of session state: no more messages can be sent or received");
  const bool conversation = options.convID != 0;
  bool starter = false;
  if (conversation && !numberConversationMessage(err, options, *message, starter)) return false;
  handOver(options, *message);
  if (!conversation) {
    message->id = m_idTemplate;
    m_idTemplate = advanceIdTemplate(m_idTemplate);
    if (message->flags & Message::MF_Barrier) {
      // This end's earlier freestanding messages the peer has not taken yet.
      const uint32_t sequence = sequenceOf(message->id);
      std::vector<uint32_t>& notBefore = MessageAccess::body(*message).notBefore;
      // A barrier with sequence 5, sent while the peer still holds 2 and 3, gains both in
      // notBefore. Returning false keeps the scan going.
      other->m_received->find([&](Message* earlier) {
        const uint32_t earlierSequence = sequenceOf(earlier->id);
        if (!inConversation(earlier->id) && earlier->code >= kFirstApplicationCode && earlierSequence < sequence)
          notBefore.push_back(earlierSequence);
        return false;
      });
    }
  }
  // Set after the check above, so the closing message itself passes and the next send is refused.
  if (message->flags & Message::MF_EndOfSession) m_flags |= SF_EndOfSession;
  options.fullID = message->id;
  options.message = nullptr;
  // A message that opens a conversation is delivered like a freestanding one; later ones go to the
  // conversation.
  if (conversation && !starter)
    other->deliverInConversation(message);
  else
    other->deliverFree(lock, message);
  return true;
}

template <class F>
void PumpInProcessSide::cancelMatching(F matches) {
  Lock lock(*m_lock);
  PumpInProcessSide* other = peer();
  if (!other || other->isAborted() || isAborted()) return;
  // The copied shared_ptr keeps the group alive after the lock is released.
  if (const std::shared_ptr<PumpGroupRecord> group = other->m_group) {
    lock.unlock();
    group->destroyMessagesOf(other, matches);
    return;
  }
  other->m_received->destroyIf(matches);
}

void PumpInProcessSide::cancelOne(MessageFullID id) {
  cancelMatching([id](Message* message) { return message->id == id; });
}

void PumpInProcessSide::cancelByCode(MessageCode code) {
  cancelMatching([code](Message* message) { return message->code == code; });
}

PumpSessionRef PumpInProcessSide::passAbortToPeer() {
  if (m_transportFlags.load() & TF_AbortedByPeer) return {};
  PumpInProcessSide* other = peer();
  if (!other) return {};
  // Set before the peer is aborted, so the peer's own passAbortToPeer stops at its first test
  // instead of sending the abort back.
  other->m_transportFlags.fetch_or(TF_AbortedByPeer);
  if (other->isAborted()) return {};
  // A peer whose last use is already gone aborts itself on its way out.
  int32_t uses = other->m_useCount.load();
  // A failed exchange reloads uses. A count of 2 becomes 3 and the returned reference owns the
  // added use; a count of 0 ends the loop and yields an empty reference.
  while (uses > 0 && !other->m_useCount.compare_exchange_weak(uses, uses + 1)) {
  }
  return uses > 0 ? PumpSessionRef::adopt(other) : PumpSessionRef();
}

}  // namespace Morvo::Networking

/*
 * Runs the part of a session that is common to wire transports. submitSend cuts a message into
 * fragments and queues them by priority, buildChunk packs the queue into numbered chunks, and
 * processPayload puts the peer's fragments together into messages and delivers them. m_lock guards
 * the queue, the flags and the arriving messages, m_transitLock the record of unacknowledged
 * chunks, and m_cancelLock the cancelled sequences. Work for the worker thread is requested as
 * bits through wake and carried out by runRequests.
 */
#include "morvo_networking_private/pump_regular.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "morvo_networking_private/message_private.h"
#include "morvo_networking_private/unit_error.h"

namespace Morvo::Networking {

namespace {

constexpr char kErrorUnit[] = "pump";
// The top three bits of an id. They are masked off before an id enters m_cancelled or m_arrived
// and again before a lookup, so both sets must be used with the same mask.
constexpr uint64_t kIdTopBits = uint64_t{7} << 61;

// A system message of a code this side does not handle: queued like an
// application message, it fails when it is taken.
class UnhandledSystemMessage final : public Message {
 public:
  void destroySelf() override { delete this; }
  Err serializePayload(Buffer&, const PumpSession*) override { return Err(); }
  Err deserializePayload(DeserializeInfo&, Buffer&) override {
    return Err::Make(ErrRejected, kErrorUnit, __LINE__,
                     "Unhandled system message with code %u: don't know how to deserialize",
                     static_cast<unsigned>(code));
  }
};

// Attachment fragments, system codes and conversation messages do not count. The sequences picked
// out here are what a later barrier lists as its prerequisites.
bool isFreestandingPayload(const Wire::FragmentHeader& header) {
  return (header.header0 & Wire::H0_PayloadFragment) && !(header.header0 & Wire::H0_NoMessageId) &&
         !inConversation(header.id) && header.code >= kFirstApplicationCode;
}

// A conversation message whose sender opened the conversation with it.
bool isStarter(MessageFullID id) {
  // Sequence 1 alone is not enough, since each side numbers its own messages: the conversation's
  // bit 31 must also equal bit 63 of the id. Conversation 0x80000007 with sequence 1 is a starter
  // if bit 63 is set, and the other side's first answer if it is clear.
  return inConversation(id) && sequenceOf(id) == 1 && (conversationOf(id) >> 31) == (id >> 63);
}

}  // namespace

// The empty test comes first because the later ones index the first and last character. "/a/"
// passes. "/" and "//" begin and end correctly but consist of slashes alone, so the strspn test
// refuses them.
mgbool validatePumpEndpointPath(Err& err, const KUtils::CharString& path) {
  const char* text = path.ptr();
  const size_t length = path.length();
  if (length == 0) return UNIT_ERR(err, ErrInvalidArgument, "Pump endpoint cannot be empty string");
  if (text[0] != '/') return UNIT_ERR(err, ErrInvalidArgument, "Pump endpoint [%s]: must begin with /", text);
  if (text[length - 1] != '/') return UNIT_ERR(err, ErrInvalidArgument, "Pump endpoint [%s]: must end in /", text);
  if (std::strspn(text, "/") == length)
    return UNIT_ERR(err, ErrInvalidArgument, "Pump endpoint [%s]: the endpoint cannot be at the server root", text);
  return true;
}

// --- OutgoingQueue

bool OutgoingQueue::empty() const {
  for (const std::deque<Entry>& list : m_lists)
    if (!list.empty()) return false;
  return true;
}

// A fragment of priority p is appended to list p - 1, so walking down from the last index finds
// the most urgent one. Null means that the queue is empty.
std::deque<OutgoingQueue::Entry>* OutgoingQueue::highest() {
  for (int list = kPriorities - 1; list >= 0; --list)
    if (!m_lists[list].empty()) return &m_lists[list];
  return nullptr;
}

// The list must not be empty. The size is asked for again here, so a fragment has to report the
// same heldBytes() as when it was appended, or the running total drifts.
OutgoingQueue::Entry OutgoingQueue::takeFront(std::deque<Entry>& list) {
  Entry entry = std::move(list.front());
  list.pop_front();
  m_heldBytes -= entry.fragment->heldBytes();
  return entry;
}

// With promote, one fragment from the nearest non-empty lower list moves to the end of this one,
// so a steady flow of urgent messages cannot hold back the others for good. Appending priority 3
// while list 1 is empty and list 0 is not lifts the front of list 0 into list 2. m_heldBytes
// covers all lists and does not change with the move.
void OutgoingQueue::append(Entry entry, bool promote) {
  const int list = static_cast<int>(entry.fragment->header.priority()) - 1;
  m_heldBytes += entry.fragment->heldBytes();
  m_lists[list].push_back(std::move(entry));
  if (!promote) return;
  for (int lower = list - 1; lower >= 0; --lower) {
    if (m_lists[lower].empty()) continue;
    m_lists[list].push_back(std::move(m_lists[lower].front()));
    m_lists[lower].pop_front();
    break;
  }
}

void OutgoingQueue::clear() {
  for (std::deque<Entry>& list : m_lists) list.clear();
  m_heldBytes = 0;
}

// --- PumpRegularCommon

PumpRegularCommon::PumpRegularCommon(bool clientSide, const PumpCallbacks* callbacks, void* argument)
    : PumpSessionImpl(clientSide, callbacks, argument), m_lingerTimer(&lingerExpired, nullptr, nullptr, this) {
  // The base class works through these pointers. Here they lead to the session's own members,
  // whereas an in-process end points them at its shared pair.
  m_received = &m_freeLists;
  m_conversations = &m_conversationMap;
  m_lock = &m_sessionLock;
}

// While the session is in a group, place() links a free message into no list, so m_arriving alone
// holds it until it is complete.
PumpRegularCommon::~PumpRegularCommon() {
  // Placed messages go with the lists that hold them.
  for (auto& [id, arriving] : m_arriving)
    if (arriving.place == Arriving::Unplaced) arriving.message->destroySelf();
  m_freeLists.destroyAll();
}

// Works in three steps: number a conversation message and collect prerequisites under the lock,
// cut the message without it, then queue the fragments under it again. The session may be aborted
// in between, hence the second isAborted() test. Until the wake at the end succeeds,
// options.message stays set and the message remains the caller's.
mgbool PumpRegularCommon::submitSend(Err& err, SendMessageOptions& options) {
  Message& message = *options.message;
  Lock lock(*m_lock);
  if (m_flags & SF_EndOfSession)
    return UNIT_ERR(err, ErrShuttingDown, "End of session state: no more messages can be sent or received");
  if (options.convID != 0) {
    if (isAborted()) return UNIT_ERR(err, ErrShuttingDown, nullptr);
    bool starter = false;
    if (!numberConversationMessage(err, options, message, starter)) return false;
  }
  const SendOptionsExtension* extension = options.extension;
  std::vector<uint32_t> notBefore;
  uint8_t barrier = Wire::Barrier_None;
  if (extension) notBefore = extension->notBefore;
  if (extension && extension->kind != SendKind_Ordinary) {
    if (isAborted()) return UNIT_ERR(err, ErrShuttingDown, nullptr);
    barrier = extension->kind == SendKind_Barrier ? Wire::Barrier_Plain : Wire::Barrier_EndOfSession;
    if (extension->kind == SendKind_EndOfSession) {
      m_flags |= SF_EndOfSession;
      // A linger of 0xFFFFFFFF is stored as 0, and 0 starts no timer; a value of 30 makes
      // runRequests start one of 30 seconds.
      m_linger = extension->linger == 0xFFFFFFFFu ? 0 : extension->linger;
      if (m_linger) wake(WR_Linger);
    }
    // Earlier freestanding messages that may not have reached the peer's
    // application: those still queued, then those in unacknowledged chunks.
    m_outgoing.forEach([&](const Wire::OutgoingFragment& fragment) {
      if (isFreestandingPayload(fragment.header)) notBefore.push_back(sequenceOf(fragment.header.id));
    });
    // m_lock is released first, so the two locks are not nested. A fragment that is sent between
    // the two scans can put its sequence into the list twice.
    lock.unlock();
    std::lock_guard transit(m_transitLock);
    for (const InTransit& record : m_inTransit)
      notBefore.insert(notBefore.end(), record.sequences.begin(), record.sequences.end());
  }
  if (lock.owns_lock()) lock.unlock();

  Wire::FragmentList fragments;
  if (!Wire::cutMessage(err, message, m_callbacks.attachmentPieceBytes, notBefore, barrier, this, fragments))
    return false;
  const bool reduceLatency = extension && extension->reduceLatency;
  uint64_t adding = 0;
  for (const std::unique_ptr<Wire::OutgoingFragment>& fragment : fragments) adding += fragment->heldBytes();
  lock.lock();
  if (isAborted()) return UNIT_ERR(err, ErrShuttingDown, nullptr);
  // A limit of 0 means none. With a limit of 1000 and 700 bytes held, a message of 300 still fits,
  // while one of 301 ends the whole session and is not merely refused.
  if (m_maxOutgoingBytes && m_outgoing.heldBytes() + adding > m_maxOutgoingBytes) {
    // The peer takes data more slowly than the application sends it.
    const auto limit = static_cast<unsigned long long>(m_maxOutgoingBytes);
    // report() takes m_lock itself, so it has to be free by now.
    lock.unlock();
    UNIT_ERR(err, ErrStalled, "Pump outgoing queue would hold more than %llu bytes: the peer takes too little", limit);
    ErrorInfo info;
    info.kind = SessionError_Http;
    info.err = err;
    report(info);
    abort();
    return false;
  }
  if (options.convID == 0) {
    // The id is drawn in the same hold of the lock that queues the fragments, so freestanding
    // messages enter the queue in the order of their sequences. The fragments were cut before the
    // id existed and get it now.
    message.id = m_idTemplate;
    m_idTemplate = advanceIdTemplate(m_idTemplate);
    Wire::assignMessageId(fragments, message.id);
  }
  bool first = true;
  for (std::unique_ptr<Wire::OutgoingFragment>& fragment : fragments) {
    // Promotion is asked for with the first fragment alone: a message of ten fragments lifts one
    // waiting fragment, not ten.
    m_outgoing.append(OutgoingQueue::Entry{std::move(fragment), reduceLatency}, first);
    first = false;
  }
  options.fullID = message.id;
  lock.unlock();
  if (!wake(WR_Send)) return UNIT_ERR(err, ErrShuttingDown, "%s", shuttingDownText());
  options.message = nullptr;
  message.destroySelf();
  return true;
}

// Bits that are already pending need no second notification, as runRequests will collect them. If
// the worker cannot be notified the bits are taken back; otherwise later calls would find them set
// and never try again.
bool PumpRegularCommon::wake(uint16_t requests) {
  const uint16_t pending = m_pendingRequests.fetch_or(requests);
  if ((pending & requests) == requests) return true;
  if (notifyWorker(requests)) return true;
  m_pendingRequests.fetch_and(static_cast<uint16_t>(~requests));
  return false;
}

void PumpRegularCommon::setMaxOutgoingBytes(uint64_t limit) {
  Lock lock(*m_lock);
  m_maxOutgoingBytes = limit;
}

// Unlike the outgoing limit, 0 does not switch this one off: any incomplete message that holds
// bytes would then exceed it.
void PumpRegularCommon::setMaxArrivingBytes(uint64_t limit) {
  Lock lock(*m_lock);
  m_maxArrivingBytes = limit;
}

// Removes the matching fragments from the queue and counts them per message. If 3 of 5 were still
// queued, 2 have left already and the peer is told to drop the message; if all 5 were queued, the
// peer has seen nothing and needs no word.
template <class F>
void PumpRegularCommon::cancelQueued(F matches) {
  struct Removed {
    uint32_t count = 0;
    uint32_t total = 0;
    uint32_t priority = 0;
  };
  std::unordered_map<MessageFullID, Removed> removed;
  {
    Lock lock(*m_lock);
    if (isAborted()) return;
    m_outgoing.removeIf([&](const Wire::OutgoingFragment& fragment) {
      if (!matches(fragment.header)) return false;
      Removed& entry = removed[fragment.header.id];
      ++entry.count;
      entry.total = fragment.header.total;
      entry.priority = fragment.header.priority();
      return true;
    });
    for (const auto& [id, entry] : removed)
      if (entry.count < entry.total)
        m_outgoing.append({Wire::makeCancelFreestandingInTransit(sequenceOf(id), entry.priority)}, false);
  }
  wake(WR_Send);
}

// If the session is aborted, cancelQueued returns without testing anything and found stays false,
// but queueSystem then drops the request as well.
void PumpRegularCommon::cancelOne(MessageFullID id) {
  bool found = false;
  cancelQueued([&](const Wire::FragmentHeader& header) {
    if (header.id != id) return false;
    found = true;
    return true;
  });
  if (found) return;
  // Every fragment already left: the peer drops the message.
  queueSystem(Wire::makeCancelFreestandingInTransit(sequenceOf(id), 0));
}

// Reaches messages with at least one fragment still in the queue. One that has left entirely is
// not cancelled here, unlike in cancelOne. Fragments without a message id are system messages and
// stay.
void PumpRegularCommon::cancelByCode(MessageCode code) {
  cancelQueued([code](const Wire::FragmentHeader& header) {
    return header.code == code && !(header.header0 & Wire::H0_NoMessageId);
  });
}

// The flag makes repeated calls harmless: one acknowledgement is queued at most, and none if this
// side has already sent its own end of session.
void PumpRegularCommon::enterEndOfSession() {
  if (m_flags & SF_EndOfSession) return;
  m_flags |= SF_EndOfSession;
  queueSystem(Wire::makeEndOfSessionAcknowledged());
}

// After an abort the fragment is silently dropped and freed with its unique_ptr.
void PumpRegularCommon::queueSystem(std::unique_ptr<Wire::OutgoingFragment> fragment) {
  {
    Lock lock(*m_lock);
    if (isAborted()) return;
    m_outgoing.append({std::move(fragment)}, false);
  }
  wake(WR_Send);
}

// Fills one chunk from the most urgent fragments on. False without an error means that there was
// nothing to send; false with an error means that a fragment could not be written and the session
// was aborted.
bool PumpRegularCommon::buildChunk(Err& err, uint64_t chunkId, Buffer& out) {
  Buffer payload;
  std::vector<uint32_t> noted;
  {
    Lock lock(*m_lock);
    const uint64_t limit = m_callbacks.maxChunkBytes;
    const FragmentCallbacks session = fragmentCallbacks();
    bool lowLatency = false;
    bool any = false;
    bool failed = false;
    while (std::deque<OutgoingQueue::Entry>* list = m_outgoing.highest()) {
      OutgoingQueue::Entry& next = list->front();
      // The first fragment is taken whatever its size, or one larger than the limit would block
      // the queue for good. After that, with a limit of 1000 and 900 used, a fragment of 100 fits
      // and one of 101 waits. Testing used >= limit first keeps the unsigned subtraction from
      // wrapping.
      if (any) {
        const uint64_t used = payload.getLength();
        if (used >= limit || next.fragment->encodedSize() > limit - used) break;
        // Once a fragment that asks for low latency is in, those that do not ask for it wait for
        // the next chunk, which keeps this one short.
        if (lowLatency && !next.reduceLatency) break;
      }
      OutgoingQueue::Entry entry = m_outgoing.takeFront(*list);
      if (!entry.fragment->write(err, payload, session)) {
        failed = true;
        break;
      }
      if (isFreestandingPayload(entry.fragment->header)) noted.push_back(sequenceOf(entry.fragment->header.id));
      lowLatency |= entry.reduceLatency;
      any = true;
    }
    if (failed) {
      // Its message can never arrive whole: the session ends rather than
      // send the rest of it (the failure was reported).
      lock.unlock();
      abort();
      return false;
    }
    if (!any) return false;
  }
  {
    std::lock_guard transit(m_transitLock);
    // Recorded before the caller gets the chunk to send, so an acknowledgement finds its record.
    // Chunks without freestanding payload are recorded too, because acknowledge() looks up each
    // chunk by its id.
    m_inTransit.push_back(InTransit{chunkId, std::move(noted)});
  }
  Wire::ChunkHeader header;
  // A secret id of 0 counts as none and is left out. The header is computed over the finished
  // payload, yet goes into the output ahead of it.
  header.fill(payload, chunkId, m_secretId ? &m_secretId : nullptr,
              (m_transportFlags.load() & RF_ChecksumRequired) != 0);
  uint8_t bytes[Wire::kChunkHeaderMax];
  out.append(bytes, static_cast<uint64_t>(header.write(bytes)));
  out.appendBuf(payload);
  return true;
}

// False means that the chunk id is unknown, which includes a second acknowledgement of the same
// chunk, as the first one erased the record.
bool PumpRegularCommon::acknowledge(uint64_t chunkId) {
  std::lock_guard transit(m_transitLock);
  for (auto it = m_inTransit.begin(); it != m_inTransit.end(); ++it) {
    if (it->chunkId != chunkId) continue;
    m_inTransit.erase(it);
    return true;
  }
  return false;
}

// On refusal, failure tells the reason: 0 for a missing secret id, 1 for a different one, 2 for a
// missing checksum, 3 for a digest that does not match. It is left unset on success. A checksum
// that is sent without being required is not compared.
bool PumpRegularCommon::chunkHeaderAcceptable(const Wire::ChunkHeader& header, const Buffer& payload,
                                              int& failure) const {
  const uint32_t flags = m_transportFlags.load();
  if (flags & RF_SecretRequired) {
    if (!(header.flags & Wire::Chunk_HasSecretId)) return failure = 0, false;
    if (header.secretId != m_secretId) return failure = 1, false;
  }
  if (flags & RF_ChecksumRequired) {
    if (!(header.flags & Wire::Chunk_HasChecksum)) return failure = 2, false;
    uint8_t digest[Wire::kDigestBytes];
    Wire::md5OfBuffer(payload, digest);
    if (std::memcmp(digest, header.checksum, sizeof digest) != 0) return failure = 3, false;
  }
  return true;
}

// The callback is copied under the lock and called without it, so it may call back into the
// session.
void PumpRegularCommon::report(const ErrorInfo& info) {
  SessionErrorFn callback = nullptr;
  void* argument = nullptr;
  {
    Lock lock(*m_lock);
    callback = m_callbacks.sessionErrorCb;
    argument = m_callbackArgument;
  }
  if (callback) callback(this, info, argument);
}

// fetch_or returns the flags as they were before, so of several threads that fail together exactly
// one reports.
void PumpRegularCommon::reportOnce(ErrorInfo& info) {
  if (m_transportFlags.fetch_or(RF_FailureReported) & RF_FailureReported) return;
  report(info);
}

// Returning true with handled false means "no failure, but not mine"; handleSystemMessage then
// queues the message as an unhandled one.
bool PumpRegularCommon::handleOwnSystemMessage(Err&, MessageCode, Buffer&, bool& handled) {
  handled = false;
  return true;
}

// Called with m_lock held. False ends the reading of the chunk, and err then says why; an unknown
// code is no failure.
bool PumpRegularCommon::handleSystemMessage(Lock& lock, Err& err, const Wire::FragmentHeader& header, Buffer& body,
                                            bool& endOfSession) {
  switch (header.code) {
    case Wire::MNetMsg_KeepAlive:
      return true;
    case Wire::MNetMsg_CancelFreestandingInTransit: {
      if (body.getLength() != 4)
        return UNIT_ERR(err, ErrMalformed, "Incorrect payload length for MNetMsg_CancelFreestandingInTransit");
      uint32_t sequence = 0;
      std::memcpy(&sequence, body.pullup(4), 4);
      // The cancelled message was sent by the peer, so its id is built for the peer's side: a
      // client uses 0 and a server kIdClientSide.
      const MessageFullID id = makeId(isClientSide() ? 0 : kIdClientSide, sequence & kMaxSequence);
      {
        std::lock_guard guard(m_cancelLock);
        // Remembered even if nothing of the message has arrived, so that processPayload skips
        // fragments that come later.
        m_cancelled.insert(id & ~kIdTopBits);
      }
      // Has to come before the sweep of the received lists. An incomplete free message is linked
      // there as well, and destroying it from the list first would leave m_arriving with a
      // dangling pointer.
      if (auto arriving = m_arriving.find(id); arriving != m_arriving.end()) {
        dropArriving(arriving->second);
        m_arriving.erase(arriving);
      }
      const auto matches = [id](Message* message) { return message->id == id; };
      if (const std::shared_ptr<PumpGroupRecord> group = m_group)
        group->destroyMessagesOf(this, matches);
      else
        m_received->destroyIf(matches);
      return true;
    }
    case Wire::MNetMsg_EndOfSessionAcknowledged:
      if (body.getLength() != 0)
        return UNIT_ERR(err, ErrMalformed, "Incorrect payload length for MNetMsg_EndOfSessionAcknowledged");
      endOfSession = true;
      return true;
    default:
      break;
  }
  bool handled = false;
  if (!handleOwnSystemMessage(err, header.code, body, handled)) return false;
  if (handled) return true;
  // Not one of this side's codes: queued, and refused when taken.
  auto* message = new UnhandledSystemMessage;
  message->code = header.code;
  message->priority = header.priority();
  // With the flag cleared, the message is deserialized when it is taken, and that is where
  // UnhandledSystemMessage returns its error.
  message->flags &= ~Message::MF_Deserialized;
  MessageAccess::body(*message).payload.appendBuf(body);
  arrive(lock, message);
  return true;
}

// Call it without m_lock, which report() takes. It returns false in every case so that the caller
// can return its result directly. The general error is used when reading stopped without leaving
// one of its own.
bool PumpRegularCommon::fragmentFailed(Wire::ConsumeDataBytes& in, Err& err) {
  ErrorInfo info;
  info.kind = in.reportKind();
  if (err.hasError())
    info.err = err;
  else
    UNIT_ERR(info.err, ErrMalformed, "Miscellaneous protocol/parse error");
  info.detail = in.context();
  reportOnce(info);
  return false;
}

// Adds complete messages that have arrived but still wait to be taken. For a barrier with sequence
// 9, waiting messages 6 and 7 are added, while 8 is passed over if it is still incomplete.
void PumpRegularCommon::addWaitingPrerequisites(Message& barrier) {
  if (inConversation(barrier.id) || m_group) return;
  const uint32_t sequence = sequenceOf(barrier.id);
  std::vector<uint32_t>& notBefore = MessageAccess::body(barrier).notBefore;
  m_received->find([&](Message* earlier) {
    if (isComplete(*earlier) && !inConversation(earlier->id) && earlier->code >= kFirstApplicationCode &&
        sequenceOf(earlier->id) < sequence)
      notBefore.push_back(sequenceOf(earlier->id));
    return false;
  });
}

// Links a message into its list when its first fragment arrives, before it is complete. The
// returned place must be kept, as dropArriving and completed need it to find the message again. A
// conversation is created here when its first message from the peer is not a starter.
PumpRegularCommon::Arriving::Place PumpRegularCommon::place(Message* message) {
  MessageAccess::body(*message).owner = this;
  if (inConversation(message->id) && !isStarter(message->id)) {
    const ConversationID id = conversationOf(message->id);
    Conversation* conversation = m_conversations->find(id);
    if (!conversation) conversation = m_conversations->create(id, 0, 0);
    conversation->insertOrdered(message);
    return Arriving::Conversation;
  }
  if (m_group) return Arriving::Unplaced;
  // At the end of its list, without promotion: that is for complete
  // messages of in-process pairs and groups.
  m_received->lists[message->priority - 1].append(message);
  return Arriving::Free;
}

// Destroys the message but leaves the entry in m_arriving, so the caller must erase that entry at
// once. The held bytes are subtracted first, while the message still exists.
void PumpRegularCommon::dropArriving(const Arriving& arriving) {
  Message* message = arriving.message;
  m_arrivingBytes -= MessageAccess::body(*message).heldBytes;
  if (arriving.place == Arriving::Free) m_received->unlink(message);
  if (arriving.place == Arriving::Conversation) m_conversations->find(conversationOf(message->id))->received.unlink(message);
  message->destroySelf();
}

void PumpRegularCommon::completed(Lock& lock, Message* message, Arriving::Place where) {
  if (where == Arriving::Conversation) {
    announceInConversation(message);
    return;
  }
  if (where == Arriving::Free && !m_group) {
    announceFree(message);
    return;
  }
  // Free messages of a session that joined a group meanwhile go there.
  if (where == Arriving::Free) m_received->unlink(message);
  deliverFree(lock, message);
  // deliverFree may release the lock, but processPayload goes on with its loop and relies on
  // holding it.
  if (!lock.owns_lock()) lock.lock();
}

// The same split as in place(), for a message that is whole from the start and was never entered
// in m_arriving.
void PumpRegularCommon::arrive(Lock& lock, Message* message) {
  if (inConversation(message->id) && !isStarter(message->id)) {
    deliverInConversation(message);
    return;
  }
  deliverFree(lock, message);
  if (!lock.owns_lock()) lock.lock();
}

// Handles the fragments of one chunk in turn. In the loop, continue goes on to the next fragment
// and break gives up the rest of the chunk. Whatever the outcome, the unread bytes of the chunk
// are drained, so the buffer is left at its end. False means that the failure has been passed to
// fragmentFailed.
bool PumpRegularCommon::processPayload(Buffer& data, const Wire::ChunkHeader& chunk, bool& endOfSession) {
  Err err;
  Wire::ConsumeDataBytes in(err, data, chunk);
  Lock lock(*m_lock);
  // A session that is ending takes nothing more from its peer.
  if (isAborted() || (m_flags & SF_Closing)) {
    data.drain(in.remaining());
    return true;
  }
  const FragmentCallbacks session = fragmentCallbacks();
  while (in.remaining() > 0 && !endOfSession) {
    in.beginFragment();
    Wire::FragmentHeader header;
    if (!Wire::readFragmentHeader(in, header)) break;
    // place() uses priority - 1 as a list index, so a value outside 1 to kPriorities must be
    // stopped here.
    if (header.priority() < 1 || header.priority() > kPriorities) {
      in.fail(ErrMalformed, __LINE__, "Unexpected message priority %u", header.priority());
      break;
    }
    if (header.header0 & Wire::H0_NoMessageId) {
      Buffer body;
      if (header.code >= kFirstApplicationCode || header.total != 1 || (header.header0 & Wire::H0_BarrierBlock) ||
          !(header.header0 & Wire::H0_PayloadFragment)) {
        in.fail(ErrMalformed, __LINE__, "Malformed system message with code %u", static_cast<unsigned>(header.code));
        break;
      }
      if (!in.takeInto(body, header.bodyLength, __LINE__)) break;
      if (!handleSystemMessage(lock, err, header, body, endOfSession)) break;
      continue;
    }
    Message* message = nullptr;
    if (auto known = m_arriving.find(header.id); known != m_arriving.end()) message = known->second.message;
    // Tested after m_arriving, as an id moves from there to m_arrived when its message is
    // complete. A further fragment would otherwise start the same message anew.
    if (!message && m_arrived.contains(header.id & ~kIdTopBits)) {
      in.fail(ErrMalformed, __LINE__, "Fragment for a message that already arrived whole");
      break;
    }
    if (!message) {
      bool cancelled = false;
      if (!inConversation(header.id) && header.code >= kFirstApplicationCode) {
        std::lock_guard guard(m_cancelLock);
        const uint64_t key = header.id & ~kIdTopBits;
        cancelled = m_cancelled.size() > 0 && (key < m_cancelled.lowest() || m_cancelled.contains(key));
      }
      // The limits are tested before a message is created, so a refusal leaves nothing to undo.
      if (!cancelled && m_arriving.size() >= kMaxArrivingMessages) {
        in.fail(ErrMalformed, __LINE__, "More than %zu messages arriving at once", kMaxArrivingMessages);
        break;
      }
      // Starters are exempt because place() creates no conversation for them.
      if (!cancelled && inConversation(header.id) && !isStarter(header.id) &&
          !m_conversations->find(conversationOf(header.id)) && m_conversations->count() >= kMaxConversations) {
        in.fail(ErrMalformed, __LINE__, "More than %u conversations", kMaxConversations);
        break;
      }
      if (!cancelled) message = header.code < kFirstApplicationCode ? new UnhandledSystemMessage : createMessage(header.code);
      // Null here means a cancelled message or an application code that createMessage does not
      // know. The fragment's bytes are still skipped, so that the next header is read from the
      // right position. Nothing is entered in m_arriving, so the event is raised again for each
      // further fragment.
      if (!message) {
        if (!cancelled && m_callbacks.sessionEventCb) {
          EventInfo event;
          event.kind = SessionEvent_UnknownCode;
          event.value = header.code;
          m_callbacks.sessionEventCb(this, event, m_callbackArgument);
        }
        if (!Wire::skipFragment(in, header)) break;
        continue;
      }
      // Comes before place(), which chooses the list by the message's id and priority.
      Wire::beginReceivedMessage(*message, header);
      m_arriving.emplace(header.id, Arriving{message, place(message)});
    }
    const bool payloadFragment = header.header0 & Wire::H0_PayloadFragment;
    MessageBody& body = MessageAccess::body(*message);
    const uint64_t heldBefore = body.heldBytes;
    const bool read = payloadFragment ? Wire::readPayloadFragment(in, header, *message)
                                      : Wire::readAttachmentFragment(in, header, *message, session);
    // Counted whether or not the fragment failed: the message holds it.
    m_arrivingBytes += body.heldBytes - heldBefore;
    if (!read) break;
    // A fragment that completes its message passes even above the limit, because the bytes of that
    // message are taken off the total just below.
    if (!isComplete(*message) && m_arrivingBytes > m_maxArrivingBytes) {
      in.fail(ErrMalformed, __LINE__, "Messages arriving hold more than %llu bytes",
              static_cast<unsigned long long>(m_maxArrivingBytes));
      break;
    }
    // Done before completed() announces the message, so that a barrier has its full list when it
    // can first be taken.
    if (payloadFragment && (message->flags & Message::MF_Barrier)) addWaitingPrerequisites(*message);
    if (isComplete(*message)) {
      const auto known = m_arriving.find(header.id);
      // The place is copied before the entry is erased. All bookkeeping is finished before
      // completed(), which may release the lock and hand the message over; neither message nor
      // body may be used after it.
      const Arriving::Place where = known->second.place;
      m_arrivingBytes -= body.heldBytes;
      m_arriving.erase(known);
      m_arrived.insert(header.id & ~kIdTopBits);
      completed(lock, message, where);
    }
  }
  if (endOfSession) {
    data.drain(in.remaining());
    return true;
  }
  if (in.remaining() == 0 && !err.hasError()) return true;
  data.drain(in.remaining());
  lock.unlock();
  return fragmentFailed(in, err);
}

void PumpRegularCommon::runRequests(uint16_t arrived) {
  // The pending bits are cleared before the work starts, so a request made during the work
  // triggers a new notification instead of being lost.
  const auto requests = static_cast<uint16_t>(arrived | m_pendingRequests.exchange(0));
  uint32_t linger = 0;
  {
    Lock lock(*m_lock);
    if (m_flags & SF_Closing) return;
    linger = m_linger;
  }
  // Closing outranks the other requests, which are dropped with it.
  if (requests & WR_Close) {
    closeOnWorker();
    return;
  }
  if ((requests & WR_Linger) && linger) m_lingerTimer.start(workerBase(), timeval{static_cast<time_t>(linger), 0});
  if (requests & WR_Timed) processTimedCallbacks();
  if (requests & WR_Send) sendOnWorker();
}

// A null interval removes the entry, and removing an unknown id succeeds. This method merely marks
// the entry; the timers are created and started by processTimedCallbacks on the worker. Installing
// an id again before its removal was carried out turns Remove into Changed, and the entry
// survives.
mgbool PumpRegularCommon::installTimed(Err& err, void* userEventId, const timeval* interval) {
  if (!userEventId) return UNIT_ERR(err, ErrInvalidArgument, "userEventId cannot be null");
  {
    Lock lock(*m_lock);
    if (!m_callbacks.userTimedCb) return UNIT_ERR(err, ErrOnlyOnce, "userTimedCb callback has not been set");
    if (isAborted()) return UNIT_ERR(err, ErrShuttingDown, nullptr);
    auto entry = std::find_if(m_timed.begin(), m_timed.end(),
                              [&](const TimedEntry& e) { return e.userEventId == userEventId; });
    if (!interval) {
      if (entry == m_timed.end()) return true;
      entry->state = TimedEntry::Remove;
    } else if (entry != m_timed.end()) {
      entry->interval = *interval;
      entry->state = TimedEntry::Changed;
    } else {
      m_timed.push_back(TimedEntry{this, userEventId, *interval, TimedEntry::New, nullptr});
    }
  }
  wake(WR_Timed);
  return true;
}

void PumpRegularCommon::processTimedCallbacks() {
  Lock lock(*m_lock);
  for (auto entry = m_timed.begin(); entry != m_timed.end();) {
    if (entry->state == TimedEntry::Remove) {
      entry = m_timed.erase(entry);
      continue;
    }
    if (entry->state != TimedEntry::Armed) {
      // The timer keeps the address of its entry, so m_timed must not move its elements when
      // others are added or erased.
      if (!entry->timer) entry->timer = std::make_unique<EventLoopTimer>(&timedCallbackDue, nullptr, nullptr, &*entry);
      entry->timer->start(workerBase(), entry->interval);
      entry->state = TimedEntry::Armed;
    }
    ++entry;
  }
}

void PumpRegularCommon::timedCallbackDue(EventLoopTimer* timer) {
  auto& entry = *static_cast<TimedEntry*>(timer->getOwner());
  PumpRegularCommon& self = *entry.session;
  UserTimedFn callback = nullptr;
  void* argument = nullptr;
  {
    Lock lock(*self.m_lock);
    if (self.isAborted() || entry.state != TimedEntry::Armed) return;
    callback = self.m_callbacks.userTimedCb;
    argument = self.m_callbackArgument;
  }
  // Unless the callback writes a new interval, tv_sec stays -1 and the timer is removed. If it
  // writes 5 seconds, it is called again after 5 seconds.
  timeval next{-1, 0};
  if (callback) callback(&self, argument, &next, entry.userEventId);
  Lock lock(*self.m_lock);
  // The callback ran without the lock and may have called installTimed for this id. A state of
  // Changed or Remove is then left to processTimedCallbacks.
  if (entry.state != TimedEntry::Armed) return;
  if (next.tv_sec == -1) {
    // Freed on the next round of the worker, outside this timer's own call.
    entry.state = TimedEntry::Remove;
    self.wake(WR_Timed);
    return;
  }
  timer->start(self.workerBase(), next);
}

// The session is aborted if it still exists when the linger time of its end-of-session message has
// passed.
void PumpRegularCommon::lingerExpired(EventLoopTimer* timer) { static_cast<PumpRegularCommon*>(timer->getOwner())->abort(); }

void PumpRegularCommon::freeQueuesAndTimers() {
  {
    Lock lock(*m_lock);
    m_outgoing.clear();
    // Destroys the timers together with the entries they point back to.
    m_timed.clear();
  }
  m_lingerTimer.free();
}

}  // namespace Morvo::Networking

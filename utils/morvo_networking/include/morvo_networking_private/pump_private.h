#pragma once
// The common core of pump sessions: message identities, the queues and
// conversation records of a receiving session, the delivered window, blocked
// receivers, aborts and the ordering rules; the in-process pair and the
// session group. Internal to the library.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <kutils/containers/hash_map.h>

#include "morvo_networking/message.h"
#include "morvo_networking/oneshotevent.h"
#include "morvo_networking/pump.h"
#include "morvo_networking_private/message_private.h"

namespace Morvo::Networking {

// --- Message identities

constexpr uint64_t kIdClientSide = uint64_t{1} << 63;
constexpr uint64_t kIdConversation = uint64_t{1} << 62;
constexpr uint64_t kIdValid = uint64_t{1} << 61;
constexpr uint32_t kMaxSequence = 0x1FFFFFFF;
constexpr uint32_t kConversationClientBit = 0x80000000u;
constexpr uint32_t kFirstAutomaticConversation = 3072;
constexpr uint32_t kLastAutomaticConversation = 0x7FFFFFFD;
constexpr int kPriorities = 5;
constexpr size_t kDeliveredWindowSize = 8192;

inline uint32_t sequenceOf(MessageFullID id) { return static_cast<uint32_t>(id >> 32) & kMaxSequence; }
inline bool inConversation(MessageFullID id) { return (id & kIdConversation) != 0; }
inline ConversationID conversationOf(MessageFullID id) { return static_cast<ConversationID>(id); }
inline MessageFullID makeId(uint64_t sideBits, uint32_t sequence) {
  return sideBits | kIdValid | uint64_t{sequence} << 32;
}

// The next freestanding ID template: the sequence number counts 1 to
// 0x1FFFFFFF and starts again at 1.
MORVO_API uint64_t advanceIdTemplate(uint64_t idTemplate);

// Ascending values, at most `capacity`, without duplicates. When full, the
// lowest value makes room for a new one, and a value below the lowest is
// ignored.
template <class T>
class SortedWindow {
 public:
  explicit SortedWindow(size_t capacity) : m_capacity(capacity) {}

  void insert(T value) {
    // Values mostly come in ascending order: a new highest one needs no search.
    if (m_values.empty() || m_values.back() < value) {
      if (m_values.size() == m_capacity) {
        if (m_values.empty()) return;
        m_values.pop_front();
      }
      m_values.push_back(value);
      return;
    }
    auto at = std::lower_bound(m_values.begin(), m_values.end(), value);
    if (at != m_values.end() && *at == value) return;
    if (m_values.size() == m_capacity) {
      if (value < m_values.front()) return;
      m_values.pop_front();
      at = std::lower_bound(m_values.begin(), m_values.end(), value);
    }
    m_values.insert(at, value);
  }
  bool contains(T value) const {
    if (m_values.empty() || value < m_values.front() || m_values.back() < value) return false;
    return m_values.back() == value || std::binary_search(m_values.begin(), m_values.end(), value);
  }
  // Whether number n was given to the application: present, or below every
  // number the window still remembers.
  bool given(T n) const { return !m_values.empty() && (n < m_values.front() || contains(n)); }
  size_t size() const { return m_values.size(); }
  T lowest() const { return m_values.front(); }
  void clear() { m_values.clear(); }

 private:
  size_t m_capacity;
  std::deque<T> m_values;
};

using DeliveredWindow = SortedWindow<uint32_t>;

// --- Queues of received messages, linked through the messages themselves

class MessageQueue {
 public:
  Message* front() const { return m_head; }
  bool empty() const { return m_head == nullptr; }
  static Message* after(Message* message);
  bool holds(const Message* message) const { return message == m_head || message == m_tail; }

  void append(Message* message);
  void insertBefore(Message* position, Message* message);
  Message* popFront();
  // The message must be in this queue.
  void unlink(Message* message);

 private:
  Message* m_head = nullptr;
  Message* m_tail = nullptr;
};

// Free messages of a receiver, one FIFO list per priority.
struct FreeLists {
  MessageQueue lists[kPriorities];

  // Appends to the message's priority list and moves the first message of
  // the nearest non-empty lower list to the end of that list as well.
  void appendWithPromotion(Message* message);
  void unlink(Message* message);
  // Calls f(message) from priority 5 down and from the head of each list
  // until it returns true; returns that message or null.
  template <class F>
  Message* find(F f) const {
    for (int list = kPriorities - 1; list >= 0; --list)
      for (Message* m = lists[list].front(); m; m = MessageQueue::after(m))
        if (f(m)) return m;
    return nullptr;
  }
  // Unlinks every message for which f holds and destroys it.
  template <class F>
  void destroyIf(F f) {
    for (MessageQueue& list : lists)
      for (Message* m = list.front(); m;) {
        Message* next = MessageQueue::after(m);
        if (f(m)) {
          list.unlink(m);
          m->destroySelf();
        }
        m = next;
      }
  }
  void destroyAll() {
    destroyIf([](Message*) { return true; });
  }
};

struct Conversation {
  ConversationID id = 0;
  int32_t lastSent = 0;
  int32_t lastDelivered = 0;
  // Received messages not yet taken, in ascending sequence order.
  MessageQueue received;
  bool stalled = false;

  void insertOrdered(Message* message);
  // The message that follows the last delivered one, when it is here.
  Message* next() const;
};

class ConversationMap {
 public:
  ConversationMap() = default;
  ~ConversationMap();
  ConversationMap(const ConversationMap&) = delete;
  ConversationMap& operator=(const ConversationMap&) = delete;

  Conversation* find(ConversationID id) const;
  uint32_t count() const { return m_map.count(); }
  Conversation* create(ConversationID id, int32_t lastSent, int32_t lastDelivered);
  // Removes the record; its received messages must have been taken.
  void remove(ConversationID id);

 private:
  KUtils::HashMap<uint32_t, Conversation*> m_map{16, 0.8f, 0.25f};
};

// Whether a free receive with these options takes the message: the one it
// names, else one its filter admits.
inline bool wantsFreeMessage(const ReceiveMessageOptions& options, const Message& message) {
  return options.messageID ? message.id == options.messageID
                           : options.messageCodeMatchesFreeMessagesFilter(message.code) == TR_Matched;
}

// A thread waiting in receive.
struct BlockedReceiver {
  // Joins the waiting list, waits with the lock released until a sender, an
  // abort or the end of a group wakes it, and takes the lock again.
  void wait(std::unique_lock<std::recursive_mutex>& lock, std::vector<BlockedReceiver*>& waiting);

  OneShotEvent event;
  ReceiveMessageOptions* options = nullptr;
  // A free message a sender handed over directly, and for a group receiver
  // a use of the member it came from.
  Message* handed = nullptr;
  PumpSessionRef handedFrom;
};

enum SendKind : int32_t {
  SendKind_Ordinary = 0,
  SendKind_Barrier = 1,
  SendKind_EndOfSession = 2,
};

struct SendOptionsExtension {
  bool hasNotBefore = false;
  std::vector<uint32_t> notBefore;
  int32_t kind = SendKind_Ordinary;
  uint32_t linger = 0xFFFFFFFFu;
  int32_t reduceLatency = 0;
};

struct PumpGroupRecord;

class MORVO_API PumpSessionImpl : public PumpSession {
 public:
  enum SessionFlags : uint32_t {
    SF_FiniPending = 0x1,
    SF_Aborted = 0x2,
    SF_EndOfSession = 0x4,
    SF_AbortRequested = 0x8,
  };
  enum TransportFlags : uint32_t {
    TF_AbortedByPeer = 0x100,
  };
  using Lock = std::unique_lock<std::recursive_mutex>;

  static PumpSessionImpl* of(PumpSession* session) { return static_cast<PumpSessionImpl*>(session); }
  static const PumpSessionImpl* of(const PumpSession* session) { return static_cast<const PumpSessionImpl*>(session); }

  ~PumpSessionImpl() override;

  // The transport's part of a send that passed the common checks.
  virtual mgbool submitSend(Err& err, SendMessageOptions& options) = 0;
  virtual void cancelOne(MessageFullID id) = 0;
  virtual void cancelByCode(MessageCode code) = 0;
  // Under the lock: the peer that an abort of this session aborts too.
  virtual PumpSessionRef passAbortToPeer() { return {}; }
  // Transports whose close runs on a worker thread finish an abort there:
  // abortTransport runs after the receivers were woken, without the lock,
  // and takes over the finishing callback and leaving the group.
  virtual bool closesOnWorker() const { return false; }
  virtual void abortTransport() {}
  // Under the lock, after the end-of-session message was taken.
  virtual void enterEndOfSession() { m_flags |= SF_EndOfSession; }
  // The connect-done event of a client transport; null for other sessions.
  virtual OneShotEvent* connectDoneEvent() const { return nullptr; }
  // False for a client session that its server has not accepted yet.
  virtual bool connectedForSending() const { return true; }
  // Transports with a worker thread run timed callbacks.
  virtual mgbool installTimed(Err& err, void* userEventId, const timeval* interval);

  bool isAborted() const { return (m_flags & SF_Aborted) != 0; }
  bool isClientSide() const { return (m_idTemplate & kIdClientSide) != 0; }
  // Entered with the lock held; returns with it released.
  void doAbort(Lock& lock);
  // A message of the code from the session's factory, or null.
  Message* createMessage(MessageCode code) const;

  // The ordering rules, under the lock unless said otherwise.
  // A free message reached this session: it goes to the group (the lock is
  // released for that) or into the free lists, then to a waiting receiver.
  void deliverFree(Lock& lock, Message* message);
  void deliverInConversation(Message* message);
  // The message, already in the free lists or in its conversation's list,
  // became complete: the callback, then a receiver, may take it.
  void announceFree(Message* message);
  void announceInConversation(Message* message);
  // Calls messageReceivedCb once per message; true when it claimed it.
  bool notifyReady(Message* message);
  void wakeConversationReceiver(ConversationID id);
  bool prerequisitesMet(Message& message);
  // Gives a message to a receiver: a free message (from the lists it is
  // in) or the next message of its conversation (from == null).
  void takeMessage(Message* message, ReceiveMessageOptions& options, FreeLists* from);
  // Gives a free message to the first waiting receiver that may take it.
  bool handToWaitingReceiver(Message* message);
  // Gives the message its conversation ID and sequence number.
  bool numberConversationMessage(Err& err, const SendMessageOptions& options, Message& message, bool& starter);
  // Receive steps for a taken message under the lock: delivered blocks,
  // conversation end, end of session.
  void applyTaken(ReceiveMessageOptions& options);
  // The last receive step, without the lock: deserialization. False when
  // the message was dropped and another should be taken.
  bool deserializeTaken(ReceiveMessageOptions& options);

  std::atomic<uint32_t> m_transportFlags{0};
  uint64_t m_idTemplate = 0;
  std::atomic<int32_t> m_useCount{1};
  uint32_t m_flags = SF_FiniPending;
  void* m_callbackArgument = nullptr;
  PumpCallbacks m_callbacks;
  FreeLists* m_received = nullptr;
  ConversationMap* m_conversations = nullptr;
  std::shared_ptr<PumpGroupRecord> m_group;
  DeliveredWindow m_delivered{kDeliveredWindowSize};
  std::vector<BlockedReceiver*> m_blocked;
  std::recursive_mutex* m_lock = nullptr;
  uint32_t m_conversationCounter = kFirstAutomaticConversation;
  // Bumped by every take, so a callback that took messages is noticed.
  uint64_t m_takes = 0;

 protected:
  PumpSessionImpl(bool clientSide, const PumpCallbacks* callbacks, void* argument);
};

// --- In-process pairs

class PumpInProcessSide;

struct InProcessPair {
  // Index 0 is the client-to-server end, 1 the server-to-client end.
  FreeLists received[2];
  ConversationMap conversations[2];
  PumpInProcessSide* ends[2] = {nullptr, nullptr};
  std::atomic<int32_t> references{2};
  std::recursive_mutex lock;

  ~InProcessPair();
};

class PumpInProcessSide final : public PumpSessionImpl {
 public:
  PumpInProcessSide(InProcessPair* pair, int index, const PumpCallbacks* callbacks, void* argument);
  ~PumpInProcessSide() override;

  mgbool submitSend(Err& err, SendMessageOptions& options) override;
  void cancelOne(MessageFullID id) override;
  void cancelByCode(MessageCode code) override;
  PumpSessionRef passAbortToPeer() override;

 private:
  PumpInProcessSide* peer() const { return m_pair->ends[1 - m_index]; }
  // Removes and destroys the matching messages the peer has not taken yet.
  template <class F>
  void cancelMatching(F matches);

  InProcessPair* m_pair;
  int m_index;
};

// --- Session groups

struct PumpGroupRecord {
  PumpSessionGroup* owner = nullptr;
  std::recursive_mutex lock;
  FreeLists lists;
  std::vector<PumpSessionRef> members;
  std::vector<BlockedReceiver*> blocked;
  void* callbackArgument = nullptr;
  PumpGroupCallbacks callbacks;

  ~PumpGroupRecord();
  bool isMember(const PumpSession* session) const;
  // The prerequisite test of a member's message in the group. A number the
  // member's delivered window reports as given still holds the message back
  // while that message waits in the group's lists: members note numbers when
  // messages arrive, not when they are taken. Under both locks.
  bool prerequisitesMet(PumpSessionImpl* session, Message& message) const;
  // A free message of a member; the member's lock is not held.
  void arrive(PumpSessionImpl* session, Message* message);
  // The member's abort or close: its messages go and its entry is dropped.
  void removeMember(PumpSessionImpl* session);
  // Removes and destroys the member's messages for which f holds.
  template <class F>
  void destroyMessagesOf(PumpSessionImpl* session, F f) {
    std::lock_guard guard(lock);
    lists.destroyIf([&](Message* m) { return MessageAccess::body(*m).owner == session && f(m); });
  }
  // Aborts every member (recording an application abort when asked) and
  // waits until all have left.
  void abortMembers(bool asApplication);
};

}  // namespace Morvo::Networking

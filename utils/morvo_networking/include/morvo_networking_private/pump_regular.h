#pragma once
// What the two sides of a pump session carried over HTTP share: the queue of
// outgoing fragments by priority, chunk building, the records of chunks in
// transit, the window of messages the peer cancelled, the processing of a
// received chunk's payload and the system messages. Internal to the library.

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "morvo_networking/eventloop.h"
#include "morvo_networking_private/message_wire.h"
#include "morvo_networking_private/pump_private.h"

namespace Morvo::Networking {

// The rule for a pump endpoint's path, on the client and the server.
mgbool validatePumpEndpointPath(Err& err, const KUtils::CharString& path);

// The most upstream connections of one session, on the client and the server.
constexpr int kMaxUpstreams = 6;
// What a peer can make one receiving session hold: messages still arriving
// and the memory bytes they hold, and conversation records.
constexpr size_t kMaxArrivingMessages = 4096;
constexpr uint64_t kMaxArrivingBytes = uint64_t{256} << 20;
constexpr uint32_t kMaxConversations = 4096;
// What a session may hold in its outgoing queue by default: a peer that
// takes its data too slowly ends the session rather than memory.
constexpr uint64_t kDefaultMaxOutgoingBytes = uint64_t{256} << 20;
// The time-outs of a pump client's connections: those of the connect
// information, or 30 s to connect and 60 s per request where it sets none
// (the server's keep-alives keep an open downstream busy well within them).
// A connection attempt not accepted within both together fails.
struct PumpClientTimeouts {
  timeval connection;
  timeval request;
  timeval attemptDeadline;
};
MORVO_API PumpClientTimeouts pumpClientTimeouts(const PumpSession::PumpConnectInfo& info);

// The reply header by which a server says it refused a pump connection.
constexpr char kRefusalHeader[] = "X-MorvoGroup-Explicit-Refuse-Pump-Connection";

// Transport flag bits of both HTTP sides.
// The first failure was reported to sessionErrorCb; later ones are not.
constexpr uint32_t RF_FailureReported = 0x1;
constexpr uint32_t RF_SecretRequired = 0x2;
constexpr uint32_t RF_ChecksumRequired = 0x4;

// Session flag bits of the HTTP sides.
// Server: every HTTP connection of the session is gone.
constexpr uint32_t SF_ConnectionsGone = 0x10;
// Client: the worker has finished with the session.
constexpr uint32_t SF_WorkerFinished = 0x20;
// Client: the downstream request holds a use of the session.
constexpr uint32_t SF_DownstreamUse = 0x40;
constexpr uint32_t SF_Closing = 0x80;

// Requests that wake a session's worker.
constexpr uint16_t WR_Close = 0x1;
constexpr uint16_t WR_Linger = 0x2;
constexpr uint16_t WR_Timed = 0x4;
constexpr uint16_t WR_Send = 0x100;

// Fragments waiting to be sent, one FIFO list per priority.
class OutgoingQueue {
 public:
  struct Entry {
    std::unique_ptr<Wire::OutgoingFragment> fragment;
    // The message asked for low latency: its chunk takes no ordinary
    // fragments after it.
    bool reduceLatency = false;
  };

  bool empty() const;
  // The memory the queued fragments hold.
  uint64_t heldBytes() const { return m_heldBytes; }
  // The list of the highest priority that holds a fragment, or null.
  std::deque<Entry>* highest();
  // Removes and returns the first fragment of `list`, a list of this queue.
  Entry takeFront(std::deque<Entry>& list);
  // Appends at the fragment's priority; with `promote`, the first fragment
  // of the nearest non-empty lower list moves to the end of that list too.
  void append(Entry entry, bool promote);
  // Removes and frees the fragments for which f holds.
  template <class F>
  void removeIf(F f) {
    for (std::deque<Entry>& list : m_lists)
      std::erase_if(list, [&](const Entry& e) {
        if (!f(*e.fragment)) return false;
        m_heldBytes -= e.fragment->heldBytes();
        return true;
      });
  }
  template <class F>
  void forEach(F f) const {
    for (const std::deque<Entry>& list : m_lists)
      for (const Entry& entry : list) f(*entry.fragment);
  }
  void clear();

 private:
  std::deque<Entry> m_lists[kPriorities];
  uint64_t m_heldBytes = 0;
};

class MORVO_API PumpRegularCommon : public PumpSessionImpl {
 public:
  ~PumpRegularCommon() override;

  mgbool submitSend(Err& err, SendMessageOptions& options) override;
  void cancelOne(MessageFullID id) override;
  void cancelByCode(MessageCode code) override;
  bool closesOnWorker() const override { return true; }
  mgbool installTimed(Err& err, void* userEventId, const timeval* interval) override;
  void enterEndOfSession() override;
  // The most the outgoing queue may hold; a send that would pass it ends
  // the session with a report. 0 lifts the limit.
  void setMaxOutgoingBytes(uint64_t limit);
  // The most memory the messages still arriving may hold (kMaxArrivingBytes
  // unless set); beyond, their chunk fails.
  void setMaxArrivingBytes(uint64_t limit);

 protected:
  PumpRegularCommon(bool clientSide, const PumpCallbacks* callbacks, void* argument);

  // Wakes the worker with the requests; false when the session is closing.
  // Requests already on their way are not sent again, so a busy sender
  // cannot flood the worker's notification channel.
  bool wake(uint16_t requests);
  // On the worker: carries out the requests that arrived with those still
  // pending, unless the session is closing.
  void runRequests(uint16_t arrived);
  virtual bool notifyWorker(uint16_t requests) = 0;
  // The worker's part of each request.
  virtual void closeOnWorker() = 0;
  virtual void sendOnWorker() = 0;
  virtual event_base* workerBase() const = 0;
  virtual const char* shuttingDownText() const = 0;
  // A system message of a code only this side handles (the client's
  // acceptance). Under the lock; false with the error in `err`.
  virtual bool handleOwnSystemMessage(Err& err, MessageCode code, Buffer& body, bool& handled);

  // Builds the next chunk into `out`; false when nothing is queued or the
  // chunk could not be built.
  bool buildChunk(Err& err, uint64_t chunkId, Buffer& out);
  // Processes the payload that follows a parsed chunk header in `data`.
  // False when a fragment failed (reported as kind 5 unless a failure was
  // reported before); `endOfSession` tells that the end-of-session
  // acknowledgment arrived, after which the rest of the payload is dropped.
  bool processPayload(Buffer& data, const Wire::ChunkHeader& chunk, bool& endOfSession);
  // Reports a failure unless one was reported before.
  void reportOnce(ErrorInfo& info);
  void report(const ErrorInfo& info);
  // Queues a system fragment (under the lock or not).
  void queueSystem(std::unique_ptr<Wire::OutgoingFragment> fragment);
  // Removes the chunk's in-transit record; false when there is none.
  bool acknowledge(uint64_t chunkId);
  // Whether the chunk header satisfies the session's secret and checksum
  // requirements; the failed requirement's index in `failure` (0 missing
  // secret, 1 wrong secret, 2 missing checksum, 3 wrong checksum).
  bool chunkHeaderAcceptable(const Wire::ChunkHeader& header, const Buffer& payload, int& failure) const;
  // On the worker: frees the queued fragments, the linger timer and the
  // timed callbacks.
  void freeQueuesAndTimers();
  FragmentCallbacks fragmentCallbacks() { return FragmentCallbacks{this, &m_callbacks, m_callbackArgument}; }

  std::atomic<uint16_t> m_pendingRequests{0};
  int64_t m_sessionId = 0;
  uint64_t m_secretId = 0;
  uint32_t m_linger = 0;
  OutgoingQueue m_outgoing;
  EventLoopTimer m_lingerTimer;

 private:
  // One timed callback of the application.
  struct TimedEntry {
    enum State { New, Changed, Armed, Remove };
    PumpRegularCommon* session;
    void* userEventId;
    timeval interval;
    State state;
    std::unique_ptr<EventLoopTimer> timer;
  };

  // On the worker: starts, restarts and frees the timers of the entries.
  void processTimedCallbacks();
  static void timedCallbackDue(EventLoopTimer* timer);

  struct InTransit {
    uint64_t chunkId;
    std::vector<uint32_t> sequences;
  };

  bool handleSystemMessage(Lock& lock, Err& err, const Wire::FragmentHeader& header, Buffer& body, bool& endOfSession);
  bool fragmentFailed(Wire::ConsumeDataBytes& in, Err& err);
  void arrive(Lock& lock, Message* message);
  // The freestanding messages of the peer that wait in the free lists with
  // a lower number join a newly arrived barrier's list.
  void addWaitingPrerequisites(Message& barrier);
  template <class F>
  void cancelQueued(F matches);
  static void lingerExpired(EventLoopTimer* timer);

  std::recursive_mutex m_sessionLock;
  FreeLists m_freeLists;
  ConversationMap m_conversationMap;
  // A message whose fragments are still arriving, and where it waits: in
  // its conversation's list, in the free lists, or nowhere yet when the
  // session's free messages go to a group.
  struct Arriving {
    enum Place { Conversation, Free, Unplaced };
    Message* message;
    Place place;
  };
  // Puts a new message where it waits while its fragments arrive.
  Arriving::Place place(Message* message);
  // Lets go of an arriving message that will not complete.
  void dropArriving(const Arriving& arriving);
  // The message's last fragment arrived: it is announced where it waits.
  void completed(Lock& lock, Message* message, Arriving::Place where);
  std::unordered_map<MessageFullID, Arriving> m_arriving;
  uint64_t m_maxOutgoingBytes = kDefaultMaxOutgoingBytes;
  // Memory bytes held by the messages still arriving.
  uint64_t m_arrivingBytes = 0;
  uint64_t m_maxArrivingBytes = kMaxArrivingBytes;
  // The latest messages that arrived whole: a fragment for one of them is a
  // repeat, not the start of another message.
  SortedWindow<uint64_t> m_arrived{kDeliveredWindowSize};
  std::mutex m_transitLock;
  std::deque<InTransit> m_inTransit;
  mutable std::mutex m_cancelLock;
  SortedWindow<uint64_t> m_cancelled{512};
  std::list<TimedEntry> m_timed;
};

}  // namespace Morvo::Networking

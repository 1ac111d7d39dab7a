#pragma once
// The network manager of the distributed-rendering library. It listens,
// connects, numbers its peers, sends frames to one peer, to all of them or by
// UDP broadcast, pulls streams chunk by chunk, and hands what arrives to its
// owner through NMCallback. Every socket is owned by one worker thread of
// the manager's thread manager.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kelo_dr1/ipc_channel.h"
#include "kelo_dr1/net_address.h"
#include "kelo_dr1/net_connection.h"
#include "kelo_dr1/net_frame.h"
#include "kelo_dr1/net_parser.h"
#include "kutils/system/locks.h"
#include "kutils/reporting/peer_log_limit.h"
#include "kutils/storage/table.h"

class PStream;

namespace KUtils {
class ThreadManager;
}

namespace KeloDR {

struct NetPeerInfo {
  NetAddress address;
  char hostName[64] = {};
  uint64_t peerId = 0;
};

// An application message as the owner receives it. The owner may keep the
// data (a malloc block) by setting `data` to null before returning.
struct NetAppMessage {
  uint64_t peerId = 0;
  NetAddress sender;
  uint32_t sessionId = 0;
  uint32_t messageId = 0;
  uint32_t mode = 0;
  uint32_t param1 = 0;
  uint32_t param2 = 0;
  uint32_t param3 = 0;
  void* data = nullptr;
  int64_t dataLength = 0;
};

struct NetStreamInfo {
  uint64_t peerId = 0;
  uint32_t streamId = 0;
  uint32_t kind = 0;
};

class NMCallback {
 public:
  virtual ~NMCallback() = default;
  // The answer 1 stops a shared-memory receive loop.
  virtual int onAppMessage(NetAppMessage& message) = 0;
  // A stream for a transfer of `kind` (a sink on the requesting side, a
  // source on the serving side), or null to refuse.
  virtual PStream* createStream(uint32_t kind, const void* requestData, uint32_t requestLength) = 0;
  // The source for a stream that peer `peerId` requested, or null to refuse;
  // an owner whose sinks must never be opened by a peer tells the two apart.
  virtual PStream* serveStream(uint64_t /*peerId*/, uint32_t kind, const void* requestData, uint32_t requestLength) {
    return createStream(kind, requestData, requestLength);
  }
  // A transfer ended; the stream (possibly null) goes back to the owner.
  virtual void onStreamDone(const NetStreamInfo& info, PStream* stream, int failed) = 0;
};

struct NetStreamSlot {
  PStream* stream = nullptr;
  uint32_t kind = ~0u;
  uint32_t streamId = 0;
  uint64_t peerId = 0;
  // Requested transfers: when they were asked for and what came so far.
  int64_t startedMs = 0;
  int64_t received = 0;
};

// Waits of the manager; tests shorten them.
struct NetTimings {
  int listenStartMs = 20000;
  int connectToHostMs = 5000;
  int udpPollMs = 2000;
  int udpStopWaitMs = 4000;
  int shutdownPolls = 50;
  int shutdownPollMs = 100;
};

// Limits on what peers can make a manager hold; 0 takes the default, a
// negative value lifts the limit. Connections accepted beyond the caps are
// closed at once; an address that holds a connection already may take one
// only while three quarters of the total are not in use, the rest is kept
// for addresses holding none. A connection whose peer sends no complete
// frame for the idle time is closed (what this side sends does not count,
// nor do bytes that complete no frame), and an accepted one whose peer
// sends no complete frame within the opening time. A frame announcing a larger payload closes its
// connection, and a larger one is never sent. A stream this manager requested
// fails when its transfer outlasts the deadline or brings more bytes than the
// cap.
struct NetLimits {
  int32_t maxConnectionsPerAddress = 0;
  int32_t maxConnections = 0;
  int32_t idleTimeoutMs = 0;
  int64_t maxPayloadBytes = 0;
  int32_t transferDeadlineMs = 0;
  int64_t maxReceivedStreamBytes = 0;
  int32_t openingTimeoutMs = 0;

  static constexpr int32_t kDefaultMaxConnectionsPerAddress = 8;
  static constexpr int32_t kDefaultMaxConnections = 64;
  static constexpr int32_t kDefaultIdleTimeoutMs = 300000;
  // The largest frame the protocol sends itself is a stream chunk: 1,000,000
  // bytes and its descriptor.
  static constexpr int64_t kDefaultMaxPayloadBytes = 1 << 20;
  static constexpr int32_t kDefaultTransferDeadlineMs = 900000;
  static constexpr int64_t kDefaultMaxReceivedStreamBytes = int64_t{16} << 30;
  static constexpr int32_t kDefaultOpeningTimeoutMs = 5000;

  // The limits in force: defaults for 0, and 0 for "no limit" (the payload
  // never beyond what a frame can announce).
  NetLimits resolved() const;
};

class TNet {
 public:
  virtual ~TNet() = default;
  virtual PParser* createParser() = 0;
  virtual void decRefCount(PParser* parser) = 0;
};

// Sends one datagram; returns the bytes sent or -1 with errno set.
using DatagramSender = std::function<ssize_t(int socket, const uint8_t* bytes, size_t length,
                                             const sockaddr_in& target)>;

class KLNetMan : public TNet, public PMsgQueue {
 public:
  static constexpr uint32_t kSendBufferSize = 10485760;
  static constexpr uint32_t kStackFrameSize = 512;
  static constexpr uint32_t kChunkSize = 1000000;
  static constexpr uint32_t kSocketPiece = 64000;
  static constexpr uint32_t kReceiveBufferSize = 65000;
  static constexpr uint32_t kMaxDatagram = 512;

  KLNetMan();
  ~KLNetMan() override;
  KLNetMan(const KLNetMan&) = delete;
  KLNetMan& operator=(const KLNetMan&) = delete;

  PParser* createParser() override;
  void decRefCount(PParser* parser) override;
  virtual int onPeerConnected(uint64_t /*peerId*/) { return 0; }
  virtual int onPeerDisconnected(uint64_t /*peerId*/) { return 0; }

  int InitNM(NMCallback* callback, int sendTimeoutMs, int receiveTimeoutMs, int bufferSize, int broadcastPort);
  int DoneNM();
  void ShutdownNM();

  // `address` holds four octets (null: the any-address); `type` a SocketType.
  int Listen(const uint32_t* address, int port, int type, PParser* parser, uint64_t& listenerId);
  void AcceptHosts(uint64_t& listenerId, int port, int broadcast, int& result);
  void AcceptBCHosts(uint64_t& listenerId, int& result);
  // `timeoutMs` 0 waits without limit. A connection that completes after the
  // caller gave up is closed, never kept as a peer.
  int Connect(const uint32_t* address, int port, int type, PParser* parser, uint64_t* peerId, int timeoutMs);
  void ConnectToHost(uint64_t& peerId, const uint32_t* address, int port, int broadcast, int& result);
  int CloseConnection(uint64_t id);
  // A socket of `type` (a SocketType); -1 with errno on failure.
  static int CreateSocket(int family, int type, int protocol);
  void DisconnectPeer(uint64_t id);

  // Sending.
  int SendNetMessage(uint64_t peerId, uint32_t type, uint32_t flags, const void* payload, uint32_t length);
  int SendNetMessage(uint64_t peerId, const AppMessageDescriptor& descriptor, const void* data, uint32_t length);
  int SendMessage(uint64_t peerId, uint32_t sessionId, uint32_t messageId, uint32_t param1, uint32_t param2,
                  uint32_t param3, const void* data, uint32_t length);
  int SendMessage(uint64_t peerId, uint32_t sessionId, uint32_t messageId, uint32_t param1, uint32_t param2);
  int BroadcastMessage(uint32_t sessionId, uint32_t messageId, uint32_t param1, uint32_t param2, uint32_t param3);

  int handleNetMessage(NetMessage& message) override;

  // Peers.
  int FindPeer(uint64_t peerId);
  NetPeerInfo GetPeerInfo(int index);
  uint32_t GetPeerIP(uint64_t peerId);
  int GetPeerName(uint64_t peerId, char* buffer, int size);
  void RemovePeer(uint64_t peerId);
  void ClearPeers();
  int GetPeerCount();
  NetAddress GetPeerAddress(uint64_t peerId, int& port) const;
  int GetPeerPort(uint64_t peerId) const;

  // Streams. A sink handed in is given back through onStreamDone once its
  // slot is taken; refused before that (unknown peer), it stays the caller's.
  int SendStream(uint64_t peerId, uint32_t streamId, uint32_t kind, const void* requestData, uint32_t requestLength,
                 PStream* sink);
  int AbortAllStreams();

  // What a listen call shares with its thread (defined with the threads).
  struct ListenRequest;

  // Test seams and state.
  // Records a peer whose connection is `descriptor` (taken over) and whose
  // frames the caller feeds to a parser itself; its id, 0 on failure.
  uint64_t adoptConnection(int descriptor, const NetAddress& address);
  void setDatagramSender(DatagramSender sender) { datagramSender_ = std::move(sender); }
  void setIPCSettings(const IPCSettings& settings) { ipc_ = settings; }
  void setTimings(const NetTimings& timings) { timings_ = timings; }
  // Takes effect for connections and transfers that start afterwards.
  void setLimits(const NetLimits& limits) { limits_ = limits.resolved(); }
  const NetLimits& limits() const { return limits_; }
  // The millisecond clock of idle times and transfer deadlines.
  void setClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }
  // Test seam: the bytes of memory left (the system's reading unless set).
  void setMemoryLeft(std::function<uint64_t()> memoryLeft) { memoryLeft_ = std::move(memoryLeft); }
  int64_t nowMs() const;
  // Fails the transfers from `peerId` that ran past their deadline.
  void expireStreams(uint64_t peerId);
  uint32_t connectionCount() const { return connections_.count(); }
  // How long ago the peer's last complete frame came (the manager's clock;
  // its connection's start when none did); -1 for an unknown peer.
  int64_t msSinceHeard(uint64_t peerId) const {
    const NetConnection record = connections_.find(peerId);
    return record.hasSocket() ? nowMs() - record.socket->lastActivity() : -1;
  }
  int listenerPort(uint64_t listenerId) const { return listeners_.find(listenerId).localPort; }
  bool usesSharedMemory(uint64_t peerId) const { return connections_.find(peerId).sendChannel != nullptr; }
  uint32_t listenerCount() const { return listeners_.count(); }
  bool isInitialised() const { return initialised_ != 0; }
  bool winsockStarted() const { return winsockState_.load() == 0; }

 protected:
  // Whether a frame from the datagram listener is taken. Anyone on the
  // network can send datagrams; a manager that listens only for discovery
  // narrows what they may do.
  virtual bool acceptsDatagram(const NetMessage& /*frame*/) const { return true; }
  // A line about an accepted connection that was refused or closed, naming
  // the peer's address; at most about one a second per address and kind
  // reaches it. The manager itself writes none.
  virtual void connectionLine(const std::string& /*line*/) {}
  // Writes the counts of held-back connection lines that are due.
  void flushConnectionLines() { connectionLog_.flush(); }

 private:
  // "Live link: <verb> the connection from <address>: <reason>".
  void logConnection(const NetAddress& address, const char* kind, const char* verb, const char* format, ...)
      __attribute__((format(printf, 5, 6)));

  friend class NetWorkers;
  friend class KLNetParser;

  int tsendBuffer(const NetConnection& connection, const uint8_t* bytes, size_t length);
  int sendFrame(uint64_t peerId, uint32_t type, uint32_t flags, const void* part1, uint32_t length1,
                const void* part2, uint32_t length2);
  int openBroadcastSocket();
  // Sends with `send` to the peer, or to every peer for kAllPeers.
  int sendToPeers(uint64_t peerId, const std::function<int(uint64_t)>& send);
  void addPeer(uint64_t peerId, const NetAddress& address);
  void closePeerStreams(uint64_t peerId);
  void CloseStreamSlot(NetStreamSlot& slot, int failed);
  void handleStreamMessage(const NetMessage& message);
  void serveNextChunk(uint64_t peerId, StreamDescriptor descriptor);
  void endRequestedStream(uint64_t peerId, const StreamDescriptor& descriptor, bool failed);
  bool pastDeadline(const NetStreamSlot& slot) const;
  bool pastMemoryLeft(const NetStreamSlot& slot, int32_t arrived) const;
  int takeSlot(KUtils::Table<NetStreamSlot>& table, const NetStreamSlot& slot);
  void replyHostName(uint64_t peerId);
  void storeHostName(uint64_t peerId, const uint8_t* payload, uint32_t length);

  // Sending: one frame of the manager at a time.
  KUtils::CriticalSection sendLock_{KUtils::kCriticalSectionSpin};
  std::unique_ptr<uint8_t[]> sendBuffer_;
  uint32_t sequence_ = kFirstSequence;
  DatagramSender datagramSender_;
  std::mutex broadcastOpenLock_;

  NetConnectionMap connections_;
  NetConnectionMap listeners_;

  KUtils::CriticalSection winsockLock_{KUtils::kCriticalSectionSpin};
  std::atomic<int> winsockState_{-1};

  PParser* defaultParser_ = nullptr;
  // Guards threadManager_: threads that send may start workers while the
  // manager shuts down.
  std::mutex workersLock_;
  KUtils::ThreadManager* threadManager_ = nullptr;
  bool ownsThreadManager_ = false;

  KUtils::CriticalSection listenLock_{KUtils::kCriticalSectionSpin};
  std::shared_ptr<ListenRequest> listenRequest_;

  int sendTimeoutMs_ = 0;
  int receiveTimeoutMs_ = 0;
  int bufferSize_ = 0;
  int broadcastPort_ = kDefaultBroadcastPort;

  KUtils::CriticalSection peerLock_{KUtils::kCriticalSectionSpin};
  KUtils::Table<NetPeerInfo> peers_;

  KUtils::CriticalSection streamLock_{KUtils::kCriticalSectionSpin};
  KUtils::Table<NetStreamSlot> servedStreams_;
  KUtils::Table<NetStreamSlot> requestedStreams_;

  NMCallback* callback_ = nullptr;
  int initialised_ = 0;

  IPCSettings ipc_ = IPCSettings::fromEnvironment();
  NetTimings timings_;
  NetLimits limits_ = NetLimits().resolved();
  std::function<int64_t()> clock_;
  std::function<uint64_t()> memoryLeft_;
  KUtils::PeerLogLimit connectionLog_{[this](int, const std::string& line) { connectionLine(line); }};
};

// The manager's default parser: peers are recorded as connections start and
// forgotten, with their stream transfers, as they end.
class KLNetParser final : public PQueueParser {
 public:
  explicit KLNetParser(KLNetMan* manager) : PQueueParser(manager, manager) {}
  int onConnect(uint64_t peerId, int flag, PChop* chop) override;
  int onDisconnect(uint64_t peerId, int flag, PChop* chop) override;
};

}  // namespace KeloDR

// The manager's start and shutdown, its listeners and connections, and the
// worker threads that own the sockets.

#include "kelo_dr1/net_manager.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <chrono>
#include <mutex>
#include <thread>

#include "kelo_dr1/debugger_console.h"
#include "kelo_dr1/net_chop.h"
#include "kutils/threads/multithreaded.h"
#include "kutils/threads/thread_manager.h"
#include "win32/event.h"

namespace KeloDR {

using Milliseconds = std::chrono::milliseconds;

struct KLNetMan::ListenRequest {
  ParserRef parser;
  int type = kStreamSocket;
  win32::Event started{win32::Event::Reset::Auto};
  win32::Event stopped{win32::Event::Reset::Auto};
  int result = -1;
  uint32_t address[4] = {0, 0, 0, 0};
  int port = 0;
  KLNetMan* manager = nullptr;
  uint64_t listenerId = 0;
  std::atomic<bool> stop{false};
  // The listening socket, so that a stop can wake the thread at once.
  std::shared_ptr<NetSocket> socket;
  std::mutex socketLock;
};

namespace {

struct ConnectRequest {
  ParserRef parser;
  int type = kStreamSocket;
  win32::Event done{win32::Event::Reset::Auto};
  uint64_t peerId = 0;
  int result = -1;
  uint32_t address[4] = {0, 0, 0, 0};
  int port = 0;
  KLNetMan* manager = nullptr;
  // The waiting caller and the thread agree under this lock whether the
  // connection is kept: once the caller gave up it never becomes a peer.
  std::mutex decision;
  bool abandoned = false;
  bool completed = false;
};

struct AcceptedConnection {
  ParserRef parser;
  std::shared_ptr<NetSocket> socket;
  KLNetMan* manager = nullptr;
  sockaddr_in peer{};
};

int lastError() { return errno; }

// How often a quiet receive loop looks at the idle time and the deadlines
// of its connection's transfers.
constexpr int kQuietCheckMs = 1000;

// Receives until the socket ends, fails or the peer sends no complete frame
// for the manager's idle limit (or, with `openingMs`, none at all within
// it); 0 bytes end the stream. Every piece goes to the chopper; a peer that
// cannot be talking the protocol ends the connection. Bytes that complete no
// frame count neither as heard nor as activity, so a byte now and then
// holds no connection slot.
enum class StreamEnd { Closed, Idle, Opening, NotTheProtocol };

StreamEnd receiveStream(KLNetMan& manager, NetSocket& socket, PChop* chop, uint64_t peerId, bool yieldAfterPiece,
                        int32_t openingMs) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[KLNetMan::kReceiveBufferSize]);
  const int32_t idleMs = manager.limits().idleTimeoutMs;
  const int64_t opened = manager.nowMs();
  socket.touch(opened);
  bool heard = false;
  for (;;) {
    pollfd readable{socket.get(), POLLIN, 0};
    const int ready = poll(&readable, 1, kQuietCheckMs);
    if (ready < 0 && errno != EINTR) return StreamEnd::Closed;
    if (ready > 0) {
      const ssize_t received = recv(socket.get(), buffer.get(), KLNetMan::kReceiveBufferSize, 0);
      if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return StreamEnd::Closed;
      if (received >= 0) {
        const uint64_t framesBefore = chop->frames();
        if (chop->feed(buffer.get(), static_cast<size_t>(received), peerId, nullptr) == PChop::kFeedFatal) {
          return StreamEnd::NotTheProtocol;
        }
        if (chop->frames() != framesBefore) {
          socket.touch(manager.nowMs());
          socket.markHeard();
          heard = true;
        }
        if (received == 0) return StreamEnd::Closed;
        if (yieldAfterPiece) sched_yield();
      }
    }
    // Also while bytes keep arriving: bytes that complete no frame do not
    // put the limits off.
    const int64_t now = manager.nowMs();
    if (idleMs > 0 && now - socket.lastActivity() >= idleMs) return StreamEnd::Idle;
    if (!heard && openingMs > 0 && now - opened >= openingMs) return StreamEnd::Opening;
    if (ready <= 0) manager.expireStreams(peerId);
  }
}

// The shared-memory receive loop of a connection, feeding the chopper.
void receiveShared(TNetIPCChannel& channel, NetSocket& socket, PChop* chop, uint64_t peerId, int waitMs) {
  channel.receiveLoop(
      socket.get(),
      [&](const uint8_t* bytes, size_t length) {
        const uint64_t framesBefore = chop->frames();
        const int fed = chop->feed(bytes, length, peerId, nullptr);
        if (chop->frames() != framesBefore) socket.markHeard();
        return fed == 0 ? 0 : 1;
      },
      waitMs);
}

void readLocalName(int socket, NetAddress& address, int& port) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0) return;
  address = NetAddress::fromSockAddr(local);
  port = ntohs(local.sin_port);
}

void setNoDelay(int socket) {
  const int on = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

// The bodies of the manager's worker threads.
class NetWorkers {
 public:
  static void listen(const std::shared_ptr<KLNetMan::ListenRequest>& request);
  static void accept(const std::shared_ptr<AcceptedConnection>& accepted);
  static void connect(const std::shared_ptr<ConnectRequest>& request);

  // Starts a worker with `parser` (the default parser when null): 0,
  // kNetFailed once the manager shuts down, or kNetNoThread.
  template <class Request>
  static int start(KLNetMan& manager, KUtils::ThreadProcedure& procedure, const std::shared_ptr<Request>& request,
                   PParser* parser);
};

namespace {

// Runs a worker body on a pool thread; the argument is a heap-held shared
// pointer that the thread takes over.
template <class Request, void (*Body)(const std::shared_ptr<Request>&)>
class WorkerProcedure final : public KUtils::ThreadProcedure {
 public:
  explicit WorkerProcedure(const char* name) : name_(name) {}
  void run(void* argument) override {
    std::unique_ptr<std::shared_ptr<Request>> request(static_cast<std::shared_ptr<Request>*>(argument));
    Body(*request);
  }
  const char* getName() const override { return name_; }

 private:
  const char* name_;
};

WorkerProcedure<KLNetMan::ListenRequest, &NetWorkers::listen> gListenThread("ListenThread");
WorkerProcedure<AcceptedConnection, &NetWorkers::accept> gAcceptThread("AcceptThread");
WorkerProcedure<ConnectRequest, &NetWorkers::connect> gConnectThread("ConnectThread");

}  // namespace

template <class Request>
int NetWorkers::start(KLNetMan& manager, KUtils::ThreadProcedure& procedure, const std::shared_ptr<Request>& request,
                      PParser* parser) {
  // The lock keeps a shutdown from deleting the thread manager or releasing
  // the default parser while a worker is started; after the shutdown began
  // no worker starts.
  std::lock_guard<std::mutex> guard(manager.workersLock_);
  if (manager.threadManager_ == nullptr) return kNetFailed;
  request->parser = ParserRef::share(parser != nullptr ? parser : manager.defaultParser_);
  auto* argument = new std::shared_ptr<Request>(request);
  if (manager.threadManager_->startThread(&procedure, argument) == 0) return 0;
  delete argument;
  return kNetNoThread;
}

NetLimits NetLimits::resolved() const {
  const auto pick = [](auto value, auto fallback) -> decltype(value) {
    if (value == 0) return fallback;
    return value < 0 ? 0 : value;
  };
  NetLimits out;
  out.maxConnectionsPerAddress = pick(maxConnectionsPerAddress, kDefaultMaxConnectionsPerAddress);
  out.maxConnections = pick(maxConnections, kDefaultMaxConnections);
  out.idleTimeoutMs = pick(idleTimeoutMs, kDefaultIdleTimeoutMs);
  out.maxPayloadBytes = pick(maxPayloadBytes, kDefaultMaxPayloadBytes);
  if (out.maxPayloadBytes == 0 || out.maxPayloadBytes > kMaxPayloadLength) out.maxPayloadBytes = kMaxPayloadLength;
  out.transferDeadlineMs = pick(transferDeadlineMs, kDefaultTransferDeadlineMs);
  out.maxReceivedStreamBytes = pick(maxReceivedStreamBytes, kDefaultMaxReceivedStreamBytes);
  out.openingTimeoutMs = pick(openingTimeoutMs, kDefaultOpeningTimeoutMs);
  return out;
}

KLNetMan::KLNetMan() = default;

int64_t KLNetMan::nowMs() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

KLNetMan::~KLNetMan() {
  // Worker threads must not outlive the manager they serve.
  DoneNM();
  std::shared_ptr<ListenRequest> request;
  {
    KUtils::CriticalSectionGuard guard(listenLock_);
    request.swap(listenRequest_);
  }
  if (request) request->stop = true;
  if (ownsThreadManager_) delete threadManager_;
}

int KLNetMan::CreateSocket(int family, int type, int protocol) {
  // Programs this process starts do not inherit the manager's sockets.
  return ::socket(family, (type == kDatagramSocket ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, protocol);
}

PParser* KLNetMan::createParser() { return new KLNetParser(this); }

void KLNetMan::decRefCount(PParser* parser) { KeloDR::decRefCount(parser); }

int KLNetMan::InitNM(NMCallback* callback, int sendTimeoutMs, int receiveTimeoutMs, int bufferSize,
                     int broadcastPort) {
  if (initialised_ != 0) return 0;
  initialised_ = 1;
  callback_ = callback;
  sendTimeoutMs_ = sendTimeoutMs;
  receiveTimeoutMs_ = receiveTimeoutMs;
  bufferSize_ = bufferSize;
  broadcastPort_ = broadcastPort != 0 ? broadcastPort : kDefaultBroadcastPort;
  listeners_.open();
  connections_.open();
  {
    std::lock_guard<std::mutex> guard(workersLock_);
    if (threadManager_ == nullptr) {
      threadManager_ = KUtils::newThreadManager();
      ownsThreadManager_ = true;
    }
    if (defaultParser_ == nullptr) defaultParser_ = createParser();
  }
  debuggerConsole().setEnabled(false);
  {
    // Sockets need no start-up here; the state only records that the
    // manager is running.
    KUtils::CriticalSectionGuard guard(winsockLock_);
    winsockState_ = 0;
  }
  return 0;
}

int KLNetMan::DoneNM() {
  if (initialised_ != 0) ShutdownNM();
  initialised_ = 0;
  return 0;
}

void KLNetMan::ShutdownNM() {
  // From here on no worker starts: threads still sending or connecting fail
  // instead of starting one on a thread manager that is going away.
  std::unique_ptr<KUtils::ThreadManager> owned;
  {
    std::lock_guard<std::mutex> guard(workersLock_);
    if (ownsThreadManager_) owned.reset(threadManager_);
    threadManager_ = nullptr;
    ownsThreadManager_ = false;
  }
  std::shared_ptr<ListenRequest> request;
  {
    KUtils::CriticalSectionGuard guard(listenLock_);
    request = listenRequest_;
  }
  if (request) {
    request->stop = true;
    if (request->type == kDatagramSocket) {
      // Waking the poll at once spares the listener's last two seconds.
      {
        std::lock_guard<std::mutex> guard(request->socketLock);
        if (request->socket) request->socket->shutdownBoth();
      }
      request->stopped.waitFor(Milliseconds(timings_.udpStopWaitMs));
    }
  }
  for (NetConnectionMap* map : {&listeners_, &connections_}) {
    map->close();
    for (int i = 0; i < timings_.shutdownPolls && map->count() > 0; ++i) {
      std::this_thread::sleep_for(Milliseconds(timings_.shutdownPollMs));
    }
  }
  {
    KUtils::CriticalSectionGuard guard(winsockLock_);
    winsockState_ = -1;
  }
  // Waits for the workers, which have left their sockets by now.
  owned.reset();
  std::lock_guard<std::mutex> guard(workersLock_);
  if (defaultParser_ != nullptr) {
    decRefCount(defaultParser_);
    defaultParser_ = nullptr;
  }
}

int KLNetMan::Listen(const uint32_t* address, int port, int type, PParser* parser, uint64_t& listenerId) {
  listenerId = 0;
  auto request = std::make_shared<ListenRequest>();
  request->type = type;
  if (address != nullptr) std::copy(address, address + 4, request->address);
  request->port = port;
  request->manager = this;
  {
    KUtils::CriticalSectionGuard guard(listenLock_);
    listenRequest_ = request;
  }
  if (const int started = NetWorkers::start(*this, gListenThread, request, parser); started != 0) return started;
  if (!request->started.waitFor(Milliseconds(timings_.listenStartMs))) return kNetTimeout;
  listenerId = request->listenerId;
  return request->result;
}

void KLNetMan::AcceptHosts(uint64_t& listenerId, int port, int broadcast, int& result) {
  const uint32_t any[4] = {0, 0, 0, 0};
  if (broadcast != 0) {
    result = Listen(any, broadcastPort_, kDatagramSocket, nullptr, listenerId);
  } else {
    result = Listen(any, port != 0 ? port : GetControlPort(), kStreamSocket, nullptr, listenerId);
  }
  if (result != 0) listenerId = 0;
}

void KLNetMan::AcceptBCHosts(uint64_t& listenerId, int& result) { AcceptHosts(listenerId, 0, 1, result); }

int KLNetMan::Connect(const uint32_t* address, int port, int type, PParser* parser, uint64_t* peerId,
                      int timeoutMs) {
  if (peerId != nullptr) *peerId = 0;
  auto request = std::make_shared<ConnectRequest>();
  request->type = type;
  if (address != nullptr) std::copy(address, address + 4, request->address);
  request->port = port;
  request->manager = this;
  if (const int started = NetWorkers::start(*this, gConnectThread, request, parser); started != 0) return started;
  if (timeoutMs > 0) {
    if (!request->done.waitFor(Milliseconds(timeoutMs))) {
      std::lock_guard<std::mutex> guard(request->decision);
      if (!request->completed) {
        request->abandoned = true;
        return kNetConnectionTimeout;
      }
    }
  } else {
    request->done.wait();
  }
  if (peerId != nullptr) *peerId = request->peerId;
  return request->result;
}

void KLNetMan::ConnectToHost(uint64_t& peerId, const uint32_t* address, int port, int broadcast, int& result) {
  const int type = broadcast != 0 ? kDatagramSocket : kStreamSocket;
  const int target = broadcast != 0 ? broadcastPort_ : (port != 0 ? port : GetControlPort());
  result = Connect(address, target, type, nullptr, &peerId, timings_.connectToHostMs);
  if (result != 0) {
    peerId = 0;
    return;
  }
  SendNetMessage(peerId, kMsgHostNameRequest, 0, nullptr, 0);
}

uint64_t KLNetMan::adoptConnection(int descriptor, const NetAddress& address) {
  NetConnection record;
  record.socket = std::make_shared<NetSocket>(descriptor);
  record.type = kStreamSocket;
  record.peerAddress = address;
  const uint64_t peerId = connections_.addConnection(record);
  if (peerId != kNoPeer) addPeer(peerId, address);
  return peerId;
}

int KLNetMan::CloseConnection(uint64_t id) {
  if (connections_.shutdownSocket(id) || listeners_.shutdownSocket(id)) return 0;
  return kNetFailed;
}

void KLNetMan::DisconnectPeer(uint64_t id) {
  RemovePeer(id);
  CloseConnection(id);
}

void KLNetMan::logConnection(const NetAddress& address, const char* kind, const char* verb, const char* format, ...) {
  NetAddress named = address;
  const std::string peer = named.toString();
  char reason[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(reason, sizeof reason, format, arguments);
  va_end(arguments);
  connectionLog_.log(peer, kind, 0, std::string("Live link: ") + verb + " the connection from " + peer + ": " + reason);
}

void NetWorkers::listen(const std::shared_ptr<KLNetMan::ListenRequest>& request) {
  KLNetMan& manager = *request->manager;
  const auto fail = [&](int error) {
    request->result = error;
    request->started.set();
    request->stopped.set();
  };
  const int descriptor = KLNetMan::CreateSocket(AF_INET, request->type, 0);
  if (descriptor < 0) return fail(lastError());
  auto socket = std::make_shared<NetSocket>(descriptor);
  const sockaddr_in address = makeSockAddr(request->address[0], request->address[1], request->address[2],
                                           request->address[3], request->port);
  const int on = 1;
  setsockopt(descriptor, SOL_SOCKET, request->type == kDatagramSocket ? SO_BROADCAST : SO_REUSEADDR, &on,
             sizeof on);
  if (bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail(lastError());
  if (request->type == kStreamSocket && ::listen(descriptor, SOMAXCONN) != 0) return fail(lastError());

  NetConnection record;
  record.socket = socket;
  record.type = request->type;
  readLocalName(descriptor, record.localAddress, record.localPort);
  const uint64_t listenerId = manager.listeners_.addConnection(record);
  if (listenerId == kNoPeer) return fail(kNetFailed);
  {
    std::lock_guard<std::mutex> guard(request->socketLock);
    request->socket = socket;
  }
  PParser* parser = request->parser.get();
  PChop* chop = nullptr;
  if (request->type == kDatagramSocket) {
    chop = parser->createChop();
    parser->onConnect(listenerId, 0, chop);
  }
  request->result = 0;
  request->listenerId = listenerId;
  request->started.set();

  if (request->type == kStreamSocket) {
    for (;;) {
      sockaddr_in peer{};
      socklen_t size = sizeof peer;
      const int accepted = ::accept4(descriptor, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
      if (accepted < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        break;
      }
      auto connection = std::make_shared<AcceptedConnection>();
      connection->socket = std::make_shared<NetSocket>(accepted);
      connection->manager = &manager;
      connection->peer = peer;
      NetWorkers::start(manager, gAcceptThread, connection, parser);
      sched_yield();
    }
  } else {
    uint8_t datagram[KLNetMan::kMaxDatagram];
    for (;;) {
      request->stopped.reset();
      pollfd readable{descriptor, POLLIN, 0};
      const int ready = poll(&readable, 1, manager.timings_.udpPollMs);
      if (ready == 0) {
        if (request->stop) break;
        sched_yield();
        continue;
      }
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      sockaddr_in source{};
      socklen_t size = sizeof source;
      const ssize_t received =
          recvfrom(descriptor, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&source), &size);
      if (received <= 0) break;
      const NetAddress sender = NetAddress::fromSockAddr(source);
      chop->feedDatagram(datagram, static_cast<size_t>(received), listenerId, &sender);
      sched_yield();
    }
    parser->onDisconnect(listenerId, 0, chop);
    parser->deleteChop(chop);
  }
  socket->shutdownBoth();
  {
    std::lock_guard<std::mutex> guard(request->socketLock);
    request->socket.reset();
  }
  manager.listeners_.removeConnection(listenerId, socket.get());
  {
    KUtils::CriticalSectionGuard guard(manager.listenLock_);
    if (manager.listenRequest_ == request) manager.listenRequest_.reset();
  }
  request->stopped.set();
}

void NetWorkers::accept(const std::shared_ptr<AcceptedConnection>& accepted) {
  KLNetMan& manager = *accepted->manager;
  const int descriptor = accepted->socket->get();
  NetConnection record;
  record.socket = accepted->socket;
  record.type = kStreamSocket;
  record.peerAddress = NetAddress::fromSockAddr(accepted->peer);
  record.peerPort = ntohs(accepted->peer.sin_port);
  record.accepted = true;
  readLocalName(descriptor, record.localAddress, record.localPort);
  if (isIPCEligible(manager.ipc_, record.peerAddress, record.localPort)) {
    // This end sends on direction 0 and receives on direction 1; a client
    // that made no channels is served over the socket.
    std::shared_ptr<TNetIPCChannel> send = TNetIPCChannel::open(0, record.localPort, record.peerPort);
    std::shared_ptr<TNetIPCChannel> receive = TNetIPCChannel::open(1, record.localPort, record.peerPort);
    if (send && receive) {
      record.sendChannel = send;
      record.receiveChannel = receive;
    }
  }
  // The connection's age, by which the oldest silent one gives way.
  accepted->socket->touch(manager.nowMs());
  NetAddress gaveWay;
  const uint64_t peerId = manager.connections_.addConnection(record, manager.limits_.maxConnectionsPerAddress,
                                                             manager.limits_.maxConnections, &gaveWay);
  if (peerId != kNoPeer && !gaveWay.isZero()) {
    manager.logConnection(gaveWay, "gave way", "closed",
                          "every one of the %d connection slots was taken, and it had sent no complete frame: it "
                          "gave way to a connection from %s",
                          manager.limits_.maxConnections, NetAddress(record.peerAddress).toString());
  }
  if (peerId == kNoPeer) {
    manager.logConnection(record.peerAddress, "refused", "refused",
                          "past the connection caps (%d per address, %d in all, a quarter of them for addresses "
                          "holding none)",
                          manager.limits_.maxConnectionsPerAddress, manager.limits_.maxConnections);
    accepted->socket->shutdownBoth();
    return;
  }
  if (manager.sendTimeoutMs_ > 0) {
    setSocketOptions(descriptor, manager.sendTimeoutMs_, manager.receiveTimeoutMs_, manager.bufferSize_,
                     manager.bufferSize_);
  }
  setNoDelay(descriptor);
  PParser* parser = accepted->parser.get();
  PChop* chop = parser->createChop();
  parser->onConnect(peerId, 0, chop);

  if (record.receiveChannel) {
    receiveShared(*record.receiveChannel, *accepted->socket, chop, peerId, manager.ipc_.dataReadyWaitMs);
  } else {
    // A peer that connects and says nothing holds a connection slot of its
    // address: it is let go once the opening time passes.
    const int32_t openingMs = manager.limits().openingTimeoutMs;
    switch (receiveStream(manager, *accepted->socket, chop, peerId, false, openingMs)) {
      case StreamEnd::Idle:
        manager.logConnection(record.peerAddress, "idle", "closed", "it sent no frame for %.1f s",
                              manager.limits().idleTimeoutMs / 1000.0);
        break;
      case StreamEnd::Opening:
        manager.logConnection(record.peerAddress, "opening", "closed",
                              "it sent no complete frame within %.1f s", openingMs / 1000.0);
        break;
      case StreamEnd::NotTheProtocol:
        manager.logConnection(record.peerAddress, "protocol", "closed", "it announced a frame past %lld bytes",
                              static_cast<long long>(manager.limits().maxPayloadBytes));
        break;
      case StreamEnd::Closed:
        break;
    }
  }

  parser->onDisconnect(peerId, 0, chop);
  parser->deleteChop(chop);
  accepted->socket->shutdownBoth();
  manager.connections_.removeConnection(peerId, accepted->socket.get());
}

void NetWorkers::connect(const std::shared_ptr<ConnectRequest>& request) {
  KLNetMan& manager = *request->manager;
  const auto fail = [&](int error) {
    request->result = error;
    request->done.set();
  };
  PParser* parser = request->parser.get();
  if (parser == nullptr) return fail(kNetInvalidSocket);
  const int descriptor = KLNetMan::CreateSocket(AF_INET, request->type, 0);
  if (descriptor < 0) return fail(kNetInvalidSocket);
  auto socket = std::make_shared<NetSocket>(descriptor);
  const sockaddr_in target = makeSockAddr(request->address[0], request->address[1], request->address[2],
                                          request->address[3], request->port);
  const int on = 1;
  if (request->type == kDatagramSocket) setsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

  NetConnection record;
  record.socket = socket;
  record.type = request->type;
  record.peerAddress = NetAddress::fromSockAddr(target);
  record.peerPort = request->port;
  if (request->type == kStreamSocket && isIPCEligible(manager.ipc_, record.peerAddress, request->port)) {
    // The channel names carry this end's port, so it is bound first; the
    // objects exist before the server can see the connection.
    sockaddr_in any = makeSockAddr(0, 0, 0, 0, 0);
    if (bind(descriptor, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return fail(lastError());
    readLocalName(descriptor, record.localAddress, record.localPort);
    record.receiveChannel = TNetIPCChannel::create(0, request->port, record.localPort);
    record.sendChannel = TNetIPCChannel::create(1, request->port, record.localPort);
    if (!record.receiveChannel || !record.sendChannel) return fail(kNetInvalidSocket);
  }
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    return fail(lastError());
  }
  if (manager.sendTimeoutMs_ > 0) {
    setSocketOptions(descriptor, manager.sendTimeoutMs_, manager.receiveTimeoutMs_, manager.bufferSize_,
                     manager.bufferSize_);
  }
  setNoDelay(descriptor);
  readLocalName(descriptor, record.localAddress, record.localPort);

  uint64_t peerId = kNoPeer;
  PChop* chop = nullptr;
  {
    std::lock_guard<std::mutex> guard(request->decision);
    if (request->abandoned) return;  // the caller gave up: the socket closes here
    peerId = manager.connections_.addConnection(record);
    if (peerId == kNoPeer) {
      request->completed = true;
      return fail(kNetFailed);
    }
    chop = parser->createChop();
    request->result = 0;
    request->peerId = peerId;
    parser->onConnect(peerId, 0, chop);
    request->completed = true;
  }
  request->done.set();

  if (record.receiveChannel) {
    receiveShared(*record.receiveChannel, *socket, chop, peerId, manager.ipc_.dataReadyWaitMs);
  } else {
    receiveStream(manager, *socket, chop, peerId, true, 0);
  }

  debuggerConsole().print("Shutting CONNECTPROC");
  parser->onDisconnect(peerId, 0, chop);
  parser->deleteChop(chop);
  socket->shutdownBoth();
  manager.connections_.removeConnection(peerId, socket.get());
}

int KLNetParser::onConnect(uint64_t peerId, int flag, PChop* /*chop*/) {
  if (flag != 0) return 0;
  KLNetMan& owner = *manager();
  NetAddress address = owner.connections_.find(peerId).peerAddress;
  if (peerId != kBroadcastPeer) owner.addPeer(peerId, address);
  owner.onPeerConnected(peerId);
  return 0;
}

int KLNetParser::onDisconnect(uint64_t peerId, int flag, PChop* /*chop*/) {
  if (flag != 0) return 0;
  KLNetMan& owner = *manager();
  if (!owner.connections_.find(peerId).hasSocket()) return -1;
  // The transfers of a connection end with it, also when its peer record
  // was removed before the connection closed.
  owner.closePeerStreams(peerId);
  if (owner.FindPeer(peerId) < 0) return -1;
  owner.onPeerDisconnected(peerId);
  owner.RemovePeer(peerId);
  return 0;
}

}  // namespace KeloDR

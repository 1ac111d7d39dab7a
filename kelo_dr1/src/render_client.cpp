// The render client: host table and waiting list, session start and stop,
// and the handlers of the servers' messages.

#include "kelo_dr1/render_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kelo_dr1/debugger_console.h"
#include "kelo_dr1/render_server.h"
#include "kutils/system/environment.h"
#include "kutils/strings/format_text.h"
#include "kutils/reporting/progress_callback.h"
#include "kutils/streams/pstream.h"

namespace KeloDR {
namespace {

// `from` into `text` of `capacity` bytes, cut to fit (a format call would
// do the same, but g++ 12 warns when it sees the cut).
void copyCut(char* text, size_t capacity, const char* from) {
  // Needs a capacity of at least 1: with 0 the unsigned subtraction would wrap and nothing would
  // be cut. With capacity 4 and "render", n is 3 and text becomes "ren" plus the terminator.
  const size_t n = std::min(std::strlen(from), capacity - 1);
  std::memcpy(text, from, n);
  text[n] = '\0';
}

// Writes text from the octets and touches nothing else, so the octets must be set first. The port
// is not part of the text; log lines print it separately.
void fillText(KUtils::HostAddress& host) {
  std::snprintf(host.text, sizeof host.text, "%u.%u.%u.%u", host.octets[0], host.octets[1], host.octets[2],
                host.octets[3]);
}

// Text is left out on purpose: it is derived from the octets, and addresses built from a message
// are compared before it is filled. A loopback entry and the same machine's network address
// therefore count as different hosts, which handleServerStarted has to allow for.
bool sameHost(const KUtils::HostAddress& a, const KUtils::HostAddress& b) {
  return std::memcmp(a.octets, b.octets, sizeof a.octets) == 0 && a.port == b.port;
}

}  // namespace

RenderClient::RenderClient(KUtils::KeloRenderer* renderer) : renderer_(renderer) {}

// Runs the whole shutdown even if the owner has already called it, so anything added to shutdown()
// must bear a second call.
RenderClient::~RenderClient() { shutdown(); }

// log_ is loaded once, so the pointer that logLine tests for null is the one it uses, even if
// startDR stores another in the meantime. Without a log the line is dropped.
void RenderClient::log(int level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  logLine(log_.load(), level, format, arguments);
  va_end(arguments);
}

// Belongs before start(): it sets shutdown_ back to 0, and while that is 1 onConnectionLost and
// periodicTick return at once. The scene, log and path mapper are kept as plain pointers and not
// deleted here, so they must outlive their use.
void RenderClient::configure(KUtils::DRSceneInterface* scene, int defaultPort, KUtils::ProgressCallback* log,
                             KUtils::DRPathMapper* pathMapper) {
  scene_ = scene;
  defaultPort_ = defaultPort;
  log_ = log;
  pathMapper_ = pathMapper;
  KUtils::CriticalSectionGuard guard(hostLock_);
  hosts_.clear();
  local_ = 0;
  shutdown_ = 0;
  discovering_ = 0;
  uint32_t size = sizeof computerName_;
  if (KUtils::getComputerName(computerName_, size) != 0) std::snprintf(computerName_, sizeof computerName_, "0.0.0.0");
}

KUtils::ErrorCode RenderClient::start(int sendTimeoutMs, int discoveryPort, bool listen) {
  KUtils::ErrorCode error;
  // The chosen port is stored because findHosts opens its own listener on it later. Passing 0
  // selects the default.
  discoveryPort_ = discoveryPort != 0 ? discoveryPort : kDefaultBroadcastPort;
  const int initialised = InitNM(callback(), sendTimeoutMs, 0, 65536, discoveryPort_);
  if (initialised != 0) {
    error = KUtils::ErrorCode("initClient", initialised, "Failed to initialize network subsystem (%i)", initialised);
  }
  runThread();
  // A nonzero number in the variable turns listening off even when the caller asks for it. atoi
  // yields 0 for text such as "yes", so that value leaves listening on.
  const char* noListen = std::getenv("KELO_DR_CLIENT_NO_LISTEN");
  if (listen && (noListen == nullptr || std::atoi(noListen) == 0)) {
    int result = 0;
    AcceptBCHosts(discoveryListener_, result);
  }
  return error;
}

// The order matters. shutdown_ is set first, so connections lost while the network goes down are
// not treated as dropped hosts and replaced. The gate is then closed, so no message handler is
// running when DoneNM is called. It opens again at the end, so a later start can handle messages.
KUtils::ErrorCode RenderClient::shutdown() {
  KUtils::ErrorCode error;
  shutdown_ = 1;
  closeGate();
  const int done = DoneNM();
  if (done != 0) error = KUtils::ErrorCode("doneClient", done, "Error cleaning up network subsystem (%i)", done);
  stopThread();
  openGate();
  pathMapper_ = nullptr;
  return error;
}

// Sets the flag first and waits afterwards: from then on handleMessage turns new messages away, so
// gateActive_ can only fall. Don't call it from a message handler, which would wait for itself,
// nor while holding hostLock_, which a running handler may need in order to finish.
void RenderClient::closeGate() {
  {
    std::lock_guard<std::mutex> guard(gateLock_);
    gateClosing_ = true;
  }
  // The lock is released between checks because a finishing handler needs it to lower gateActive_.
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(gateLock_);
      if (gateActive_ == 0) return;
    }
    sleepMs(1);
  }
}

void RenderClient::openGate() {
  std::lock_guard<std::mutex> guard(gateLock_);
  gateClosing_ = false;
}

// Filter for messages that arrive without a connection: only the three discovery types in
// broadcast mode pass. The length is tested before the descriptor is read, so a short payload is
// refused instead of being read past its end.
bool RenderClient::acceptsDatagram(const NetMessage& frame) const {
  if (frame.type != kMsgApplication || frame.payloadLength < AppMessageDescriptor::kSize) return false;
  const AppMessageDescriptor descriptor = AppMessageDescriptor::read(frame.payload);
  if (descriptor.mode != AppMessageDescriptor::kBroadcast) return false;
  switch (static_cast<int32_t>(descriptor.messageId)) {
    case TM_SERVER_STARTED:
    case TM_FOUND_HOST:
    case TM_FIND_HOST:
      return true;
    default:
      return false;
  }
}

// The flag test and the count share one lock, so closeGate cannot see zero active handlers between
// the two. The handler itself runs without gateLock_. A message that arrives while the gate is
// closed is dropped and gives 0.
int RenderClient::handleMessage(DRMessage& record) {
  {
    std::lock_guard<std::mutex> guard(gateLock_);
    if (gateClosing_) return 0;
    ++gateActive_;
  }
  const int result = handleGated(record);
  std::lock_guard<std::mutex> guard(gateLock_);
  --gateActive_;
  return result;
}

// Built anew for each use, so a change of the asset flags in the sequence data shows in the next
// message. Senders split the word: 0x0000000100020003 travels as param1 0x00020003 and param2 1.
// Without a renderer or sequence data only the version part is set.
uint64_t RenderClient::versionWord() const {
  uint64_t word = makeVersionWord(KUtils::getCurrentDRKeloVersion());
  KUtils::KeloSequenceData* sequence = renderer_ != nullptr ? renderer_->getSequenceData() : nullptr;
  const KUtils::DRAssetFlags* flags = sequence != nullptr ? sequence->assetFlags() : nullptr;
  if (flags != nullptr) {
    if (flags->transferMissingAssets != 0) word |= kTransferMissingAssets;
    if (flags->keepCachedAssets != 0) word |= kKeepCachedAssets;
  }
  return word;
}

// Connection 0 means "not connected" and matches nothing; otherwise the first waiting host would
// be taken for the sender. The caller holds hostLock_, and the index holds only until an entry is
// erased.
int RenderClient::findByConnection(uint64_t connection) const {
  for (size_t i = 0; i < hosts_.size(); ++i) {
    if (connection != 0 && hosts_[i].connection == connection) return static_cast<int>(i);
  }
  return -1;
}

// Compares octets and port, so two servers on one machine are separate hosts. The caller holds
// hostLock_.
int RenderClient::findHost(const KUtils::HostAddress& host) const {
  for (size_t i = 0; i < hosts_.size(); ++i) {
    if (sameHost(hosts_[i].host, host)) return static_cast<int>(i);
  }
  return -1;
}

// Restarts the silence that periodicTick measures. Messages other than pings count as signs of
// life too, so a host busy fetching data is not dropped. An unknown connection is ignored.
void RenderClient::markSeen(uint64_t connection) {
  KUtils::CriticalSectionGuard guard(hostLock_);
  const int index = findByConnection(connection);
  if (index >= 0) hosts_[static_cast<size_t>(index)].lastTick = tickCount();
}

// The copy given to the scene and the renderer carries the binary port in the first bytes of text,
// so don't print its text. The table entry keeps its readable text for the log lines.
KUtils::HostAddress RenderClient::reported(const DRHost& entry) const {
  KUtils::HostAddress host = entry.host;
  std::memcpy(host.text, &entry.host.port, sizeof entry.host.port);
  return host;
}

// Returns 0 on failure, with the network error left in result. The port is remembered for portOf;
// a host listed with port 0 is stored under the control port instead.
uint64_t RenderClient::connect(const KUtils::HostAddress& host, int& result) {
  uint64_t connection = 0;
  ConnectToHost(connection, host.octets, host.port, 0, result);
  if (result != 0) return 0;
  std::lock_guard<std::mutex> guard(portsLock_);
  ports_[connection] = host.port != 0 ? host.port : GetControlPort();
  return connection;
}

// Connections opened by connect() are answered from the map, others by the network layer.
// portsLock_ is released before that call, and connection 0 gives port 0.
int RenderClient::portOf(uint64_t connection) {
  {
    std::lock_guard<std::mutex> guard(portsLock_);
    const auto found = ports_.find(connection);
    if (found != ports_.end()) return found->second;
  }
  return connection != 0 ? GetPeerPort(connection) : 0;
}

// The session ID must be set before this is called: the server adopts the ID in this message and
// compares later ones with it.
void RenderClient::sendStartRender(uint64_t connection) {
  const uint64_t word = versionWord();
  SendMessage(connection, static_cast<uint32_t>(sessionId()), TM_START_RENDER, static_cast<uint32_t>(word),
              static_cast<uint32_t>(word >> 32));
}

// Blocks the caller for the whole search time while TM_FOUND_HOST messages fill found_ through
// handleGated. hostLock_ is not held during the sleep, or those handlers could not add anything.
// Results are appended to hosts, a server that answers twice appears twice, and 1 is returned even
// if nobody answered.
int RenderClient::findHosts(KUtils::Table<KUtils::HostAddress>& hosts) {
  {
    KUtils::CriticalSectionGuard guard(hostLock_);
    found_.clear();
  }
  uint64_t listener = 0;
  int result = 0;
  AcceptHosts(listener, discoveryPort_, 1, result);
  discovering_ = 1;
  sleepMs(drTimings().searchMs);
  discovering_ = 0;
  if (listener != 0) CloseConnection(listener);
  KUtils::CriticalSectionGuard guard(hostLock_);
  for (const KUtils::HostAddress& host : found_) hosts.append(host);
  found_.clear();
  return 1;
}

// Hosts on the waiting list have no connection and are passed over. The results of the sends are
// not looked at; a dead connection is noticed by onConnectionLost or periodicTick.
void RenderClient::sendToHosts(int32_t type, int32_t param1, int32_t param2) {
  KUtils::CriticalSectionGuard guard(hostLock_);
  for (const DRHost& entry : hosts_) {
    if (entry.connection != 0) {
      SendMessage(entry.connection, static_cast<uint32_t>(sessionId()), static_cast<uint32_t>(type),
                  static_cast<uint32_t>(param1), static_cast<uint32_t>(param2));
    }
  }
}

// Turns each name into an address with the default port and leaves the rest to startDR. A null
// name is treated as empty text, and no entry is left out, so count and order stay as given.
int RenderClient::startDRByNames(const KUtils::Table<KUtils::CharString>& names, int maxHosts,
                                 KUtils::ProgressCallback* log) {
  KUtils::Table<KUtils::HostAddress> hosts;
  for (const KUtils::CharString& name : names) {
    NetAddress address;
    address.fromString(name.ptr() != nullptr ? name.ptr() : "");
    KUtils::HostAddress host;
    std::copy(address.octets, address.octets + 4, host.octets);
    fillText(host);
    host.port = defaultPort_;
    hosts.append(host);
  }
  return startDR(hosts, maxHosts, log);
}

// Builds the table anew, connects up to maxHosts of the hosts in list order and leaves the rest
// waiting, then sets a session ID and asks the connected hosts to render. The return value is 1
// even when no host could be reached; that case shows in the log and, where localMachineChecks
// decides so, in the abort code.
int RenderClient::startDR(const KUtils::Table<KUtils::HostAddress>& hosts, int maxHosts,
                          KUtils::ProgressCallback* log) {
  if (log != nullptr) log_ = log;
  if (log != nullptr) {
    for (const KUtils::HostAddress& host : hosts) {
      KUtils::HostAddress copy = host;
      fillText(copy);
      this->log(kLogInfo, "dr host: %s:%d", copy.text, host.port);
    }
  }
  int connected = 0;
  {
    KUtils::CriticalSectionGuard guard(hostLock_);
    // Old entries go without being disconnected, so a running session has to be ended with stopDR
    // first.
    hosts_.clear();
    wanted_ = maxHosts;
    local_ = 0;
    for (const KUtils::HostAddress& host : hosts) {
      DRHost entry;
      entry.host = host;
      fillText(entry.host);
      entry.lastTick = tickCount();
      // local_ counts the loopback entries. handleServerStarted looks at the machine's adapters
      // only while it is above zero, so code that adds or removes an entry must keep the count in
      // step.
      if (host.octets[0] == 127) ++local_;
      hosts_.push_back(entry);
    }
    for (DRHost& entry : hosts_) {
      // Failed hosts don't use up a place. With five hosts and maxHosts 3, if the first cannot be
      // reached, the next three are connected and the fifth gets state 1, which means waiting.
      if (connected >= maxHosts) {
        entry.state = 1;
        this->log(kLogInfo, "Host %s:%d added to waiting list", entry.host.text, entry.host.port);
        continue;
      }
      int result = 0;
      const uint64_t connection = connect(entry.host, result);
      if (connection == 0) {
        char text[256];
        GetNetErrorText(result, text, sizeof text);
        this->log(kLogWarning, "Could not connect to host %s:%d: %s", entry.host.text, entry.host.port, text);
        continue;
      }
      if (scene_ != nullptr) scene_->hostConnected(reported(entry));
      entry.connection = connection;
      ++connected;
      this->log(kLogInfo, "Connected to render host %s:%d", entry.host.text, entry.host.port);
      // Sent with session ID 0 because the new ID is set only after all connects are done.
      SendMessage(connection, 0, TM_GET_CAPABILITIES, 0, 0);
    }
  }
  if (log != nullptr) {
    if (connected == 0) {
      if (!hosts_.empty()) {
        this->log(kLogWarning, "Could not use any of the selected (%d) hosts for distributed rendering!",
                  static_cast<int>(hosts_.size()));
      }
      localMachineChecks(log, false);
    } else {
      this->log(kLogInfo, "Using %i hosts for distributed rendering.", connected);
    }
  }
  {
    KUtils::CriticalSectionGuard guard(hostLock_);
    // Connecting to a long list can take a while. Renewing the ticks keeps periodicTick from
    // counting that time as silence of the hosts connected first.
    for (DRHost& entry : hosts_) entry.lastTick = tickCount();
    active_ = connected;
    // The lowest bit is forced on because 0 means "no session": tick 0 gives ID 1, tick 1000 gives
    // 1001.
    setSessionId(static_cast<int32_t>(tickCount() | 1));
  }
  KUtils::CriticalSectionGuard guard(hostLock_);
  for (const DRHost& entry : hosts_) {
    if (entry.connection == 0) continue;
    const uint64_t word = versionWord();
    const int result = SendMessage(entry.connection, static_cast<uint32_t>(sessionId()), TM_START_RENDER,
                                   static_cast<uint32_t>(word), static_cast<uint32_t>(word >> 32));
    if (result != 0) debuggerConsole().print("[startDR] Error sending TM_START_RENDER (%i)", result);
  }
  return 1;
}

// Matters only when the local machine takes no part in rendering, since otherwise it can go on
// alone. The sequence's policy then decides between waiting for hosts and aborting through the
// log's abort code. The dropped flag tells a host lost during the session from a start without
// hosts.
void RenderClient::localMachineChecks(KUtils::ProgressCallback* log, bool dropped) {
  KUtils::KeloSequenceData* sequence = renderer_ != nullptr ? renderer_->getSequenceData() : nullptr;
  if (log == nullptr || !KUtils::skipProcessingOnLocalMachine(sequence)) return;
  const KUtils::DRHostPolicy* policy = sequence->hostPolicy();
  if (dropped) {
    // Without a policy a lost last host leads to waiting, while the same absence at the start
    // leads to an abort below. The two cases use different bits, 1 here and 2 there.
    if (policy == nullptr || (policy->flags & 1) != 0) {
      this->log(kLogWarning,
                "Server dropped and there are no more render hosts that can work on the scene. Waiting for a host to "
                "connect...");
    } else {
      this->log(kLogError, "Server dropped and there are no more render hosts that can work on the scene. Aborting.");
      log->setAbortCode(1);
    }
    return;
  }
  if (policy != nullptr && (policy->flags & 2) != 0) {
    this->log(kLogWarning, "Local machine is not used for distributed rendering and no servers can join! Waiting for hosts...");
  } else {
    this->log(kLogError, "Local machine is not used for distributed rendering and no servers can join!");
    log->setAbortCode(1);
  }
}

// The caller holds hostLock_. Returns 1 when the host is connected or nothing needs doing, 0 when
// it could not be connected or told to start.
int RenderClient::connectMore(int index) {
  DRHost& entry = hosts_[static_cast<size_t>(index)];
  if (entry.connection != 0 || (scene_ != nullptr && scene_->noWorkLeft())) return 1;
  int result = 0;
  const uint64_t connection = connect(entry.host, result);
  if (scene_ != nullptr && connection != 0) scene_->hostConnected(reported(entry));
  if (connection == 0) {
    entry.lastTick = 0;
    entry.announcement = 0;
    return 0;
  }
  entry.connection = connection;
  const uint64_t word = versionWord();
  if (SendMessage(connection, static_cast<uint32_t>(sessionId()), TM_START_RENDER, static_cast<uint32_t>(word),
                  static_cast<uint32_t>(word >> 32)) != 0) {
    // The connection is cleared before freeSlot runs, so the entry holds no dead connection while
    // the slot is offered to a waiting host.
    DisconnectPeer(connection);
    entry.connection = 0;
    freeSlot(index);
    return 0;
  }
  entry.lastTick = tickCount();
  // Zero stands for "no announcement seen". Servers announce themselves with an odd number, so the
  // next announcement from this host will differ and be treated as a restart.
  entry.announcement = 0;
  return 1;
}

// Gives up one slot and tries to fill it from the waiting list in table order; the caller holds
// hostLock_ and has cleared the freed connection. With wanted_ 3 and active_ 3, losing one host
// makes active_ 2, and the first waiting host that answers brings it back to 3. Hosts that don't
// answer stay on the list for the next free slot.
void RenderClient::freeSlot(int index) {
  DRHost& freed = hosts_[static_cast<size_t>(index)];
  // A freed host that was marked as waiting loses the mark, so the loop below does not pick it
  // again at once.
  if (freed.state == 1) freed.state = 0;
  --active_;
  if (active_.load() < wanted_ && !(scene_ != nullptr && scene_->noWorkLeft())) {
    for (DRHost& entry : hosts_) {
      if (active_.load() >= wanted_) break;
      if (entry.state != 1 || entry.connection != 0) continue;
      int result = 0;
      const uint64_t connection = connect(entry.host, result);
      if (connection == 0) continue;
      if (scene_ != nullptr) scene_->hostConnected(reported(entry));
      entry.connection = connection;
      entry.state = 0;
      entry.lastTick = tickCount();
      SendMessage(connection, static_cast<uint32_t>(sessionId()), TM_GET_CAPABILITIES, 0, 0);
      sendStartRender(connection);
      log(kLogInfo, "Skipped host %s added", entry.host.text);
      ++active_;
    }
  }
  // Reached with 0 only if no waiting host took the slot over.
  if (active_.load() == 0) localMachineChecks(log_.load(), true);
}

// The renderer is told first, while the entry still holds its connection. The entry is then
// cleared, so a loss report for that connection finds no entry and the slot is not freed twice.
// Callers such as periodicTick already hold hostLock_, so it must be a lock that one thread can
// enter again.
void RenderClient::dropHost(int index, bool notify) {
  KUtils::CriticalSectionGuard guard(hostLock_);
  DRHost& entry = hosts_[static_cast<size_t>(index)];
  if (notify && renderer_ != nullptr) renderer_->hostRemoved(entry.connection, reported(entry), 3);
  if (entry.connection != 0) DisconnectPeer(entry.connection);
  entry.connection = 0;
  freeSlot(index);
}

// Works only during a session. An unknown host enlarges the session by one slot, and a known host
// without a connection is tried again. The value 2 says that the host is in state 2 and the scene
// has no work left.
int RenderClient::addHost(const KUtils::HostAddress& host) {
  if (sessionId() == 0) return 0;
  KUtils::CriticalSectionGuard guard(hostLock_);
  const int index = findHost(host);
  if (index < 0) {
    DRHost entry;
    entry.host = host;
    fillText(entry.host);
    entry.version = makeVersionWord(KUtils::getCurrentDRKeloVersion());
    if (host.octets[0] == 127) ++local_;
    hosts_.push_back(entry);
    // Both counts go up before connectMore, because a failed start message there ends in freeSlot,
    // which takes one off active_.
    ++wanted_;
    ++active_;
    return connectMore(static_cast<int>(hosts_.size()) - 1);
  }
  DRHost& entry = hosts_[static_cast<size_t>(index)];
  if (entry.connection != 0) return 0;
  if (entry.state == 0) {
    connectMore(index);
    return 0;
  }
  if (entry.state == 2) return scene_ != nullptr && scene_->noWorkLeft() ? 2 : 0;
  return 0;
}

// Erasing shifts the entries behind it, so indexes and references into the table taken before this
// call are no longer good.
bool RenderClient::removeHost(const KUtils::HostAddress& host) {
  if (sessionId() == 0) return false;
  KUtils::CriticalSectionGuard guard(hostLock_);
  const int index = findHost(host);
  if (index < 0) return false;
  // A host without a connection holds no slot.
  if (hosts_[static_cast<size_t>(index)].connection != 0) dropHost(index, true);
  // dropHost may have connected a waiting host, but it does not add or erase entries, so index
  // still names the same host.
  if (hosts_[static_cast<size_t>(index)].host.octets[0] == 127) --local_;
  hosts_.erase(hosts_.begin() + index);
  return true;
}

// Makes the table match the given list while the session runs: unlisted hosts are removed, new
// ones join as waiting, waiting ones are connected up to maxHosts, and any surplus is removed
// again. Without a session nothing happens.
void RenderClient::setHosts(const KUtils::Table<KUtils::HostAddress>& hosts, int maxHosts) {
  KUtils::CriticalSectionGuard guard(hostLock_);
  if (sessionId() == 0) return;
  // Runs from the back, so an erased entry shifts only entries that have already been looked at.
  for (size_t i = hosts_.size(); i-- > 0;) {
    bool listed = false;
    for (const KUtils::HostAddress& host : hosts) listed = listed || sameHost(host, hosts_[i].host);
    if (listed) continue;
    // removeHost erases the entry, so its address is copied first for the log line.
    const KUtils::HostAddress copy = hosts_[i].host;
    const bool removed = removeHost(copy);
    log(kLogInfo, removed ? "Host %s:%d deleted" : "Host %s:%d deletion failed", copy.text, copy.port);
  }
  wanted_ = maxHosts;
  for (const KUtils::HostAddress& host : hosts) {
    const int index = findHost(host);
    if (index < 0) {
      DRHost entry;
      entry.host = host;
      fillText(entry.host);
      entry.state = 1;
      entry.version = makeVersionWord(KUtils::getCurrentDRKeloVersion());
      if (host.octets[0] == 127) ++local_;
      hosts_.push_back(entry);
    } else if (hosts_[static_cast<size_t>(index)].connection == 0 && hosts_[static_cast<size_t>(index)].state != 2) {
      // A host in state 2 keeps its mark and is not connected again, even though it is listed.
      hosts_[static_cast<size_t>(index)].state = 1;
    }
  }
  int count = 0;
  // Counted from the connections themselves, because the removals above may have let waiting hosts
  // take over freed slots.
  for (const DRHost& entry : hosts_) count += entry.connection != 0 ? 1 : 0;
  for (DRHost& entry : hosts_) {
    if (count >= maxHosts || (scene_ != nullptr && scene_->noWorkLeft())) break;
    if (entry.state != 1) continue;
    int result = 0;
    const uint64_t connection = connect(entry.host, result);
    if (scene_ != nullptr && connection != 0) scene_->hostConnected(reported(entry));
    if (connection == 0) continue;
    entry.connection = connection;
    entry.announcement = 0;
    entry.state = 0;
    entry.lastTick = tickCount();
    sendStartRender(connection);
    log(kLogInfo, "Host %s:%d added", entry.host.text, entry.host.port);
    ++count;
  }
  active_ = count;
  // Needed when maxHosts was lowered: with four connected hosts and a new limit of 2, the first
  // two connected entries are removed. Each pass takes one off active_, and freeSlot brings in no
  // replacement because active_ is not below wanted_. The removed hosts leave the table and don't
  // go on the waiting list.
  while (active_.load() > wanted_) {
    int index = -1;
    for (size_t i = 0; i < hosts_.size() && index < 0; ++i) {
      if (hosts_[i].connection != 0) index = static_cast<int>(i);
    }
    if (index < 0) break;
    const KUtils::HostAddress copy = hosts_[static_cast<size_t>(index)].host;
    removeHost(copy);
    log(kLogInfo, "Host %s:%d deleted", copy.text, copy.port);
  }
}

// Closes the gate before taking hostLock_, so no handler works on the table while it is emptied.
// Because it waits for running handlers, it must not be called from one.
int RenderClient::stopDR() {
  closeGate();
  {
    KUtils::CriticalSectionGuard guard(hostLock_);
    for (const DRHost& entry : hosts_) {
      if (entry.connection != 0) SendMessage(entry.connection, static_cast<uint32_t>(sessionId()), TM_END_RENDER, 0, 0);
    }
    // A second loop, so that all hosts have been sent the end of the session before the first
    // disconnect.
    for (const DRHost& entry : hosts_) {
      if (entry.connection != 0) DisconnectPeer(entry.connection);
    }
    // Cleared after the sends, because TM_END_RENDER has to carry the running session's ID: a
    // server ignores one that doesn't match.
    setSessionId(0);
    AbortAllStreams();
    hosts_.clear();
    ClearPeers();
    local_ = 0;
    wanted_ = 0;
    active_ = 0;
  }
  openGate();
  return 1;
}

// Returns a copy, so the caller can read it without the lock; it shows the table at the moment of
// the call.
std::vector<DRHost> RenderClient::hostTable() {
  KUtils::CriticalSectionGuard guard(hostLock_);
  return hosts_;
}

// Appends without emptying hosts, as do the next two methods. Those split the same table by
// connection, but each takes the lock for itself, so a host that connects between the two calls
// can appear in both lists or in neither.
void RenderClient::getHosts(KUtils::Table<KUtils::HostAddress>& hosts) {
  KUtils::CriticalSectionGuard guard(hostLock_);
  for (const DRHost& entry : hosts_) hosts.append(entry.host);
}

void RenderClient::getActiveHosts(KUtils::Table<KUtils::HostAddress>& hosts) {
  KUtils::CriticalSectionGuard guard(hostLock_);
  for (const DRHost& entry : hosts_) {
    if (entry.connection != 0) hosts.append(entry.host);
  }
}

void RenderClient::getInactiveHosts(KUtils::Table<KUtils::HostAddress>& hosts) {
  KUtils::CriticalSectionGuard guard(hostLock_);
  for (const DRHost& entry : hosts_) {
    if (entry.connection == 0) hosts.append(entry.host);
  }
}

// Asks the renderer every 100 ms for as long as it answers 2. The result 1 covers the answers 0
// and 1 and also an abort by the user, so a caller that must tell them apart has to look at the
// abort code. Any other answer, or no renderer, gives 0.
int RenderClient::waitForRenderer(int32_t a, int32_t b, KUtils::ProgressCallback* progress) {
  if (renderer_ == nullptr) return 0;
  uint8_t request[32];
  const uint32_t words[8] = {32, 3, 0, static_cast<uint32_t>(a), 8192, 0, static_cast<uint32_t>(b), 0};
  for (int i = 0; i < 8; ++i) writeU32(request + 4 * i, words[i]);
  for (;;) {
    void* reply = nullptr;
    uint32_t length = 0;
    const int answer = renderer_->getRenderData(nullptr, request, sizeof request, &reply, &length);
    // Only the answer counts here. The reply is freed in every round, and free accepts the null
    // pointer left when there was none.
    std::free(reply);
    if (answer == 0 || answer == 1) return 1;
    if (answer != 2) return 0;
    if (progress != nullptr) {
      if (progress->hasEvents() != 0) progress->processEvents();
      if (progress->getAbortCode() != 0) return 1;
    }
    sleepMs(100);
  }
}

// Gives "unknown" when no name can be found, so it can go straight into a log line. Names longer
// than 63 characters are cut.
std::string RenderClient::hostNameText(uint64_t connection) {
  char name[64];
  getHostName(connection, name, sizeof name);
  return name;
}

// Looks in the cache first, then uses this computer's name for connection 0 or asks the network
// layer for others. namesLock_ is not held during that request, so two threads may ask for the
// same name; emplace keeps the first. On false, text still holds "unknown", unless the buffer
// itself was refused.
bool RenderClient::getHostName(uint64_t connection, char* text, int capacity) {
  if (text == nullptr || capacity <= 0) return false;
  {
    std::lock_guard<std::mutex> guard(namesLock_);
    const auto found = names_.find(connection);
    if (found != names_.end()) {
      copyCut(text, static_cast<size_t>(capacity), found->second.c_str());
      return true;
    }
  }
  char name[sizeof computerName_];  // the longest name either source gives
  bool known = true;
  if (connection == 0) {
    std::snprintf(name, sizeof name, "%s", computerName_);
  } else if (GetPeerName(connection, name, sizeof name) < 0 || name[0] == '\0') {
    std::snprintf(name, sizeof name, "unknown");
    known = false;
  }
  copyCut(text, static_cast<size_t>(capacity), name);
  // An unknown name is not cached, so a later call can still find it. The cache gets the full
  // name, so a caller with a short buffer does not shorten it for the others.
  if (known) {
    std::lock_guard<std::mutex> guard(namesLock_);
    names_.emplace(connection, name);
  }
  return known;
}

// A connection closed by dropHost no longer matches an entry, so only losses from outside free a
// slot here. The renderer gets reason 1 for a host in state 2, which has finished or was excluded,
// and 2 for one lost during its work. Elsewhere 0 stands for a restarted server and 3 for a
// dropped host.
int RenderClient::onConnectionLost(uint64_t connection) {
  // Connections closed by the shutdown itself concern nobody any more.
  if (shutdown_.load() != 0) return 0;
  KUtils::CriticalSectionGuard guard(hostLock_);
  for (size_t i = 0; i < hosts_.size(); ++i) {
    DRHost& entry = hosts_[i];
    if (entry.connection != connection || connection == 0) continue;
    if (renderer_ != nullptr) renderer_->hostRemoved(connection, reported(entry), entry.state == 2 ? 1 : 2);
    entry.connection = 0;
    freeSlot(static_cast<int>(i));
    if (scene_ != nullptr) scene_->hostGone(reported(entry));
  }
  return 0;
}

void RenderClient::periodicTick() {
  if (shutdown_.load() != 0) return;
  KUtils::CriticalSectionGuard guard(hostLock_);
  const uint32_t now = tickCount();
  for (size_t i = 0; i < hosts_.size(); ++i) {
    const DRHost& entry = hosts_[i];
    // Unsigned subtraction stays right when the tick counter wraps: last seen at 0xFFFFFFF0 and
    // now 0x10 gives an age of 32.
    const uint32_t age = now - entry.lastTick;
    if (entry.connection == 0 || age <= static_cast<uint32_t>(drTimings().pingDeathMs)) continue;
    int port = 0;
    NetAddress address = GetPeerAddress(entry.connection, port);
    log(kLogInfo, "Ping not received from host %s for %u milliseconds, dropping connection.", address.toString(), age);
    debuggerConsole().print("Ping not received from host %s for %u milliseconds, dropping connection.\n",
                            address.toString(), age);
    // One host per call. freeSlot may just have connected others with a tick later than now, and
    // their age would wrap to a huge value if the loop went on.
    dropHost(static_cast<int>(i), true);
    return;
  }
}

// Answers a server's broadcast: a host in the table is connected if a slot is free and otherwise
// waits. The host is looked up by the sender's address and the port in param2, which is the one
// the server listens on.
void RenderClient::handleServerStarted(DRMessage& record, const char* sender) {
  KUtils::CriticalSectionGuard guard(hostLock_);
  log(kLogDebug, "TM_SERVER_STARTED received from %s:%d", sender, record.param2);
  KUtils::HostAddress host;
  std::copy(record.senderAddress, record.senderAddress + 4, host.octets);
  host.port = record.param2;
  int index = findHost(host);
  // A server on this machine may be listed under a loopback address but announces itself with a
  // network address. If the sender is one of the machine's own adapters, the loopback entry with
  // the same port is taken.
  if (index < 0 && local_ > 0) {
    // The first octet goes into the highest byte: 1, 2, 3, 4 becomes 0x01020304.
    const uint32_t address = record.senderAddress[0] << 24 | record.senderAddress[1] << 16 |
                             record.senderAddress[2] << 8 | record.senderAddress[3];
    if (adapters_.indexOfIP(address) >= 0) {
      for (size_t i = 0; i < hosts_.size() && index < 0; ++i) {
        if (hosts_[i].host.octets[0] == 127 && hosts_[i].host.port == record.param2) index = static_cast<int>(i);
      }
    }
  }
  if (index < 0) {
    log(kLogDebug, "Server not found in waiting list, ignoring");
    return;
  }
  const bool noWork = scene_ != nullptr && scene_->noWorkLeft();
  if (noWork) log(kLogDebug, "Ignoring host because there is no more work");
  DRHost& entry = hosts_[static_cast<size_t>(index)];
  if (sessionId() == 0 || noWork || entry.state == 2) return;
  if (entry.connection != 0) {
    // The same number means the same announcement heard again, so the connection is kept. Another
    // number means that the server has announced itself anew.
    if (static_cast<uint32_t>(record.param1) == entry.announcement) return;
    // A restarted server gives its slot up first, so a waiting host is not
    // passed over for it.
    if (renderer_ != nullptr) renderer_->hostRemoved(entry.connection, reported(entry), 0);
    DisconnectPeer(entry.connection);
    entry.connection = 0;
    freeSlot(index);
  }
  // After a restart freeSlot may have given the slot to a waiting host; then this host goes on the
  // waiting list.
  if (active_.load() < wanted_) {
    int result = 0;
    const uint64_t connection = connect(entry.host, result);
    if (connection != 0) {
      if (scene_ != nullptr) scene_->hostConnected(reported(entry));
      entry.state = 0;
      entry.connection = connection;
      entry.announcement = static_cast<uint32_t>(record.param1);
      entry.lastTick = tickCount();
      SendMessage(connection, static_cast<uint32_t>(sessionId()), TM_GET_CAPABILITIES, 0, 0);
      sendStartRender(connection);
      log(kLogInfo, "Render host %s:%d added", entry.host.text, entry.host.port);
      ++active_;
      return;
    }
  }
  // Reached when no slot is free or the connect failed. State 1 lets freeSlot try the host later.
  entry.state = 1;
  entry.connection = 0;
  log(kLogInfo, "Render host %s:%d added to waiting list", entry.host.text, entry.host.port);
}

// Called only between the gate counts of handleMessage, so nothing here may call stopDR or
// shutdown, which wait for this very call to end. Cases that work on the host table take hostLock_
// themselves.
int RenderClient::handleGated(DRMessage& record) {
  char sender[20];
  std::snprintf(sender, sizeof sender, "%u.%u.%u.%u", record.senderAddress[0], record.senderAddress[1],
                record.senderAddress[2], record.senderAddress[3]);
  const int port = portOf(record.connection);
  switch (record.type) {
    case TM_PING:
      // A ping from an older session neither renews the host's tick nor gets an answer.
      if (record.sessionId == sessionId()) {
        markSeen(record.connection);
        // Answered: a server lets go of a client that stays silent.
        SendMessage(record.connection, static_cast<uint32_t>(record.sessionId), TM_PING, 0, 0);
      } else {
        debuggerConsole().print("[KeloClient] Session IDs don't match\n");
      }
      return 0;
    case TM_FOUND_HOST:
      debuggerConsole().print("[KeloClient] (from %s) TM_FOUND_HOST\n", sender);
      if (discovering_.load() != 0) {
        KUtils::HostAddress host;
        std::copy(record.senderAddress, record.senderAddress + 4, host.octets);
        fillText(host);
        // During a search the port field carries just 0 or 1, depending on whether param1 was set,
        // and not a port number.
        host.port = record.param1 != 0 ? 1 : 0;
        KUtils::CriticalSectionGuard guard(hostLock_);
        found_.push_back(host);
      }
      return 0;
    case TM_DATA_REQUEST: {
      if (sessionId() == 0) return 0;
      int answer = -1;
      void* reply = nullptr;
      uint32_t length = 0;
      // Data of less than 16 bytes, or no renderer, leaves the answer at -1, which becomes
      // TM_REPLY_ERROR below. The server still gets a reply and does not wait in vain.
      if (record.data != nullptr && record.dataLength > 15 && renderer_ != nullptr) {
        answer = renderer_->getRenderData(&record, record.data, static_cast<uint32_t>(record.dataLength), &reply,
                                          &length);
      }
      const int32_t type = answer == 0   ? TM_REPLY_OK
                           : answer == 3 ? TM_REPLY_RESULT3
                           : answer == 2 ? TM_REPLY_RETRY
                           : answer == 1 ? TM_REPLY_FAILED
                                         : TM_REPLY_ERROR;
      // Only a successful answer carries data; the others go out with length 0.
      if (type != TM_REPLY_OK) length = 0;
      (void)postMessage(record.connection, type, TM_DATA_REQUEST, 0, 0, reply, static_cast<int32_t>(length));
      std::free(reply);
      markSeen(record.connection);
      return 0;
    }
    case TM_DATA_PUSH:
      if (sessionId() == 0) return 0;
      if (renderer_ != nullptr) {
        // param1 holds two values, the upper 8 bits and the lower 24: 0x05000123 is passed on as 5
        // and 0x123.
        const auto param1 = static_cast<uint32_t>(record.param1);
        renderer_->pushRenderData(record, param1 >> 24, param1 & 0xFFFFFF, record.param2, record.param3, record.data,
                                  static_cast<uint32_t>(record.dataLength));
      }
      markSeen(record.connection);
      return 0;
    case TM_GET_SCENE:
      log(kLogDebug, "Received TM_GET_SCENE from %s:%d", sender, port);
      (void)postMessage(record.connection, TM_REPLY_OK, TM_GET_SCENE, 0, 0, nullptr, 0);
      markSeen(record.connection);
      return 0;
    case TM_SERVER_FINISHED: {
      KUtils::CriticalSectionGuard guard(hostLock_);
      const int index = findByConnection(record.connection);
      if (index < 0) return 0;
      // Nonzero means that the server has done its work. The entry keeps its connection, and its
      // later loss is reported as the end of a finished host. Zero is a busy server's refusal, so
      // the slot is given up at once.
      if (record.param1 != 0) {
        hosts_[static_cast<size_t>(index)].state = 2;
      } else {
        dropHost(index, true);
        log(kLogWarning, "Server %s:%d is currently busy", sender, port);
      }
      return 0;
    }
    case TM_SERVER_MESSAGE: {
      const std::string text = payloadText(record.data, record.dataLength);
      log(kLogServerText, "Server %s:%d: %s", sender, port, text.c_str());
      markSeen(record.connection);
      if (record.param1 == 1) {
        KUtils::CriticalSectionGuard guard(hostLock_);
        KUtils::HostAddress host;
        std::copy(record.senderAddress, record.senderAddress + 4, host.octets);
        host.port = port;
        const int index = findHost(host);
        if (index >= 0) hosts_[static_cast<size_t>(index)].state = 2;
        log(kLogServerText, "Server %s:%d excluded from render", sender, port);
      }
      return 0;
    }
    case TM_SERVER_STARTED:
      handleServerStarted(record, sender);
      return 0;
    case TM_GET_CAPABILITIES: {
      log(kLogDebug, "Received TM_GET_CAPABILITIES from %s:%d", sender, port);
      const uint64_t word = versionWord();
      SendMessage(record.connection, static_cast<uint32_t>(sessionId()), TM_CAPABILITIES, static_cast<uint32_t>(word),
                  static_cast<uint32_t>(word >> 32));
      KUtils::KeloSequenceData* sequence = renderer_ != nullptr ? renderer_->getSequenceData() : nullptr;
      const KUtils::DRCacheLimits* limits = sequence != nullptr ? sequence->cacheLimits() : nullptr;
      if (limits != nullptr) {
        uint32_t value = 0;
        // Copies the bytes of the value as they are, without a number conversion, to fit the
        // 32-bit parameter.
        std::memcpy(&value, &limits->limitValue, sizeof value);
        // The flag sits above the type in one parameter: flag 1 and type 2 give 0x102.
        SendMessage(record.connection, static_cast<uint32_t>(sessionId()), TM_CACHE_LIMITS,
                    limits->overrideFlag << 8 | limits->limitType, value);
      }
      return 0;
    }
    case TM_CAPABILITIES: {
      KUtils::CriticalSectionGuard guard(hostLock_);
      const int index = findByConnection(record.connection);
      if (index < 0) return 0;
      DRHost& entry = hosts_[static_cast<size_t>(index)];
      // param1 is the low half and param2 the high half. Both go through uint32_t first; a
      // negative param1 would otherwise spread its sign over the high half. With param1 -1 and
      // param2 1 the word is 0x1FFFFFFFF.
      entry.version = static_cast<uint32_t>(record.param1) | static_cast<uint64_t>(static_cast<uint32_t>(record.param2)) << 32;
      if (KUtils::isOtherHostVerCompatible(versionOfWord(entry.version)) == 0) {
        // Set before the drop: state 2 keeps freeSlot, setHosts and a new announcement from
        // bringing the incompatible server back.
        entry.state = 2;
        log(kLogError,
            "Server %s:%d is using a different Kelo version (%x). Client Kelo version is (%x). Server will be "
            "disconnected!",
            sender, port, static_cast<unsigned>(versionOfWord(entry.version)),
            static_cast<unsigned>(KUtils::getCurrentDRKeloVersion() & 0xFFFFFF));
        dropHost(index, true);
      }
      return 0;
    }
    case TM_PROCESS_STREAM:
      // These messages only report a finished transfer; the other stream kinds pass without a log
      // line.
      if (static_cast<uint32_t>(record.param1) == kStreamScene) {
        log(kLogInfo, "Scene transferred to %s:%d", hostNameText(record.connection).c_str(), port);
      } else if (static_cast<uint32_t>(record.param1) == kStreamAsset) {
        const std::string name = payloadText(record.data, record.dataLength);
        log(kLogInfo, "Asset \"%s\" transferred to %s:%d", name.c_str(), hostNameText(record.connection).c_str(), port);
      }
      return 0;
    case TM_GET_ASSET_HASH:
      handleAssetHash(record, sender, port);
      return 0;
    case TM_GET_ASSETS_LIST:
      handleAssetsList(record, sender, port);
      return 0;
    case TM_GET_FILE_LIST_IN_DIR_WILDCARD:
      handleFileList(record, sender, port);
      return 0;
    default:
      return 0;
  }
}

}  // namespace KeloDR

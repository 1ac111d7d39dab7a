#pragma once
// The sockets of a network manager: connection records, and the map from
// 64-bit peer ids to them, shared by the manager's threads.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "kelo_dr1/net_address.h"
#include "kutils/containers/hash_map.h"
#include "kutils/system/locks.h"

namespace KeloDR {

class TNetIPCChannel;

// A socket descriptor closed when its last holder lets go, so that a record
// copied out of a map never sends on a descriptor the system gave to
// someone else in the meantime.
class NetSocket {
 public:
  explicit NetSocket(int descriptor) : descriptor_(descriptor) {}
  ~NetSocket();
  NetSocket(const NetSocket&) = delete;
  NetSocket& operator=(const NetSocket&) = delete;

  int get() const { return descriptor_; }
  // Ends every blocking operation on the socket, in both directions.
  void shutdownBoth() const;

  // When the peer last sent bytes (the manager's clock). What this side
  // sends does not count: its own pings must not keep a silent peer.
  void touch(int64_t nowMs) { lastActivityMs_.store(nowMs, std::memory_order_relaxed); }
  int64_t lastActivity() const { return lastActivityMs_.load(std::memory_order_relaxed); }
  // The peer sent a complete frame: it holds its slot while every slot is
  // taken.
  void markHeard() { heard_.store(true, std::memory_order_relaxed); }
  bool heard() const { return heard_.load(std::memory_order_relaxed); }

 private:
  int descriptor_;
  std::atomic<int64_t> lastActivityMs_{0};
  std::atomic<bool> heard_{false};
};

enum SocketType : int { kStreamSocket = 1, kDatagramSocket = 2 };

struct NetConnection {
  uint64_t reserved = 0;
  std::shared_ptr<NetSocket> socket;
  int type = 0;
  NetAddress peerAddress;
  int peerPort = 0;
  NetAddress localAddress;
  int localPort = 0;
  std::shared_ptr<TNetIPCChannel> sendChannel;
  std::shared_ptr<TNetIPCChannel> receiveChannel;
  // Made by a listener for a peer that connected here.
  bool accepted = false;
  // Shut down to make room for a newcomer; it no longer counts against
  // the caps while its thread ends.
  bool gaveWay = false;

  bool hasSocket() const { return socket != nullptr; }
};

class NetConnectionMap {
 public:
  NetConnectionMap();

  // The new record's peer id: 1:1 for a datagram record (replacing any
  // other), else a fresh id that is neither 0, 1:1 nor all ones. 0 when no
  // free id was found or the map is closed. An accepted record is refused
  // (0) when the map already holds `total` accepted records, or
  // `perAddress` accepted from its peer address (either 0: no cap). When
  // all `total` are taken, the oldest accepted record whose peer has sent
  // no complete frame gives way instead: its socket is shut down, and its
  // address goes to `gaveWay`.
  uint64_t addConnection(const NetConnection& record, int32_t perAddress = 0, int32_t total = 0,
                         NetAddress* gaveWay = nullptr);
  // Removes the id's record when it still holds `socket`: a datagram record
  // replaced by a newer one under the same id stays.
  void removeConnection(uint64_t id, const NetSocket* socket);
  // A copy of the record; an empty one when the id is unknown.
  NetConnection find(uint64_t id) const;
  // Shuts the id's socket down; false when the map holds none for it.
  bool shutdownSocket(uint64_t id) const;
  // Shuts every socket down and refuses new records until open(), so that a
  // worker connecting during a shutdown cannot add a socket nobody ends.
  void close();
  void open();
  uint32_t count() const;

  // Test seam: the clock that peer ids are made from (milliseconds).
  void setTickSource(uint32_t (*tick)()) { tick_ = tick; }

 private:
  mutable KUtils::SpinRWLock lock_;
  KUtils::HashMap<uint64_t, NetConnection> map_;
  uint32_t lowSalt_;
  uint32_t highPart_;
  uint32_t (*tick_)();
  bool closed_ = false;
};

}  // namespace KeloDR

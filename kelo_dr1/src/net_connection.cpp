#include "kelo_dr1/net_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "kelo_dr1/ipc_channel.h"

namespace KeloDR {
namespace {

constexpr int kIdTries = 20000;
constexpr auto kIdRetryPause = std::chrono::milliseconds(5);

uint32_t steadyMilliseconds() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

NetSocket::~NetSocket() { ::close(descriptor_); }

void NetSocket::shutdownBoth() const { ::shutdown(descriptor_, SHUT_RDWR); }

NetConnectionMap::NetConnectionMap() : map_(10, 0.8f, 0.25f), tick_(&steadyMilliseconds) {
  std::random_device entropy;
  lowSalt_ = entropy();
  highPart_ = entropy();
}

namespace {

// Whether one more accepted record from `address` stays within the caps. A
// quarter of the total stays for addresses that hold no connection, so that
// the peers of a few addresses cannot lock every other one out. Full: every
// slot of the total is taken (the address is within its own cap).
enum class Admission { Admitted, Refused, Full };
Admission admits(const KUtils::HashMap<uint64_t, NetConnection>& map, const NetAddress& address, int32_t perAddress,
                 int32_t total) {
  int32_t all = 0;
  int32_t fromAddress = 0;
  for (uint32_t i = 0; i < map.bucketCount(); ++i) {
    if (!map.isUsed(i) || !map.value(i).accepted || map.value(i).gaveWay) continue;
    ++all;
    if (map.value(i).peerAddress.toU32() == address.toU32()) ++fromAddress;
  }
  if (perAddress > 0 && fromAddress >= perAddress) return Admission::Refused;
  if (total <= 0) return Admission::Admitted;
  if (all >= total) return Admission::Full;
  const int32_t shared = total - total / 4;
  return all < (fromAddress > 0 ? shared : total) ? Admission::Admitted : Admission::Refused;
}

// The oldest accepted record whose peer has sent no complete frame, or the
// map's bucket count when there is none.
uint32_t oldestUnheard(const KUtils::HashMap<uint64_t, NetConnection>& map) {
  uint32_t oldest = map.bucketCount();
  for (uint32_t i = 0; i < map.bucketCount(); ++i) {
    if (!map.isUsed(i)) continue;
    const NetConnection& record = map.value(i);
    if (!record.accepted || record.gaveWay || !record.hasSocket() || record.socket->heard()) continue;
    if (oldest == map.bucketCount() || record.socket->lastActivity() < map.value(oldest).socket->lastActivity())
      oldest = i;
  }
  return oldest;
}

}  // namespace

uint64_t NetConnectionMap::addConnection(const NetConnection& record, int32_t perAddress, int32_t total,
                                         NetAddress* gaveWay) {
  if (record.type == kDatagramSocket) {
    KUtils::SpinWriteHold guard(lock_);
    if (closed_) return kNoPeer;
    map_.erase(kBroadcastPeer);
    map_.insert(kBroadcastPeer, record);
    return kBroadcastPeer;
  }
  for (int attempt = 0; attempt < kIdTries; ++attempt) {
    const uint64_t id = static_cast<uint64_t>(highPart_) << 32 | (tick_() ^ lowSalt_);
    if (id != kBroadcastPeer && id != kNoPeer && id != kAllPeers) {
      KUtils::SpinWriteHold guard(lock_);
      if (closed_) return kNoPeer;
      if (map_.find(id) != map_.bucketCount()) {
        // The id is taken: another is tried.
      } else if (!record.accepted) {
        map_.insert(id, record);
        return id;
      } else {
        const Admission admission = admits(map_, record.peerAddress, perAddress, total);
        if (admission == Admission::Refused) return kNoPeer;
        if (admission == Admission::Full) {
          const uint32_t oldest = oldestUnheard(map_);
          if (oldest == map_.bucketCount()) return kNoPeer;
          NetConnection& leaving = map_.value(oldest);
          leaving.gaveWay = true;
          leaving.socket->shutdownBoth();
          if (gaveWay != nullptr) *gaveWay = leaving.peerAddress;
        }
        map_.insert(id, record);
        return id;
      }
    }
    std::this_thread::sleep_for(kIdRetryPause);
  }
  return kNoPeer;
}

void NetConnectionMap::removeConnection(uint64_t id, const NetSocket* socket) {
  NetConnection removed;
  {
    KUtils::SpinWriteHold guard(lock_);
    const uint32_t index = map_.find(id);
    if (index == map_.bucketCount() || map_.value(index).socket.get() != socket) return;
    removed = map_.value(index);
    map_.erase(id);
  }
  // The record's socket and channels go outside the lock.
}

NetConnection NetConnectionMap::find(uint64_t id) const {
  KUtils::SpinReadHold guard(lock_);
  const uint32_t index = map_.find(id);
  return index == map_.bucketCount() ? NetConnection() : map_.value(index);
}

bool NetConnectionMap::shutdownSocket(uint64_t id) const {
  KUtils::SpinReadHold guard(lock_);
  const uint32_t index = map_.find(id);
  if (index == map_.bucketCount() || !map_.value(index).hasSocket()) return false;
  map_.value(index).socket->shutdownBoth();
  return true;
}

void NetConnectionMap::close() {
  KUtils::SpinWriteHold guard(lock_);
  closed_ = true;
  for (uint32_t i = 0; i < map_.bucketCount(); ++i) {
    if (map_.isUsed(i) && map_.value(i).hasSocket()) map_.value(i).socket->shutdownBoth();
  }
}

void NetConnectionMap::open() {
  KUtils::SpinWriteHold guard(lock_);
  closed_ = false;
}

uint32_t NetConnectionMap::count() const {
  KUtils::SpinReadHold guard(lock_);
  return map_.count();
}

}  // namespace KeloDR

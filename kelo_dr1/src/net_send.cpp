// Sending frames, receiving messages, the host-name exchange and the peer
// table.

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <ctime>

#include "kelo_dr1/debugger_console.h"
#include "kelo_dr1/net_manager.h"
#include "kutils/system/environment.h"
#include "kutils/strings/format_text.h"

namespace KeloDR {
namespace {

constexpr int64_t kMaxCopiedData = 1999999999;

ssize_t sendDatagram(int socket, const uint8_t* bytes, size_t length, const sockaddr_in& target) {
  return sendto(socket, bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

}  // namespace

int KLNetMan::tsendBuffer(const NetConnection& connection, const uint8_t* bytes, size_t length) {
  if (connection.sendChannel) {
    debuggerConsole().print("tsendBuffer - about to send");
    return connection.sendChannel->write(bytes, length, ipc_.bufferFreeWaitMs);
  }
  const int socket = connection.socket->get();
  while (length > 0) {
    debuggerConsole().print("tsendBuffer - about to send");
    const ssize_t sent = send(socket, bytes, std::min<size_t>(length, kSocketPiece), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      // Blocking sockets report an expired send time-out this way.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return kNetTimeout;
      return kNetFailed;
    }
    bytes += sent;
    length -= static_cast<size_t>(sent);
  }
  return 0;
}

int KLNetMan::openBroadcastSocket() {
  // Broadcasts from several threads open one socket between them.
  std::lock_guard<std::mutex> guard(broadcastOpenLock_);
  if (connections_.find(kBroadcastPeer).hasSocket()) return 0;
  const NetAddress target = broadcastAddress();
  const int result = Connect(target.octets, broadcastPort_, kDatagramSocket, nullptr, nullptr, timings_.connectToHostMs);
  if (result != 0) return result;
  return connections_.find(kBroadcastPeer).hasSocket() ? 0 : kNetFailed;
}

int KLNetMan::sendFrame(uint64_t peerId, uint32_t type, uint32_t flags, const void* part1, uint32_t length1,
                        const void* part2, uint32_t length2) {
  NetConnection connection = connections_.find(peerId);
  if (!connection.hasSocket()) {
    if (peerId != kBroadcastPeer) return kNetFailed;
    const int opened = openBroadcastSocket();
    if (opened != 0) return opened;
    connection = connections_.find(kBroadcastPeer);
  }
  const uint64_t total = static_cast<uint64_t>(length1) + length2 + kFrameOverhead;
  // A peer would close the connection on a payload beyond the cap: the
  // caller learns of it here instead.
  if (static_cast<int64_t>(length1) + length2 > limits_.maxPayloadBytes) return kNetFailed;

  KUtils::CriticalSectionGuard guard(sendLock_);
  uint8_t small[kStackFrameSize];
  std::unique_ptr<uint8_t[]> large;
  uint8_t* frame = small;
  if (total >= kStackFrameSize) {
    if (total < kSendBufferSize) {
      if (!sendBuffer_) sendBuffer_.reset(new uint8_t[kSendBufferSize]);
      frame = sendBuffer_.get();
    } else {
      large.reset(new uint8_t[total]);
      frame = large.get();
    }
  }
  writeFrame(frame, static_cast<uint32_t>(std::time(nullptr)), sequence_++, flags, type, part1, length1, part2,
             length2);
  if (peerId != kBroadcastPeer) return tsendBuffer(connection, frame, static_cast<size_t>(total));

  const NetAddress target = broadcastAddress();
  const sockaddr_in address =
      makeSockAddr(target.octets[0], target.octets[1], target.octets[2], target.octets[3], broadcastPort_);
  const DatagramSender& sender = datagramSender_ ? datagramSender_ : DatagramSender(&sendDatagram);
  return sender(connection.socket->get(), frame, static_cast<size_t>(total), address) < 0 ? errno : 0;
}

int KLNetMan::SendNetMessage(uint64_t peerId, uint32_t type, uint32_t flags, const void* payload, uint32_t length) {
  debuggerConsole().print("SendNetMessage - entering");
  return sendFrame(peerId, type, flags, payload, length, nullptr, 0);
}

int KLNetMan::SendNetMessage(uint64_t peerId, const AppMessageDescriptor& descriptor, const void* data,
                             uint32_t length) {
  debuggerConsole().print("SendNetMessage(1) - entering");
  uint8_t header[AppMessageDescriptor::kSize];
  descriptor.write(header);
  return sendFrame(peerId, kMsgApplication, 0, header, sizeof header, data, length);
}

int KLNetMan::sendToPeers(uint64_t peerId, const std::function<int(uint64_t)>& send) {
  int first = 0;
  int count = 1;
  if (peerId == kAllPeers) {
    count = GetPeerCount();
    if (count == 0) return kNetNoPeers;
  } else {
    first = FindPeer(peerId);
    if (first < 0) return kNetFailed;
  }
  bool failed = false;
  for (int index = first; index < first + count; ++index) {
    // An entry that went meanwhile reads as all zero, and its send fails.
    const int result = send(GetPeerInfo(index).peerId);
    if (result != 0) {
      char text[512];
      std::snprintf(text, sizeof text, "[KLNetMan] SendMessage error: %i\n", result);
      KUtils::debugPrintf("%s", text);
      failed = true;
    }
  }
  return failed ? kNetFailed : 0;
}

int KLNetMan::SendMessage(uint64_t peerId, uint32_t sessionId, uint32_t messageId, uint32_t param1,
                          uint32_t param2, uint32_t param3, const void* data, uint32_t length) {
  const AppMessageDescriptor descriptor{sessionId, messageId, param1, param2, param3, 0,
                                        AppMessageDescriptor::kWithData};
  return sendToPeers(peerId, [&](uint64_t peer) { return SendNetMessage(peer, descriptor, data, length); });
}

int KLNetMan::SendMessage(uint64_t peerId, uint32_t sessionId, uint32_t messageId, uint32_t param1,
                          uint32_t param2) {
  const AppMessageDescriptor descriptor{sessionId, messageId, param1, param2, 0, 0,
                                        AppMessageDescriptor::kWithoutData};
  uint8_t payload[AppMessageDescriptor::kSize];
  descriptor.write(payload);
  return sendToPeers(peerId, [&](uint64_t peer) {
    return SendNetMessage(peer, kMsgApplication, 0, payload, sizeof payload);
  });
}

int KLNetMan::BroadcastMessage(uint32_t sessionId, uint32_t messageId, uint32_t param1, uint32_t param2,
                               uint32_t param3) {
  const AppMessageDescriptor descriptor{sessionId, messageId, param1, param2, param3, 0,
                                        AppMessageDescriptor::kBroadcast};
  uint8_t payload[AppMessageDescriptor::kSize];
  descriptor.write(payload);
  return SendNetMessage(kBroadcastPeer, kMsgApplication, 0, payload, sizeof payload) == 0 ? 0 : kNetFailed;
}

int KLNetMan::handleNetMessage(NetMessage& message) {
  if (callback_ == nullptr) return 0;
  if (message.peerId != kBroadcastPeer && !connections_.find(message.peerId).hasSocket()) return 0;
  if (message.peerId == kBroadcastPeer && !acceptsDatagram(message)) return 0;
  // A peer that keeps talking never leaves its receive loop quiet, so its
  // stalled transfers are looked at here too.
  if (message.peerId != kBroadcastPeer) expireStreams(message.peerId);
  switch (message.type) {
    case kMsgApplication: {
      if (message.payloadLength < AppMessageDescriptor::kSize) return 0;
      const AppMessageDescriptor descriptor = AppMessageDescriptor::read(message.payload);
      NetAppMessage app;
      app.peerId = message.peerId;
      app.sender = message.sender;
      app.sessionId = descriptor.sessionId;
      app.messageId = descriptor.messageId;
      app.mode = descriptor.mode;
      app.param1 = descriptor.param1;
      app.param2 = descriptor.param2;
      app.param3 = descriptor.param3;
      app.dataLength = static_cast<int64_t>(message.payloadLength) - AppMessageDescriptor::kSize;
      if (app.dataLength >= 1 && app.dataLength <= kMaxCopiedData) {
        app.data = std::malloc(static_cast<size_t>(app.dataLength));
        if (app.data == nullptr) return 0;
        std::memcpy(app.data, message.payload + AppMessageDescriptor::kSize, static_cast<size_t>(app.dataLength));
      }
      const int answer = callback_->onAppMessage(app);
      std::free(app.data);
      return answer == 1 ? 1 : 0;
    }
    case kMsgStreamRequest:
    case kMsgStreamComplete:
    case kMsgStreamNext:
    case kMsgStreamChunk:
    case kMsgStreamFailed:
      handleStreamMessage(message);
      return 0;
    case kMsgHostNameRequest:
      replyHostName(message.peerId);
      return 0;
    case kMsgHostNameReply:
      storeHostName(message.peerId, message.payload, message.payloadLength);
      return 0;
    default:
      return 0;
  }
}

void KLNetMan::replyHostName(uint64_t peerId) {
  char name[512] = {};
  uint32_t size = sizeof name - 1;
  if (KUtils::getComputerName(name, size) != 0) name[0] = '\0';
  // The name, its terminator and one more zero byte; a single zero byte for
  // no name.
  const size_t length = std::strlen(name);
  const uint32_t payload = length == 0 ? 1 : static_cast<uint32_t>(length + 2);
  SendNetMessage(peerId, kMsgHostNameReply, 0, name, payload);
}

void KLNetMan::storeHostName(uint64_t peerId, const uint8_t* payload, uint32_t length) {
  if (length == 0 || payload[0] == 0) return;
  KUtils::CriticalSectionGuard guard(peerLock_);
  for (int i = peers_.count() - 1; i >= 0; --i) {
    if (peers_[i].peerId != peerId) continue;
    char* name = peers_[i].hostName;
    // The name ends at its terminator or at the payload's end, whichever
    // comes first.
    uint32_t n = 0;
    while (n < length && n < sizeof peers_[i].hostName - 1 && payload[n] != 0) {
      name[n] = static_cast<char>(payload[n]);
      ++n;
    }
    name[n] = '\0';
    return;
  }
}

void KLNetMan::addPeer(uint64_t peerId, const NetAddress& address) {
  NetPeerInfo peer;
  peer.address = address;
  peer.peerId = peerId;
  NetAddress text = address;
  std::snprintf(peer.hostName, sizeof peer.hostName, "%s", text.toString());
  KUtils::CriticalSectionGuard guard(peerLock_);
  peers_.append(peer);
}

int KLNetMan::FindPeer(uint64_t peerId) {
  KUtils::CriticalSectionGuard guard(peerLock_);
  for (int i = peers_.count() - 1; i >= 0; --i) {
    if (peers_[i].peerId == peerId) return i;
  }
  return -1;
}

NetPeerInfo KLNetMan::GetPeerInfo(int index) {
  KUtils::CriticalSectionGuard guard(peerLock_);
  return index >= 0 && index < peers_.count() ? peers_[index] : NetPeerInfo();
}

uint32_t KLNetMan::GetPeerIP(uint64_t peerId) {
  KUtils::CriticalSectionGuard guard(peerLock_);
  for (int i = peers_.count() - 1; i >= 0; --i) {
    if (peers_[i].peerId == peerId) return peers_[i].address.toU32();
  }
  return 0;
}

int KLNetMan::GetPeerName(uint64_t peerId, char* buffer, int size) {
  KUtils::CriticalSectionGuard guard(peerLock_);
  int index = -1;
  for (int i = peers_.count() - 1; i >= 0 && index < 0; --i) {
    if (peers_[i].peerId == peerId) index = i;
  }
  if (buffer != nullptr && size > 0) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s", index >= 0 ? peers_[index].hostName : "unknown");
  }
  return index;
}

void KLNetMan::RemovePeer(uint64_t peerId) {
  KUtils::CriticalSectionGuard guard(peerLock_);
  for (int i = peers_.count() - 1; i >= 0; --i) {
    if (peers_[i].peerId != peerId) continue;
    for (int j = i; j + 1 < peers_.count(); ++j) peers_[j] = peers_[j + 1];
    peers_.setCount(peers_.count() - 1);
    return;
  }
}

void KLNetMan::ClearPeers() {
  KUtils::CriticalSectionGuard guard(peerLock_);
  peers_.setCount(0);
}

int KLNetMan::GetPeerCount() {
  KUtils::CriticalSectionGuard guard(peerLock_);
  return peers_.count();
}

NetAddress KLNetMan::GetPeerAddress(uint64_t peerId, int& port) const {
  const NetConnection connection = connections_.find(peerId);
  port = connection.peerPort;
  return connection.peerAddress;
}

int KLNetMan::GetPeerPort(uint64_t peerId) const { return connections_.find(peerId).peerPort; }

}  // namespace KeloDR

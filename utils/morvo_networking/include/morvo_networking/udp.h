#pragma once
// Receives UDP datagrams on local ports on a listener thread of its own, and
// sends single datagrams.

#include <cstdint>

#include "morvo_networking/address_and_port.h"
#include "morvo_networking/export.h"

namespace Morvo {
class Err;
class LongLivedThreadCache;
}  // namespace Morvo

namespace Morvo::Networking {

class UdpListenerImpl;

class MORVO_API UdpListener {
 public:
  static constexpr int kMaxDatagram = 509;
  // The bytes are followed by a NUL that the length does not count.
  using Callback = void (*)(const char* bytes, int length, int localPort, const IPPort& sender, void* userData);
  // How a datagram leaves (replaceable for tests): returns false with errno set.
  using SendFunction = bool (*)(int socket, const void* bytes, size_t length, const void* address, unsigned addressLength);

  explicit UdpListener(LongLivedThreadCache* cache);
  virtual ~UdpListener();
  UdpListener(const UdpListener&) = delete;
  UdpListener& operator=(const UdpListener&) = delete;

  mgbool startListening(Err& err, const int32_t* ports, int count, Callback callback, void* userData);
  void stopListening();

  // 0.0.0.0 sends a broadcast to 255.255.255.255.
  static mgbool sendUdpPacket(Err& err, const IPPort& destination, const void* bytes, int length);
  static void setSendFunction(SendFunction send);

 private:
  UdpListenerImpl* m_implementation = nullptr;
  LongLivedThreadCache* m_cache;
};

}  // namespace Morvo::Networking

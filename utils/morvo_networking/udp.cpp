/*
 * Receives IPv4 datagrams on a set of ports and sends single ones. A listener object runs on a
 * pooled thread: it binds its sockets in initialize(), so that startListening() can report a
 * failure, and then serves them from an event loop in run(). Each readable socket leads to
 * onReadable(), which hands the datagram to the user's callback on that thread. Stopping sends an
 * exit notice to the loop and waits for the thread. Sending is separate from this and opens a new
 * socket for each packet.
 */
#include "morvo_networking/udp.h"

#include <arpa/inet.h>
#include <event2/event.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "morvo_networking/err.h"
#include "morvo_networking/eventloop.h"
#include "morvo_networking/threads.h"

namespace Morvo::Networking {

namespace {

// Leaves errno from sendto() in place for sendUdpPacket() to report.
bool sendWithSocket(int socket, const void* bytes, size_t length, const void* address, unsigned addressLength) {
  return ::sendto(socket, bytes, length, MSG_NOSIGNAL, static_cast<const sockaddr*>(address), addressLength) >= 0;
}

// Never null, as setSendFunction() puts the default back when given null. It is atomic because
// packets may be sent while it is replaced.
std::atomic<UdpListener::SendFunction> g_send{&sendWithSocket};

// Owns its socket and event. A move empties the source, so that they are released once when the
// vector moves its entries.
struct PortEntry {
  explicit PortEntry(int32_t port) : port(port) {}
  PortEntry(PortEntry&& other) noexcept
      : port(other.port), socket(std::exchange(other.socket, -1)), readEvent(std::exchange(other.readEvent, nullptr)) {}
  PortEntry(const PortEntry&) = delete;
  PortEntry& operator=(const PortEntry&) = delete;
  int32_t port;
  // -1: none (descriptor 0 is a valid socket).
  int socket = -1;
  event* readEvent = nullptr;
  ~PortEntry() {
    // The event goes before its descriptor is closed, so that the loop never watches a closed or
    // reused one.
    if (readEvent) event_free(readEvent);
    if (socket >= 0) ::close(socket);
  }
};

}  // namespace

class UdpListenerImpl final : public LongLivedThread, public IEventLoopThread {
 public:
  UdpListenerImpl(LongLivedThreadCache* cache, const int32_t* ports, int count, UdpListener::Callback callback,
                  void* userData)
      : LongLivedThread(cache), m_callback(callback), m_userData(userData) {
    m_ports.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) m_ports.emplace_back(ports[i]);
  }
  // Stops here and not only in the base destructor: by then the engine and ports would be gone,
  // and onStopRequested() would no longer reach this class.
  ~UdpListenerImpl() override { stop(true, nullptr); }

  EventLoopEngine* getEventLoopEngine() override { return &m_engine; }
  void eventFired(EventLoopEvent*, mgbool) override {}

 protected:
  mgbool initialize(Err& err, void*) override {
    // The text before the address takes 14 of the 15 characters the kernel keeps, so only the
    // first hex digit shows there. The pooled thread's record holds the whole name.
    char name[64];
    std::snprintf(name, sizeof name, "MNUdpListener %llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
    setThreadName(name);
    if (!m_engine.initializeOnWorker(nullptr, this)) return MORVO_ERR(err, ErrSystem, nullptr);
    for (PortEntry& entry : m_ports) {
      // Non-blocking: a datagram the kernel dropped after the loop saw it
      // readable must not stall the listener.
      entry.socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_ANY);
      address.sin_port = htons(static_cast<uint16_t>(entry.port));
      if (entry.socket < 0 || ::bind(entry.socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Saved first, since closing the sockets may change errno. One port that fails undoes all:
        // if the second of two is in use, the first is closed too and the start fails.
        const int error = errno;
        closeSockets();
        m_engine.shutdownOnWorker();
        return MORVO_ERR(err, ErrSocket, "Failed to bind() to udp socket %d: errno=%d", entry.port, error);
      }
      // Without EV_PERSIST the event would fire for one datagram only. A callback reads one
      // datagram; if more are queued, the socket is still readable and the event fires again.
      entry.readEvent = event_new(m_engine.getEventBase(), entry.socket, EV_READ | EV_PERSIST, &onReadable, this);
      event_add(entry.readEvent, nullptr);
    }
    return true;
  }

  void run() override {
    m_engine.doEvents(DoEvents_UntilExit);
    // The events must be freed while the engine's event base still exists, hence before the
    // shutdown.
    closeSockets();
    m_engine.shutdownOnWorker();
  }

  // The exit goes through the engine's socket pair, where it waits until the
  // loop reads it: a stop that comes right after the start, before the loop
  // runs, is not lost.
  void onStopRequested(const StopInfo&) override { m_engine.sendNotify(NotifyKind_Exit, 0, 0); }

 private:
  // Sockets and events belong to the listener thread's loop.
  void closeSockets() {
    for (PortEntry& entry : m_ports) {
      if (entry.readEvent) event_free(entry.readEvent);
      if (entry.socket >= 0) ::close(entry.socket);
      // Cleared so that the destructor of PortEntry does not release them a second time.
      entry.readEvent = nullptr;
      entry.socket = -1;
    }
  }

  static void onReadable(evutil_socket_t fd, short, void* arg) {
    auto* self = static_cast<UdpListenerImpl*>(arg);
    // The extra byte also leaves room for the terminating zero after a datagram of full size.
    char data[UdpListener::kMaxDatagram + 1];
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    // One byte more than a datagram may hold tells an oversized one, which
    // is dropped.
    const ssize_t received =
        ::recvfrom(fd, data, sizeof data, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
    // With MSG_TRUNC the result is the datagram's real length, even when the buffer held less of
    // it. An empty datagram gives 0 and is passed on.
    if (received < 0 || received > UdpListener::kMaxDatagram) return;
    if (from.ss_family != AF_INET) return;
    const auto& sender4 = reinterpret_cast<const sockaddr_in&>(from);
    IPPort sender;
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &sender4.sin_addr, text, sizeof text)) return;
    sender.address.set(text);
    sender.port = ntohs(sender4.sin_port);
    int localPort = 0;
    // The event carries only the descriptor, so the port is looked up by it.
    for (const PortEntry& entry : self->m_ports)
      if (entry.socket == fd) localPort = entry.port;
    data[received] = '\0';
    // The data is on this stack and valid only during the call. The callback runs on the loop's
    // thread, so while it works no other port is read.
    if (self->m_callback) self->m_callback(data, static_cast<int>(received), localPort, sender, self->m_userData);
  }

  EventLoopEngine m_engine;
  std::vector<PortEntry> m_ports;
  UdpListener::Callback m_callback;
  void* m_userData;
};

UdpListener::UdpListener(LongLivedThreadCache* cache) : m_cache(cache) {}

UdpListener::~UdpListener() { stopListening(); }

mgbool UdpListener::startListening(Err& err, const int32_t* ports, int count, Callback callback, void* userData) {
  if (err.hasError()) return false;
  if (!ports || count < 1) return MORVO_ERR(err, ErrInvalidArgument, "at least one port must be provided");
  // The old listener goes first, so that its ports can be bound again. It stays stopped even if
  // the new one fails to start.
  stopListening();
  auto* implementation = new UdpListenerImpl(m_cache, ports, count, callback, userData);
  if (!implementation->start(err, nullptr)) {
    delete implementation;
    return false;
  }
  m_implementation = implementation;
  return true;
}

void UdpListener::stopListening() {
  if (!m_implementation) return;
  // Waits for run() to return, so no callback is running when the object is deleted.
  m_implementation->stop(true, nullptr);
  delete m_implementation;
  m_implementation = nullptr;
}

void UdpListener::setSendFunction(SendFunction send) { g_send = send ? send : &sendWithSocket; }

mgbool UdpListener::sendUdpPacket(Err& err, const IPPort& destination, const void* bytes, int length) {
  if (err.hasError()) return false;
  if (!destination.address.isV4()) return MORVO_ERR(err, ErrInvalidArgument, "ipv6 not supported in this context");
  // A text that did not parse reads as 0.0.0.0; it must never become a broadcast.
  if (!destination.address.isValid())
    return MORVO_ERR(err, ErrInvalidArgument, "destination address is not a valid IPv4 address");
  const uint8_t* b = destination.address.v4Bytes();
  const bool broadcast = b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(destination.port));
  if (broadcast) {
    address.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  } else {
    char text[IP::kTextSize];
    if (inet_pton(AF_INET, destination.address.toString(text), &address.sin_addr) != 1)
      return MORVO_ERR(err, ErrInvalidArgument, "inet_pton failed, errno=%d", errno);
  }
  const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return MORVO_ERR(err, ErrSocket, "socket() failed, errno=%d", errno);
  const int on = 1;
  // Linux refuses to send to the broadcast address from a socket without this option.
  if (broadcast && ::setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    const int error = errno;
    ::close(sock);
    return MORVO_ERR(err, ErrSocket, "setsockopt() failed, errno=%d", error);
  }
  const bool sent = g_send.load()(sock, bytes, static_cast<size_t>(length), &address, sizeof address);
  // Taken before close(), which may overwrite it.
  const int error = errno;
  ::close(sock);
  if (!sent) return MORVO_ERR(err, ErrSocket, "sendto() failed, errno=%d", error);
  return true;
}

}  // namespace Morvo::Networking

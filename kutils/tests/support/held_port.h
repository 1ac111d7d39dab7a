#pragma once
// A port that a test needs closed or free, held by a bound socket that
// never listens for the object's life: no socket another process opens, nor
// the port of an outgoing connection, can take it meanwhile.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class HeldPort {
 public:
  // A stream port is bound on loopback with address reuse: a listener that
  // asks for reuse as well may bind it beside this socket. A datagram port
  // is bound on every address: nothing else can bind it, and what is
  // broadcast to it ends here.
  explicit HeldPort(int type = SOCK_STREAM) : m_socket(socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
    const bool stream = type == SOCK_STREAM;
    if (stream) {
      const int on = 1;
      setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(stream ? INADDR_LOOPBACK : INADDR_ANY);
    socklen_t size = sizeof address;
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      m_port = ntohs(address.sin_port);
    }
  }
  ~HeldPort() {
    if (m_socket >= 0) close(m_socket);
  }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  // The port, 0 when none could be bound.
  int port() const { return m_port; }

 private:
  int m_socket;
  int m_port = 0;
};

#pragma once
// Loopback helpers of the HTTP tests: the networking context, plain TCP
// sockets for raw exchanges, and a scripted server that answers (or
// misbehaves) exactly as a test tells it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <kutils/strings/charstring.h>

#include "morvo_networking/certificates.h"
#include "morvo_networking/err.h"
#include "morvo_networking/http_endpoint.h"
#include "morvo_networking/networking_context.h"
#include "morvo_networking/ssl.h"
#include "test_paths.h"

namespace Morvo::Networking::testing {

using namespace std::chrono_literals;

// The library brought up for one test.
struct NetworkScope {
  NetworkScope() {
    KUtils::CharString error;
    ready = scope.initializeDefault(MORVO_NETWORKING_RESOURCE_DIR, error);
  }
  NetworkingContextInitializerRAII scope{0};
  bool ready = false;
};

// 127.0.0.1, or another loopback address such as 127.0.0.2.
inline sockaddr_in loopback(int port, in_addr_t address = INADDR_LOOPBACK) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_addr.s_addr = htonl(address);
  socketAddress.sin_port = htons(static_cast<uint16_t>(port));
  return socketAddress;
}

// One end of a loopback TCP connection.
class Socket {
 public:
  explicit Socket(int fd = -1) : m_fd(fd) {}
  Socket(Socket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    std::swap(m_fd, other.m_fd);
    return *this;
  }
  ~Socket() {
    if (m_fd >= 0) ::close(m_fd);
  }

  // From `source` (a loopback address such as "127.0.0.2") when given.
  static Socket connectTo(int port, const char* source = nullptr) {
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (source) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      ::inet_pton(AF_INET, source, &from.sin_addr);
      if (::bind(socket.m_fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) return Socket();
    }
    const sockaddr_in address = loopback(port);
    if (::connect(socket.m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return Socket();
    return socket;
  }

  bool valid() const { return m_fd >= 0; }
  int fd() const { return m_fd; }
  void close() { *this = Socket(); }

  bool send(std::string_view bytes) const {
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // Reads what arrives within `timeout`; false once the peer has closed.
  bool readSome(std::string& into, std::chrono::milliseconds timeout) const {
    pollfd poller{m_fd, POLLIN, 0};
    if (::poll(&poller, 1, static_cast<int>(timeout.count())) <= 0) return true;
    char chunk[4096];
    const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    into.append(chunk, static_cast<size_t>(n));
    return true;
  }

  // Everything until the peer closes, or what arrived when `timeout` ends.
  std::string readAll(std::chrono::milliseconds timeout = 3s) const {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end && readSome(text, 20ms)) {
    }
    return text;
  }

  // Reads until `marker` has arrived; what was read (the marker may be
  // missing when the peer closed or the time ran out). The default wait is
  // long enough for a busy machine; a test that passes does not reach it.
  std::string readUntil(std::string_view marker, std::chrono::milliseconds timeout = 20s) const {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (text.find(marker) == std::string::npos && std::chrono::steady_clock::now() < end && readSome(text, 20ms)) {
    }
    return text;
  }

  // Whether the peer closes the connection within `timeout`.
  bool closedByPeer(std::chrono::milliseconds timeout) const {
    std::string ignored;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end)
      if (!readSome(ignored, 20ms)) return true;
    return false;
  }

  // One request: the header block and as many body bytes as its
  // Content-Length announces.
  std::string readRequest(std::chrono::milliseconds timeout = 20s) const {
    std::string text = readUntil("\r\n\r\n", timeout);
    const size_t headerEnd = text.find("\r\n\r\n");
    if (headerEnd == std::string::npos) return text;
    size_t length = 0;
    const size_t field = text.find("Content-Length: ");
    if (field != std::string::npos && field < headerEnd) length = std::stoul(text.substr(field + 16));
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (text.size() < headerEnd + 4 + length && std::chrono::steady_clock::now() < end && readSome(text, 20ms)) {
    }
    return text;
  }

 private:
  int m_fd;
};

// Sends one request over a new connection and returns everything the
// server sent until it closed (or the time ran out).
inline std::string httpExchange(int port, std::string_view request, std::chrono::milliseconds timeout = 20s) {
  Socket socket = Socket::connectTo(port);
  if (!socket.valid() || !socket.send(request)) return {};
  return socket.readAll(timeout);
}

// Binds a TCP socket to a port of the system's choice on a loopback
// address; that port.
inline int bindLoopback(const Socket& socket, in_addr_t on = INADDR_LOOPBACK) {
  sockaddr_in address = loopback(0, on);
  ::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// A listening loopback socket on a port the system chose.
class Listener {
 public:
  explicit Listener(in_addr_t on = INADDR_LOOPBACK) : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int one = 1;
    ::setsockopt(m_socket.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    m_port = bindLoopback(m_socket, on);
    ::listen(m_socket.fd(), 64);
  }

  // On ::1.
  explicit Listener(const in6_addr& on) : m_socket(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = on;
    ::bind(m_socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_socket.fd(), 64);
    socklen_t length = sizeof address;
    ::getsockname(m_socket.fd(), reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin6_port);
  }

  int port() const { return m_port; }

  Socket accept(std::chrono::milliseconds timeout) const {
    pollfd poller{m_socket.fd(), POLLIN, 0};
    if (::poll(&poller, 1, static_cast<int>(timeout.count())) <= 0) return Socket();
    return Socket(::accept4(m_socket.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  Socket m_socket;
  int m_port = 0;
};

// A loopback port on which nothing listens, held bound for the object's
// life: connections to it are refused, and no other socket (nor an outgoing
// connection, which would meet itself there) takes the port meanwhile.
class ClosedPort {
 public:
  ClosedPort() : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), m_port(bindLoopback(m_socket)) {}
  int port() const { return m_port; }

 private:
  Socket m_socket;
  int m_port;
};

// Runs `script` on its own thread for each accepted connection, with the
// connection's number counted from 0.
class ScriptedServer {
 public:
  using Script = std::function<void(const Socket& connection, int index)>;

  template <class Address = in_addr_t>
  explicit ScriptedServer(Script script, Address on = INADDR_LOOPBACK) : m_listener(on), m_script(std::move(script)) {
    m_acceptor = std::thread([this] {
      while (!m_stop.load()) {
        Socket connection = m_listener.accept(20ms);
        if (!connection.valid()) continue;
        const int index = m_accepted++;
        std::lock_guard guard(m_lock);
        m_connections.emplace_back([this, index, socket = std::move(connection)] { m_script(socket, index); });
      }
    });
  }
  ~ScriptedServer() {
    m_stop = true;
    m_acceptor.join();
    std::lock_guard guard(m_lock);
    for (std::thread& connection : m_connections) connection.join();
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return m_listener.port(); }
  int accepted() const { return m_accepted.load(); }

 private:
  Listener m_listener;
  Script m_script;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_accepted{0};
  std::mutex m_lock;
  std::vector<std::thread> m_connections;
  std::thread m_acceptor;
};

// Answers one request with a body announced far longer than what comes: a
// byte at a time, far more often than any time-out, until the client goes
// (or 30 s have passed, longer than any test waits).
inline void dripResponse(const Socket& connection, int) {
  connection.readRequest();
  connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
  for (int i = 0; i < 1000 && connection.send("x"); ++i) std::this_thread::sleep_for(30ms);
}

// A server on 127.0.0.1 with a port of the library's choice.
struct TestServer {
  // The connections the server told it cut.
  struct Cut {
    std::string address;
    std::string kind;
    std::string line;
  };

 private:
  // Before the server: they outlive its threads, which its destructor ends
  // and which may tell of a cut until then.
  mutable std::mutex cutsLock;
  std::vector<Cut> cuts;

 public:
  // Adds a simple endpoint answering with `handler`.
  SimpleHttpEndpoint* add(const char* path, int (*handler)(SimpleHttpRequest&, void*), void* userData = nullptr) {
    auto* endpoint = new SimpleHttpEndpoint(path, userData);
    endpoint->callbacks.requestHandler = handler;
    Err err;
    EXPECT_TRUE(server.addEndpoint(err, endpoint)) << err.getErrMsg();
    return endpoint;
  }

  bool start(int workers = 1, ServerSSLConfiguration* tls = nullptr) {
    HttpServer::ServerSettings settings;
    settings.workerThreads = workers;
    settings.tls = tls;
    settings.idleTimeoutMs = idleTimeoutMs;
    settings.writeTimeoutMs = writeTimeoutMs;
    settings.maxConnectionsPerPeer = maxConnectionsPerPeer;
    settings.maxConnections = maxConnections;
    settings.headTimeoutMs = headTimeoutMs;
    settings.bodyTimeoutMs = bodyTimeoutMs;
    settings.maxHeldBodyBytes = maxHeldBodyBytes;
    settings.connectionCut = [this](const std::string& address, const char* kind, const std::string& line) {
      const std::lock_guard hold(cutsLock);
      cuts.push_back({address, kind, line});
    };
    HttpServer::ListeningAt entry;
    entry.address = IP("127.0.0.1");
    settings.listenOn.append(entry);
    Err err;
    if (!server.start(err, settings)) {
      ADD_FAILURE() << err.getErrMsg();
      return false;
    }
    const HttpServer::ListeningAt* listening = nullptr;
    server.getListeningOn(listening);
    port = listening->port;
    return true;
  }

  std::string get(const std::string& path, const std::string& extra = "") const {
    return httpExchange(port, "GET " + path + " HTTP/1.1\r\nHost: test\r\nConnection: close\r\n" + extra + "\r\n");
  }

  HttpServer server;
  int port = 0;
  // Server limits for `start`; 0 takes the defaults.
  int32_t idleTimeoutMs = 0;
  int32_t writeTimeoutMs = 0;
  int32_t maxConnectionsPerPeer = 0;
  int32_t maxConnections = 0;
  int32_t headTimeoutMs = 0;
  int32_t bodyTimeoutMs = 0;
  int64_t maxHeldBodyBytes = 0;

  std::vector<Cut> cutsSoFar() const {
    const std::lock_guard hold(cutsLock);
    return cuts;
  }
};

// A self-signed server certificate for "localhost" in PEM files of a
// private temporary folder, with the server TLS configuration over them.
class TestCertificate {
 public:
  TestCertificate()
      : m_folder(std::filesystem::temp_directory_path() /
                 ("morvo_tls_" + std::to_string(::getpid()) + "_" + std::to_string(reinterpret_cast<uintptr_t>(this)))) {
    std::filesystem::create_directories(m_folder);
    OpenSSL::X509Certificate generator;
    generator.generateRSAPrivateKey(m_err, 2048);
    generator.generateSelfSignedX509ServerCert(m_err, 2, "DE", "Tests", "localhost");
    generator.saveToPEMFiles(m_err, keyPath().c_str(), nullptr, certificatePath().c_str());
    server.setCertificate(m_err, ServerSSLConfiguration::CertificateFile, certificatePath().c_str());
    server.setCertificate(m_err, ServerSSLConfiguration::PrivateKeyFile, keyPath().c_str());
  }
  ~TestCertificate() { std::filesystem::remove_all(m_folder); }
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  // Empty when the certificate and the configuration are ready.
  std::string error() const { return m_err.hasError() ? m_err.getErrMsg() : ""; }
  std::string certificatePath() const { return (m_folder / "cert.pem").string(); }
  std::string keyPath() const { return (m_folder / "key.pem").string(); }

 private:
  std::filesystem::path m_folder;
  Err m_err;

 public:
  ServerSSLConfiguration server;
};

}  // namespace Morvo::Networking::testing

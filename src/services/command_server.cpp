#include "services/command_server.h"

#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QJsonObject>

#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "kldx/render_log.h"
#include "kutils/strings/printable_text.h"

namespace {

// A peer's text as it may stand in a log line (it may be UTF-8).
std::string peerText(std::string_view text) { return KUtils::printableText(text, KUtils::KeptBytes::NonAscii); }

// Bodies larger than this are answered 413 as soon as their head has
// arrived: a command is a few hundred bytes, a path at most a few KiB.
constexpr size_t kMaxRequestBytes = 32 << 10;
// A request head longer than this is answered 431 as soon as it passes it.
constexpr size_t kMaxHeadBytes = 16 << 10;
// What all connections whose requests are still arriving may hold
// together; the connection whose bytes would pass it is answered 503.
constexpr size_t kMaxWaitingBytes = 4 << 20;
// What an answer from the poll loop reads past of a request before it
// closes the connection.
constexpr size_t kMaxDrainBytes = 64 << 10;
constexpr int kStopWaitMs = 1000;
// A request's head and body must have arrived this long after the
// connection was taken: a peer that drips a byte now and then would
// otherwise hold its connection for as long as it likes.
constexpr std::chrono::seconds kRequestDeadline{3};
// A peer that takes none of the answer for this long loses it.
constexpr int kWriteTimeoutMs = 5000;
// Requests handled at once, each on a worker of its own. Connections whose
// requests are still arriving wait on one poll loop, not on workers, so
// slow peers never keep others waiting; beyond kMaxWaiting of them a
// connection is answered 503 at once.
constexpr size_t kMaxHandlers = 64;
constexpr size_t kMaxWaiting = 1024;

// The socket's peer: its address and "address:port".
struct PeerName {
  std::string address = "an unknown peer";
  std::string full = "an unknown peer";
};
PeerName peerName(socket_t socket) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0 ||
      getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return {};
  }
  return {host, std::string(host) + ":" + service};
}

// The peer whose request this handler thread serves, for the lines its
// request causes (the HTTP library's own request knows no address when the
// head did not parse).
thread_local PeerName servedPeer;

// A line a peer caused, held to about one a second per peer address and
// kind; refusals are the peer's doing, not the scene's, so information.
void peerLine(KUtils::PeerLogLimit& log, const PeerName& peer, std::string_view kind, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void peerLine(KUtils::PeerLogLimit& log, const PeerName& peer, std::string_view kind, const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  log.log(peer.address, kind, kldx::LogInfo, text);
}

// A connection taken from the listener: its socket (owned), what has
// arrived of its request, and the time its request must be complete by.
struct CommandConnection {
  socket_t socket = -1;
  std::chrono::steady_clock::time_point deadline;
  std::string received;
  size_t consumed = 0;
};

// What has arrived of a request: not all of it yet, all of it (the whole
// head and, with a "Content-Length", that many body bytes), or a request
// the poll loop refuses at once, with the status it answers.
struct Arrival {
  enum State { Waiting, Complete, Refused } state = Waiting;
  int status = 0;
  const char* reason = "";
  const char* text = "";
};

// Whether `header` is the header `name` (lower case, with its colon); its
// value, spaces trimmed, in `value`.
bool headerNamed(std::string_view header, std::string_view name, std::string_view& value) {
  if (header.size() < name.size() ||
      !std::equal(name.begin(), name.end(), header.begin(),
                  [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
    return false;
  }
  value = header.substr(name.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return true;
}

// A byte of an HTTP token (a header's name).
bool isTokenByte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

Arrival requestArrival(const std::string& received) {
  const size_t headEnd = received.find("\r\n\r\n");
  if (headEnd == std::string::npos) {
    if (received.size() <= kMaxHeadBytes) return {};
    return {Arrival::Refused, 431, "Request Header Fields Too Large", "the request head is too long"};
  }
  if (headEnd > kMaxHeadBytes) {
    return {Arrival::Refused, 431, "Request Header Fields Too Large", "the request head is too long"};
  }
  // A method that carries a command must say how long it is.
  const std::string_view method(received.data(), std::min(received.find(' '), headEnd));
  const bool carriesBody = method == "POST" || method == "PUT" || method == "PATCH";
  bool lengthGiven = false;
  size_t length = 0;
  for (size_t line = received.find("\r\n") + 2; line < headEnd;) {
    const size_t next = received.find("\r\n", line);
    const std::string_view header(received.data() + line, next - line);
    // A header's name is a token right before its colon; a folded line or
    // white space before the colon is read differently by different
    // parsers, so it is refused, not guessed at.
    const size_t colon = header.find(':');
    if (colon == 0 || colon == std::string_view::npos ||
        !std::all_of(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(colon), isTokenByte)) {
      return {Arrival::Refused, 400, "Bad Request", "a header line is malformed"};
    }
    std::string_view value;
    if (headerNamed(header, "transfer-encoding:", value)) {
      // A command's length is known before it is sent.
      return {Arrival::Refused, 411, "Length Required", "a command body needs a Content-Length"};
    }
    if (headerNamed(header, "content-length:", value)) {
      const bool digits =
          !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!digits) return {Arrival::Refused, 400, "Bad Request", "the Content-Length is not a number"};
      // Seven digits pass the cap whatever they are.
      const size_t given = value.size() > 7 ? kMaxRequestBytes + 1 : std::stoul(std::string(value));
      if (given > kMaxRequestBytes) return {Arrival::Refused, 413, "Payload Too Large", "the command is too long"};
      length = given;
      lengthGiven = true;
    }
    line = next + 2;
  }
  if (carriesBody && !lengthGiven) {
    return {Arrival::Refused, 411, "Length Required", "a command body needs a Content-Length"};
  }
  if (received.size() - (headEnd + 4) < length) return {};
  return {Arrival::Complete};
}

// Writes a short plain answer and closes the connection (nothing is left
// unread, so the peer sees the answer and an orderly close, not a reset).
void answerAndClose(CommandConnection& connection, int status, const char* reason, const std::string& text) {
  char bytes[256];
  const int length = std::snprintf(bytes, sizeof bytes,
                                   "HTTP/1.1 %d %s\r\nContent-Type: text/plain\r\nContent-Length: %zu\r\n"
                                   "Connection: close\r\n\r\n%s",
                                   status, reason, text.size(), text.c_str());
  if (length > 0) (void)::send(connection.socket, bytes, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
  char rest[4096];
  for (size_t drained = 0; drained < kMaxDrainBytes;) {
    const ssize_t got = ::recv(connection.socket, rest, sizeof rest, MSG_DONTWAIT);
    if (got <= 0) break;
    drained += static_cast<size_t>(got);
  }
  ::shutdown(connection.socket, SHUT_RDWR);
  ::close(connection.socket);
  connection.socket = -1;
}

// One connection's socket as the HTTP library reads and writes it: what
// the poll loop already read comes first; reads end at the request
// deadline, writes after the write time-out.
class CommandConnectionStream final : public httplib::Stream {
 public:
  explicit CommandConnectionStream(CommandConnection& connection) : connection_(connection) {}

  bool is_readable() const override {
    if (connection_.consumed < connection_.received.size()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(connection_.deadline - std::chrono::steady_clock::now());
    return left.count() > 0 && ready(POLLIN, static_cast<int>(left.count()));
  }
  bool is_writable() const override { return ready(POLLOUT, kWriteTimeoutMs); }
  ssize_t read(char* ptr, size_t size) override {
    if (connection_.consumed < connection_.received.size()) {
      const size_t taken = std::min(size, connection_.received.size() - connection_.consumed);
      std::memcpy(ptr, connection_.received.data() + connection_.consumed, taken);
      connection_.consumed += taken;
      return static_cast<ssize_t>(taken);
    }
    if (!is_readable()) return -1;
    return retried([&] { return ::recv(connection_.socket, ptr, size, 0); });
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return retried([&] { return ::send(connection_.socket, ptr, size, MSG_NOSIGNAL); });
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(&getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(&getsockname, ip, port); }
  socket_t socket() const override { return connection_.socket; }

 private:
  bool ready(short events, int timeoutMs) const {
    pollfd entry{connection_.socket, events, 0};
    const int result = static_cast<int>(retried([&] { return ::poll(&entry, 1, timeoutMs); }));
    return result > 0 && (entry.revents & (events | POLLHUP | POLLERR)) != 0;
  }
  template <typename Call>
  static ssize_t retried(const Call& call) {
    ssize_t result;
    do {
      result = call();
    } while (result < 0 && errno == EINTR);
    return result;
  }
  void address(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    if (query(connection_.socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
      return;
    }
    ip = host;
    port = std::atoi(service);
  }

  CommandConnection& connection_;
};

class CommandConnectionPool;

// The HTTP library's server with connections served by the pool below: one
// request per connection, whose head and body must arrive by the deadline.
class CommandHttpServer final : public httplib::Server {
 public:
  explicit CommandHttpServer(KUtils::PeerLogLimit& log);
  KUtils::PeerLogLimit& peerLog() { return log_; }
  // The socket of a connection task the listener made, taken over without
  // serving it.
  static socket_t takeSocket(const std::function<void()>& task) {
    taken = -1;
    taking = true;
    task();
    taking = false;
    return taken;
  }
  // Serves the connection's one request and closes it.
  void serve(CommandConnection& connection) {
    servedPeer = peerName(connection.socket);
    CommandConnectionStream stream(connection);
    bool closed = false;
    process_request(stream, true, closed, [](httplib::Request&) {});
    ::shutdown(connection.socket, SHUT_RDWR);
    ::close(connection.socket);
    connection.socket = -1;
  }

 private:
  KUtils::PeerLogLimit& log_;

  bool process_and_close_socket(socket_t sock) override {
    if (taking) {
      taken = sock;
      return true;
    }
    ::close(sock);
    return true;
  }

  static thread_local bool taking;
  static thread_local socket_t taken;
};

thread_local bool CommandHttpServer::taking = false;
thread_local socket_t CommandHttpServer::taken = -1;

// The connections of the listener: one thread polls every connection whose
// request is still arriving, with each one's deadline; a request that has
// arrived goes to a handler, made as needed up to the cap, and waits for
// one when all are busy.
class CommandConnectionPool final : public httplib::TaskQueue {
 public:
  explicit CommandConnectionPool(CommandHttpServer& server) : server_(server) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    try {
      reader_ = std::thread([this] { read(); });
    } catch (...) {
      closeWake();
      throw;
    }
  }
  ~CommandConnectionPool() override { shutdown(); }
  CommandConnectionPool(const CommandConnectionPool&) = delete;
  CommandConnectionPool& operator=(const CommandConnectionPool&) = delete;

  void enqueue(std::function<void()> task) override {
    CommandConnection connection;
    connection.socket = CommandHttpServer::takeSocket(task);
    if (connection.socket < 0) return;
    connection.deadline = std::chrono::steady_clock::now() + kRequestDeadline;
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_ || arriving_.size() + polled_ + ready_.size() >= kMaxWaiting) {
      lock.unlock();
      const PeerName peer = peerName(connection.socket);
      peerLine(server_.peerLog(), peer, "503 waiting",
               "Command server: refused a connection from %s: %zu connections are waiting", peer.full.c_str(),
               kMaxWaiting);
      answerAndClose(connection, 503, "Service Unavailable", "too many connections at once");
      return;
    }
    arriving_.push_back(std::move(connection));
    lock.unlock();
    wakeReader();
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    wakeReader();
    handlerWake_.notify_all();
    if (reader_.joinable()) reader_.join();
    for (std::thread& handler : handlers_) {
      if (handler.joinable()) handler.join();
    }
    for (std::deque<CommandConnection>* list : {&arriving_, &ready_}) {
      for (CommandConnection& connection : *list) ::close(connection.socket);
      list->clear();
    }
    closeWake();
  }

 private:
  void closeWake() {
    for (int& end : wake_) {
      if (end >= 0) ::close(end);
      end = -1;
    }
  }
  void wakeReader() {
    const char byte = 0;
    if (wake_[1] >= 0) (void)::write(wake_[1], &byte, 1);
  }

  // The poll loop: reads what arrives on every waiting connection, hands
  // on the requests that are complete and answers those past their
  // deadline with 408.
  void read() {
    std::vector<pollfd> entries;
    for (;;) {
      std::vector<CommandConnection> waiting;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        if (stopping_) return;
        waiting.assign(std::make_move_iterator(arriving_.begin()), std::make_move_iterator(arriving_.end()));
        arriving_.clear();
        polled_ = waiting.size();
      }
      // The loop wakes at least every second, so held-back counts are
      // written within about a second of their interval's end.
      server_.peerLog().flush();
      const auto now = std::chrono::steady_clock::now();
      auto soonest = now + std::chrono::seconds(1);
      entries.assign(1, pollfd{wake_[0], POLLIN, 0});
      for (const CommandConnection& connection : waiting) {
        entries.push_back(pollfd{connection.socket, POLLIN, 0});
        soonest = std::min(soonest, connection.deadline);
      }
      const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - now).count();
      (void)::poll(entries.data(), entries.size(), static_cast<int>(std::max<int64_t>(waitMs, 0) + 1));
      if (entries[0].revents != 0) {
        char drained[64];
        while (::read(wake_[0], drained, sizeof drained) > 0) {
        }
      }
      std::vector<CommandConnection> still;
      std::vector<CommandConnection> arrived;
      size_t held = 0;
      for (const CommandConnection& connection : waiting) held += connection.received.size();
      for (size_t i = 0; i < waiting.size(); ++i) {
        CommandConnection& connection = waiting[i];
        if (entries[i + 1].revents != 0) {
          const size_t before = connection.received.size();
          const Received got = receive(connection, kMaxWaitingBytes - std::min(held, kMaxWaitingBytes));
          held += connection.received.size() - before;
          if (got == Received::Closed) continue;
          if (got == Received::OverBudget) {
            const PeerName peer = peerName(connection.socket);
            peerLine(server_.peerLog(), peer, "503 bytes",
                     "Command server: answered 503 to %s: waiting connections hold %zu bytes", peer.full.c_str(),
                     kMaxWaitingBytes);
            held -= std::min(held, connection.received.size());
            answerAndClose(connection, 503, "Service Unavailable", "too many bytes are waiting");
            continue;
          }
        }
        const Arrival arrival = requestArrival(connection.received);
        if (arrival.state == Arrival::Complete) {
          arrived.push_back(std::move(connection));
        } else if (arrival.state == Arrival::Refused) {
          const PeerName peer = peerName(connection.socket);
          peerLine(server_.peerLog(), peer, arrival.reason, "Command server: answered %d to %s: %s", arrival.status,
                   peer.full.c_str(), arrival.text);
          held -= std::min(held, connection.received.size());
          answerAndClose(connection, arrival.status, arrival.reason, arrival.text);
        } else if (std::chrono::steady_clock::now() >= connection.deadline) {
          const PeerName peer = peerName(connection.socket);
          peerLine(server_.peerLog(), peer, "408",
                   "Command server: closed the connection from %s: its request did not arrive within %lld s",
                   peer.full.c_str(), static_cast<long long>(kRequestDeadline.count()));
          held -= std::min(held, connection.received.size());
          answerAndClose(connection, 408, "Request Timeout", "the request did not arrive in time");
        } else {
          still.push_back(std::move(connection));
        }
      }
      std::lock_guard<std::mutex> guard(mutex_);
      arriving_.insert(arriving_.begin(), std::make_move_iterator(still.begin()), std::make_move_iterator(still.end()));
      polled_ = 0;
      for (CommandConnection& connection : arrived) {
        ready_.push_back(std::move(connection));
        if (ready_.size() > idle_ && handlers_.size() < kMaxHandlers && startHandler()) continue;
        handlerWake_.notify_one();
      }
    }
  }

  // Starts one more handler; false when none can be started (the process
  // at its thread or memory limit), when the handlers there are
  // serve the request in turn. With none at all the requests waiting are
  // answered 503, as nothing would take them. Called with the lock held.
  bool startHandler() {
    try {
      handlers_.emplace_back([this] { handle(); });
      return true;
    } catch (const std::exception&) {
      if (!handlers_.empty()) return false;
      for (CommandConnection& connection : ready_) {
        const PeerName peer = peerName(connection.socket);
        peerLine(server_.peerLog(), peer, "503 thread",
                 "Command server: answered 503 to %s: no thread could be started to serve it", peer.full.c_str());
        answerAndClose(connection, 503, "Service Unavailable", "no thread could be started to serve the request");
      }
      ready_.clear();
      return true;
    }
  }

  enum class Received { Open, Closed, OverBudget };
  // Reads what is there, at most `budget` bytes; Closed when the peer
  // closed or failed (the connection is then closed).
  static Received receive(CommandConnection& connection, size_t budget) {
    char bytes[16384];
    for (size_t taken = 0;;) {
      const ssize_t got = ::recv(connection.socket, bytes, sizeof bytes, MSG_DONTWAIT);
      if (got > 0) {
        taken += static_cast<size_t>(got);
        if (taken > budget) return Received::OverBudget;
        connection.received.append(bytes, static_cast<size_t>(got));
        if (requestArrival(connection.received).state != Arrival::Waiting) return Received::Open;
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Received::Open;
      if (got < 0 && errno == EINTR) continue;
      ::close(connection.socket);
      connection.socket = -1;
      return Received::Closed;
    }
  }

  void handle() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ++idle_;
      handlerWake_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
      --idle_;
      if (stopping_) return;
      CommandConnection connection = std::move(ready_.front());
      ready_.pop_front();
      lock.unlock();
      server_.serve(connection);
      lock.lock();
    }
  }

  CommandHttpServer& server_;
  std::mutex mutex_;
  std::condition_variable handlerWake_;
  std::deque<CommandConnection> arriving_;
  std::deque<CommandConnection> ready_;
  std::vector<std::thread> handlers_;
  std::thread reader_;
  int wake_[2] = {-1, -1};
  // Connections the poll loop holds while it polls them.
  size_t polled_ = 0;
  size_t idle_ = 0;
  bool stopping_ = false;
};

CommandHttpServer::CommandHttpServer(KUtils::PeerLogLimit& log) : log_(log) {
  new_task_queue = [this] {
    // The library listens with a backlog of 5: a burst of connections would
    // overflow it before the accept loop takes them. Its loop asks for the
    // pool once listening, so the queue is widened here.
    ::listen(svr_sock_, static_cast<int>(kMaxWaiting));
    try {
      return new CommandConnectionPool(*this);
    } catch (const std::exception&) {
      // No thread to read connections with (a process at its thread or
      // memory limit): the port is closed so that nothing waits on it, and
      // the worker says why.
      const socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
      ::shutdown(listening, SHUT_RDWR);
      ::close(listening);
      throw;
    }
  };
}

// Whether a "Host" header names the loopback host: a browser sends the
// host of the page's address, so a renamed host (DNS rebinding) shows
// here. A client that sends none is no browser.
bool loopbackHost(const std::string& header) {
  if (header.empty()) return true;
  std::string_view host(header);
  if (host.front() == '[') {
    host = host.substr(1, host.find(']') == std::string_view::npos ? 0 : host.find(']') - 1);
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  const auto same = [host](std::string_view name) {
    return host.size() == name.size() &&
           std::equal(host.begin(), host.end(), name.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  };
  return same("127.0.0.1") || same("localhost") || same("::1");
}

}  // namespace

void TirselCommandServer::replyError(const char* context, const QString& message, QJsonDocument& reply) {
  // The message may quote a command name or path the peer sent.
  peerLine(peerLog, servedPeer, context, "%s %s from %s", context,
           peerText(message.toStdString()).c_str(), servedPeer.full.c_str());
  reply = QJsonDocument(QJsonObject{{QStringLiteral("errorText"), message}});
}

TirselCommandServerWorkerThread::TirselCommandServerWorkerThread(QObject* parent, httplib::Server& server, int port_)
    : QThread(parent), httpServer(server), port(port_) {
  setObjectName(QStringLiteral("Command Server Thread"));
}

std::string TirselCommandServerWorkerThread::bindFailure(int port) {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return std::strerror(errno);
  const int yes = 1;
  setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const int error = errno;
  ::close(probe);
  return bound ? std::string("it could not be bound") : std::strerror(error);
}

void TirselCommandServerWorkerThread::run() {
  // The server stays down until the next start; the host plug-ins would
  // otherwise talk to whatever program holds the port without a word.
  if (!httpServer.bind_to_port("127.0.0.1", port)) {
    kldx::logError("Command server: cannot listen on port %d: %s", port, bindFailure(port).c_str());
    return;
  }
  try {
    httpServer.listen_after_bind();
  } catch (const std::exception& e) {
    kldx::logError("Command server: cannot serve on port %d: %s", port, e.what());
  }
}

TirselCommandServer::TirselCommandServer(CommandServerHost& host, QObject* parent)
    : QObject(parent),
      peerLog([](int level, const std::string& line) {
        kldx::LogSink::logMessage(&kldx::globalLogSink, level, "%s", line.c_str());
      }),
      httpServer(std::make_unique<CommandHttpServer>(peerLog)),
      app(host) {
  // The address may be taken again at once after a stop; no other program
  // may bind the port beside this one (the library's default would allow
  // that with SO_REUSEPORT and share the connections).
  httpServer->set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  httpServer->set_payload_max_length(kMaxRequestBytes);
  // Every refusal leaves a line (those of the routes and of the origin
  // check their own); what the peer sent is escaped in it.
  httpServer->set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    if (response.status < 400 || response.status == 403) return;
    peerLine(peerLog, servedPeer, std::to_string(response.status), "Command server: answered %d to %s %s from %s",
             response.status, peerText(request.method).c_str(), peerText(request.path).c_str(),
             servedPeer.full.c_str());
  });
  httpServer->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    if (request.has_header("Origin") || !loopbackHost(request.get_header_value("Host"))) {
      response.status = 403;
      peerLine(peerLog, servedPeer, "403", "Command server: answered 403 to %s %s from %s: %s",
               peerText(request.method).c_str(), peerText(request.path).c_str(), servedPeer.full.c_str(),
               request.has_header("Origin") ? "it carries an Origin header" : "it names another host");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  httpServer->Get("/ping", [this](const httplib::Request&, httplib::Response& response) {
    const int state = app.commandStatus().applicationState;
    const bool starting = state == 0 || state == 1;
    response.status = starting ? 503 : 200;
    response.set_content(starting ? "Initializing" : "Hello", "text/plain");
  });
  httpServer->Post("/command", [this](const httplib::Request& request, httplib::Response& response) {
    QJsonDocument reply;
    response.status = handleCommand(request.body, reply);
    const QByteArray text = reply.isNull() ? QByteArray() : reply.toJson(QJsonDocument::Indented);
    if (!text.isEmpty()) response.set_content(text.toStdString(), "application/json");
  });
}

TirselCommandServer::~TirselCommandServer() {
  stop();
  // A thread whose stop timed out still runs on the server: it ends before
  // the server goes.
  for (TirselCommandServerWorkerThread* thread : findChildren<TirselCommandServerWorkerThread*>()) {
    while (!thread->wait(10)) httpServer->stop();
  }
}

void TirselCommandServer::start(int port) {
  stop();
  kldx::logInfo("Starting local HTTP command server on port %d.", port);
  auto* thread = new TirselCommandServerWorkerThread(this, *httpServer, port);
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  workerThread = thread;
  thread->start();
}

void TirselCommandServer::stop() {
  if (!workerThread) return;
  kldx::logInfo("Stopping the HTTP command server.");
  // The library closes the listening socket only once its loop runs: a
  // stop between the bind and the loop would leave the old port open, so
  // the stop is repeated until the thread has ended.
  const QDeadlineTimer deadline(kStopWaitMs);
  while (workerThread && !workerThread->isFinished() && !deadline.hasExpired()) {
    httpServer->stop();
    workerThread->wait(10);
  }
  workerThread = nullptr;
}

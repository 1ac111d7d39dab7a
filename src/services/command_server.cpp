#include "services/command_server.h"

#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "kldx/render_log.h"

namespace {

// Requests larger than this are refused by the HTTP library (413): the
// commands are a few hundred bytes.
constexpr size_t kMaxRequestBytes = 1 << 20;
constexpr int kStopWaitMs = 1000;
// A request's head and body must have arrived this long after the
// connection was taken: a peer that drips a byte now and then would
// otherwise hold a worker for as long as it likes.
constexpr std::chrono::seconds kRequestDeadline{3};
// A peer that takes none of the answer for this long loses it.
constexpr int kWriteTimeoutMs = 5000;
// Connections served at once, each on a worker of its own, so that slow
// peers never keep others waiting; a connection beyond them is closed at
// once.
constexpr size_t kMaxConnections = 64;

// One connection's socket as the HTTP library reads and writes it: reads
// end at the request deadline, writes after the write time-out.
class CommandConnectionStream final : public httplib::Stream {
 public:
  CommandConnectionStream(socket_t socket, std::chrono::steady_clock::time_point deadline)
      : socket_(socket), deadline_(deadline) {}

  bool is_readable() const override {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    return left.count() > 0 && ready(POLLIN, static_cast<int>(left.count()));
  }
  bool is_writable() const override { return ready(POLLOUT, kWriteTimeoutMs); }
  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    return retried([&] { return ::recv(socket_, ptr, size, 0); });
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return retried([&] { return ::send(socket_, ptr, size, MSG_NOSIGNAL); });
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(&getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(&getsockname, ip, port); }
  socket_t socket() const override { return socket_; }

 private:
  bool ready(short events, int timeoutMs) const {
    pollfd entry{socket_, events, 0};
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
    if (query(socket_, reinterpret_cast<sockaddr*>(&storage), &length) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
      return;
    }
    ip = host;
    port = std::atoi(service);
  }

  socket_t socket_;
  std::chrono::steady_clock::time_point deadline_;
};

class CommandConnectionPool;

// The HTTP library's server with connections served by the pool below: one
// request per connection, whose head and body must arrive by the deadline.
class CommandHttpServer final : public httplib::Server {
 public:
  CommandHttpServer();
  // Runs a connection's task so that it only closes its socket.
  void refuse(const std::function<void()>& task) {
    refusing = true;
    task();
    refusing = false;
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    if (!refusing) {
      CommandConnectionStream stream(sock, std::chrono::steady_clock::now() + kRequestDeadline);
      bool closed = false;
      process_request(stream, true, closed, [](httplib::Request&) {});
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
  }

  static thread_local bool refusing;
};

thread_local bool CommandHttpServer::refusing = false;

// Workers made as connections need them, up to the cap; a connection that
// finds every one of them taken is refused.
class CommandConnectionPool final : public httplib::TaskQueue {
 public:
  explicit CommandConnectionPool(CommandHttpServer& server) : server_(server) {}
  ~CommandConnectionPool() override { shutdown(); }
  CommandConnectionPool(const CommandConnectionPool&) = delete;
  CommandConnectionPool& operator=(const CommandConnectionPool&) = delete;

  void enqueue(std::function<void()> task) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (busy_ + tasks_.size() >= kMaxConnections) {
      lock.unlock();
      server_.refuse(task);
      return;
    }
    tasks_.push_back(std::move(task));
    if (tasks_.size() > idle_) {
      workers_.emplace_back([this] { work(); });
    } else {
      wake_.notify_one();
    }
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      --idle_;
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      ++busy_;
      lock.unlock();
      task();
      lock.lock();
      --busy_;
    }
  }

  CommandHttpServer& server_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> workers_;
  size_t idle_ = 0;
  size_t busy_ = 0;
  bool stopping_ = false;
};

CommandHttpServer::CommandHttpServer() {
  new_task_queue = [this] {
    // The library listens with a backlog of 5: a burst of connections would
    // overflow it before the accept loop takes them. Its loop asks for the
    // pool once listening, so the queue is widened here.
    ::listen(svr_sock_, static_cast<int>(kMaxConnections));
    return new CommandConnectionPool(*this);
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

TirselCommandServerWorkerThread::TirselCommandServerWorkerThread(QObject* parent, httplib::Server& server, int port_)
    : QThread(parent), httpServer(server), port(port_) {
  setObjectName(QStringLiteral("Command Server Thread"));
}

void TirselCommandServerWorkerThread::run() {
  // Nothing is logged when the port is taken: the server stays down until
  // the next start.
  if (!httpServer.bind_to_port("127.0.0.1", port)) return;
  httpServer.listen_after_bind();
}

TirselCommandServer::TirselCommandServer(CommandServerHost& host, QObject* parent)
    : QObject(parent), httpServer(std::make_unique<CommandHttpServer>()), app(host) {
  // The address may be taken again at once after a stop; no other program
  // may bind the port beside this one (the library's default would allow
  // that with SO_REUSEPORT and share the connections).
  httpServer->set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  httpServer->set_payload_max_length(kMaxRequestBytes);
  httpServer->set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (request.has_header("Origin") || !loopbackHost(request.get_header_value("Host"))) {
      response.status = 403;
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

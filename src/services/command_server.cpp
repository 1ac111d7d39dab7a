#include "services/command_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <QDeadlineTimer>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "kldx/render_log.h"

namespace {

// Requests larger than this are refused by the HTTP library (413): the
// commands are a few hundred bytes.
constexpr size_t kMaxRequestBytes = 1 << 20;
constexpr int kStopWaitMs = 1000;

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
    : QObject(parent), httpServer(std::make_unique<httplib::Server>()), app(host) {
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

#pragma once
// A telemetry sink for tests: HTTPS on a loopback port with a certificate
// for 127.0.0.1 that openssl makes in a folder of the sink's own. It keeps
// every POST to "/sink" and answers each with the next of the answers it
// was given (200 when none).

#include <gtest/gtest.h>
#include <httplib.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TelemetryPost {
  std::string path;
  std::string contentType;
  std::string hash;
  std::string body;
};

class TlsTestSink {
 public:
  // Makes the certificate; false (with the reason in `error`) when openssl
  // cannot.
  bool makeCertificate(std::string& error) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                   keyPath(), QStringLiteral("-out"), certificatePath()});
    if (openssl.waitForFinished(10000) && openssl.exitCode() == 0) return true;
    error = openssl.readAllStandardError().toStdString();
    return false;
  }
  QString certificatePath() const { return keys.filePath(QStringLiteral("cert.pem")); }

  // Serves on 127.0.0.1:`port` until `stop`.
  bool start(int port) {
    server = std::make_unique<httplib::SSLServer>(certificatePath().toLocal8Bit().constData(),
                                                  keyPath().toLocal8Bit().constData());
    if (!server->is_valid()) return false;
    server->Post("/sink", [this](const httplib::Request& request, httplib::Response& response) {
      const std::lock_guard lock(mutex);
      received.push_back({request.path, request.get_header_value("Content-Type"),
                          request.get_header_value("X-Content-Hash"), request.body});
      response.status = statuses.empty() ? 200 : statuses[(received.size() - 1) % statuses.size()];
      if (response.status != 200) response.set_content("sink refuses", "text/plain");
      arrived.notify_all();
    });
    if (!server->bind_to_port("127.0.0.1", port)) return false;
    serving = std::thread([this] { server->listen_after_bind(); });
    // A stop before the loop runs would be lost, and the join would wait for ever.
    while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  void stop() {
    if (!serving.joinable()) return;
    server->stop();
    serving.join();
  }
  ~TlsTestSink() { stop(); }

  // Waits up to `seconds` for `count` posts.
  bool waitForPosts(size_t count, int seconds = 5) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(seconds), [&] { return received.size() >= count; });
  }
  std::vector<TelemetryPost> posts() const {
    const std::lock_guard lock(mutex);
    return received;
  }

  // The answers to the next posts, in turn.
  void answerWith(std::vector<int> answers) {
    const std::lock_guard lock(mutex);
    statuses = std::move(answers);
  }

 private:
  QString keyPath() const { return keys.filePath(QStringLiteral("key.pem")); }

  QTemporaryDir keys;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread serving;
  mutable std::mutex mutex;
  std::condition_variable arrived;
  std::vector<TelemetryPost> received;
  std::vector<int> statuses;
};

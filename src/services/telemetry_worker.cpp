#include "services/telemetry_worker.h"

#include <QMutexLocker>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "kldx/render_log.h"

namespace detail {
namespace {

// A sink that never answers, or answers without end, cannot hold a
// message's reply for ever nor fill memory with its answer: a stalled
// transfer ends, and only the start of an answer is kept for the log.
constexpr int kTransferTimeoutMs = 30000;
constexpr qint64 kKeptAnswerBytes = 1024;

}  // namespace

TelemetryWorker::TelemetryWorker(const TelemetrySink& sink)
    : sink(sink), tls(QSslConfiguration::defaultConfiguration()) {
  if (!sink.extraCaCertificates.isEmpty()) tls.addCaCertificates(sink.extraCaCertificates);
  connect(&manager, &QNetworkAccessManager::sslErrors, this, &TelemetryWorker::onSslErrors);
  connect(&manager, &QNetworkAccessManager::finished, this, &TelemetryWorker::onFinished);
}

void TelemetryWorker::connectAhead() { manager.connectToHostEncrypted(sink.host, sink.port, tls); }

QSet<int> TelemetryWorker::inFlightIds() const {
  const QMutexLocker lock(&inFlightGuard);
  return inFlight;
}

void TelemetryWorker::send(int msgId, const QByteArray& data) {
  QNetworkRequest request(sink.url());
  request.setSslConfiguration(tls);
  request.setTransferTimeout(kTransferTimeoutMs);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
  request.setHeader(QNetworkRequest::ContentLengthHeader, data.size());
  request.setRawHeader(QByteArrayLiteral("X-Content-Hash"),
                       QByteArray::number(static_cast<qulonglong>(telemetryContentHash(data, sink.hashSeed))));
  {
    const QMutexLocker lock(&inFlightGuard);
    inFlight.insert(msgId);
  }
  QNetworkReply* reply = manager.post(request, data);
  reply->setReadBufferSize(kKeptAnswerBytes);
  pending.emplace(reply, Pending{msgId, data});
}

void TelemetryWorker::onFinished(QNetworkReply* reply) {
  if (reply->error() != QNetworkReply::NoError)
    kldx::logDev("[Telemetry Error] %s %s", reply->errorString().toLatin1().constData(),
                 reply->read(kKeptAnswerBytes).constData());
  if (const auto found = pending.find(reply); found != pending.end()) {
    {
      const QMutexLocker lock(&inFlightGuard);
      inFlight.remove(found->second.msgId);
    }
    pending.erase(found);
    ++finished;
  }
  reply->deleteLater();
}

void TelemetryWorker::onSslErrors(QNetworkReply* reply, const QList<QSslError>& errors) {
  // The errors are not ignored: the request fails, and its `finished` logs
  // the failure and lets the reply go. Deleting it here, inside the
  // handshake, would lose that line.
  static_cast<void>(reply);
  for (const QSslError& error : errors)
    kldx::logDev("[Telemetry Error][SSL] %s", error.errorString().toLatin1().constData());
}

}  // namespace detail

#pragma once
// The telemetry thread's half: one HTTPS POST per message to the sink, never
// retried; failures leave one developer-level line each.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QSslError>

#include <atomic>
#include <map>

#include "services/telemetry_sink.h"

class QNetworkReply;

namespace detail {

class TelemetryWorker : public QObject {
  Q_OBJECT

 public:
  explicit TelemetryWorker(const TelemetrySink& sink);

  // Opens the TLS connection ahead of the first request. Runs on the
  // worker's thread, where its network manager lives.
  Q_INVOKABLE void connectAhead();

  // Ids of messages sent and not yet answered.
  QSet<int> inFlightIds() const;
  // Messages answered or failed so far.
  int finishedCount() const { return finished.load(); }

 public Q_SLOTS:
  void send(int msgId, const QByteArray& data);
  void onFinished(QNetworkReply* reply);
  void onSslErrors(QNetworkReply* reply, const QList<QSslError>& errors);

 private:
  struct Pending {
    int msgId;
    QByteArray data;
  };

  const TelemetrySink sink;
  QSslConfiguration tls;
  QNetworkAccessManager manager{this};
  std::map<QNetworkReply*, Pending> pending;
  QSet<int> inFlight;
  mutable QMutex inFlightGuard;
  std::atomic<int> finished{0};
};

}  // namespace detail

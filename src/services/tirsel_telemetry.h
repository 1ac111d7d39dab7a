#pragma once
// Usage telemetry of the program, collected and sent only while the user
// agrees. Each event is wrapped into a message of its own, numbered, written
// readably into a local message log (a fresh one each run) and handed to the
// telemetry thread, which posts it to the sink once. Without a sink, agreed
// events are kept in the local log only. Used on the GUI thread.

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QThread>

#include <optional>

#include "services/telemetry_sink.h"

namespace google::protobuf {
class Message;
}
namespace morvogroup::telemetrics {
class TelemetricsMessage;
}

namespace detail {
class TelemetryWorker;
}

class TirselTelemetry : public QObject {
  Q_OBJECT

 public:
  // `folder` holds the message log; it is made when consent is on.
  TirselTelemetry(const std::optional<TelemetrySink>& sink, const QString& folder, bool consent);
  ~TirselTelemetry() override;

  bool consent() const { return consentOn; }
  void setConsent(bool on);

  // Logs, numbers and hands the message on; its id.
  int post(const morvogroup::telemetrics::TelemetricsMessage& message);
  // A message holding one event of now that carries `details` packed; its
  // id, or -1 without consent (nothing is then numbered, logged or sent).
  int sendEvent(const google::protobuf::Message& details);

  QString messageLogPath() const;
  // The telemetry thread's worker; none without a sink.
  const detail::TelemetryWorker* sender() const { return worker; }

 Q_SIGNALS:
  void message(int msgId, QByteArray data);

 private:
  void appendMessageLog(const google::protobuf::Message& message);

  const QString folder;
  detail::TelemetryWorker* worker = nullptr;
  QThread thread;
  int lastMessageId = -1;
  QFile messageLog;
  bool messageLogFailed = false;
  bool consentOn = false;
};

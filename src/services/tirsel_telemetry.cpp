#include "services/tirsel_telemetry.h"

#include <google/protobuf/text_format.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>

#include "services/telemetry_worker.h"
#include "telemetrics_message.pb.h"

TirselTelemetry::TirselTelemetry(const std::optional<TelemetrySink>& sink, const QString& folder, bool consent)
    : folder(folder) {
  setConsent(consent);
  if (!sink) return;
  thread.setObjectName(QStringLiteral("Telemetry"));
  worker = new detail::TelemetryWorker(*sink);
  worker->moveToThread(&thread);
  // The worker goes on its own thread, after the thread's last event.
  connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
  connect(this, &TirselTelemetry::message, worker, &detail::TelemetryWorker::send, Qt::QueuedConnection);
  thread.start();
  if (consent) QMetaObject::invokeMethod(worker, &detail::TelemetryWorker::connectAhead, Qt::QueuedConnection);
}

TirselTelemetry::~TirselTelemetry() {
  if (!worker) return;
  // The last scene's end and the session's end are posted just before this:
  // they get a moment to leave. Then the thread ends its loop, abandoning
  // what is still in flight. It is never terminated, which could leave the
  // network stack's locks held.
  const QDeadlineTimer shutdownGrace(2000);
  while (worker->finishedCount() < lastMessageId + 1 && !shutdownGrace.hasExpired()) QThread::msleep(10);
  thread.quit();
  thread.wait();
}

void TirselTelemetry::setConsent(bool on) {
  consentOn = on;
  if (on) QDir().mkpath(folder);
}

QString TirselTelemetry::messageLogPath() const { return folder + QStringLiteral("/pellorn.message.log"); }

int TirselTelemetry::post(const morvogroup::telemetrics::TelemetricsMessage& message) {
  appendMessageLog(message);
  QByteArray bytes(static_cast<qsizetype>(message.ByteSizeLong()), Qt::Uninitialized);
  message.SerializeToArray(bytes.data(), static_cast<int>(bytes.size()));
  const int id = ++lastMessageId;
  Q_EMIT this->message(id, bytes);
  return id;
}

int TirselTelemetry::sendEvent(const google::protobuf::Message& details) {
  if (!consentOn) return -1;
  morvogroup::telemetrics::TelemetricsMessage message;
  morvogroup::telemetrics::Event& event = *message.add_events();
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  event.mutable_timestamp()->set_seconds(now / 1000);
  event.mutable_timestamp()->set_nanos(static_cast<int32_t>(now % 1000) * 1000000);
  event.mutable_details()->PackFrom(details);
  return post(message);
}

void TirselTelemetry::appendMessageLog(const google::protobuf::Message& message) {
  if (!messageLog.isOpen() && !messageLogFailed) {
    // Each run starts a new log; one that cannot be opened is not tried
    // again, and the messages still go out.
    // It names this machine and what was done with the program: owner-only,
    // from its creation on, and again for a log an older run left readable.
    messageLog.setFileName(messageLogPath());
    constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    messageLogFailed = !messageLog.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnly) ||
                       !messageLog.setPermissions(kOwnerOnly);
    if (messageLogFailed) messageLog.close();
  }
  if (!messageLog.isOpen()) return;
  google::protobuf::TextFormat::Printer printer;
  printer.SetExpandAny(true);
  std::string text;
  printer.PrintToString(message, &text);
  messageLog.write(text.data(), static_cast<qint64>(text.size()));
  messageLog.flush();
}

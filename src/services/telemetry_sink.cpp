#include "services/telemetry_sink.h"

#include <xxhash.h>

QUrl TelemetrySink::url() const {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(host);
  if (port != 443) url.setPort(port);
  url.setPath(QStringLiteral("/sink"));
  return url;
}

std::variant<TelemetrySink, QString> telemetrySinkFromSettings(const QString& host, const QString& seed,
                                                               const QString& caFile) {
  if (host.trimmed().isEmpty()) return QStringLiteral("no sink is set (telemetrySinkHost)");
  // Only a host and a port: a path, query or user name in the setting would
  // change where the reports go in ways the setting does not show.
  const QUrl parsed(QStringLiteral("https://") + host.trimmed(), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.path().isEmpty() || parsed.hasQuery() ||
      parsed.hasFragment() || !parsed.userInfo().isEmpty() || parsed.port(443) <= 0)
    return QStringLiteral("the sink \"%1\" is not a host with an optional port (telemetrySinkHost)").arg(host);
  bool seedRead = false;
  const uint64_t hashSeed = seed.trimmed().toULongLong(&seedRead, 10);
  if (!seedRead) return QStringLiteral("no hash seed the sink shares is set (telemetryHashSeed)");
  TelemetrySink sink;
  sink.host = parsed.host();
  sink.port = static_cast<quint16>(parsed.port(443));
  sink.hashSeed = hashSeed;
  if (!caFile.isEmpty()) {
    sink.extraCaCertificates = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (sink.extraCaCertificates.isEmpty())
      return QStringLiteral("the certificate file \"%1\" holds no certificate (telemetryCaFile)").arg(caFile);
  }
  return sink;
}

uint64_t telemetryContentHash(QByteArrayView body, uint64_t seed) {
  return XXH64(body.data(), static_cast<size_t>(body.size()), seed);
}

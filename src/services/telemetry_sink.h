#pragma once
// Where telemetry goes: the sink's host and port, the hash seed it shares
// with the program, and the certificates it may be signed by beyond the
// system's. All three come from settings that are empty by default, so a
// build sends nothing until someone names a sink.

#include <QByteArrayView>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <variant>

struct TelemetrySink {
  QString host;
  quint16 port = 443;
  uint64_t hashSeed = 0;
  QList<QSslCertificate> extraCaCertificates;

  // "https://host[:port]/sink".
  QUrl url() const;
};

// The sink the settings name: `host` is a host name or address with an
// optional ":port", `seed` the unsigned decimal 64-bit seed, `caFile` an
// optional PEM file of further certificate authorities. Otherwise the reason
// there is none, for the log.
std::variant<TelemetrySink, QString> telemetrySinkFromSettings(const QString& host, const QString& seed,
                                                               const QString& caFile);

// XXH64 of exactly the body bytes under the shared seed; the sink recomputes
// it to tell a message from the program.
uint64_t telemetryContentHash(QByteArrayView body, uint64_t seed);

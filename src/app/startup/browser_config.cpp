/*
 * Turns a PEM certificate file into a public-key pin and fills the embedded browser's settings
 * from two folders, that pin and a debug port. A certificate that cannot be used is reported
 * inside the returned record, so the caller can still build a configuration from it. The record's
 * fileRead, not its failed flag, decides whether the pin switch is added.
 */
#include "app/startup/browser_config.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

CertificatePin certificatePin(const QString& path) {
  CertificatePin result;
  QFile file(path);
  // A file that cannot be opened and one that is empty both end as empty content and share one
  // warning.
  const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  if (content.isEmpty()) {
    result.failed = true;
    result.message = "Failed to open Ambrel localhost certificate. Ambrel browser will use limited HTTP connections.";
    return result;
  }
  result.fileRead = true;
  const QList<QSslCertificate> certificates = QSslCertificate::fromData(content, QSsl::Pem);
  const QByteArray der = certificates.isEmpty() ? QByteArray() : certificates.first().publicKey().toDer();
  if (der.isEmpty()) {
    result.failed = true;
    result.message = "Failed to decode Ambrel localhost certificate. Ambrel browser will use limited HTTP connections.";
    return result;
  }
  // The hash covers the public key alone, so a certificate reissued with the same key keeps its
  // pin. The 32 hash bytes become 44 Base64 characters.
  result.pin = QCryptographicHash::hash(der, QCryptographicHash::Sha256).toBase64();
  return result;
}

BrowserConfig makeBrowserConfig(const QString& settingsFolder, const QString& programFolder,
                                const CertificatePin& pin, int debugPort) {
  BrowserConfig config;
  config.cachePath = settingsFolder + QStringLiteral("/cef_cache");
  config.resourceFolder = programFolder + QStringLiteral("/cef/resources");
  config.localesFolder = programFolder + QStringLiteral("/cef/resources/locales");
  config.switches.emplace_back(QStringLiteral("renderer-process-limit"), QStringLiteral("1"));
  if (debugPort > 0) {
    config.remoteDebuggingPort = debugPort;
    config.switches.emplace_back(QStringLiteral("remote-allow-origins"),
                                 QStringLiteral("http://127.0.0.1:%1").arg(debugPort));
  }
  config.switches.emplace_back(QStringLiteral("disable-gpu-shader-disk-cache"), std::nullopt);
  if (pin.fileRead)
    config.switches.emplace_back(QStringLiteral("ignore-certificate-errors-spki-list"), QString::fromLatin1(pin.pin));
  return config;
}

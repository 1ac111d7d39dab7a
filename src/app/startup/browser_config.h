#pragma once
// The embedded browser's configuration and the public-key pin of the local
// asset-library service's certificate. The builds without the web engine
// (the sanitized ones) make the record all the same.

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// Where the local asset-library service keeps its certificate.
inline constexpr const char* ambrelCertificatePath = "/opt/morvo/ambrel/localhost.crt";

struct CertificatePin {
  QByteArray pin;      // Base64 of the SHA-256 of the DER public key; empty when unknown
  bool failed = false;  // the certificate could not be read or decoded
  QByteArray message;   // the warning to log; empty when it worked
  bool fileRead = false;  // the file had content (the pin switch is then given)
};

// Reads the PEM certificate at `path`.
CertificatePin certificatePin(const QString& path);

struct BrowserConfig {
  QString userAgent = QStringLiteral("QCefView_Morvo");
  int logLevel = 99;  // browser logging off
  // No debugging port unless a developer asks for one (KLDX_CEF_DEBUG_PORT);
  // it then accepts pages of the loopback address only.
  std::optional<int> remoteDebuggingPort;
  bool persistSessionCookies = true;
  bool persistUserPreferences = true;
  bool windowlessRendering = false;
  QString cachePath;
  QString resourceFolder;
  QString localesFolder;
  // Command-line switches: name and value (none for a bare switch).
  std::vector<std::pair<QString, std::optional<QString>>> switches;
};

// `debugPort`: the developer switch's port, 0 for none.
BrowserConfig makeBrowserConfig(const QString& settingsFolder, const QString& programFolder,
                                const CertificatePin& pin, int debugPort);

// The application's asset-library client: made from the preferences at
// start, its import requests handed to the imports on the GUI thread, the
// scene's name told to the service after each load.

#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>

#include "app/tirsel_app.h"
#include "kldx/render_log.h"
#include "props/app_props.h"
#include "props/pellorn_ini.h"

AmbrelClientOptions TirselApp::assetLibraryOptionsFromPreferences() {
  QSettings ini(pellornIniPath(), QSettings::IniFormat);
  for (const char* key : {"ambrelServiceAddress", "ambrelLoginHosts"}) loadPreference(*props, ini, key);
  AmbrelClientOptions options;
  options.target.clear();
  const QString address = props->ambrelServiceAddress().trimmed();
  if (address.isEmpty()) {
    kldx::logInfo("Asset-library client: no service address set (ambrelServiceAddress).");
    return options;
  }
  // The channel is not encrypted: only a service on this machine is used.
  const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
  QString host = address.left(colon);
  if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) host = host.mid(1, host.size() - 2);
  bool portOk = false;
  const int port = colon > 0 ? address.mid(colon + 1).toInt(&portOk) : 0;
  const bool loopback = host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
  if (!loopback || !portOk || port <= 0 || port > 65535) {
    kldx::logWarning("Asset-library client: the address \"%s\" is not a loopback host with a port "
                     "(ambrelServiceAddress); the client is not started.",
                     address.toUtf8().constData());
    return options;
  }
  options.target = address.toStdString();
  for (const QString& loginHost : props->ambrelLoginHosts().split(QLatin1Char(';'), Qt::SkipEmptyParts))
    options.loginHosts.push_back(loginHost.trimmed());
  return options;
}

void TirselApp::startAssetLibrary(const AmbrelClientOptions& options) {
  ambrelImports.setClient(nullptr);
  ambrelClient.reset();
  if (options.target.empty()) return;
  ambrelClient = std::make_unique<AmbrelClientImpl>(options);
  connect(ambrelClient.get(), &AmbrelClientImpl::requestImport, this,
          [this](const QList<AmbrelImportUserParameters>& packages) { onImportAmbrelPackage(packages); },
          Qt::QueuedConnection);
  ambrelImports.setClient(ambrelClient.get());
}

void TirselApp::updateAssetLibraryImporter(const QString& path, bool fromLiveLink) {
  if (!ambrelClient) return;
  if (fromLiveLink)
    ambrelClient->updateImporter(QStringLiteral("<Live Link>"));
  else
    ambrelClient->updateImporter(path.isEmpty() ? QStringLiteral("<empty>") : QFileInfo(path).completeBaseName());
}

AssetLibraryService* TirselApp::assetLibrary() { return ambrelClient ? &ambrelClient->browserService() : nullptr; }

// The application's asset library: the client made from the preferences,
// the package imports and the questions and downloads they need.

#include "app/imports/app_asset_library.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include "app/editing/creation/object_creation.h"
#include "app/tirsel_app.h"
#include "gui/dialogs/asset_download_dialog.h"
#include "gui/dialogs/message_box.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/render_log.h"
#include "kldx/scene/scene_edit_role.h"
#include "props/app_props.h"
#include "props/pellorn_ini.h"

namespace {

// The object kind of a decal among new objects.
constexpr int kDecalObjectKind = 5;

}  // namespace

// ambrelImports is handed this object as its host while client and downloadDialog, declared after
// it, are not constructed yet. Its constructor must therefore not call back into the host.
AppAssetLibrary::AppAssetLibrary(TirselApp& app_, SceneAppend& appends, ImportReplayHost& progress, bool headless_)
    : app(app_), headless(headless_), ambrelImports(appends, progress, *this) {}

AppAssetLibrary::~AppAssetLibrary() = default;

AmbrelClientOptions AppAssetLibrary::optionsFromPreferences() {
  AppProps& props = app.appProps();
  QSettings ini(pellornIniPath(), QSettings::IniFormat);
  for (const char* key : {"ambrelServiceAddress", "ambrelLoginHosts"}) loadPreference(props, ini, key);
  AmbrelClientOptions options;
  // Without the preference the client waits for the desktop service at its
  // own loopback address.
  const QString named = props.ambrelServiceAddress().trimmed();
  // The default target is read here before the next line clears it. From then on an early return
  // carries an empty target, which start() takes as "no client".
  const QString address = named.isEmpty() ? QString::fromStdString(options.target) : named;
  options.target.clear();
  // The channel is not encrypted: only a service on this machine is used.
  const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
  // Splitting at the last colon keeps an IPv6 address whole: "[::1]:5000" gives the host "[::1]",
  // stripped below to "::1", and the port 5000. Without a colon the port stays 0 and the address
  // is refused.
  QString host = address.left(colon);
  if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) host = host.mid(1, host.size() - 2);
  bool portOk = false;
  const int port = colon > 0 ? address.mid(colon + 1).toInt(&portOk) : 0;
  // QHostAddress parses a literal address and looks up no names, so "localhost" needs its own test
  // and other host names are refused.
  const bool loopback = host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
  if (!loopback || !portOk || port <= 0 || port > 65535) {
    kldx::logWarning("Asset-library client: the address \"%s\" is not a loopback host with a port "
                     "(ambrelServiceAddress); the client is not started.",
                     address.toUtf8().constData());
    return options;
  }
  options.target = address.toStdString();
  options.awaitServiceProcess = named.isEmpty();
  for (const QString& loginHost : props.ambrelLoginHosts().split(QLatin1Char(';'), Qt::SkipEmptyParts))
    options.loginHosts.push_back(loginHost.trimmed());
  return options;
}

void AppAssetLibrary::start(const AmbrelClientOptions& options) {
  // The imports let go of the old client before it is destroyed, and get the new one once its
  // signal is connected.
  ambrelImports.setClient(nullptr);
  client.reset();
  if (options.target.empty()) return;
  client = std::make_unique<AmbrelClientImpl>(options);
  // The queued connection runs the import later, from the event loop of the application object's
  // thread, and not inside the client's emit. Destroying the client on a restart also drops the
  // connection.
  QObject::connect(client.get(), &AmbrelClientImpl::requestImport, &app,
                   [this](const QList<AmbrelImportUserParameters>& packages) {
                     ambrelImports.onImportAmbrelPackage(packages);
                   },
                   Qt::QueuedConnection);
  ambrelImports.setClient(client.get());
}

// An open scene is named without its folder and last suffix: "rooms/hall.v2.klscene" is shown as
// "hall.v2".
void AppAssetLibrary::updateImporter(const QString& path, bool fromLiveLink) {
  if (!client) return;
  if (fromLiveLink)
    client->updateImporter(QStringLiteral("<Live Link>"));
  else
    client->updateImporter(path.isEmpty() ? QStringLiteral("<empty>") : QFileInfo(path).completeBaseName());
}

// Ask again after start(), which replaces the client this service is reached through.
AssetLibraryService* AppAssetLibrary::service() { return client ? &client->browserService() : nullptr; }

void AppAssetLibrary::noteBrowserUsed(Qt::DockWidgetArea area) {
  if (!app.appProps().telemetryEnabled()) return;
  telemetry::FeaturesUsed& features = app.usageTelemetry().features();
  features.set_ambrel_browser_used(true);
  features.set_ambrel_browser_area(static_cast<uint32_t>(area));
}

// The cache holds a material id, not a pointer, and the id is looked up among the scene's present
// materials. A material that has since left the scene therefore gives null and not a stale
// pointer.
kldx::Material* AppAssetLibrary::importedMaterial(const QString& key) {
  const auto entry = ambrelImports.ambrelMaterials().find(key);
  if (entry == ambrelImports.ambrelMaterials().end()) return nullptr;
  for (const ListedMaterial& listed : app.materialBrowsing()->sceneMaterials())
    if (listed.material && listed.material->id == entry->second.material) return listed.material;
  return nullptr;
}

bool AppAssetLibrary::liveLinkActive() const { return app.liveLinkActive(); }

bool AppAssetLibrary::sceneFromLiveLink() const { return app.liveLinkScene(); }

void AppAssetLibrary::createDecalObject(const QString& materialName) {
  NewObjectParamsApp params;
  params.decalMaterial = importedMaterial(materialName);
  // Without the material no object is made, so a failed lookup leaves the scene unchanged.
  if (params.decalMaterial) app.onObjectsNew(kDecalObjectKind, params);
}

bool AppAssetLibrary::askAmbrelLogin(const QString& text) {
  TirselMainWindow* const window = app.window();
  if (headless || !window) {
    app.print(text.toUtf8() + '\n');
    return false;
  }
  TirselMessageBox box(TirselMessageBox::Warning, QStringLiteral("Ambrel Login Required"), text, 0, window);
  auto* logIn = new QPushButton(QStringLiteral("Log In"));
  logIn->setObjectName(QStringLiteral("primaryButton"));
  box.addCustomButton(logIn, QMessageBox::Ok, QMessageBox::AcceptRole);
  box.setStandardButtons(QMessageBox::Cancel);
  // The custom button answers as Ok, so Cancel and closing the box both count as declining.
  return TirselMessageBox::run(box) == QMessageBox::Ok;
}

void AppAssetLibrary::openInBrowser(const QUrl& address) { app.openInBrowser(address); }

bool AppAssetLibrary::browserCertificateRefused() const {
  // Set at start-up when the browser's exception for the certificate failed.
  return qApp && qApp->property("ambrel_cert_exception_failed").toBool();
}

bool AppAssetLibrary::askAmbrelQuestion(const QString& title, const QString& text) {
  return app.ask(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void AppAssetLibrary::printLine(const QByteArray& text) { app.print(text); }

// An earlier dialog is deleted first, so there is one at most. open() returns at once, which lets
// the import go on and poll refreshDownloads(). A headless run still makes the dialog, unshown,
// because refreshDownloads() takes a missing one as the end of the wait.
void AppAssetLibrary::showDownloads(const std::vector<AmbrelMissingPackage>& packages) {
  closeDownloads();
  downloadDialog = new TirselAmbrelDownloadDialog(app.window(), packages);
  if (!headless) downloadDialog->open();
}

bool AppAssetLibrary::refreshDownloads(const std::vector<AmbrelMissingPackage>& packages) {
  if (!downloadDialog) return false;
  downloadDialog->updateProgress(packages);
  // The replay's own event passes leave out user input; the dialog's Cancel
  // must reach it, or a stalled download would hold the window for good.
  QCoreApplication::processEvents();
  // Cancel or the window's close hid the dialog: the wait ends.
  return downloadDialog && (headless || downloadDialog->isVisible());
}

// Harmless without a dialog: deleting null does nothing, and the QPointer clears itself once the
// dialog is gone, so repeated calls are fine.
void AppAssetLibrary::closeDownloads() { delete downloadDialog.data(); }

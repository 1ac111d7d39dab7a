#pragma once
// The application's asset library: the client, made at start on the
// preferences' address or the service's own, its import requests handed to
// the imports on the GUI thread and the scene's name told to the service
// after each load; the package imports
// (through the client when one is set: every import fails with a log line
// without one), with the browser's import requests and the cache of
// imported materials (emptied with the scene); the login and download
// questions and the downloads dialog.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <Qt>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/imports/asset_library_import.h"
#include "services/ambrel_client_impl.h"

class AssetLibraryService;
class ImportReplayHost;
class SceneAppend;
class TirselAmbrelDownloadDialog;
class TirselApp;
namespace kldx {
class Material;
}  // namespace kldx

class AppAssetLibrary final : public AmbrelImportHost {
 public:
  // The packages are appended through `appends`; `progress` shows the
  // imports' status, progress and boxes. `headless`: no window is shown.
  AppAssetLibrary(TirselApp& app, SceneAppend& appends, ImportReplayHost& progress, bool headless);
  ~AppAssetLibrary();
  AppAssetLibrary(const AppAssetLibrary&) = delete;
  AppAssetLibrary& operator=(const AppAssetLibrary&) = delete;

  AmbrelImport& imports() { return ambrelImports; }

  // The client on the options' address (none when it is empty), its
  // import requests queued to the imports.
  void start(const AmbrelClientOptions& options);
  // The service's address and the sign-in hosts from the preferences, the
  // service's own loopback address when none is set; an empty target when
  // the address is not on this machine.
  AmbrelClientOptions optionsFromPreferences();
  // The service shows the scene's name as the importer's.
  void updateImporter(const QString& path, bool fromLiveLink);
  // The browser's service; null without a client.
  AssetLibraryService* service();
  // With telemetry on: the asset browser was used, and where it is docked.
  void noteBrowserUsed(Qt::DockWidgetArea area);

  // The scene's material an import of `key` brought; null when there is
  // none.
  kldx::Material* importedMaterial(const QString& key);

  // AmbrelImportHost. The login box offers "Log In" and "Cancel"; a
  // headless run prints it and cancels. The address opens with the URL
  // opener. The downloads' progress shows as one bar over the main window,
  // which the user may cancel.
  bool liveLinkActive() const override;
  bool sceneFromLiveLink() const override;
  void createDecalObject(const QString& materialName) override;
  bool askAmbrelLogin(const QString& text) override;
  void openInBrowser(const QUrl& address) override;
  bool browserCertificateRefused() const override;
  bool askAmbrelQuestion(const QString& title, const QString& text) override;
  void printLine(const QByteArray& text) override;
  void showDownloads(const std::vector<AmbrelMissingPackage>& packages) override;
  bool refreshDownloads(const std::vector<AmbrelMissingPackage>& packages) override;
  void closeDownloads() override;

 private:
  TirselApp& app;
  const bool headless;
  AmbrelImport ambrelImports;
  std::unique_ptr<AmbrelClientImpl> client;
  // A child of the main window while the downloads run.
  QPointer<TirselAmbrelDownloadDialog> downloadDialog;
};

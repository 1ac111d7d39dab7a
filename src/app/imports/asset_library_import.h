#pragma once
// Importing asset-library packages into the open scene: the asset browser's
// drag data, the client's delivery of each package, the row in which a
// batch of assets stands, the turn of wall and ceiling packages, the cache
// of imported materials, and the progress, batch finish and failure boxes
// around a batch. GUI thread only; the client's calls block while they run.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "app/imports/asset_library_client.h"
#include "app/config/config_replay.h"
#include "app/imports/scene_append.h"
#include "kldx/material_records/material_records.h"
#include "kutils/maths/vector.h"

// The browser's drag data: not empty, starting with "{\"id\":" and naming
// "ambrel-asset" after its first character.
bool isAmbrelAssetDragData(const QString& text);
// The packages the drag data names, each with the shared options (the
// top-level id when it lists none); false when the first has no id.
// Texts longer than kMaxAmbrelDragDataChars are refused, and packages past
// the first kMaxAmbrelDragPackages left out.
bool parseAmbrelDragData(const QString& text, QList<AmbrelImportUserParameters>& packages);
inline constexpr qsizetype kMaxAmbrelDragDataChars = 1 << 20;
inline constexpr qsizetype kMaxAmbrelDragPackages = 256;

// The key of an imported package in the material cache: its id, with "T"
// for triplanar mapping.
QString ambrelCacheKey(const AmbrelImportUserParameters& parameters);

// Where one asset of a batch stands: along the world X axis from
// `placement`, each beside the last by the assets' widths; `rowOffset`
// carries the row on (0 before the first).
KUtils::Transform ambrelRowPlacement(const KUtils::Transform& placement, const AmbrelPackageImport& package,
                                     float& rowOffset);
// A ceiling package turned half about its first axis, a wall package's
// axes as (-first, -third, -second); an all-zero matrix is left alone.
KUtils::Transform ambrelTaggedTurn(const KUtils::Transform& placement, const AmbrelPackageImport& package);

// What an asset import asks of the application beyond its progress.
class AmbrelImportHost {
 public:
  virtual bool liveLinkActive() const = 0;
  virtual bool sceneFromLiveLink() const = 0;
  // A decal object that uses the material imported under that cache key.
  virtual void createDecalObject(const QString& key) = 0;
  // The login box ("Log In" or "Cancel"); true for "Log In".
  virtual bool askAmbrelLogin(const QString& text) = 0;
  virtual void openInBrowser(const QUrl& address) = 0;
  // The embedded browser could not trust the local service's certificate.
  virtual bool browserCertificateRefused() const = 0;
  // A Yes/No question; true for Yes.
  virtual bool askAmbrelQuestion(const QString& title, const QString& text) = 0;
  // A line on the console.
  virtual void printLine(const QByteArray& text) = 0;
  // The download dialog over the main window, not modal: shown, refreshed
  // (false once the user finished it) and closed.
  virtual void showDownloads(const std::vector<AmbrelMissingPackage>& packages) = 0;
  virtual bool refreshDownloads(const std::vector<AmbrelMissingPackage>& packages) = 0;
  virtual void closeDownloads() = 0;

 protected:
  ~AmbrelImportHost() = default;
};

class AmbrelImport {
 public:
  // An imported package's material (none for a package that is none; a
  // BRDF material's id is negative), its decal tag and the fourth text of
  // its delivery.
  struct ImportedMaterial {
    int32_t material = kldx::kMaterialNoneId;
    bool decal = false;
    QString klmatPath;
  };

  // `progress` shows the status line, the progress bar and the boxes, and
  // finishes a batch.
  AmbrelImport(SceneAppend& appends, ImportReplayHost& progress, AmbrelImportHost& host)
      : appends(appends), progress(progress), host(host) {}

  // The client; none when the asset library is not available, and every
  // import then fails.
  void setClient(AssetLibraryClient* assetClient) { client = assetClient; }
  AssetLibraryClient* assetClient() const { return client; }

  // One package at `placement` (row-shifted by `rowOffset`, turned by its
  // tags); `recordTransform` records the append as the user's with the
  // row's place, `batch` defers the finish. True when it was imported or
  // its material already was.
  bool importAmbrelAsset(const AmbrelImportUserParameters& parameters, const KUtils::Transform& placement,
                         bool recordTransform, bool batch, AppendedSceneEntry* entry, float& rowOffset,
                         bool requestImport);
  // Every package of one drop or request, in a row from `placement`, with
  // the status line, progress, one batch finish and one failure box.
  void importAmbrelPackages(const QList<AmbrelImportUserParameters>& packages, const KUtils::Transform& placement,
                            bool requestImport);
  // The browser's import request: refused while live link is active or
  // in a live-link scene; otherwise the assets stand where their files put
  // them.
  void onImportAmbrelPackage(const QList<AmbrelImportUserParameters>& packages);
  // Packages a loaded configuration names that are missing here: after a
  // login when needed and the user's agreement (none in console mode),
  // downloaded with their progress shown until all are here or the dialog
  // is finished, a tenth of a second between two progress checks.
  void offerMissingAmbrelDownloads(std::vector<AmbrelMissingPackage>& missing, uint64_t totalBytes);
  // What waits between two progress checks of the downloads.
  void setDownloadPause(std::function<void()> pause) { downloadPause = std::move(pause); }
  // A decal for an imported decal material of that key.
  void createDecalForAmbrelMaterial(const QString& key);
  // The package's kind; 0 without a client or when it cannot say.
  int ambrelPackageKind(const QString& id) const;
  // The browser page: the service's TLS address, or its plain one when
  // the browser could not trust the local certificate.
  QUrl ambrelBrowserUrl(bool certificateExceptionFailed) const;

  const std::map<QString, ImportedMaterial>& ambrelMaterials() const { return materials; }
  // The scene closed.
  void clear() { materials.clear(); }
  // Forgets the imported materials that are not in `used`; their keys and
  // materials.
  std::map<QString, int32_t> forgetUnusedMaterials(const std::set<int32_t>& used);

 private:
  SceneAppend& appends;
  ImportReplayHost& progress;
  AmbrelImportHost& host;
  AssetLibraryClient* client = nullptr;
  std::map<QString, ImportedMaterial> materials;
  std::function<void()> downloadPause;
};

/*
 * Turns asset-library packages, named by browser drag data or an import request, into appends to
 * the open scene. Drag text is parsed into packages, each package is delivered by the client,
 * given its place in a row, turned by its tags and handed to the scene append. A material it
 * brings is cached by key, and later imports and decals look there first. One row offset runs
 * through a whole batch, so the packages' order decides where they stand. Missing packages of a
 * loaded scene take a separate path, a polling loop that waits for the client's downloads.
 */
#include "app/imports/asset_library_import.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include "kldx/tasks/precise_sleep.h"
#include "kldx/render_log.h"
#include "app/shell_text.h"

namespace {

// The wait counts checks, not time: 60 s at 0.1 s each makes 600 checks without progress. A pause
// set from outside replaces the sleep, and the real length of the wait then depends on it.
constexpr double kDownloadCheckSeconds = 0.1;
// How long downloads may go without progress before the wait ends.
constexpr double kDownloadStallSeconds = 60.0;

bool isAllZero(const KUtils::Matrix& matrix) { return matrix == KUtils::Matrix{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}; }

}  // namespace

// A cheap test on the raw text before any JSON parsing. The prefix must match character for
// character, so the same object written with a space after the brace is not recognised.
bool isAmbrelAssetDragData(const QString& text) {
  return !text.isEmpty() && text.startsWith(QLatin1String("{\"id\":")) &&
         text.indexOf(QLatin1String("ambrel-asset")) > 0;
}

// Clears the list first, so a text refused for its size or as unreadable JSON leaves it empty.
// When the first id is empty the result is false but the list still holds entries, so go by the
// return value.
bool parseAmbrelDragData(const QString& text, QList<AmbrelImportUserParameters>& packages) {
  packages.clear();
  // Any program may start a drag: a text past any browser's is refused, and
  // no more packages are taken than one drop could sensibly import.
  if (text.size() > kMaxAmbrelDragDataChars) return false;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  if (document.isNull() || document.isEmpty()) return false;
  const QJsonObject root = document.object();
  bool triplanar = false;
  bool realWorldScale = false;
  // The options are read before the packages because each entry copies them. A missing option, or
  // one that is not a JSON boolean, stays false.
  if (const QJsonValue options = root.value(QLatin1String("options")); options.isObject()) {
    const QJsonObject object = options.toObject();
    if (const QJsonValue value = object.value(QLatin1String("triplanarMapping")); value.isBool())
      triplanar = value.toBool();
    if (const QJsonValue value = object.value(QLatin1String("realWorldScale")); value.isBool())
      realWorldScale = value.toBool();
  }
  const QJsonArray listed = root.value(QLatin1String("packages")).toArray();
  // Revision 0 asks for any revision, as the drag data's revision is not read.
  const auto add = [&](const QJsonValue& id) { packages.append({id.toString(), 0, triplanar, realWorldScale}); };
  // The top-level id counts only when no packages are listed:
  // {"id":"a","packages":[{"id":"b"},{"id":"c"}]} yields b and c, not a.
  if (listed.isEmpty()) {
    add(root.value(QLatin1String("id")));
  } else {
    for (const QJsonValue& package : listed) {
      if (packages.size() == kMaxAmbrelDragPackages) break;
      add(package.toObject().value(QLatin1String("id")));
    }
  }
  return !packages.isEmpty() && !packages.front().id.isEmpty();
}

// Triplanar and plain imports of one id get separate entries, "abcT" and "abc". Revision and
// real-world scale are not part of the key, so packages differing only in those share an entry.
QString ambrelCacheKey(const AmbrelImportUserParameters& parameters) {
  return parameters.triplanarMapping ? parameters.id + QLatin1Char('T') : parameters.id;
}

// After the first asset `rowOffset` is the row's far edge, measured from `placement`. With widths
// 4 and then 2, the first stays at x + 0 and sets the edge to 2; the second goes to x + 1 + 2 = 3
// and moves the edge to 4, so boxes centred on their origins touch without overlapping.
KUtils::Transform ambrelRowPlacement(const KUtils::Transform& placement, const AmbrelPackageImport& package,
                                     float& rowOffset) {
  const float width = package.boundsMax[0] - package.boundsMin[0];
  KUtils::Transform placed = placement;
  if (rowOffset == 0.0f) {
    rowOffset = width / 2;
  } else {
    placed.offset.x += width / 2 + rowOffset;
    rowOffset += width;
  }
  return placed;
}

// Both turns are pure rotations. The wall case swaps two axes, which alone would mirror the asset,
// and negating all three restores the handedness. A package tagged as both is treated as a
// ceiling.
KUtils::Transform ambrelTaggedTurn(const KUtils::Transform& placement, const AmbrelPackageImport& package) {
  KUtils::Transform turned = placement;
  if (isAllZero(placement.m)) return turned;
  const KUtils::Matrix& m = placement.m;
  if (package.isCeiling) {
    turned.m = {m.c0, m.c1 * -1.0f, m.c2 * -1.0f};
  } else if (package.isWall) {
    turned.m = {m.c0 * -1.0f, m.c2 * -1.0f, m.c1 * -1.0f};
  }
  return turned;
}

bool AmbrelImport::importAmbrelAsset(const AmbrelImportUserParameters& parameters, const KUtils::Transform& placement,
                                     bool recordTransform, bool batch, AppendedSceneEntry* entry, float& rowOffset,
                                     bool requestImport) {
  const QString key = ambrelCacheKey(parameters);
  // A cached material ends the import before the client is needed, so this succeeds even without
  // one. Nothing is appended, `entry` is not filled and the row does not move on.
  if (const auto known = materials.find(key); known != materials.end() && known->second.material != kldx::kMaterialNoneId) return true;
  if (!client) {
    kldx::logError("Cannot import Ambrel asset %s: the asset-library client is not available",
                   parameters.id.toUtf8().constData());
    return false;
  }
  AmbrelPackageImport package;
  if (!client->importPackage(requestImport, parameters.id, parameters.revision, package)) return false;
  // The row advances before the append is tried, so a package whose append fails has already taken
  // its width. A failed delivery returns earlier and takes none.
  const KUtils::Transform row = ambrelRowPlacement(placement, package, rowOffset);
  AppendLoadInfo info;
  if (!appends.appendAsset(parameters, package, ambrelTaggedTurn(row, package), recordTransform, batch, entry, info))
    return false;
  // Other kinds are cached with no material, so they are imported again.
  ImportedMaterial& cached = materials[key];
  if (package.category == AmbrelMaterial)
    cached = {info.materialId, package.isDecal, qStringOf(package.extrasText)};
  // Records the row place without the tag turn. This method turns whatever placement it is given,
  // so a turned one passed in again would be turned twice; for a ceiling the two half turns would
  // cancel out.
  if (recordTransform) appends.setNewestTransform(row);
  return true;
}

void AmbrelImport::importAmbrelPackages(const QList<AmbrelImportUserParameters>& packages,
                                        const KUtils::Transform& placement, bool requestImport) {
  const int count = static_cast<int>(packages.size());
  const bool batch = count > 1;
  float rowOffset = 0.0f;
  QStringList failed;
  for (int i = 0; i < count; ++i) {
    const AmbrelImportUserParameters& package = packages[i];
    progress.showReplayStatus(count < 2 ? QStringLiteral("Importing Ambrel asset...")
                                        : QStringLiteral("Importing Ambrel asset %1 of %2...").arg(i + 1).arg(count),
                              kReplayStatusTimeoutMs);
    // A batch fills the first half of a 0 to 1000 scale: four packages show 0, 125, 250 and 375,
    // then the batch finish shows 500.
    progress.showReplayProgress(count < 2 ? 1000 * i : 1000 * i / (2 * count));
    progress.processReplayEvents();
    // A failure is noted and the loop goes on. Success includes a material that was already
    // cached, so importing a decal material again still creates another decal.
    if (importAmbrelAsset(package, placement, true, batch, nullptr, rowOffset, requestImport)) {
      createDecalForAmbrelMaterial(ambrelCacheKey(package));
    } else {
      failed.append(package.id);
    }
  }
  if (batch) {
    progress.showReplayStatus(QStringLiteral("Finalizing batch import..."), kReplayStatusTimeoutMs);
    progress.showReplayProgress(500);
    progress.finishBatchLoading();
  }
  progress.showReplayStatus(QString(), 0);
  progress.showReplayProgress(1000);
  if (progress.consoleMode() || failed.isEmpty()) return;
  if (failed.size() == 1) {
    progress.showReplayWarning(QStringLiteral("Failed to import Ambrel asset"),
                               QStringLiteral("Failed to import Ambrel asset!\nLook for more information in the "
                                              "log.\n\nID: ") +
                                   failed.front());
  } else {
    progress.showReplayWarning(
        QStringLiteral("Failed to import Ambrel assets"),
        QStringLiteral("Failed to import multiple Ambrel assets!\nLook for more information in the log."));
  }
}

// An active live link is tested first, so its message wins when both conditions hold. In console
// mode a refusal is silent.
void AmbrelImport::onImportAmbrelPackage(const QList<AmbrelImportUserParameters>& packages) {
  const QString forbidden = QStringLiteral("Ambrel import forbidden");
  if (host.liveLinkActive()) {
    if (!progress.consoleMode())
      progress.showReplayWarning(forbidden, QStringLiteral("Importing Ambrel assets is not possible while in Live Link."));
    return;
  }
  if (host.sceneFromLiveLink()) {
    if (!progress.consoleMode())
      progress.showReplayWarning(forbidden, QStringLiteral("Importing Ambrel assets is not possible in a scene loaded "
                                                           "from Live Link. Open or create a new scene."));
    return;
  }
  importAmbrelPackages(packages, {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 0, 0}}, false);
}

// `missing` is updated in place, so the caller finds each package's last byte count and error text
// in it afterwards.
void AmbrelImport::offerMissingAmbrelDownloads(std::vector<AmbrelMissingPackage>& missing, uint64_t totalBytes) {
  if (missing.empty() || !client) return;
  const bool console = progress.consoleMode();
  const QString count = QString::number(missing.size());
  if (QString loginUrl; !client->userInfo(loginUrl)) {
    if (console) {
      host.printLine("Error importing Ambrel assets. Login required.\n");
      return;
    }
    const QString text =
        QStringLiteral("The scene uses %1 Ambrel packages which are missing.\nYou need to log in first before "
                       "downloading them.\n\nPress \"Log In\" to open an external browser%2.")
            .arg(count, loginUrl.isEmpty() ? QStringLiteral(" and then press\n\"Sign In\" at the top right corner of "
                                                            "the Ambrel page")
                                           : QString());
    if (!host.askAmbrelLogin(text)) return;
    // Without a login page of its own the browser page serves.
    host.openInBrowser(loginUrl.isEmpty() ? ambrelBrowserUrl(host.browserCertificateRefused()) : QUrl(loginUrl));
  }
  // Console mode downloads without asking. Sizes are in decimal megabytes: 2500000 bytes read as
  // 2.50 MB.
  if (!console &&
      !host.askAmbrelQuestion(QStringLiteral("Download missing Ambrel packages?"),
                              QStringLiteral("The scene uses %1 Ambrel packages which are missing.\n\nDownload %2 MB "
                                             "of Ambrel packages now?")
                                  .arg(count)
                                  .arg(static_cast<double>(totalBytes) / 1e6, 0, 'f', 2)))
    return;
  // Shown and given its events before the client is called, as the client's calls block.
  host.showDownloads(missing);
  progress.processReplayEvents();
  client->downloadPackages(missing);
  // A service that stops sending (or promises more than it sends) ends the
  // wait after a while without progress, also where no dialog can cancel.
  constexpr int kStalledChecks = static_cast<int>(kDownloadStallSeconds / kDownloadCheckSeconds);
  uint64_t lastDownloaded = 0;
  int stalledChecks = 0;
  for (;;) {
    if (downloadPause) {
      downloadPause();
    } else {
      kldx::preciseSleep(kDownloadCheckSeconds);
    }
    client->updateDownloads(missing);
    // A package whose size the service has not told yet is not complete;
    // a failed one is done.
    const bool complete = std::all_of(missing.begin(), missing.end(), ambrelDownloadComplete);
    // The dialog's refresh passes the events, Cancel's among them.
    if (complete || !host.refreshDownloads(missing)) break;
    uint64_t downloaded = 0;
    for (const AmbrelMissingPackage& package : missing) downloaded += package.downloaded;
    // The sum covers all packages, so progress in one restarts the count for the whole set. The
    // first check compares with 0 and already counts as stalled if nothing has arrived.
    stalledChecks = downloaded == lastDownloaded ? stalledChecks + 1 : 0;
    lastDownloaded = downloaded;
    if (stalledChecks >= kStalledChecks) {
      kldx::logWarning("Ambrel package downloads stalled; the missing packages are skipped");
      break;
    }
  }
  host.closeDownloads();
}

// Does nothing for an unknown key, a package without a material or a material not tagged as a
// decal, so it can be called after any successful import.
void AmbrelImport::createDecalForAmbrelMaterial(const QString& key) {
  const auto found = materials.find(key);
  if (found != materials.end() && found->second.material != kldx::kMaterialNoneId && found->second.decal) host.createDecalObject(key);
}

int AmbrelImport::ambrelPackageKind(const QString& id) const { return client ? client->findPackageById(id) : 0; }

QUrl AmbrelImport::ambrelBrowserUrl(bool certificateExceptionFailed) const {
  if (!client) return {};
  const QUrl base = certificateExceptionFailed ? client->serviceHttpUrl() : client->serviceHttpsUrl();
  return QUrl(base.toString(), QUrl::TolerantMode);
}

// Importing a forgotten package again goes back to the client, since its key is no longer cached.
std::map<QString, int32_t> AmbrelImport::forgetUnusedMaterials(const std::set<int32_t>& used) {
  std::map<QString, int32_t> forgotten;
  for (auto entry = materials.begin(); entry != materials.end();) {
    // Packages that brought no material stay: they are imported again anyway.
    if (entry->second.material != kldx::kMaterialNoneId && used.count(entry->second.material) == 0) {
      forgotten.emplace(entry->first, entry->second.material);
      // Erasing invalidates the iterator, so the loop continues from the one erase returns and
      // advances by itself only in the other branch.
      entry = materials.erase(entry);
    } else {
      ++entry;
    }
  }
  return forgotten;
}
